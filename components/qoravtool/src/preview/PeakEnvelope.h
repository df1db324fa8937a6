// The peak chunk of a WAV file being written (varnek/PeakChunk.h): the lowest and the highest
// sample of every channel in every block, gathered while the samples pass on their way to the
// file, where they are still in the processor's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "varnek/PeakLanes.h"

namespace qoravtool {

class PeakEnvelope {
public:
    // channels: 1 to varnek::PeakLanes::kMaxChannels.
    explicit PeakEnvelope(int channels);
    PeakEnvelope(const PeakEnvelope&) = delete;
    PeakEnvelope& operator=(const PeakEnvelope&) = delete;

    // Makes room for the values of about this many frames, so that they are not moved while
    // they grow.
    void reserve(uint64_t frames) noexcept;
    // Adds `bytes` of interleaved native-endian 16-bit samples, the next in the file. Bytes that
    // are not whole frames, or a lack of memory, leave the envelope unusable.
    void add(const uint8_t* samples, size_t bytes) noexcept;
    // Room for the values of `blocks` whole blocks that follow the frames added so far, which
    // must end a block: the caller fills block b's values at [b * channels, (b + 1) * channels),
    // from any threads, before the envelope is used again. Null when memory runs out or the
    // frames added end inside a block (the envelope is then unusable).
    varnek::SamplePeak* appendBlocks(size_t blocks) noexcept;
    // Forgets every sample added, for a file that is written again.
    void clear() noexcept;
    // False once the envelope cannot describe the samples added.
    bool usable() const noexcept { return usable_; }
    uint64_t frames() const noexcept { return frames_; }
    // The size of the whole chunk: its id, its size and its payload.
    uint64_t chunkBytes() const noexcept;
    // Closes the last block and answers the chunk's id, size and fields up to the values; the
    // values follow, as values() holds them. Empty when the envelope is not usable.
    std::vector<uint8_t> head(uint64_t fileSize, uint64_t modifiedNs);
    // Every block's peak of every channel, as the chunk stores them (little-endian machines).
    const std::vector<varnek::SamplePeak>& values() const noexcept { return values_; }

private:
    // Room for the values of `blocks` more blocks, or null when memory runs out.
    varnek::SamplePeak* grow(size_t blocks) noexcept;
    bool closeBlock() noexcept;

    int channels_;
    size_t frameBytes_;
    varnek::PeakLanes lanes_;
    uint64_t frames_ = 0;
    size_t inBlock_ = 0;  // frames of the block not yet closed
    std::vector<varnek::SamplePeak> values_;
    bool usable_ = true;
};

}  // namespace qoravtool
