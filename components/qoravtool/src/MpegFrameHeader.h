// An MPEG audio frame header (layers I to III, MPEG-1, 2 and 2.5), as far as finding the next
// frame of a stream needs it.
#pragma once

#include <cstdint>

namespace qoravtool {

struct MpegFrameHeader {
    int size = 0;     // bytes, header included
    int samples = 0;  // per channel
    int sampleRate = 0;
    uint32_t kind = 0;  // version and layer, which stay the same through a stream

    // Parses the four header bytes at bytes. False for anything but the header of a frame with
    // a stated size: no sync word, a reserved version, layer, bit rate or rate, or free format
    // (bit rate index 0), whose frames have no stated size.
    static bool parse(const uint8_t* bytes, MpegFrameHeader* out);
};

}  // namespace qoravtool
