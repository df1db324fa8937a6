#pragma once
// The player engine (libAVPlayer.so) as the plug-in calls it: its C functions, linked by import,
// and the states the plug-in tests. The engine serialises its calls; the plug-in calls it from the
// UI thread only. Handle 0 stands for no open file; every call with it does nothing.

#include <cstdint>

extern "C" {
int32_t VideoPlayer_Init(intptr_t window, int32_t left, int32_t top, int32_t width, int32_t height);
int32_t VideoPlayer_OpenFile(const char* path);
int32_t VideoPlayer_CloseFile(int32_t h);
int32_t VideoPlayer_Play_InMillisecond(int32_t h, int64_t from, int64_t to, int32_t a, int32_t b);
int32_t VideoPlayer_Seek_InMillisecond(int32_t h, int64_t ms, int32_t a);
int32_t VideoPlayer_BrowerFileFrame_InMillisecond(int32_t h, int64_t ms, int32_t a, int32_t b,
                                                  int32_t c);
int64_t VideoPlayer_GetCurrentTime_InMillisecond(int32_t h);
int32_t VideoPlayer_Pause(int32_t h);
int32_t VideoPlayer_Continue(int32_t h);
int32_t VideoPlayer_Stop(int32_t h);  // 0: the stop failed
int32_t VideoPlayer_QueryState();
}

// Results of VideoPlayer_QueryState. Any other value is neither paused nor stopped.
inline constexpr int32_t kPlayerPlaying = 5;
inline constexpr int32_t kPlayerPaused = 7;
inline constexpr int32_t kPlayerStopped = 8;
