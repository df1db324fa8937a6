// Why a call failed, as the player engine logs it: one line on stderr for each failing call
// when AVPLAYER_LOG=debug, nothing for calls that succeed, nothing at all without the variable.
// The same program runs twice, with and without it (see CMakeLists.txt).

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AudioFixtures.h"
#include "FailureLine.h"
#include "avplayer/AVPlayer.h"

namespace {

bool logging() {
    const char* value = std::getenv("AVPLAYER_LOG");
    return value && std::string_view(value) == "debug";
}

struct FailureCase {
    const char* name;
    std::function<int64_t()> call;
    std::string line;    // what the logged line starts with
    std::string reason;  // and a part of the reason that must follow
};

TEST(PlayerFailureLog, EveryFailedCallSaysWhyOnceAndOnlyWhenAsked) {
    const std::string folder = avplayer::test::makeTempFolder("failure-log");
    const std::string tone = folder + "tone.wav";
    ASSERT_TRUE(avplayer::test::writeTone(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000));
    ASSERT_TRUE(avplayer::test::writeText(folder + "text.wav", "not audio at all"));
    const int32_t h = VideoPlayer_OpenFile(tone.c_str());
    ASSERT_GT(h, 0);
    const std::string id = "(" + std::to_string(h) + ")";
    const std::vector<FailureCase> cases{
        {"a missing file", [&] { return VideoPlayer_OpenFile((folder + "missing.wav").c_str()); },
         "AVPlayer: VideoPlayer_OpenFile(0) failed: ", "No such file or directory"},
        {"a folder", [&] { return VideoPlayer_OpenFile(folder.c_str()); },
         "AVPlayer: VideoPlayer_OpenFile(0) failed: ", "not a regular file"},
        {"text", [&] { return VideoPlayer_OpenFile((folder + "text.wav").c_str()); },
         "AVPlayer: VideoPlayer_OpenFile(0) failed: ", "text.wav: "},
        {"a handle that is not open", [] { return VideoPlayer_Stop(987654); },
         "AVPlayer: VideoPlayer_Stop(987654) failed: ", "no file is open"},
        {"an empty range", [&] { return VideoPlayer_Play_InMillisecond(h, 800, 800, 0, 0); },
         "AVPlayer: VideoPlayer_Play_InMillisecond" + id + " failed: ", "holds no frame"},
        {"a pause before playing", [&] { return VideoPlayer_Pause(h); },
         "AVPlayer: VideoPlayer_Pause" + id + " failed: ", "not the player's file"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t result = -1;
        testing::internal::CaptureStderr();
        result = c.call();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        if (!logging()) {
            EXPECT_EQ(logged, "");
            continue;
        }
        EXPECT_TRUE(varnek::test::isOneFailureLine(logged, c.line, c.reason));
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(VideoPlayer_Play_InMillisecond(h, 0, 200, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_Pause(h), 1);
    EXPECT_EQ(VideoPlayer_Stop(h), 1);
    EXPECT_EQ(VideoPlayer_CloseFile(h), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
