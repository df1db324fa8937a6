// A source that shrinks or is rewritten while a run reads it gives no output: the run fails,
// writes nothing and keeps an existing target, for every format and path. The source is
// truncated through the engine's hook, which runs once the run has started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Conversion.h"
#include "EngineCalls.h"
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
    Conversion c{EngineOptions{}};
    ASSERT_TRUE(c.setInput(source.string()));
    ASSERT_TRUE(c.setFormat(AV_FORMAT_SAME_AS_SOURCE));
    ASSERT_TRUE(c.setAudio(audioAttr("copy")));
    ASSERT_TRUE(c.setCut(500, 1000));
    ASSERT_TRUE(c.setOutput((folder / "cut.wav").string()));
    // The same size, other contents: the file was written after it was analysed. Its time is
    // set a second after the one the analysis saw, so that it differs on any clock.
    struct stat analysed {};
    ASSERT_EQ(::stat(source.c_str(), &analysed), 0);
    std::vector<uint8_t> bytes = readBytes(source);
    bytes.back() ^= 0x55;
    writeBytes(source, bytes);
    timespec times[2] = {analysed.st_atim, analysed.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    EXPECT_FALSE(c.convert());
    EXPECT_EQ(c.lastError().code(), ErrorCode::kRead);
    EXPECT_NE(c.lastError().text().find("the source changed since it was analysed"),
              std::string::npos)
        << c.lastError().text();
    EXPECT_FALSE(fs::exists(folder / "cut.wav"));
}

}  // namespace
}  // namespace qoravtool::test
