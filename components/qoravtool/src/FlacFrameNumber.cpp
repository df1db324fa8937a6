/*
 * Puts a new frame or sample number into a FLAC frame by assembling the whole frame anew in a
 * vector: fixed bytes, number, optional size and rate bytes, CRC-8, audio, CRC-16. The coded
 * number takes one to seven bytes, so the frame can change size, and then the packet gets a new
 * buffer. The packet is modified only once the checks and allocations have succeeded, so a false
 * result leaves its contents as they were.
 */
#include "FlacFrameNumber.h"

#include <bit>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/defs.h>
#include <libavcodec/packet.h>
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace qoravtool {
namespace {

constexpr int kFixedHeaderBytes = 4;
constexpr int kCrc16Bytes = 2;

// The length of the UTF-8-style coded number that starts with byte first; 0 when invalid.
int codedLength(uint8_t first) {
    // One leading 1 bit marks a continuation byte and eight (0xFF) cannot start a number, so only
    // 0 and 2 to 7 are accepted.
    const int ones = std::countl_one(first);
    if (ones == 0) return 1;
    return ones >= 2 && ones <= 7 ? ones : 0;
}

std::vector<uint8_t> encodeNumber(uint64_t value) {
    if (value < 0x80) return {static_cast<uint8_t>(value)};
    // A number of n bytes, n from 2 up, holds 5n+1 bits: 11 in two bytes, 36 in seven. For 200 the
    // low six bits give 0x88, and the remaining 3 joins the prefix 0xC0 as 0xC3.
    int length = 2;
    while (length < 7 && value >= (uint64_t{1} << (5 * length + 1))) ++length;
    std::vector<uint8_t> out(static_cast<size_t>(length));
    for (int i = length - 1; i > 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<uint8_t>((0xFF00u >> length) | value);
    return out;
}

}  // namespace

bool FlacFrameNumber::renumber(AVPacket* packet, uint64_t frameIndex, uint64_t firstSample) {
    const uint8_t* data = packet->data;
    const int size = packet->size;
    if (size < kFixedHeaderBytes + 1 + 1 + kCrc16Bytes || data[0] != 0xFF ||
        (data[1] & 0xFE) != 0xF8)
        return false;
    const bool variable = data[1] & 1;
    const int numberLength = codedLength(data[kFixedHeaderBytes]);
    if (numberLength == 0) return false;
    const int blockCode = data[2] >> 4;
    const int rateCode = data[2] & 0x0F;
    // These codes mean that the block size or the rate itself follows the number, in one or two
    // bytes that must be carried over.
    const int extra = (blockCode == 6   ? 1
                       : blockCode == 7 ? 2
                                        : 0) +
                      (rateCode == 12                     ? 1
                       : rateCode == 13 || rateCode == 14 ? 2
                                                          : 0);
    const int oldHeader = kFixedHeaderBytes + numberLength + extra;  // before the CRC-8
    if (oldHeader + 1 + kCrc16Bytes > size) return false;

    const std::vector<uint8_t> number = encodeNumber(variable ? firstSample : frameIndex);
    std::vector<uint8_t> frame;
    frame.reserve(static_cast<size_t>(size) + 8);
    frame.insert(frame.end(), data, data + kFixedHeaderBytes);
    frame.insert(frame.end(), number.begin(), number.end());
    frame.insert(frame.end(), data + kFixedHeaderBytes + numberLength, data + oldHeader);
    const AVCRC* crc8 = av_crc_get_table(AV_CRC_8_ATM);
    // The CRC-8 must be in place before the CRC-16 is computed, because the latter covers it too.
    frame.push_back(static_cast<uint8_t>(av_crc(crc8, 0, frame.data(), frame.size())));
    frame.insert(frame.end(), data + oldHeader + 1, data + size - kCrc16Bytes);
    const AVCRC* crc16 = av_crc_get_table(AV_CRC_16_ANSI);
    // av_crc returns this CRC with its two bytes swapped, and FLAC stores the high byte first.
    const uint16_t check =
        av_bswap16(static_cast<uint16_t>(av_crc(crc16, 0, frame.data(), frame.size())));
    frame.push_back(static_cast<uint8_t>(check >> 8));
    frame.push_back(static_cast<uint8_t>(check));

    if (frame.size() == static_cast<size_t>(size)) {
        if (av_packet_make_writable(packet) < 0) return false;
        std::memcpy(packet->data, frame.data(), frame.size());
        return true;
    }
    AVBufferRef* buffer = av_buffer_alloc(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer) return false;
    std::memcpy(buffer->data, frame.data(), frame.size());
    std::memset(buffer->data + frame.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet->buf);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = static_cast<int>(frame.size());
    return true;
}

}  // namespace qoravtool
