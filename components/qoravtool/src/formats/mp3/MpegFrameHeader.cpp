/*
 * Decodes the four header bytes of an MPEG audio frame into its size, duration and format.
 * mainDataBegin() depends on the layer, lsf and crc that parse() has stored, so parse() must have
 * succeeded on the same frame first; when it fails it leaves *out untouched.
 */
#include "formats/mp3/MpegFrameHeader.h"

namespace qoravtool {
namespace {

// kilobits per second by [low sampling frequency][layer - 1][bit rate index]
constexpr int kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kRates[3] = {44100, 48000, 32000};

}  // namespace

bool MpegFrameHeader::parse(const uint8_t* h, MpegFrameHeader* out) {
    const uint32_t v = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
    const uint32_t version = (v >> 19) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
    const uint32_t layerBits = (v >> 17) & 3;
    const uint32_t bitRateIndex = (v >> 12) & 15;
    const uint32_t rateIndex = (v >> 10) & 3;
    if ((v & 0xFFE00000u) != 0xFFE00000u || version == 1 || layerBits == 0 || bitRateIndex == 0 ||
        bitRateIndex == 15 || rateIndex == 3)
        return false;
    const int layer = 4 - static_cast<int>(layerBits);
    const bool lsf = version != 3;
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitRate = kBitRates[lsf ? 1 : 0][layer - 1][bitRateIndex] * 1000;
    const int padding = static_cast<int>((v >> 9) & 1);
    if (layer == 1) {
        out->size = (12 * bitRate / rate + padding) * 4;
        out->samples = 384;
    } else {
        // The factor is samples / 8: 1152 / 8 = 144 and 576 / 8 = 72. MPEG-1 layer III at 128
        // kbit/s and 44.1 kHz gives 417 bytes, or 418 with the padding bit.
        const int perSlot = layer == 3 && lsf ? 72 : 144;
        out->size = perSlot * bitRate / rate + padding;
        out->samples = layer == 3 && lsf ? 576 : 1152;
    }
    out->sampleRate = rate;
    // The CRC bit just below these four is left out, so frames with and without a CRC have the
    // same kind.
    out->kind = (v >> 17) & 0xF;
    out->layer = layer;
    out->lsf = lsf;
    out->channels = ((v >> 6) & 3) == 3 ? 1 : 2;
    out->bitRateIndex = static_cast<int>(bitRateIndex);
    out->crc = !((v >> 16) & 1);
    return true;
}

int MpegFrameHeader::mainDataBegin(const uint8_t* frame, size_t available) const {
    // The side information opens with this field, after the CRC if there is one. In MPEG-1, bytes
    // 0x12 0x80 give 0x24 | 1 = 37.
    const size_t at = crc ? 6 : 4;
    if (layer != 3 || available < at + 2) return -1;
    // 9 bits in MPEG-1, 8 in MPEG-2 and 2.5.
    return lsf ? frame[at] : (frame[at] << 1 | frame[at + 1] >> 7);
}

}  // namespace qoravtool
