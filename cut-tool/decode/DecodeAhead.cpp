/*
 * Runs a decoder on a thread of its own and hands its chunks over through a bounded queue. The
 * producer waits while the queue is full, the reader while it is empty, and both use one mutex and
 * one condition variable. Emptied vectors travel back to the producer, which saves allocations.
 */
#include "decode/DecodeAhead.h"

namespace varnek::cut {
namespace {

constexpr size_t kChunkFrames = 16384;
constexpr size_t kQueued = 4;

}  // namespace

DecodeAhead::DecodeAhead(PcmDecoder& decoder, std::stop_token stop, int64_t until)
    : decoder_(decoder),
      channels_(decoder.channels()),
      until_(until),
      thread_([this](std::stop_token own) { produce(own); }),
      outerStop_(std::move(stop), std::function<void()>([this] { thread_.request_stop(); })) {}

DecodeAhead::~DecodeAhead() {
    // A producer waiting on a full queue wakes and leaves its loop, so the jthread's join can
    // finish.
    thread_.request_stop();
    changed_.notify_all();
}

void DecodeAhead::produce(std::stop_token own) {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, own, [&] { return queue_.size() < kQueued; })) break;
            if (!spare_.empty()) {
                chunk.samples = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        chunk.samples.clear();
        // Decoding runs without the lock, so next can take chunks meanwhile.
        if (!decoder_.read(chunk.samples, kChunkFrames)) break;
        // The position is known once a chunk is read (after a seek, from its time stamp).
        chunk.positionAfter = decoder_.position();
        const bool enough = chunk.positionAfter >= until_;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(chunk));
            changed_.notify_all();
        }
        if (enough) break;
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool DecodeAhead::next(std::vector<float>& chunk, int64_t& positionAfter) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
    // Chunks still queued when decoding ends are handed out before this returns false.
    if (queue_.empty()) return false;
    if (chunk.capacity() > 0 && spare_.size() < kQueued) spare_.push_back(std::move(chunk));
    chunk = std::move(queue_.front().samples);
    positionAfter = queue_.front().positionAfter;
    queue_.pop_front();
    changed_.notify_all();
    return true;
}

}  // namespace varnek::cut
