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

#include "varnek/PeakChunk.h"
#include "varnek/PeakLanes.h"

namespace mmwaveeditx {

class WavReader;

class PeakOverview {
public:
    // 512 frames per block keep the overview at 4 bytes per 512 samples: 0.4% of 16-bit PCM.
    // The same blocks as the peak chunk's, which can stand in for a scan.
    static constexpr int64_t kBlockFrames = varnek::peakchunk::kBlockFrames;

    using Peak = varnek::SamplePeak;

    // Reads the whole file. `progress` (may be empty) is called on the calling thread with the
    // share done so far: 0 first, then each time it grows, up to 100. Null with *error when the
    // file cannot be read to its end.
    static std::shared_ptr<const PeakOverview> build(WavReader& reader,
                                                     const std::function<void(int)>& progress,
                                                     std::string* error);

    // An overview of known peaks: [block * channels + channel] for every block of `frames`.
    // Null when their number does not match.
    static std::shared_ptr<const PeakOverview> fromPeaks(int channels, int64_t frames,
                                                         std::vector<Peak> peaks);

    int channels() const noexcept { return channels_; }
    int64_t frames() const noexcept { return frames_; }
    int64_t blocks() const noexcept { return blocks_; }
    // The peak of the blocks that hold frames [first, end) of `channel`; {0, 0} when empty.
    Peak range(int channel, int64_t first, int64_t end) const noexcept;
    // The same for every channel at once, into out[0] to out[channels - 1].
    void ranges(int64_t first, int64_t end, Peak* out) const noexcept;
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
