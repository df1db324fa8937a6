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
        // Four named registers each: arrays of them would live on the stack.
        __m128i lo0 = load(min_), lo1 = load(min_ + 8), lo2 = load(min_ + 16),
                lo3 = load(min_ + 24);
        __m128i hi0 = load(max_), hi1 = load(max_ + 8), hi2 = load(max_ + 16),
                hi3 = load(max_ + 24);
        for (; i + kLanes <= count; i += kLanes)
            step(bytes + 2 * i, lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3);
        store(min_, lo0);
        store(min_ + 8, lo1);
        store(min_ + 16, lo2);
        store(min_ + 24, lo3);
        store(max_, hi0);
        store(max_ + 8, hi1);
        store(max_ + 16, hi2);
        store(max_ + 24, hi3);
#else
        for (; i + kLanes <= count; i += kLanes)
            for (int k = 0; k < kLanes; ++k) take(k, sampleAt(bytes, i + k));
#endif
        // i is a multiple of kLanes here, so lane k still holds channel k % channels.
        for (int k = 0; i < count; ++i, ++k) take(k, sampleAt(bytes, i));
    }

    // The peak of each channel in each of `blocks` whole blocks of `blockFrames` frames at
    // `samples`, into out[block * channels + channel]: the same as add() and fold() per block,
    // in registers alone where the channel count divides 8 and a block holds a multiple of
    // kLanes samples.
    static void wholeBlocks(const void* samples, size_t blocks, size_t blockFrames, int channels,
                            SamplePeak* out) noexcept {
        const auto* bytes = static_cast<const unsigned char*>(samples);
        const size_t count = blockFrames * static_cast<size_t>(channels);
#if defined(__SSE2__)
        if (8 % channels == 0 && count % kLanes == 0) {
            for (size_t b = 0; b < blocks; ++b, bytes += 2 * count, out += channels)
                registerBlock(bytes, count, channels, out);
            return;
        }
#endif
        PeakLanes lanes(channels);
        for (size_t b = 0; b < blocks; ++b, bytes += 2 * count, out += channels) {
            lanes.reset();
            lanes.add(bytes, blockFrames);
            lanes.fold(out);
        }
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
#if defined(__SSE2__)
    static __m128i load(const int16_t* p) noexcept {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(int16_t* p, __m128i v) noexcept {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static __m128i loadu(const unsigned char* p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // kLanes samples at p into the running minima and maxima.
    static void step(const unsigned char* p, __m128i& lo0, __m128i& lo1, __m128i& lo2, __m128i& lo3,
                     __m128i& hi0, __m128i& hi1, __m128i& hi2, __m128i& hi3) noexcept {
        const __m128i x0 = loadu(p), x1 = loadu(p + 16), x2 = loadu(p + 32), x3 = loadu(p + 48);
        lo0 = _mm_min_epi16(lo0, x0);
        lo1 = _mm_min_epi16(lo1, x1);
        lo2 = _mm_min_epi16(lo2, x2);
        lo3 = _mm_min_epi16(lo3, x3);
        hi0 = _mm_max_epi16(hi0, x0);
        hi1 = _mm_max_epi16(hi1, x1);
        hi2 = _mm_max_epi16(hi2, x2);
        hi3 = _mm_max_epi16(hi3, x3);
    }

    // One block of `count` samples (a multiple of kLanes) of 1, 2, 4 or 8 channels: lane k of
    // the eight holds channel k % channels, and the lanes of a channel are folded pairwise.
    static void registerBlock(const unsigned char* bytes, size_t count, int channels,
                              SamplePeak* out) noexcept {
        __m128i lo0 = loadu(bytes), lo1 = loadu(bytes + 16), lo2 = loadu(bytes + 32),
                lo3 = loadu(bytes + 48);
        __m128i hi0 = lo0, hi1 = lo1, hi2 = lo2, hi3 = lo3;
        for (size_t i = kLanes; i < count; i += kLanes)
            step(bytes + 2 * i, lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3);
        __m128i low = _mm_min_epi16(_mm_min_epi16(lo0, lo1), _mm_min_epi16(lo2, lo3));
        __m128i high = _mm_max_epi16(_mm_max_epi16(hi0, hi1), _mm_max_epi16(hi2, hi3));
        if (channels <= 4) {  // lane k with lane k + 4
            low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0x4E));
            high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0x4E));
        }
        if (channels <= 2) {  // lane k with lane k + 2
            low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0xB1));
            high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0xB1));
        }
        if (channels == 1) {  // lane k with lane k + 1
            low = _mm_min_epi16(low, _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, 0xB1), 0xB1));
            high = _mm_max_epi16(high, _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, 0xB1), 0xB1));
        }
        // Lanes 0 to channels - 1 hold the channels: interleaved, they are SamplePeaks.
        alignas(16) SamplePeak peaks[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(peaks), _mm_unpacklo_epi16(low, high));
        _mm_store_si128(reinterpret_cast<__m128i*>(peaks + 4), _mm_unpackhi_epi16(low, high));
        std::memcpy(out, peaks, sizeof(SamplePeak) * static_cast<size_t>(channels));
    }
#endif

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
