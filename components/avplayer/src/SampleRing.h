#pragma once
// A fixed-capacity first-in first-out ring of float samples. Not synchronised: its owner guards
// it (StreamReader holds it under its mutex). Never allocates after construction.

#include <cstddef>
#include <vector>

namespace avplayer {

class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    std::size_t capacity() const noexcept { return buffer_.size(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t space() const noexcept { return buffer_.size() - size_; }

    // Appends up to `count` samples; returns how many fitted.
    std::size_t write(const float* in, std::size_t count) noexcept;
    // Takes up to `count` of the oldest samples; returns how many there were.
    std::size_t read(float* out, std::size_t count) noexcept;
    void clear() noexcept;

private:
    std::vector<float> buffer_;
    std::size_t head_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
};

}  // namespace avplayer
