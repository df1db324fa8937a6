// The frame or sample number in a FLAC frame's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVPacket;

namespace qoravtool {

class FlacFrameNumber {
public:
    // Makes the frame in packet one of a stream of variable block size that starts at
    // firstSample: the header states the sample number, and both CRCs are updated. The
    // CRC-16 follows from the old one and the headers alone, without reading the audio data.
    // False when the packet is not a FLAC frame.
    static bool renumberBySample(AVPacket* packet, uint64_t firstSample);

    // The same for the frame of size bytes at frame, written to out, which has room for size +
    // 7 bytes. Returns the new frame's size; 0 when frame is not a FLAC frame.
    static size_t renumberBySample(const uint8_t* frame, size_t size, uint64_t firstSample,
                                   uint8_t* out);

    // The UTF-8-like coding of a frame or sample number; empty past 36 bits.
    static std::vector<uint8_t> coded(uint64_t value);
};

}  // namespace qoravtool
