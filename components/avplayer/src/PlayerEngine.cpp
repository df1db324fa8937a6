#include "PlayerEngine.h"

#include <algorithm>

#include "SoundFile.h"

namespace avplayer {

namespace {
constexpr int64_t kMaxMs = 1'000'000'000'000;  // about 31 years; keeps ms * rate in range
constexpr int32_t kNoFileState = static_cast<int32_t>(Player::State::Stopped);
}  // namespace

PlayerEngine::PlayerEngine() = default;
PlayerEngine::~PlayerEngine() = default;

PlayerEngine& PlayerEngine::instance() {
    static PlayerEngine engine;
    return engine;
}

int64_t PlayerEngine::msToFrame(int64_t ms, int rate) noexcept {
    ms = std::clamp<int64_t>(ms, 0, kMaxMs);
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
    std::shared_ptr<SoundFile> file = SoundFile::open(path);  // outside the lock: it reads
    if (!file) return 0;
    std::lock_guard lock(mutex_);
    return files_.add(FileEntry{std::move(file), 0});
}

int32_t PlayerEngine::closeFile(int32_t handle) {
    std::optional<FileEntry> entry;
    {
        std::lock_guard lock(mutex_);
        entry = files_.take(handle);
        if (!entry) return 0;
        if (handle == current_) {
            player_.unload();
            current_ = 0;
        }
    }
    return 1;  // the file closes here, unless the read-ahead thread still finishes a read of it
}

void PlayerEngine::makeCurrent(int32_t handle, FileEntry& entry) {
    if (handle == current_) return;
    if (FileEntry* previous = files_.find(current_)) {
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
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return 0;
    const SoundFile& file = *entry->file;
    const int rate = file.sampleRate();
    const int64_t from = std::min(msToFrame(fromMs, rate), file.frames());
    const int64_t end = std::min(msToFrame(toMs, rate), file.frames());
    if (end <= from) return 0;
    makeCurrent(handle, *entry);
    if (!output_.open(rate, file.channels())) return 0;
    return player_.play(from, end) ? 1 : 0;
}

int32_t PlayerEngine::seek(int32_t handle, int64_t ms) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return 0;
    makeCurrent(handle, *entry);
    player_.seek(msToFrame(ms, entry->file->sampleRate()));
    return 1;
}

int32_t PlayerEngine::browse(int32_t handle, int64_t ms) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return 0;
    makeCurrent(handle, *entry);
    player_.stop();
    player_.seek(msToFrame(ms, entry->file->sampleRate()));
    return 1;
}

int64_t PlayerEngine::currentTime(int32_t handle) {
    std::lock_guard lock(mutex_);
    FileEntry* entry = files_.find(handle);
    if (entry == nullptr) return 0;
    const int64_t frame = handle == current_ ? player_.position() : entry->parkedFrame;
    return frameToMs(frame, entry->file->sampleRate());
}

int32_t PlayerEngine::pause(int32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle == 0 || handle != current_) return 0;
    return player_.pause() ? 1 : 0;
}

int32_t PlayerEngine::resume(int32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle == 0 || handle != current_) return 0;
    return player_.resume() ? 1 : 0;
}

int32_t PlayerEngine::stop(int32_t handle) {
    std::lock_guard lock(mutex_);
    if (files_.find(handle) == nullptr) return 0;
    if (handle == current_) player_.stop();
    return 1;
}

int32_t PlayerEngine::queryState() {
    std::lock_guard lock(mutex_);
    if (current_ == 0) return kNoFileState;
    return static_cast<int32_t>(player_.state());
}

}  // namespace avplayer
