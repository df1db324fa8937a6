#pragma once
// The peak chunk: the min/max envelope that the conversion engine stores in a 16-bit PCM WAV
// file it writes, so that the waveform view can show the file without reading its samples.
//
// The broadcast wave peak envelope ("levl") cannot serve: it keeps the magnitudes of the
// positive and the negative peak, each clipped at zero, so a block whose samples all lie on one
// side of zero (an offset, a slow swell) loses its lower or its upper edge, and nothing in it
// ties the envelope to the samples it describes. This chunk keeps the signed lowest and highest
// sample of each channel in every block, exactly as the view computes them (PeakLanes.h).
//
// Placed after the data chunk (the data chunk's size stays that of the samples alone), with
// the id "mnmx" and the usual 32-bit size, which is kHeaderBytes + blocks * channels * 4. The
// payload, all fields little-endian:
//
//   offset  size  field
//   0       4     version (kVersion)
//   4       4     frames per block (kBlockFrames)
//   8       4     channels
//   12      4     reserved, 0
//   16      8     frames: the data chunk's; the last block may be partial
//   24      8     the size of the whole file as the engine left it
//   32      8     the file's modification time as the engine left it, in nanoseconds since
//                 1970 (the engine sets it, as the file system keeps it)
//   40            for every block, for every channel: the lowest, then the highest sample
//                 (signed 16-bit)
//
// A reader trusts the chunk only while the file is as the engine left it: same size, same
// modification time (any later write by any program changes it), the data chunk holding
// exactly `frames` 16-bit frames of `channels` channels. Envelopes of other programs are not
// used: nothing tells whether they still describe the samples.

#include <cstdint>

namespace varnek::peakchunk {

inline constexpr char kId[4] = {'m', 'n', 'm', 'x'};
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kBlockFrames = 512;
// The payload's fields before the values.
inline constexpr uint32_t kHeaderBytes = 40;
inline constexpr uint32_t kVersionAt = 0;
inline constexpr uint32_t kBlockFramesAt = 4;
inline constexpr uint32_t kChannelsAt = 8;
inline constexpr uint32_t kFramesAt = 16;
inline constexpr uint32_t kFileSizeAt = 24;
inline constexpr uint32_t kModifiedAt = 32;
// Bytes of one block of one channel: the lowest and the highest sample.
inline constexpr uint32_t kPeakBytes = 4;

constexpr uint64_t blocksFor(uint64_t frames) { return (frames + kBlockFrames - 1) / kBlockFrames; }
constexpr uint64_t payloadBytes(uint64_t frames, uint32_t channels) {
    return kHeaderBytes + blocksFor(frames) * channels * kPeakBytes;
}

}  // namespace varnek::peakchunk
