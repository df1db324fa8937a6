// The frame or sample number in a FLAC frame's header.
#pragma once

#include <cstdint>

struct AVPacket;

namespace qoravtool {

class FlacFrameNumber {
public:
    // Rewrites the number in the header of the FLAC frame in packet (a frame number for a
    // fixed block size, a sample number for a variable one) and both CRCs, so that a cut
    // counts its frames from 0 as a file that starts there must. The audio data is not
    // touched. frameIndex and firstSample: the frame's place in the output. False when the
    // packet is not a FLAC frame.
    static bool renumber(AVPacket* packet, uint64_t frameIndex, uint64_t firstSample);
};

}  // namespace qoravtool
