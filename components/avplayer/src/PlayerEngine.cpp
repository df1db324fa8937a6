/*
 * Maps handles to open files and lets them take turns on one Player and one audio output. A file's
 * position lives in the player while its handle is current_, and in its parkedFrame otherwise;
 * makeCurrent() carries it between the two. play(), seek() and browse() switch files, while
 * currentTime(), pause(), resume() and stop() leave the current file in place. Files are opened
 * before the engine's mutex is taken, so a slow disk does not hold up other calls.
 */
#include "PlayerEngine.h"

#include <algorithm>
#include <cstdlib>

#include "SoundFile.h"

namespace avplayer {

namespace {
constexpr int64_t kMaxMs = 1'000'000'000'000;  // about 31 years; keeps ms * rate in range
// With no current file the state query answers 8, the same as for a stopped player.
constexpr int32_t kNoFileState = static_cast<int32_t>(Player::State::Stopped);
}  // namespace

PlayerEngine::PlayerEngine()
    : log_("AVPlayer", varnek::EngineLog::levelOf(std::getenv("AVPLAYER_LOG"))) {}
PlayerEngine::~PlayerEngine() = default;

PlayerEngine& PlayerEngine::instance() {
    static PlayerEngine engine;
    return engine;
}

// Returning 0 lets a caller log and fail in one return statement.
int32_t PlayerEngine::fail(const char* call, int32_t handle, const std::string& reason) const {
    if (log_.debugEnabled())
        log_.failed(std::string(call) + "(" + std::to_string(handle) + ")", reason);
    return 0;
}

int32_t PlayerEngine::noFile(const char* call, int32_t handle) const {
    return fail(call, handle, "no file is open under this handle");
}

int64_t PlayerEngine::msToFrame(int64_t ms, int rate) noexcept {
    ms = std::clamp<int64_t>(ms, 0, kMaxMs);
    // Adding half the divisor rounds to nearest. At 44100 Hz, 1 ms gives (44100 + 500) / 1000 = 44
    // frames, and frameToMs() gives (44000 + 22050) / 44100 = 1 ms back.
    return (ms * rate + 500) / 1000;
}

int64_t PlayerEngine::frameToMs(int64_t frame, int rate) noexcept {
    if (rate <= 0 || frame <= 0) return 0;
    return (frame * 1000 + rate / 2) / rate;
}

int32_t PlayerEngine::init(intptr_t window, int32_t left, int32_t top, int32_t width,
                           int32_t height) {
    std::lock_guard lock(mutex_);
    window_ = Window{window, left, top, width, height};
    return 1;
}

int32_t PlayerEngine::openFile(const char* path) {
    std::string why;
    std::shared_ptr<SoundFile> file = SoundFile::open(path, &why);  // outside the lock: it reads
    if (!file) return fail("VideoPlayer_OpenFile", 0, why);
    std::lock_guard lock(mutex_);
    // Opening does not disturb the player: the new file waits parked at frame 0 until a call makes
    // it current.
    const int32_t handle = files_.add(FileEntry{std::move(file), 0});
    return handle != 0 ? handle : fail("VideoPlayer_OpenFile", 0, "every handle is in use");
}

int32_t PlayerEngine::closeFile(int32_t handle) {
    // Declared outside the locked block so that this reference to the file is dropped after the
    // mutex is released.
    std::optional<FileEntry> entry;
    {
        std::lock_guard lock(mutex_);
        entry = files_.take(handle);
        if (!entry) return noFile("VideoPlayer_CloseFile", handle);
        if (handle == current_) {
            // The player and its reader hold references of their own, which must go too before the
            // file can close.
            player_.unload();
            current_ = 0;
        }
    }
    return 1;  // the file closes here, unless the read-ahead thread still finishes a read of it
}

// Needs mutex_ held and `entry` to be the one stored under `handle`. The previous file ends up
// stopped even if it was playing or paused, and coming back to it later finds it stopped at its
// parked frame.
void PlayerEngine::makeCurrent(int32_t handle, FileEntry& entry) {
    if (handle == current_) return;
    if (FileEntry* previous = files_.find(current_)) {
        // Stopping first freezes the position, so the frame parked is the one where playback
        // ended.
        player_.stop();
        previous->parkedFrame = player_.position();
    }
    player_.load(entry.file, entry.parkedFrame);
    current_ = handle;
    // The file is about to be played: with the device ready for its format, the Play that
    // follows does not wait for a device to open. A device that fails here is tried again by
    // Play.
    output_.open(entry.file->sampleRate(), entry.file->channels());
}

int32_t PlayerEngine::play(int32_t handle, int64_t fromMs, int64_t toMs) {
    std::lock_guard lock(mutex_);
    constexpr const char* kCall = "VideoPlayer_Play_InMillisecond";
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return noFile(kCall, handle);
    const SoundFile& file = *entry->file;
    const int rate = file.sampleRate();
    const int64_t from = std::min(msToFrame(fromMs, rate), file.frames());
    const int64_t end = std::min(msToFrame(toMs, rate), file.frames());
    // Checked before makeCurrent(), so a bad range leaves the file now playing undisturbed. For a
    // one-second file at 8000 Hz, 500 to 2000 ms becomes frames 4000 to 8000, but 1000 to 2000 ms
    // becomes 8000 to 8000 and fails.
    if (end <= from)
        return fail(kCall, handle,
                    "the range " + std::to_string(fromMs) + " to " + std::to_string(toMs) +
                        " ms holds no frame of the file's " + std::to_string(file.frames()));
    makeCurrent(handle, *entry);
    // makeCurrent() returns early for a handle that is already current and ignores a failed open,
    // so the device is requested again here and its result checked.
    if (!output_.open(rate, file.channels())) return fail(kCall, handle, output_.error());
    return player_.play(from, end) ? 1 : fail(kCall, handle, "the file has no frame to play");
}

int32_t PlayerEngine::seek(int32_t handle, int64_t ms) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return noFile("VideoPlayer_Seek_InMillisecond", handle);
    // Seeking a file that is not current takes the player over from the one that is.
    makeCurrent(handle, *entry);
    player_.seek(msToFrame(ms, entry->file->sampleRate()));
    return 1;
}

int32_t PlayerEngine::browse(int32_t handle, int64_t ms) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return noFile("VideoPlayer_BrowerFileFrame_InMillisecond", handle);
    makeCurrent(handle, *entry);
    // Once stopped, the seek just records the new position and starts no decoding.
    player_.stop();
    player_.seek(msToFrame(ms, entry->file->sampleRate()));
    return 1;
}

int64_t PlayerEngine::currentTime(int32_t handle) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return noFile("VideoPlayer_GetCurrentTime_InMillisecond", handle);
    // Asking for the time never switches files; a parked file answers from its entry.
    const int64_t frame = handle == current_ ? player_.position() : entry->parkedFrame;
    return frameToMs(frame, entry->file->sampleRate());
}

int32_t PlayerEngine::pause(int32_t handle) {
    std::lock_guard lock(mutex_);
    constexpr const char* kCall = "VideoPlayer_Pause";
    // current_ is 0 when there is no file, so handle 0 has to be refused separately or it would
    // match.
    if (handle == 0 || handle != current_)
        return fail(kCall, handle, "not the player's file (it has not been played)");
    return player_.pause() ? 1 : fail(kCall, handle, "stopped");
}

int32_t PlayerEngine::resume(int32_t handle) {
    std::lock_guard lock(mutex_);
    constexpr const char* kCall = "VideoPlayer_Continue";
    if (handle == 0 || handle != current_)
        return fail(kCall, handle, "not the player's file (it has not been played)");
    return player_.resume() ? 1 : fail(kCall, handle, "stopped");
}

int32_t PlayerEngine::stop(int32_t handle) {
    std::lock_guard lock(mutex_);
    if (files_.find(handle) == nullptr) return noFile("VideoPlayer_Stop", handle);
    // A file that is not current is already stopped, so the call succeeds without touching the
    // player.
    if (handle == current_) player_.stop();
    return 1;
}

int32_t PlayerEngine::queryState() {
    std::lock_guard lock(mutex_);
    if (current_ == 0) return kNoFileState;
    return static_cast<int32_t>(player_.state());
}

}  // namespace avplayer
