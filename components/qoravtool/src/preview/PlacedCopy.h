// The samples of a PCM copy stored straight into the output's pages: the room is allotted in
// the file (PcmSink::allot), and two threads take pieces of it in turn, 4 MB of the file each on
// its large pages' bounds so that no page is shared by two threads. A piece is read into a
// mapping of its part of the file in steps of 64 peak blocks (128 kB of stereo), each swapped
// and gathered while it is still in the processor's cache. The few blocks that cross from one
// piece into the next, and the frames after the last whole block, are gathered at the end from
// what the file then holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "varnek/PeakLanes.h"

namespace qoravtool {

class PcmSink;
class RunControl;

// Swaps the two bytes of every 16-bit sample.
void swapSampleBytes(uint8_t* data, size_t bytes);
// Reads exactly bytes of samples at offset of fd. False with the reason in control when reading
// fails or the file ends first.
bool readSamples(int fd, uint8_t* data, size_t bytes, int64_t offset, RunControl& control);

class PlacedCopy {
public:
    // bytes of frameBytes-byte frames at `from` in the file source, swapped when swap is set.
    PlacedCopy(int source, int64_t from, size_t bytes, int frameBytes, bool swap, PcmSink& sink,
               RunControl& control);
    PlacedCopy(const PlacedCopy&) = delete;
    PlacedCopy& operator=(const PlacedCopy&) = delete;

    // Stores the samples at `at` in output, the room that sink allotted for them. False with
    // the reason in control when a piece fails or a stop is requested.
    bool run(int output, uint64_t at);

private:
    // The piece's bytes of the samples: [begin, end).
    size_t pieceBegin(size_t piece) const;
    size_t pieceEnd(size_t piece) const;
    void work(size_t pieces);
    bool place(size_t piece);
    // The blocks that no piece held whole, read back from the output; then the frames after
    // the last whole block.
    bool gatherLeftBlocks(size_t pieces);
    bool readBack(size_t offset, uint8_t* data, size_t bytes);

    const int source_;
    const int64_t from_;  // where the samples begin in the source
    const size_t bytes_;
    const size_t frameBytes_;
    const int channels_;
    const size_t blockBytes_;
    const bool swap_;
    PcmSink& sink_;
    RunControl& control_;
    int output_ = -1;
    uint64_t at_ = 0;     // where they go in the output
    uint64_t first_ = 0;  // the output's first piece, counted from the file's start
    varnek::SamplePeak* peaks_ = nullptr;
    std::atomic<size_t> next_{0};
    std::atomic<int64_t> stored_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace qoravtool
