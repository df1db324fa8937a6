// An MPEG audio frame header (layers I to III, MPEG-1, 2 and 2.5): the frame's size and
// duration, and for layer III where its side information and main data begin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qoravtool {

struct MpegFrameHeader {
    int size = 0;     // bytes, header included
    int samples = 0;  // per channel
    int sampleRate = 0;
    uint32_t kind = 0;  // version and layer, which stay the same through a stream
    int layer = 0;      // 1 to 3
    bool lsf = false;   // MPEG-2 or 2.5: the lower sampling frequencies
    int channels = 0;
    int bitRateIndex = 0;
    bool crc = false;  // a CRC-16 follows the header

    // Parses the four header bytes at bytes. False for anything but the header of a frame with
    // a stated size: no sync word, a reserved version, layer, bit rate or rate, or free format
    // (bit rate index 0), whose frames have no stated size.
    static bool parse(const uint8_t* bytes, MpegFrameHeader* out);

    // Layer III: the side information's size, and the offset of the payload (after the header,
    // the CRC and the side information).
    int sideInfoBytes() const { return lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32); }
    int payloadOffset() const { return 4 + (crc ? 2 : 0) + sideInfoBytes(); }

    // Layer III: main_data_begin, the bytes of bit reservoir the frame's main data starts before
    // its payload, from the frame's first available bytes; -1 when they do not reach it.
    int mainDataBegin(const uint8_t* frame, size_t available) const;
};

}  // namespace qoravtool
