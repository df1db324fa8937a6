// When the chosen audio driver cannot play (it does not exist, or it cannot open a device), the
// engine plays on SDL's dummy driver: playback starts, the clock runs and the range ends by
// itself. The CTest entries run this program with such an SDL_AUDIODRIVER.

#include <SDL2/SDL_audio.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>

#include "AudioFixtures.h"
#include "avplayer/AVPlayer.h"

namespace {

TEST(AudioFallback, PlaysOnTheDummyDriverWhenTheChosenOneCannotPlay) {
    const std::string path = avplayer::test::makeTempFolder("fallback") + "tone.wav";
    ASSERT_TRUE(avplayer::test::writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 22050));
    const int32_t h = VideoPlayer_OpenFile(path.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(VideoPlayer_Play_InMillisecond(h, 100, 400, 0, 0), 1);
    EXPECT_EQ(VideoPlayer_QueryState(), 5);
    const char* driver = SDL_GetCurrentAudioDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(std::string(driver), "dummy");
    ASSERT_TRUE(avplayer::test::waitUntil(
        [&] { return VideoPlayer_GetCurrentTime_InMillisecond(h) > 150; }));
    ASSERT_TRUE(avplayer::test::waitUntil([] { return VideoPlayer_QueryState() == 8; }));
    EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(h), 400);
    EXPECT_EQ(VideoPlayer_CloseFile(h), 1);
}

}  // namespace
