#pragma once
// The min/max overview of one wave file: for every block of kBlockFrames frames and every
// channel the lowest and highest 16-bit sample. Built once per file with a thread per core
// (one thread for compressed data, which must be decoded from the start); immutable and shared
// afterwards, so any thread may read it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mmwaveeditx {

class WavReader;

class PeakOverview {
public:
    // 512 frames per block keep the overview at 4 bytes per 512 samples: 0.4% of 16-bit PCM.
    static constexpr int64_t kBlockFrames = 512;

    struct Peak {
        int16_t min = 0;
        int16_t max = 0;
    };

    // Reads the whole file. `progress` (may be empty) is called on the calling thread with the
    // share done so far: 0 first, then each time it grows, up to 100. Null with *error when the
    // file cannot be read to its end.
    static std::shared_ptr<const PeakOverview> build(WavReader& reader,
                                                     const std::function<void(int)>& progress,
                                                     std::string* error);

    int channels() const noexcept { return channels_; }
    int64_t frames() const noexcept { return frames_; }
    int64_t blocks() const noexcept { return blocks_; }
    // The peak of the blocks that hold frames [first, end) of `channel`; {0, 0} when empty.
    Peak range(int channel, int64_t first, int64_t end) const noexcept;
    // Bytes of level data held.
    size_t memoryBytes() const noexcept { return peaks_.capacity() * sizeof(Peak); }

private:
    PeakOverview(int channels, int64_t frames);

    int channels_;
    int64_t frames_;
    int64_t blocks_;
    std::vector<Peak> peaks_;  // [block * channels + channel]
};

}  // namespace mmwaveeditx
