// The engine's C interface on SDL's dummy driver: opening, handles, states and the clock.
// The dummy driver takes buffers in real time and plays nothing.

// The plug-in's own declarations and the engine's header in one translation unit: a prototype
// that differs between them does not compile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "GlobalPlayer.h"
#include "avplayer/AVPlayer.h"
#include "varnek/SharedLibrary.h"

namespace {

using namespace std::chrono_literals;
using avplayer::test::waitUntil;

constexpr int64_t kFileMs = 1000;  // every fixture lasts one second

// Gives 0 for a handle the engine does not know, so a 0 by itself does not tell an open file at
// its start from a closed one.
int64_t timeOf(int32_t h) { return VideoPlayer_GetCurrentTime_InMillisecond(h); }

// The sound files are written once for the whole suite, while handles belong to a single test. The
// player's state is shared by the process, since VideoPlayer_QueryState takes no handle, so a test
// that left a file playing would disturb the checks of the next one.
class PlayerApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = avplayer::test::makeTempFolder("api");
        using avplayer::test::writeRamp;
        using avplayer::test::writeTone;
        // The arguments after the format are rate, channels and frames. The frame count equals the
        // rate, which gives the length in kFileMs: 48000 frames at 48000 Hz are 1000 ms. A fixture
        // with another ratio would break the end-of-file checks.
        ASSERT_TRUE(writeRamp(path("ramp.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 48000));
        ASSERT_TRUE(
            writeTone(path("pcm16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100));
        ASSERT_TRUE(
            writeTone(path("mono.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 44100));
        ASSERT_TRUE(writeTone(path("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 48000));
        ASSERT_TRUE(
            writeTone(path("tone.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 22050, 2, 22050));
        // Letters from several scripts and a space in the name check that the path passes through
        // the C interface unchanged.
        ASSERT_TRUE(
            writeTone(path("Звук 音 ü.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000));
        // The refused fixtures carry the .wav ending too, so a refusal has to come from what the
        // path holds and not from its name.
        ASSERT_TRUE(avplayer::test::writeText(path("notes.wav"), "not a sound, only words\n"));
        ASSERT_TRUE(avplayer::test::writeText(path("empty.wav"), ""));
        ASSERT_EQ(::mkdir(path("folder.wav").c_str(), 0700), 0);
    }

    // Runs after a failed ASSERT as well, so a file still playing is closed before the next test
    // starts. Closing a handle twice only gives 0, which is ignored here.
    void TearDown() override {
        for (const int32_t h : opened_) VideoPlayer_CloseFile(h);
    }

    // Joins the two parts without adding a separator; an empty name gives the folder itself.
    static std::string path(const std::string& name) { return folder_ + name; }

    // Remembers the handle for TearDown, but only a positive one, because a failed open gives 0.
    // Tests that close a file themselves call VideoPlayer_OpenFile directly or take the handle out
    // of opened_.
    int32_t open(const std::string& name) {
        const int32_t h = VideoPlayer_OpenFile(path(name).c_str());
        if (h > 0) opened_.push_back(h);
        return h;
    }

    // Plays `h` from `from` and waits until its position has moved past `past` ms.
    void playPast(int32_t h, int64_t from, int64_t to, int64_t past) {
        // An ASSERT in this helper leaves only the helper, and the calling test goes on. `to` must
        // lie beyond `past`: the clock stops at the end of the range, so otherwise the wait below
        // could not succeed.
        ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, from, to, 0, 0), 1);
        ASSERT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
        ASSERT_TRUE(waitUntil([&] { return timeOf(h) > past; })) << timeOf(h);
    }

    // Samples the position until the player stops by itself; every sample must lie in
    // [low, high] and none may be lower than the one before.
    void expectRisingUntilStopped(int32_t h, int64_t low, int64_t high) {
        // Starting at `low` makes the first comparison the lower bound, and later ones the check
        // that the clock does not run backwards.
        int64_t last = low;
        ASSERT_TRUE(waitUntil([&] {
            // The state is read before the position. Once it says stopped, the position taken in
            // the same pass is already the final one and is still checked against `high`.
            const int32_t state = VideoPlayer_QueryState();
            const int64_t t = timeOf(h);
            EXPECT_GE(t, last);
            EXPECT_LE(t, high);
            last = t;
            return state == kPlayerStopped;
        }));
    }

    static inline std::string folder_;
    // GoogleTest builds a new fixture object for each test, so this list starts empty every time,
    // unlike the static folder_.
    std::vector<int32_t> opened_;
};

TEST_F(PlayerApi, ExportsEveryFunctionUnderItsCName) {
    // Whoever runs the tests must set this variable to the folder that holds libAVPlayer.so;
    // without it the test fails here.
    const char* hostDir = std::getenv("VARNEK_HOST_DIR");
    ASSERT_NE(hostDir, nullptr);
    std::string why;
    const varnek::SharedLibrary library =
        varnek::SharedLibrary::open((std::string(hostDir) + "/libAVPlayer.so").c_str(),
                                    varnek::SharedLibrary::Unload::WithOwner, &why);
    ASSERT_TRUE(library) << why;
    const std::pair<const char*, void*> functions[] = {
        {"VideoPlayer_Init", reinterpret_cast<void*>(&VideoPlayer_Init)},
        {"VideoPlayer_OpenFile", reinterpret_cast<void*>(&VideoPlayer_OpenFile)},
        {"VideoPlayer_CloseFile", reinterpret_cast<void*>(&VideoPlayer_CloseFile)},
        {"VideoPlayer_Play_InMillisecond",
         reinterpret_cast<void*>(&VideoPlayer_Play_InMillisecond)},
        {"VideoPlayer_Seek_InMillisecond",
         reinterpret_cast<void*>(&VideoPlayer_Seek_InMillisecond)},
        {"VideoPlayer_BrowerFileFrame_InMillisecond",
         reinterpret_cast<void*>(&VideoPlayer_BrowerFileFrame_InMillisecond)},
        {"VideoPlayer_GetCurrentTime_InMillisecond",
         reinterpret_cast<void*>(&VideoPlayer_GetCurrentTime_InMillisecond)},
        {"VideoPlayer_Pause", reinterpret_cast<void*>(&VideoPlayer_Pause)},
        {"VideoPlayer_Continue", reinterpret_cast<void*>(&VideoPlayer_Continue)},
        {"VideoPlayer_Stop", reinterpret_cast<void*>(&VideoPlayer_Stop)},
        {"VideoPlayer_QueryState", reinterpret_cast<void*>(&VideoPlayer_QueryState)},
    };
    // The addresses agree only if the opened library is the same loaded copy this test is linked
    // against. A name exported with C++ mangling would not be found under its plain spelling and
    // would fail as well.
    for (const auto& [name, address] : functions) {
        EXPECT_EQ(library.symbol(name), address) << name;
    }
    // Internals stay inside the library.
    EXPECT_EQ(library.symbol("_ZN8avplayer12PlayerEngine8instanceEv"), nullptr);
}

TEST_F(PlayerApi, OpensEveryFormatStoppedAtZeroWithItsOwnHandle) {
    EXPECT_EQ(VideoPlayer_Init(0, 0, 0, 320, 240), 1);
    std::vector<int32_t> handles;
    for (const char* name :
         {"ramp.wav", "pcm16.wav", "mono.flac", "tone.ogg", "tone.aiff", "Звук 音 ü.wav"}) {
        const int32_t h = open(name);
        EXPECT_GT(h, 0) << name;
        // The earlier files are still open at this point, so the handles must differ among files
        // open at the same time.
        for (const int32_t other : handles) EXPECT_NE(h, other) << name;
        handles.push_back(h);
        EXPECT_EQ(timeOf(h), 0) << name;
    }
    // Opening makes no file the player's: with no file the player is stopped.
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
}

TEST_F(PlayerApi, RefusesMissingAndNonAudioFiles) {
    // The empty name makes path() give the folder itself, a second directory case; the really
    // empty path is tried after the loop.
    for (const char* name : {"missing.wav", "notes.wav", "empty.wav", "folder.wav", ""}) {
        EXPECT_EQ(VideoPlayer_OpenFile(path(name).c_str()), 0) << name;
    }
    EXPECT_EQ(VideoPlayer_OpenFile(""), 0);
    EXPECT_EQ(VideoPlayer_OpenFile(nullptr), 0);
}

TEST_F(PlayerApi, BadHandlesDoNothingAndGiveZero) {
    const int32_t playing = open("ramp.wav");
    // Opened without the helper because it is closed at once. It serves as a handle that used to
    // be valid, which the engine must not accept again.
    const int32_t closed = VideoPlayer_OpenFile(path("pcm16.wav").c_str());
    ASSERT_GT(playing, 0);
    ASSERT_GT(closed, 0);
    ASSERT_EQ(VideoPlayer_CloseFile(closed), 1);
    playPast(playing, 0, kFileMs, 50);
    // Zero is what a failed open returns, so callers may well pass it on. The others are a closed
    // handle, a negative one and a number that was not handed out here.
    for (const int32_t bad : {0, closed, -1, 987654}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(VideoPlayer_CloseFile(bad), 0);
        EXPECT_EQ(VideoPlayer_Play_InMillisecond(bad, 0, kFileMs, 0, 0), 0);
        EXPECT_EQ(VideoPlayer_Seek_InMillisecond(bad, 500, 0), 0);
        EXPECT_EQ(VideoPlayer_BrowerFileFrame_InMillisecond(bad, 500, 1, 0, 0), 0);
        EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(bad), 0);
        EXPECT_EQ(VideoPlayer_Pause(bad), 0);
        EXPECT_EQ(VideoPlayer_Continue(bad), 0);
        EXPECT_EQ(VideoPlayer_Stop(bad), 0);
        // The file that plays was not touched.
        EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    }
    const int64_t t = timeOf(playing);
    // The bad seeks and positionings above all asked for 500 ms. Had one of them reached the
    // playing file, its clock would now read 500 or more, or playback would have stopped.
    EXPECT_GT(t, 50);
    EXPECT_LT(t, 500);  // no call moved it
}

TEST_F(PlayerApi, StopWhileStoppedSucceedsAndPauseWithoutPlaybackFails) {
    EXPECT_EQ(VideoPlayer_Pause(0), 0);  // no file at all
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    EXPECT_EQ(VideoPlayer_Pause(h), 0);  // open, never played
    EXPECT_EQ(VideoPlayer_Continue(h), 0);
    // Success is checked as nonzero here, while a bad handle gives 0.
    EXPECT_NE(VideoPlayer_Stop(h), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    // Positioning gives the file a place other than 0, so the last check can tell that the
    // repeated stops did not rewind it.
    ASSERT_EQ(VideoPlayer_BrowerFileFrame_InMillisecond(h, 400, 1, 0, 0), 1);
    EXPECT_NE(VideoPlayer_Stop(h), 0);
    EXPECT_NE(VideoPlayer_Stop(h), 0);
    EXPECT_EQ(VideoPlayer_Pause(h), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    EXPECT_EQ(timeOf(h), 400);
}

TEST_F(PlayerApi, PauseHoldsThePositionAndContinueResumesFromIt) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    playPast(h, 0, kFileMs, 150);
    const int64_t before = timeOf(h);
    ASSERT_EQ(VideoPlayer_Pause(h), 1);
    // Read after the state change: however long this thread waited before Pause, the clock
    // runs on from here by at most what the device was handed (one buffer, at most 20 ms),
    // whenever it is read (the engine's tests look ahead on its clock).
    const int64_t atPause = timeOf(h);
    EXPECT_GE(atPause, before);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPaused);
    EXPECT_EQ(VideoPlayer_Pause(h), 1);  // pausing again keeps it paused
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPaused);
    const int64_t held = timeOf(h);
    EXPECT_GE(held, atPause);
    // The limit is one buffer of at most 20 ms plus 1 ms of room for rounding to whole
    // milliseconds. For this 48 kHz file bufferFramesFor gives 512 frames, about 10.7 ms.
    EXPECT_LE(held, atPause + 21);

    ASSERT_EQ(VideoPlayer_Continue(h), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    // The position was past 150 when the pause came, so a restart from 0 would show here as a much
    // lower value.
    EXPECT_GE(timeOf(h), held);  // from where the clock held, not from the start
    ASSERT_TRUE(waitUntil([&] { return timeOf(h) > held + 100; }));
    expectRisingUntilStopped(h, held + 100, kFileMs);
    EXPECT_EQ(timeOf(h), kFileMs);
}

TEST_F(PlayerApi, TheEndOfTheRangeStopsPlaybackByItself) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 200, 450, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    expectRisingUntilStopped(h, 200, 450);
    // The clock must end on the range and not on a buffer boundary: 250 ms at 48 kHz are 12000
    // frames, or 23 buffers of 512 and part of another.
    EXPECT_EQ(timeOf(h), 450);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
}

TEST_F(PlayerApi, TheEndOfTheFileStopsPlaybackByItself) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    // The requested end lies far beyond the file, so it is cut to kFileMs and about 250 ms are
    // played.
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 750, 60000, 0, 0), 1);
    expectRisingUntilStopped(h, 750, kFileMs);
    EXPECT_EQ(timeOf(h), kFileMs);
}

TEST_F(PlayerApi, PlayAfterStopStartsAgainAtTheRequestedTime) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    // Starting at 100 instead of 0 lets the later checks tell the requested start from the start
    // of the file.
    playPast(h, 100, kFileMs, 250);
    EXPECT_NE(VideoPlayer_Stop(h), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    const int64_t stoppedAt = timeOf(h);
    EXPECT_GT(stoppedAt, 250);
    EXPECT_EQ(timeOf(h), stoppedAt);

    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 100, 400, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    // Had Play gone on from where it was stopped, this would read above 250.
    EXPECT_EQ(timeOf(h), 100);
    expectRisingUntilStopped(h, 100, 400);
    EXPECT_EQ(timeOf(h), 400);
}

TEST_F(PlayerApi, SeekKeepsPlayingOrPausedAndBrowseOnlyPositions) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 0, kFileMs, 0, 0), 1);
    ASSERT_EQ(VideoPlayer_Seek_InMillisecond(h, 600, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    EXPECT_EQ(timeOf(h), 600);
    ASSERT_TRUE(waitUntil([&] { return timeOf(h) > 650; }));

    ASSERT_EQ(VideoPlayer_Pause(h), 1);
    ASSERT_EQ(VideoPlayer_Seek_InMillisecond(h, 100, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPaused);
    EXPECT_EQ(timeOf(h), 100);
    ASSERT_EQ(VideoPlayer_Continue(h), 1);
    ASSERT_TRUE(waitUntil([&] { return timeOf(h) > 150; }));
    // The clock stood above 650 before the pause. A value below 600 shows that Continue went on
    // from the place sought while paused.
    EXPECT_LT(timeOf(h), 600);

    // Positioning stops playback and stays where it was put.
    ASSERT_EQ(VideoPlayer_BrowerFileFrame_InMillisecond(h, 300, 1, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    EXPECT_EQ(timeOf(h), 300);
    // A seek while stopped positions too, clamped to the file.
    ASSERT_EQ(VideoPlayer_Seek_InMillisecond(h, 1, 0), 1);
    EXPECT_EQ(timeOf(h), 1);
    // A time outside the file is not an error: 99999 is cut to 1000 here and -20 is raised to 0
    // below, and both calls still return 1.
    ASSERT_EQ(VideoPlayer_Seek_InMillisecond(h, 99999, 0), 1);
    EXPECT_EQ(timeOf(h), kFileMs);
    ASSERT_EQ(VideoPlayer_BrowerFileFrame_InMillisecond(h, -20, 1, 0, 0), 1);
    EXPECT_EQ(timeOf(h), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
}

TEST_F(PlayerApi, TheStateIsTheStateOfTheFilePlayedOrPositionedLast) {
    const int32_t a = open("ramp.wav");
    const int32_t b = open("pcm16.wav");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    playPast(a, 0, kFileMs, 100);
    // Positioning `b` makes it the player's file, which ends the playback of `a`.
    ASSERT_EQ(VideoPlayer_BrowerFileFrame_InMillisecond(b, 250, 1, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    // `a` stopped where it was and keeps that position.
    const int64_t parked = timeOf(a);
    EXPECT_GT(parked, 100);
    // Well short of kFileMs, so `a` was cut off by the call for `b` and did not run to its end.
    // The gap above 100 leaves room for a slow test machine.
    EXPECT_LT(parked, 700);
    // Pause and Continue act only on the player's current file; `a` is still open but no longer
    // that file.
    EXPECT_EQ(VideoPlayer_Pause(a), 0);
    EXPECT_EQ(VideoPlayer_Continue(a), 0);
    EXPECT_EQ(timeOf(b), 250);

    playPast(b, 250, kFileMs, 300);
    EXPECT_EQ(timeOf(a), parked);
    // Stopping and closing the other file leaves the player alone.
    EXPECT_NE(VideoPlayer_Stop(a), 0);
    EXPECT_EQ(VideoPlayer_CloseFile(a), 1);
    // `a` was opened first, so its handle is at the front. It is closed already and must not be
    // closed again by TearDown.
    opened_.erase(opened_.begin());
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPlaying);
    ASSERT_EQ(VideoPlayer_Pause(b), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPaused);
}

TEST_F(PlayerApi, ClosingThePlayingFileStopsItFirst) {
    const int32_t h = VideoPlayer_OpenFile(path("ramp.wav").c_str());
    ASSERT_GT(h, 0);
    playPast(h, 0, kFileMs, 50);
    // A paused file cannot reach its end, so the stopped state seen below can only come from
    // closing it.
    ASSERT_EQ(VideoPlayer_Pause(h), 1);
    ASSERT_EQ(VideoPlayer_CloseFile(h), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    EXPECT_EQ(timeOf(h), 0);
    // The closed handle must not bring the paused playback back to life.
    EXPECT_EQ(VideoPlayer_Continue(h), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    EXPECT_EQ(VideoPlayer_CloseFile(h), 0);
}

TEST_F(PlayerApi, RefusesARangeThatHoldsNoSample) {
    const int32_t h = open("ramp.wav");
    ASSERT_GT(h, 0);
    EXPECT_EQ(VideoPlayer_Play_InMillisecond(h, 500, 500, 0, 0), 0);
    EXPECT_EQ(VideoPlayer_Play_InMillisecond(h, 600, 300, 0, 0), 0);
    // The start is already the end of the file, so cutting 1000 to 1500 down to the file leaves
    // nothing to play.
    EXPECT_EQ(VideoPlayer_Play_InMillisecond(h, kFileMs, kFileMs + 500, 0, 0), 0);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
}

TEST_F(PlayerApi, PlaysEveryFormatAtItsOwnRateAndLayout) {
    // Each rate and channel count reopens the device; each range ends by itself on time.
    for (const char* name : {"mono.flac", "tone.ogg", "tone.aiff", "Звук 音 ü.wav", "pcm16.wav"}) {
        SCOPED_TRACE(name);
        const int32_t h = open(name);
        ASSERT_GT(h, 0);
        // The range ends 150 ms before the file does, so the stop comes from the range. It is 1200
        // frames at 8000 Hz and 7200 at 48000 Hz, yet must end at the same millisecond.
        ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 700, 850, 0, 0), 1);
        expectRisingUntilStopped(h, 700, 850);
        EXPECT_EQ(timeOf(h), 850);
    }
}

TEST_F(PlayerApi, PlayingLeavesTheProcessItsOwnSignals) {
    // SDL's events, brought up with its audio, would catch SIGINT and SIGTERM themselves.
    const int32_t h = open("pcm16.wav");
    ASSERT_GT(h, 0);
    // Playing is what brings up the audio device, so the signal handlers are looked at only after
    // this call.
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 0, 50, 0, 0), 1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        // With a null new action sigaction only reads the current one. The check expects a process
        // started with default actions; under nohup, for instance, SIGHUP would already be
        // ignored.
        ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
}

TEST_F(PlayerApi, CallsFromSeveralThreadsAtOnceKeepEveryResultInItsRange) {
    // Both files are opened before the threads start, because open() appends to opened_ without a
    // lock.
    const int32_t files[] = {open("ramp.wav"), open("pcm16.wav")};
    ASSERT_GT(files[0], 0);
    ASSERT_GT(files[1], 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        // `files` is captured by reference and must outlive the threads, which the join below
        // ensures; `t` is copied because the loop goes on changing it.
        callers.emplace_back([&files, t] {
            for (int i = 0; i < 50; ++i) {
                const int32_t h = files[(i + t) % 2];
                // Stays 1 for Pause and Continue. Their results depend on what the other threads
                // did last, so only the calls that must succeed in any order overwrite it.
                int32_t result = 1;
                // Each thread starts at a different call and walks through all six. With i = 3 and
                // t = 2 this is 23 % 6 = 5, a positioning, on files[1].
                switch ((i * 7 + t) % 6) {
                    case 0:
                        result = VideoPlayer_Play_InMillisecond(h, 100, 900, 0, 0);
                        break;
                    case 1:
                        result = VideoPlayer_Seek_InMillisecond(h, i * 5, 0);
                        break;
                    case 2:
                        VideoPlayer_Pause(h);
                        break;
                    case 3:
                        VideoPlayer_Continue(h);
                        break;
                    case 4:
                        result = VideoPlayer_Stop(h);
                        break;
                    case 5:
                        result = VideoPlayer_BrowerFileFrame_InMillisecond(h, i, 1, 0, 0);
                        break;
                }
                EXPECT_EQ(result, 1);
                const int64_t t1 = timeOf(h);
                // Another thread may move the same file between the call above and this read, so
                // only the bounds of the file can be checked, not the exact position.
                EXPECT_GE(t1, 0);
                EXPECT_LE(t1, kFileMs);
                const int32_t state = VideoPlayer_QueryState();
                EXPECT_TRUE(state == kPlayerPlaying || state == kPlayerPaused ||
                            state == kPlayerStopped)
                    << state;
                // The short sleep spreads the calls out, so the threads mix while the device is
                // taking buffers.
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    // The engine still works as a whole afterwards.
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(files[0], 800, 900, 0, 0), 1);
    // The other callers are gone, so exact positions can be expected again.
    expectRisingUntilStopped(files[0], 800, 900);
    EXPECT_EQ(timeOf(files[0]), 900);
}

}  // namespace
