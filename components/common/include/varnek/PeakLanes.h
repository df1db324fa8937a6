#pragma once
// The lowest and highest sample of each channel over runs of interleaved 16-bit samples. The
// conversion engine keeps them for every block of a WAV file it writes, and the waveform view
// computes them from a file it reads: both use this one routine, so that they agree to the
// sample. Header-only; one object per thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnek {

struct SamplePeak {
    int16_t min = 0;
    int16_t max = 0;
    bool operator==(const SamplePeak&) const = default;
};

// Running minima and maxima of `channels` interleaved channels. With a channel count that
// divides kLanes (1, 2, 4, 8, 16 or 32), samples are taken kLanes at a time, lane k holding
// channel k % channels (SSE2 registers where the processor has them) and the lanes of each
// channel are folded at the end; other counts go frame by frame.
class PeakLanes {
public:
    static constexpr int kMaxChannels = 64;
    static constexpr int kLanes = 32;

    // channels: 1 to kMaxChannels.
    explicit PeakLanes(int channels) noexcept
        : channels_(channels), wide_(channels <= kLanes && kLanes % channels == 0) {
        reset();
    }

    int channels() const noexcept { return channels_; }

    // Forgets every sample added.
    void reset() noexcept {
        std::fill_n(min_, kMaxChannels, std::numeric_limits<int16_t>::max());
        std::fill_n(max_, kMaxChannels, std::numeric_limits<int16_t>::min());
    }

    // Adds `frames` whole frames of native-endian samples at `samples`, in any alignment; the
    // first sample is channel 0.
    void add(const void* samples, size_t frames) noexcept {
        const auto* bytes = static_cast<const unsigned char*>(samples);
        const size_t count = frames * static_cast<size_t>(channels_);
        if (!wide_) {
            for (size_t i = 0; i < count;)
                for (int c = 0; c < channels_; ++c, ++i) take(c, sampleAt(bytes, i));
            return;
        }
        size_t i = 0;
#if defined(__SSE2__)
        __m128i lo[4], hi[4];
        for (int v = 0; v < 4; ++v) {
            lo[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(min_ + 8 * v));
            hi[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(max_ + 8 * v));
        }
        for (; i + kLanes <= count; i += kLanes)
            for (int v = 0; v < 4; ++v) {
                const __m128i x =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * (i + 8 * v)));
                lo[v] = _mm_min_epi16(lo[v], x);
                hi[v] = _mm_max_epi16(hi[v], x);
            }
        for (int v = 0; v < 4; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(min_ + 8 * v), lo[v]);
            _mm_store_si128(reinterpret_cast<__m128i*>(max_ + 8 * v), hi[v]);
        }
#else
        for (; i + kLanes <= count; i += kLanes)
            for (int k = 0; k < kLanes; ++k) take(k, sampleAt(bytes, i + k));
#endif
        // i is a multiple of kLanes here, so lane k still holds channel k % channels.
        for (int k = 0; i < count; ++i, ++k) take(k, sampleAt(bytes, i));
    }

    // The peak of each channel over the samples added since the last reset, into out[0] to
    // out[channels - 1]. Only meaningful after at least one frame.
    void fold(SamplePeak* out) const noexcept {
        for (int c = 0; c < channels_; ++c) {
            int16_t low = min_[c];
            int16_t high = max_[c];
            if (wide_)
                for (int k = c + channels_; k < kLanes; k += channels_) {
                    low = std::min(low, min_[k]);
                    high = std::max(high, max_[k]);
                }
            out[c] = {low, high};
        }
    }

private:
    static int16_t sampleAt(const unsigned char* bytes, size_t index) noexcept {
        int16_t s;
        std::memcpy(&s, bytes + 2 * index, sizeof s);
        return s;
    }
    void take(int lane, int16_t s) noexcept {
        min_[lane] = std::min(min_[lane], s);
        max_[lane] = std::max(max_[lane], s);
    }

    int channels_;
    bool wide_;
    alignas(16) int16_t min_[kMaxChannels];
    alignas(16) int16_t max_[kMaxChannels];
};

}  // namespace varnek
