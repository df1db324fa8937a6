// The engine's parts without an audio device: the sample ring, the handle table, the time
// conversions, the file reader, and the player driven by calling its render() as the device
// thread would.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "AudioOutput.h"
#include "HandleTable.h"
#include "Player.h"
#include "PlayerEngine.h"
#include "SampleRing.h"
#include "SoundFile.h"

namespace avplayer {
namespace {

using namespace std::chrono_literals;
using test::decodeRamp;
using test::rampSample;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBuffer = 1024;

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    SampleRing ring(5);
    float next = 1;    // the next value written
    float expect = 1;  // the next value read
    struct Step {
        int write, written, read, got;
    };
    // Sizes chosen so that reads and writes cross the end of the buffer.
    for (const Step& s : {Step{3, 3, 2, 2}, Step{4, 4, 5, 5}, Step{6, 5, 0, 0}, Step{0, 0, 4, 4},
                          Step{2, 2, 9, 3}}) {
        std::vector<float> in(s.write);
        for (float& v : in) v = next++;
        ASSERT_EQ(ring.write(in.data(), in.size()), static_cast<std::size_t>(s.written));
        next -= static_cast<float>(s.write - s.written);  // what did not fit was not taken
        std::vector<float> out(s.read);
        ASSERT_EQ(ring.read(out.data(), out.size()), static_cast<std::size_t>(s.got));
        for (int i = 0; i < s.got; ++i) EXPECT_EQ(out[i], expect++);
    }
    EXPECT_EQ(ring.size(), 0u);
    float v = 42;
    ring.write(&v, 1);
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.space(), 5u);
}

TEST(HandleTable, GivesPositiveHandlesAndNeverReusesAClosedOne) {
    HandleTable<std::string> table;
    const int32_t a = table.add("a");
    const int32_t b = table.add("b");
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(table.find(0), nullptr);
    ASSERT_NE(table.find(b), nullptr);
    EXPECT_EQ(*table.find(b), "b");
    EXPECT_EQ(table.take(b), std::optional<std::string>("b"));
    EXPECT_EQ(table.find(b), nullptr);
    EXPECT_EQ(table.take(b), std::nullopt);
    const int32_t c = table.add("c");
    EXPECT_NE(c, b);
    EXPECT_NE(c, a);
    EXPECT_EQ(*table.find(a), "a");
}

TEST(TimeConversion, EveryMillisecondMapsToAFrameAndBack) {
    for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        for (int64_t ms = 0; ms <= 3000; ++ms) {
            const int64_t frame = PlayerEngine::msToFrame(ms, rate);
            ASSERT_EQ(PlayerEngine::frameToMs(frame, rate), ms) << rate << " Hz, " << ms << " ms";
        }
    }
    EXPECT_EQ(PlayerEngine::msToFrame(1000, 44100), 44100);
    EXPECT_EQ(PlayerEngine::msToFrame(-5, 44100), 0);
    // Far beyond any file, and no overflow on the way.
    EXPECT_EQ(PlayerEngine::msToFrame(INT64_MAX, 192000), 192'000'000'000'000);
    EXPECT_EQ(PlayerEngine::frameToMs(-1, 44100), 0);
    EXPECT_EQ(PlayerEngine::frameToMs(100, 0), 0);
}

TEST(DeviceBuffer, IsAPowerOfTwoOfAtMost1024FramesAndAtMost20Milliseconds) {
    // The clock is exact to one buffer and Play waits for at most one: both stay within 20 ms.
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000}) {
        const int frames = AudioOutput::bufferFramesFor(rate);
        EXPECT_LE(frames, 1024) << rate;
        EXPECT_EQ(frames & (frames - 1), 0) << rate;
        EXPECT_LE(frames * 1000, 20 * rate) << rate;
        // and not needlessly small: twice as many would last longer than 20 ms or pass 1024
        EXPECT_TRUE(frames == 1024 || frames * 2 * 1000 > 20 * rate) << rate;
    }
}

class WithFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = test::makeTempFolder("core"); }
    static std::string path(const std::string& name) { return folder_ + name; }
    // A stereo 48 kHz 24-bit WAV ramp of `frames` frames.
    static std::shared_ptr<SoundFile> ramp(const std::string& name, int64_t frames) {
        const std::string p = path(name);
        if (!test::writeRamp(p, SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, kChannels, frames)) {
            return nullptr;
        }
        return SoundFile::open(p.c_str());
    }
    static inline std::string folder_;
};

using SoundFileTest = WithFiles;

TEST_F(SoundFileTest, ReadsTheExactSamplesOfLosslessFormatsFromAnyFrame) {
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          Case{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          Case{"wavex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                          Case{"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
                          Case{"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                          Case{"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeRamp(path(c.name), c.format, kRate, kChannels, 20000));
        auto file = SoundFile::open(path(c.name).c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->sampleRate(), kRate);
        EXPECT_EQ(file->channels(), kChannels);
        EXPECT_EQ(file->frames(), 20000);
        // Backwards, forwards, and across the end: each read seeks where it must.
        for (const auto& [first, count, expected] :
             {std::tuple{12345, 100, 100}, std::tuple{7, 50, 50}, std::tuple{57, 30, 30},
              std::tuple{19990, 64, 10}, std::tuple{20000, 10, 0}}) {
            std::vector<float> out(count * kChannels, -1.0f);
            ASSERT_EQ(file->read(first, out.data(), count), expected) << first;
            for (int i = 0; i < expected * kChannels; ++i) {
                ASSERT_EQ(out[i], rampSample(first + i / kChannels, i % kChannels, kChannels))
                    << "frame " << first + i / kChannels;
            }
        }
    }
}

TEST_F(SoundFileTest, OpensOggVorbisAnd16BitFiles) {
    ASSERT_TRUE(
        test::writeTone(path("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 22050));
    ASSERT_TRUE(
        test::writeTone(path("tone16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2205));
    auto ogg = SoundFile::open(path("tone.ogg").c_str());
    ASSERT_NE(ogg, nullptr);
    EXPECT_EQ(ogg->sampleRate(), 44100);
    EXPECT_EQ(ogg->frames(), 22050);
    std::vector<float> out(2 * 1000);
    EXPECT_EQ(ogg->read(10000, out.data(), 1000), 1000);
    auto wav = SoundFile::open(path("tone16.wav").c_str());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->channels(), 1);
    EXPECT_EQ(wav->frames(), 2205);
}

// Damaged Ogg Vorbis files are refused. (libsndfile leaks the stream's vorbis_info when it
// refuses such a file; tests/lsan.supp suppresses exactly that allocation.)
TEST_F(SoundFileTest, RefusesDamagedOggVorbis) {
    ASSERT_TRUE(
        test::writeTone(path("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 22050));
    std::ifstream in(path("tone.ogg"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t second = whole.find("OggS", 4);  // the page after the identification header
    ASSERT_NE(second, std::string::npos);
    std::string flipped = whole;
    for (size_t i = second + 60; i < second + 200 && i < flipped.size(); ++i) flipped[i] ^= 0x55;
    const std::pair<const char*, std::string> damaged[] = {
        {"headers-only.ogg", whole.substr(0, second)},
        {"cut-comment.ogg", whole.substr(0, second + 40)},
        {"flipped.ogg", flipped},
    };
    for (const auto& [name, bytes] : damaged) {
        ASSERT_TRUE(test::writeText(path(name), bytes));
        EXPECT_EQ(SoundFile::open(path(name).c_str()), nullptr) << name;
    }
}

TEST_F(SoundFileTest, RefusesWhatIsNotPlayableAudio) {
    ASSERT_TRUE(test::writeText(path("notes.txt"), "RIFF but not really a wave file\n"));
    ASSERT_TRUE(test::writeText(path("empty.wav"), ""));
    ASSERT_TRUE(test::writeText(path("truncated.wav"), "RIFF\x24\x00\x00\x00WAVEfmt "));
    ASSERT_EQ(::mkdir(path("folder.wav").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0600), 0);  // opening must not wait for a writer
    ASSERT_TRUE(
        test::writeRamp(path("nine.wav"), SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, kRate, 9, 10));
    for (const char* name : {"missing.wav", "notes.txt", "empty.wav", "truncated.wav", "folder.wav",
                             "pipe.wav", "nine.wav"}) {
        EXPECT_EQ(SoundFile::open(path(name).c_str()), nullptr) << name;
    }
    EXPECT_EQ(SoundFile::open(nullptr), nullptr);
    EXPECT_EQ(SoundFile::open(""), nullptr);
}

// Drives a Player as the device thread would: one render() per buffer of kBuffer frames.
class PlayerTest : public WithFiles {
protected:
    // Renders buffers until `frames` ramp frames came out, the player stopped, or time ran out;
    // returns the frame numbers handed, in order. Checks that every sample is the ramp's.
    std::vector<int64_t> pull(int64_t frames) {
        std::vector<int64_t> handed;
        std::vector<float> buffer(kBuffer * kChannels);
        test::waitUntil([&] {
            if (static_cast<int64_t>(handed.size()) >= frames) return true;
            if (player_.state() == Player::State::Stopped) return true;
            player_.render(buffer.data(), kBuffer, kChannels);
            for (int i = 0; i < kBuffer; ++i) {
                int64_t frame = 0;
                int channel = 0;
                if (!decodeRamp(buffer[i * kChannels], kChannels, frame, channel)) {
                    // Silence fills only the end of a buffer.
                    for (int j = i * kChannels; j < kBuffer * kChannels; ++j) {
                        EXPECT_EQ(buffer[j], 0.0f);
                    }
                    break;
                }
                EXPECT_EQ(channel, 0);
                EXPECT_EQ(buffer[i * kChannels + 1], rampSample(frame, 1, kChannels));
                handed.push_back(frame);
            }
            return false;
        });
        return handed;
    }

    static void expectRun(const std::vector<int64_t>& frames, int64_t first, int64_t count) {
        ASSERT_EQ(static_cast<int64_t>(frames.size()), count);
        for (int64_t i = 0; i < count; ++i) ASSERT_EQ(frames[i], first + i) << "at " << i;
    }

    Player player_;
};

TEST_F(PlayerTest, HandsTheRangeAndStopsByItselfOnceItHasPlayed) {
    auto file = ramp("range.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    ASSERT_TRUE(player_.play(1000, 5000));
    EXPECT_EQ(player_.state(), Player::State::Playing);
    expectRun(pull(100000), 1000, 4000);
    EXPECT_EQ(player_.state(), Player::State::Stopped);
    EXPECT_EQ(player_.position(), 5000);
}

TEST_F(PlayerTest, TheClockFollowsTheFramesTheDeviceTook) {
    auto file = ramp("clock.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    ASSERT_TRUE(player_.play(3000, 24000));
    EXPECT_EQ(player_.position(), 3000);  // nothing consumed yet
    expectRun(pull(kBuffer), 3000, kBuffer);
    const int64_t during = player_.position();
    EXPECT_GE(during, 3000);
    EXPECT_LE(during, 3000 + kBuffer);
    // Once the device has had time to play the whole buffer, it has been handed nothing more.
    EXPECT_EQ(player_.positionAt(Player::Clock::now() + 1s), 3000 + kBuffer);
}

TEST_F(PlayerTest, PauseEndsWhereTheHandedFramesEndAndResumeGoesOnFromThere) {
    auto file = ramp("pause.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    ASSERT_TRUE(player_.play(0, 24000));
    expectRun(pull(2 * kBuffer), 0, 2 * kBuffer);
    ASSERT_TRUE(player_.pause());
    EXPECT_EQ(player_.state(), Player::State::Paused);
    std::vector<float> buffer(kBuffer * kChannels, 1.0f);
    player_.render(buffer.data(), kBuffer, kChannels);
    EXPECT_EQ(buffer, std::vector<float>(kBuffer * kChannels, 0.0f));
    EXPECT_EQ(player_.position(), 2 * kBuffer);
    EXPECT_EQ(player_.positionAt(Player::Clock::now() + 1s), 2 * kBuffer);  // held
    ASSERT_TRUE(player_.resume());
    EXPECT_EQ(player_.state(), Player::State::Playing);
    expectRun(pull(kBuffer), 2 * kBuffer, kBuffer);
}

TEST_F(PlayerTest, SeekMovesTheStreamAndTheClockAndKeepsTheState) {
    auto file = ramp("seek.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    ASSERT_TRUE(player_.play(0, 24000));
    expectRun(pull(kBuffer), 0, kBuffer);
    player_.seek(10000);
    EXPECT_EQ(player_.state(), Player::State::Playing);
    EXPECT_EQ(player_.position(), 10000);
    expectRun(pull(kBuffer), 10000, kBuffer);

    ASSERT_TRUE(player_.pause());
    player_.seek(500);
    EXPECT_EQ(player_.state(), Player::State::Paused);
    EXPECT_EQ(player_.position(), 500);
    EXPECT_EQ(player_.positionAt(Player::Clock::now() + 1s), 500);
    ASSERT_TRUE(player_.resume());
    expectRun(pull(kBuffer), 500, kBuffer);

    player_.seek(99999);  // clamped to the end of the file, where the range ends too
    pull(1);
    EXPECT_EQ(player_.state(), Player::State::Stopped);
    EXPECT_EQ(player_.position(), 24000);
}

TEST_F(PlayerTest, StopSilencesAndAnotherPlayStartsAtItsOwnStart) {
    auto file = ramp("stop.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    ASSERT_TRUE(player_.play(0, 24000));
    expectRun(pull(kBuffer), 0, kBuffer);
    player_.stop();
    EXPECT_EQ(player_.state(), Player::State::Stopped);
    const int64_t stoppedAt = player_.position();
    EXPECT_LE(stoppedAt, kBuffer);
    std::vector<float> buffer(kBuffer * kChannels, 1.0f);
    player_.render(buffer.data(), kBuffer, kChannels);
    EXPECT_EQ(buffer, std::vector<float>(kBuffer * kChannels, 0.0f));
    EXPECT_EQ(player_.position(), stoppedAt);
    EXPECT_EQ(player_.positionAt(Player::Clock::now() + 1s), stoppedAt);
    EXPECT_FALSE(player_.pause());
    EXPECT_FALSE(player_.resume());

    ASSERT_TRUE(player_.play(7000, 24000));
    expectRun(pull(kBuffer), 7000, kBuffer);
}

TEST_F(PlayerTest, RefusesEmptyRangesAndPlaysNothingIntoADeviceOfAnotherLayout) {
    EXPECT_FALSE(player_.play(0, 1000));  // no file
    auto file = ramp("layout.wav", 24000);
    ASSERT_NE(file, nullptr);
    player_.load(file, 0);
    EXPECT_FALSE(player_.play(5000, 5000));
    EXPECT_FALSE(player_.play(24000, 30000));
    EXPECT_EQ(player_.state(), Player::State::Stopped);

    // A range of one read-ahead chunk: once the first buffer came out, the ring holds the rest,
    // so the silence a device of another layout gets is not an empty ring's.
    constexpr int64_t kRange = StreamReader::kChunkFrames;
    ASSERT_TRUE(player_.play(0, kRange));
    expectRun(pull(kBuffer), 0, kBuffer);
    std::vector<float> mono(kBuffer, 1.0f);
    player_.render(mono.data(), kBuffer, 1);
    EXPECT_EQ(mono, std::vector<float>(kBuffer, 0.0f));
    EXPECT_LE(player_.position(), kBuffer);  // the clock counts only the first buffer
    // Nothing was taken from the stream either: the file's layout goes on where it was.
    expectRun(pull(kRange - kBuffer), kBuffer, kRange - kBuffer);
    player_.unload();
    EXPECT_EQ(player_.state(), Player::State::Stopped);
    EXPECT_EQ(player_.position(), 0);
}

}  // namespace
}  // namespace avplayer
