/*
 * Runs a producer thread that sleeps until the ring has room for a useful chunk, decodes it with
 * the lock released, and stores it under the lock. restart() swaps the file and range at any
 * moment, even during a decode, and the generation count tells the thread that its result is
 * stale. read() drains the ring and wakes the thread when there is room again.
 */
#include "StreamReader.h"

#include <algorithm>

#include "SoundFile.h"

namespace avplayer {

StreamReader::StreamReader() : thread_([this] { run(); }) {}

StreamReader::~StreamReader() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StreamReader::restart(std::shared_ptr<SoundFile> file, int64_t from, int64_t end) {
    {
        std::lock_guard lock(mutex_);
        ring_.clear();
        ++generation_;
        // The previous file is released after the lock, in `file`, so that closing a decoder
        // never holds up the audio callback.
        std::swap(file_, file);
        // One channel when there is no file keeps the divisions by channels_ valid.
        channels_ = file_ ? file_->channels() : 1;
        decodeFrame_ = std::max<int64_t>(from, 0);
        // `from` must not exceed the file's length, which Player ensures by clamping. An `end`
        // before `from` gives an empty range.
        endFrame_ = file_ ? std::clamp<int64_t>(end, decodeFrame_, file_->frames()) : decodeFrame_;
    }
    wake_.notify_all();
}

void StreamReader::halt() { restart(nullptr, 0, 0); }

StreamReader::Chunk StreamReader::read(float* out, int64_t frames) noexcept {
    Chunk chunk;
    bool refill = false;
    {
        std::lock_guard lock(mutex_);
        if (frames > 0) {
            const auto samples = static_cast<std::size_t>(frames) * channels_;
            chunk.frames = static_cast<int64_t>(ring_.read(out, samples) / channels_);
        }
        // May be true together with the last frames copied; Player stops at the following read,
        // which returns none.
        chunk.finished = ring_.size() == 0 && decodeFrame_ >= endFrame_;
        refill = chunk.frames > 0 && wantsData();
    }
    if (refill) wake_.notify_one();
    return chunk;
}

bool StreamReader::wantsData() const noexcept {
    if (!file_ || decodeFrame_ >= endFrame_) return false;
    const int64_t room = static_cast<int64_t>(ring_.space()) / channels_;
    // Waiting for a whole chunk, or for the remainder near the end, avoids waking for tiny
    // decodes. In stereo the ring holds 32768 frames, so decoding resumes once 28672 or fewer are
    // buffered.
    return room >= std::min(kChunkFrames, endFrame_ - decodeFrame_);
}

void StreamReader::run() {
    std::vector<float> scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || wantsData(); });
        if (quit_) return;
        // This reference keeps the file open during the unlocked decode even if a restart drops
        // the others.
        std::shared_ptr<SoundFile> file = file_;
        const uint64_t generation = generation_;
        const int64_t first = decodeFrame_;
        const int64_t room = static_cast<int64_t>(ring_.space()) / channels_;
        const int64_t count = std::min({kChunkFrames, room, endFrame_ - decodeFrame_});
        scratch.resize(static_cast<std::size_t>(count) * channels_);

        lock.unlock();
        const int64_t got = file->read(first, scratch.data(), count);
        file.reset();  // a restart may have left this thread the last owner
        lock.lock();

        // After a restart the decoded samples belong to the old file or position and must not
        // enter the cleared ring.
        if (generation != generation_) continue;
        // Everything fits: only this thread adds samples, so the space measured before decoding
        // can only have grown.
        ring_.write(scratch.data(), static_cast<std::size_t>(got) * channels_);
        decodeFrame_ += got;
        // A file shorter than its header said, or a read error, ends the stream here.
        if (got < count) endFrame_ = decodeFrame_;
    }
}

}  // namespace avplayer
