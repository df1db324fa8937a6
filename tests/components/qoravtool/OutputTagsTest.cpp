// The tags set on a handle for its copies: each in place of the source's tags of its name,
// whatever their case, an empty one leaving the source's out; the last value of a name counts,
// and a null name forgets them all, giving the next copy the source's tags again.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EngineCalls.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

std::map<std::string, std::string> fileTags(const fs::path& media) {
    std::map<std::string, std::string> tags = probeFlat(media, "format_tags");
    tags.erase("format.tags.encoder");
    return tags;
}

TEST(OutputTags, ReplaceTheSourcesOfTheirNamesUntilForgotten) {
    TempFolder folder("output-tags");
    const fs::path source = folder / "source.wav";
    std::vector<std::string> args = toneInput(2);
    args.insert(args.end(), {"-metadata", "title=Whole", "-metadata", "artist=Band", "-metadata",
                             "comment=kept"});
    ASSERT_TRUE(makeMedia(source, args));
    EngineHandle h;
    ASSERT_TRUE(AV_SetInputpath(h.get(), source.c_str()));
    ASSERT_TRUE(AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE));
    ASSERT_TRUE(AV_SetAudioAttr(h.get(), audioAttr("copy")));
    ASSERT_TRUE(AV_SetCutTime_Millisecond(h.get(), 500, 1000));
    const auto cut = [&h](const fs::path& to) {
        return AV_SetOutputPath(h.get(), to.c_str()) && AV_Convert(h.get());
    };

    ASSERT_TRUE(AV_SetOutputTag(h.get(), "title", "First"));
    ASSERT_TRUE(AV_SetOutputTag(h.get(), "TITLE", "Piece"));
    ASSERT_TRUE(AV_SetOutputTag(h.get(), "ARTIST", nullptr));
    ASSERT_TRUE(AV_SetOutputTag(h.get(), "genre", "Pop"));
    ASSERT_TRUE(cut(folder / "tagged.wav"));
    EXPECT_EQ(fileTags(folder / "tagged.wav"),
              (std::map<std::string, std::string>{{"format.tags.title", "Piece"},
                                                  {"format.tags.genre", "Pop"},
                                                  {"format.tags.comment", "kept"}}));

    ASSERT_TRUE(AV_SetOutputTag(h.get(), nullptr, nullptr));
    ASSERT_TRUE(cut(folder / "plain.wav"));
    EXPECT_EQ(fileTags(folder / "plain.wav"), fileTags(source));
    const WavFile plain = readWav(folder / "plain.wav");
    EXPECT_TRUE(plain.valid);
    EXPECT_FALSE(plain.data.empty());
    EXPECT_EQ(plain.data, readWav(folder / "tagged.wav").data);
}

}  // namespace
}  // namespace qoravtool::test
