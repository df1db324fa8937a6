/*
 * Keeps the oldest sample's index and a count, so a full ring and an empty one stay distinct
 * although head and tail coincide in both. Transfers are cut to what fits or is there, then copied
 * in up to two pieces around the buffer's end.
 */
#include "SampleRing.h"

#include <algorithm>
#include <cstring>

namespace avplayer {

// At least one slot, since the index arithmetic divides by the buffer's size.
SampleRing::SampleRing(std::size_t capacity) : buffer_(std::max<std::size_t>(capacity, 1)) {}

std::size_t SampleRing::write(const float* in, std::size_t count) noexcept {
    count = std::min(count, space());
    if (count == 0) return 0;
    const std::size_t tail = (head_ + size_) % buffer_.size();
    // With capacity 8, head_ 5 and size_ 2, the tail is 7: writing 3 samples puts one at index 7
    // and two at the start.
    const std::size_t first = std::min(count, buffer_.size() - tail);
    std::memcpy(buffer_.data() + tail, in, first * sizeof(float));
    std::memcpy(buffer_.data(), in + first, (count - first) * sizeof(float));
    size_ += count;
    return count;
}

std::size_t SampleRing::read(float* out, std::size_t count) noexcept {
    count = std::min(count, size_);
    if (count == 0) return 0;
    const std::size_t first = std::min(count, buffer_.size() - head_);
    std::memcpy(out, buffer_.data() + head_, first * sizeof(float));
    std::memcpy(out + first, buffer_.data(), (count - first) * sizeof(float));
    head_ = (head_ + count) % buffer_.size();
    size_ -= count;
    return count;
}

void SampleRing::clear() noexcept {
    head_ = 0;
    size_ = 0;
}

}  // namespace avplayer
