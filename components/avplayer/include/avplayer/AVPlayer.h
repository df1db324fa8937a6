#pragma once
/*
 * libAVPlayer.so: the player engine. It opens audio files (any WAV that libsndfile reads, FLAC,
 * Ogg Vorbis, AIFF and the other formats of libsndfile) and plays them through SDL2 audio at the
 * file's own sample rate and channel count.
 *
 * One player, many handles. Every VideoPlayer_OpenFile gives its own handle; the engine has a
 * single player, which belongs to the file played or positioned last (Play, Seek or
 * BrowerFileFrame on its handle). Playing or positioning another file stops the previous one,
 * which keeps its last position.
 *
 * States (VideoPlayer_QueryState):
 *   5  playing
 *   7  paused
 *   8  stopped; also reached by itself when playback arrives at the end of its range or of the
 *      file. After VideoPlayer_OpenFile and before any Play, Seek or BrowerFileFrame on it, a
 *      file is stopped at 0 ms. With no file (none opened, or the player's file was closed) the
 *      state is 8 too.
 *
 * Times are milliseconds. The position is counted from the samples the audio device has
 * consumed: it holds still while the device waits for data, never goes back while playing
 * (a Seek moves it on purpose) and, after a Pause, stops where the device ran out of the
 * samples it had already been handed.
 *
 * The audio device is opened when a file first becomes the player's (Play, Seek or
 * BrowerFileFrame), so that a later Play starts at once, and again when a file with another rate
 * or channel count becomes the player's. Without a usable device (no sound server) the engine plays
 * through SDL's "dummy" driver, so the clock still runs and nothing fails. SDL_AUDIODRIVER chooses
 * the driver ("disk" writes what would be heard to SDL_DISKAUDIOFILE).
 *
 * Handles: 0 never names a file. Every call with 0 or a closed handle does nothing and returns 0
 * (0 ms for the time).
 *
 * Threads: every function may be called from any thread, the user-interface thread included;
 * calls are serialised inside the engine. None waits for playback; only a call that opens the
 * device for another format waits for the old device's thread to end (one device period, at
 * most 20 ms, on top of the driver's own opening time). The engine runs its own read-ahead
 * thread and SDL runs the device thread; both end when the library is unloaded. No function may
 * be called while the process runs its exit-time destructors.
 *
 * Ownership: the engine owns every open file until VideoPlayer_CloseFile. Paths are borrowed for
 * the call only.
 */

#include <stdint.h>

#if defined(AVPLAYER_BUILDING)
#define AVPLAYER_API __attribute__((visibility("default")))
#else
#define AVPLAYER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the window (a QWidget* as intptr_t, or 0) and its rectangle for a later video preview;
 * audio needs neither. Optional: the other functions work without it. Returns 1. */
AVPLAYER_API int32_t VideoPlayer_Init(intptr_t window, int32_t left, int32_t top, int32_t width,
                                      int32_t height);

/* Opens the file at `path`, a zero-terminated path in the file-system's 8-bit encoding (UTF-8
 * names work). Returns a new handle > 0, or 0 when the path is null, missing, not a regular
 * file, not audio that libsndfile reads, or has more than 8 channels. The file is stopped at
 * 0 ms and does not become the player's file. */
AVPLAYER_API int32_t VideoPlayer_OpenFile(const char* path);

/* Closes the file; if it is the player's file, playback stops first and the engine is left with
 * no file. Returns 1, or 0 for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_CloseFile(int32_t h);

/* Makes the file the player's and plays it from `from` ms up to `to` ms; both are clamped to the
 * file, and the player stops by itself (8) at `to` or at the end of the file. Restarts when the
 * file was already playing or paused. `a` and `b` are reserved (pass 0). Returns 1; 0 for a bad
 * handle, for a range that holds no sample, or when no audio driver at all can be opened. */
AVPLAYER_API int32_t VideoPlayer_Play_InMillisecond(int32_t h, int64_t from, int64_t to, int32_t a,
                                                    int32_t b);

/* Moves the position to `ms` (clamped to the file). Playing stays playing, paused stays paused
 * and plays on from there; a stopped file is only positioned and becomes the player's file.
 * The end of the range given to Play stays as it was. `a` is reserved (pass 0). Returns 1, or 0
 * for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_Seek_InMillisecond(int32_t h, int64_t ms, int32_t a);

/* Makes the file the player's and positions it at `ms` (clamped) without playing: state 8.
 * Stops it when it was playing or paused. `a`, `b`, `c` are reserved (the plug-in passes 1, 0,
 * 0). Returns 1, or 0 for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_BrowerFileFrame_InMillisecond(int32_t h, int64_t ms, int32_t a,
                                                               int32_t b, int32_t c);

/* The file's position in ms: while it is the player's file, the position of the player; else
 * where it was left. 0 for a bad handle. */
AVPLAYER_API int64_t VideoPlayer_GetCurrentTime_InMillisecond(int32_t h);

/* Pauses the player's file when it plays (7). Returns 1 when the file is now paused; 0 when it
 * was neither playing nor paused, is not the player's file, or for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_Pause(int32_t h);

/* Plays the player's file on from where it paused (5). Returns 1 when the file is now playing;
 * 0 when it was stopped, is not the player's file, or for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_Continue(int32_t h);

/* Stops the file (8) and keeps its position. A file that is already stopped stays so and the
 * result is 1 as well. Returns 0 (the stop failed) only for a bad handle. */
AVPLAYER_API int32_t VideoPlayer_Stop(int32_t h);

/* The state of the engine's single player: 5, 7 or 8 (see above). */
AVPLAYER_API int32_t VideoPlayer_QueryState(void);

#ifdef __cplusplus
}
#endif
