#include "formats/flac/FlacFrameNumber.h"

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
    const int ones = std::countl_one(first);
    if (ones == 0) return 1;
    return ones >= 2 && ones <= 7 ? ones : 0;
}

// FLAC's CRC-16 (polynomial 0x8005, no reflection, initial value 0) is linear: for two
// messages of one length, crc(a ^ b) = crc(a) ^ crc(b). A frame whose header changes in place
// therefore gets its new CRC from the old one and the CRC of the change alone, which is the
// header's change followed by zeros: crc(change) * x^(8 * zeros) mod P, found in log time.
constexpr uint32_t kCrc16Polynomial = 0x18005;

uint16_t multiplyMod(uint16_t a, uint16_t b) {
    uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product <<= 1;
        if (product & 0x10000) product ^= kCrc16Polynomial;
        if (b & (1u << bit)) product ^= a;
    }
    return static_cast<uint16_t>(product);
}

// x^(8 * bytes) mod P.
uint16_t shiftFactor(uint64_t bytes) {
    uint16_t result = 1;
    uint16_t power = 0x0100;  // x^8
    for (; bytes; bytes >>= 1) {
        if (bytes & 1) result = multiplyMod(result, power);
        power = multiplyMod(power, power);
    }
    return result;
}

uint16_t crc16(const uint8_t* data, size_t size) {
    return av_bswap16(
        static_cast<uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, data, size)));
}

// The header's size before its CRC-8, from the frame's first bytes; 0 when it is no header.
int headerBytes(const uint8_t* data, int size) {
    if (size < kFixedHeaderBytes + 1 + 1 + kCrc16Bytes || data[0] != 0xFF ||
        (data[1] & 0xFE) != 0xF8)
        return 0;
    const int numberLength = codedLength(data[kFixedHeaderBytes]);
    if (numberLength == 0) return 0;
    const int blockCode = data[2] >> 4;
    const int rateCode = data[2] & 0x0F;
    const int extra = (blockCode == 6   ? 1
                       : blockCode == 7 ? 2
                                        : 0) +
                      (rateCode == 12                     ? 1
                       : rateCode == 13 || rateCode == 14 ? 2
                                                          : 0);
    const int header = kFixedHeaderBytes + numberLength + extra;
    return header + 1 + kCrc16Bytes <= size ? header : 0;
}

}  // namespace

std::vector<uint8_t> FlacFrameNumber::coded(uint64_t value) {
    if (value < 0x80) return {static_cast<uint8_t>(value)};
    if (value >= (uint64_t{1} << 36)) return {};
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

size_t FlacFrameNumber::renumberBySample(const uint8_t* frame, size_t size, uint64_t firstSample,
                                         uint8_t* out) {
    const int oldHeader = headerBytes(frame, static_cast<int>(size));
    if (oldHeader == 0) return 0;
    const std::vector<uint8_t> number = coded(firstSample);
    if (number.empty()) return 0;
    const int oldLength = codedLength(frame[kFixedHeaderBytes]);
    // The new header and its CRC-8.
    uint8_t* header = out;
    std::memcpy(header, frame, kFixedHeaderBytes);
    header[1] |= 1;
    std::memcpy(header + kFixedHeaderBytes, number.data(), number.size());
    const int tail = oldHeader - kFixedHeaderBytes - oldLength;  // block size and rate codes
    std::memmove(header + kFixedHeaderBytes + number.size(), frame + kFixedHeaderBytes + oldLength,
                 static_cast<size_t>(tail));
    const int newHeader = kFixedHeaderBytes + static_cast<int>(number.size()) + tail;
    header[newHeader] = static_cast<uint8_t>(
        av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, header, static_cast<size_t>(newHeader)));
    // With an initial value of 0, crc(H + R) = crc(H) * x^(8 * |R|) + crc(R): the rest R stays,
    // so the new CRC is the old one plus the change of the header's term.
    const size_t rest = size - kCrc16Bytes - static_cast<size_t>(oldHeader) - 1;
    const uint16_t old = static_cast<uint16_t>(frame[size - 2] << 8 | frame[size - 1]);
    const uint16_t change =
        static_cast<uint16_t>(crc16(frame, static_cast<size_t>(oldHeader + 1)) ^
                              crc16(header, static_cast<size_t>(newHeader + 1)));
    const uint16_t updated = old ^ multiplyMod(change, shiftFactor(rest));
    if (out + newHeader + 1 != frame + oldHeader + 1)
        std::memmove(out + newHeader + 1, frame + oldHeader + 1, rest);
    const size_t written = static_cast<size_t>(newHeader + 1) + rest + kCrc16Bytes;
    out[written - 2] = static_cast<uint8_t>(updated >> 8);
    out[written - 1] = static_cast<uint8_t>(updated);
    return written;
}

bool FlacFrameNumber::renumberBySample(AVPacket* packet, uint64_t firstSample) {
    if (packet->size <= 0) return false;
    AVBufferRef* buffer =
        av_buffer_alloc(static_cast<size_t>(packet->size) + 7 + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer) return false;
    const size_t size = renumberBySample(packet->data, static_cast<size_t>(packet->size),
                                         firstSample, buffer->data);
    if (size == 0) {
        av_buffer_unref(&buffer);
        return false;
    }
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet->buf);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = static_cast<int>(size);
    return true;
}

}  // namespace qoravtool
