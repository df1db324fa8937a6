#pragma once
// The engine behind the C interface: the open files (by handle), the single player, the audio
// output and the window kept for a later video preview. Converts milliseconds to frames of each
// file. Every method may be called from any thread; calls are serialised by one mutex, which the
// audio callback never takes. A call that fails logs why, once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AudioOutput.h"
#include "HandleTable.h"
#include "Player.h"
#include "varnek/EngineLog.h"

namespace avplayer {

class SoundFile;

class PlayerEngine {
public:
    PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;
    ~PlayerEngine();

    // The process's engine, created on first use and destroyed at exit or unload.
    static PlayerEngine& instance();

    // Results as in AVPlayer.h.
    int32_t init(intptr_t window, int32_t left, int32_t top, int32_t width, int32_t height);
    int32_t openFile(const char* path);
    int32_t closeFile(int32_t handle);
    int32_t play(int32_t handle, int64_t fromMs, int64_t toMs);
    int32_t seek(int32_t handle, int64_t ms);
    int32_t browse(int32_t handle, int64_t ms);
    int64_t currentTime(int32_t handle);
    int32_t pause(int32_t handle);
    int32_t resume(int32_t handle);
    int32_t stop(int32_t handle);
    int32_t queryState();

    // Millisecond and frame conversions, rounding to nearest; a time maps to a frame and back to
    // the same time for rates above 1000 Hz. Times are clamped to [0, 10^12] ms.
    static int64_t msToFrame(int64_t ms, int rate) noexcept;
    static int64_t frameToMs(int64_t frame, int rate) noexcept;

private:
    struct FileEntry {
        std::shared_ptr<SoundFile> file;
        int64_t parkedFrame = 0;  // the position while it is not the player's file
    };
    struct Window {
        intptr_t handle = 0;
        int32_t left = 0, top = 0, width = 0, height = 0;
    };

    // Logs why call failed (when AVPLAYER_LOG asks for it) and returns 0.
    int32_t fail(const char* call, int32_t handle, const std::string& reason) const;
    int32_t noFile(const char* call, int32_t handle) const;

    // Makes `handle` the player's file (parking the previous one where it is) and readies the
    // device for its format.
    void makeCurrent(int32_t handle, FileEntry& entry);

    // Failed calls say why on stderr when AVPLAYER_LOG=debug; read once, here.
    const varnek::EngineLog log_;
    std::mutex mutex_;
    Window window_;
    HandleTable<FileEntry> files_;
    int32_t current_ = 0;  // the player's file, or 0
    Player player_;
    AudioOutput output_{player_};  // after player_: the device stops before the player goes
};

}  // namespace avplayer
