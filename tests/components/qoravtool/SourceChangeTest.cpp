// A source that shrinks or is rewritten while a run reads it gives no output: the run fails,
// writes nothing and keeps an existing target, for every format and path. The source is
// truncated through the engine's hook, which runs once the run has started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EngineHandle.h"
#include "MediaTools.h"

namespace qoravtool::test {
namespace {

struct ChangeCase {
    const char* name;
    std::vector<std::string> codec;
    bool preview;      // format 40, else a cut by stream copy
    int64_t startMs;   // of the cut
    int64_t lengthMs;  // 0: to the end
};

TEST(SourceChange, ASourceTruncatedDuringTheRunFailsAndKeepsTheTarget) {
    TempFolder folder("source-change");
    const std::vector<ChangeCase> cases{
        {"middle.flac", {"-c:a", "flac"}, false, 1000, 3000},
        {"whole.flac", {"-c:a", "flac"}, false, 0, 0},
        {"whole.mp3", {"-c:a", "libmp3lame"}, false, 0, 0},
        {"middle.mp3", {"-c:a", "libmp3lame"}, false, 1000, 2000},
        {"middle.wav", {"-c:a", "pcm_s16le"}, false, 1000, 2000},
        {"preview.mp3", {"-c:a", "libmp3lame"}, true, 0, 0},
        {"preview.flac", {"-c:a", "flac"}, true, 0, 0},
        {"preview.wav", {"-c:a", "pcm_s16le", "-ac", "1"}, true, 0, 0},
        // Copied, not decoded.
        {"preview-stereo.wav", {"-c:a", "pcm_s16le"}, true, 0, 0},
        {"preview.aiff", {"-c:a", "pcm_s16be"}, true, 0, 0},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        std::vector<std::string> args = toneInput(6);
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        ASSERT_TRUE(makeMedia(source, args));
        const fs::path target =
            folder / (std::string("target-") + c.name + (c.preview ? ".wav" : ""));
        writeBytes(target, {'o', 'l', 'd'});
        auto run = [&](const EngineOptions& options) {
            return c.preview ? convertToWav(source, target, options)
                             : cutFile(source, target, c.startMs, c.lengthMs, options);
        };
        // Unchanged, the run succeeds.
        EXPECT_EQ(run(EngineOptions{}), 1);
        EXPECT_GT(fs::file_size(target), 3u);
        writeBytes(target, {'o', 'l', 'd'});
        const std::vector<std::string> names = folder.names();

        // Truncated to half once the run has started.
        EngineOptions truncating;
        truncating.runStarted = [](const std::string& path) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
        };
        EXPECT_EQ(run(truncating), 0);
        EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(folder.names(), names);
        fs::remove(source);
    }
}

TEST(SourceChange, ASourceRewrittenAfterItWasAnalysedFails) {
    TempFolder folder("source-rewritten");
    const fs::path source = folder / "source.wav";
    std::vector<std::string> args = toneInput(3);
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
    ASSERT_TRUE(makeMedia(source, args));
    EngineHandle h;
    ASSERT_EQ(AV_SetInputpath(h.get(), source.c_str()), 1);
    ASSERT_EQ(AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE), 1);
    ASSERT_EQ(AV_SetAudioAttr(h.get(), audioAttr("copy")), 1);
    ASSERT_EQ(AV_SetCutTime_Millisecond(h.get(), 500, 1000), 1);
    ASSERT_EQ(AV_SetOutputPath(h.get(), (folder / "cut.wav").c_str()), 1);
    // The same size, other contents: the file was written after it was analysed.
    std::vector<uint8_t> bytes = readBytes(source);
    ::usleep(20000);
    writeBytes(source, bytes);
    EXPECT_EQ(AV_Convert(h.get()), 0);
    EXPECT_FALSE(fs::exists(folder / "cut.wav"));
}

}  // namespace
}  // namespace qoravtool::test
