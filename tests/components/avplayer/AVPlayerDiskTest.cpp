// What would be heard: the engine plays into SDL's disk driver, which writes every buffer the
// device takes to a file, in the device's format (here 32-bit float, the files' own rate and
// channels). Fixtures are counting ramps, so every sample read back names its frame.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "avplayer/AVPlayer.h"

namespace {

using namespace std::chrono_literals;
using avplayer::test::waitUntil;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int64_t kFrames = 72000;  // 1.5 s
constexpr int kStopped = 8;
constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;
// The device's buffer at 48 kHz: the largest power of two of frames that lasts at most 20 ms.
constexpr int64_t kDeviceBufferFrames = 512;

// A run of consecutive file frames heard without a break.
struct HeardRun {
    int64_t first = 0;
    int64_t end = 0;
    bool operator==(const HeardRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HeardRun& run) {
    return out << "[" << run.first << ", " << run.end << ")";
}

class DiskOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = avplayer::test::makeTempFolder("disk");
        heard_ = folder_ + "heard.f32";
        // Before the engine first opens the device. A buffer every 5 ms: about twice real time.
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", heard_.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "5", 1);
    }

    // Writes a ramp file and opens it in the engine.
    static int32_t openRamp(const std::string& name,
                            int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24) {
        const std::string path = folder_ + name;
        EXPECT_TRUE(avplayer::test::writeRamp(path, format, kRate, kChannels, kFrames)) << name;
        return VideoPlayer_OpenFile(path.c_str());
    }

    // Bytes the device has written so far, in whole frames.
    static std::size_t heardBytes() {
        struct stat st {};
        if (::stat(heard_.c_str(), &st) != 0) return 0;
        return static_cast<std::size_t>(st.st_size) / kFrameBytes * kFrameBytes;
    }

    // The runs of file frames written after byte `from`. Fails the test on a sample that is
    // neither silence nor the ramp's sample for its place.
    static std::vector<HeardRun> runsSince(std::size_t from, bool& silenceInside) {
        std::ifstream in(heard_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        std::vector<float> frame(kChannels);
        std::vector<HeardRun> runs;
        bool broken = true;  // a silent frame ended the last run
        silenceInside = false;
        while (in.read(reinterpret_cast<char*>(frame.data()), kFrameBytes)) {
            if (frame[0] == 0.0f && frame[1] == 0.0f) {
                broken = true;
                continue;
            }
            int64_t index = 0;
            int channel = 0;
            const bool onRamp = avplayer::test::decodeRamp(frame[0], kChannels, index, channel);
            EXPECT_TRUE(onRamp && channel == 0 &&
                        frame[1] == avplayer::test::rampSample(index, 1, kChannels))
                << "not the file's samples: " << frame[0] << ", " << frame[1];
            if (!onRamp) return runs;
            if (!runs.empty() && runs.back().end == index) {
                silenceInside = silenceInside || broken;
                ++runs.back().end;
            } else {
                runs.push_back(HeardRun{index, index + 1});
            }
            broken = false;
        }
        return runs;
    }

    // Silent frames at the end of what was heard after byte `from`.
    static int64_t silentTail(std::size_t from) {
        std::ifstream in(heard_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        std::vector<float> frame(kChannels);
        int64_t silent = 0;
        while (in.read(reinterpret_cast<char*>(frame.data()), kFrameBytes))
            silent = frame[0] == 0.0f && frame[1] == 0.0f ? silent + 1 : 0;
        return silent;
    }

    // Waits until the player stops by itself and the heard output has grown past the file's
    // last frame by a device buffer of silence: everything the device took is then written.
    static void waitForTheEnd(std::size_t from) {
        ASSERT_TRUE(waitUntil([] { return VideoPlayer_QueryState() == kStopped; }));
        ASSERT_TRUE(waitUntil([from] { return silentTail(from) >= kDeviceBufferFrames; }));
    }

    static inline std::string folder_;
    static inline std::string heard_;
};

TEST_F(DiskOutput, AfterPlayAndASeekTheFileIsHeardExactlyFromThere) {
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"ramp.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          Case{"ramp.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                          Case{"ramp.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                          Case{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
        SCOPED_TRACE(c.name);
        const int32_t h = openRamp(c.name, c.format);
        ASSERT_GT(h, 0);
        const std::size_t before = heardBytes();
        ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 0, 1500, 0, 0), 1);
        ASSERT_EQ(VideoPlayer_Seek_InMillisecond(h, 1000, 0), 1);
        waitForTheEnd(before);
        bool silenceInside = false;
        std::vector<HeardRun> runs = runsSince(before, silenceInside);
        // Frames 1.0 s to 1.5 s without a gap, then silence. Before them, at most what the
        // device took from 0 s in the moment between Play and Seek.
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), (HeardRun{48000, kFrames}));
        EXPECT_FALSE(silenceInside);
        runs.pop_back();
        ASSERT_LE(runs.size(), 1u);
        if (!runs.empty()) {
            EXPECT_EQ(runs.front().first, 0);
            EXPECT_LE(runs.front().end, 4096);
        }
        EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(h), 1500);
        EXPECT_EQ(VideoPlayer_CloseFile(h), 1);
    }
}

TEST_F(DiskOutput, PauseAndContinueLoseAndRepeatNoSample) {
    const int32_t h = openRamp("pause.wav");
    ASSERT_GT(h, 0);
    const std::size_t before = heardBytes();
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 200, 900, 0, 0), 1);
    ASSERT_TRUE(waitUntil([&] { return VideoPlayer_GetCurrentTime_InMillisecond(h) > 400; }));
    ASSERT_EQ(VideoPlayer_Pause(h), 1);
    std::this_thread::sleep_for(80ms);
    const int64_t held = VideoPlayer_GetCurrentTime_InMillisecond(h);
    ASSERT_EQ(VideoPlayer_Continue(h), 1);
    waitForTheEnd(before);
    bool silenceInside = false;
    const std::vector<HeardRun> runs = runsSince(before, silenceInside);
    // The pause is a stretch of silence between two runs that join exactly where it held.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front(), (HeardRun{9600, 43200}));
    EXPECT_TRUE(silenceInside);
    EXPECT_GT(held, 400);
    EXPECT_EQ(VideoPlayer_CloseFile(h), 1);
}

TEST_F(DiskOutput, ThePositionIsWhatTheDeviceHasTaken) {
    const int32_t h = openRamp("clock.wav");
    ASSERT_GT(h, 0);
    const std::size_t before = heardBytes();
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 0, 1500, 0, 0), 1);
    // The frame after the last one written so far.
    const auto writtenEnd = [&] {
        bool silenceInside = false;
        const std::vector<HeardRun> runs = runsSince(before, silenceInside);
        return runs.empty() ? int64_t{0} : runs.back().end;
    };
    // The device is handed one buffer (at most 20 ms) beyond what it has written.
    constexpr int64_t kSlackMs = 21;
    int checks = 0;
    ASSERT_TRUE(waitUntil([&] {
        const int64_t writtenBefore = writtenEnd();
        const int64_t position = VideoPlayer_GetCurrentTime_InMillisecond(h);
        const int64_t writtenAfter = writtenEnd();
        EXPECT_GE(position, writtenBefore * 1000 / kRate - kSlackMs);
        EXPECT_LE(position, writtenAfter * 1000 / kRate + kSlackMs);
        ++checks;
        return VideoPlayer_QueryState() == kStopped;
    }));
    EXPECT_GT(checks, 10);
    EXPECT_EQ(VideoPlayer_CloseFile(h), 1);
}

}  // namespace
