#include "formats/flac/FlacStreamInfo.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qoravtool {
namespace {

constexpr int kHeaderBytes = 8;  // "fLaC", then the block header: type 0, length 34
constexpr int kStreamInfoBytes = 34;
constexpr int kFrameSizesAt = 4;
constexpr int kTotalSamplesAt = 13;  // the low nibble of byte 13, then bytes 14 to 17
constexpr int kMd5At = 18;
constexpr int64_t kMaxTotalSamples = (int64_t{1} << 36) - 1;
constexpr int kMaxFrameBytes = (1 << 24) - 1;
constexpr int kSmallestBlock = 16;

void put24(uint8_t* to, int value) {
    to[0] = static_cast<uint8_t>(value >> 16);
    to[1] = static_cast<uint8_t>(value >> 8);
    to[2] = static_cast<uint8_t>(value);
}

}  // namespace

bool FlacStreamInfo::rewrite(int fd, const Fields& fields) {
    const int64_t totalSamples = fields.totalSamples;
    const int minFrameBytes = fields.minFrameBytes;
    const int maxFrameBytes = fields.maxFrameBytes;
    std::array<uint8_t, kHeaderBytes + kStreamInfoBytes> block{};
    if (::pread(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()))
        return false;
    if (std::memcmp(block.data(), "fLaC", 4) != 0 || (block[4] & 0x7f) != 0 || block[5] != 0 ||
        block[6] != 0 || block[7] != kStreamInfoBytes)
        return false;
    uint8_t* info = block.data() + kHeaderBytes;

    // 0 stands for "unknown" in every one of these fields.
    const bool sizesKnown =
        minFrameBytes > 0 && maxFrameBytes >= minFrameBytes && maxFrameBytes <= kMaxFrameBytes;
    put24(info + kFrameSizesAt, sizesKnown ? minFrameBytes : 0);
    put24(info + kFrameSizesAt + 3, sizesKnown ? maxFrameBytes : 0);
    const int64_t total = totalSamples > 0 && totalSamples <= kMaxTotalSamples ? totalSamples : 0;
    info[kTotalSamplesAt] = static_cast<uint8_t>((info[kTotalSamplesAt] & 0xf0) | (total >> 32));
    for (int i = 0; i < 4; ++i)
        info[kTotalSamplesAt + 1 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    if (fields.minBlock > 0 && fields.maxBlock >= fields.minBlock && fields.maxBlock <= 65535) {
        // The header's block sizes are 16 at least (decoders refuse a stream whose largest is
        // smaller), while a piece's first and last blocks may hold fewer samples.
        const int minBlock = std::max(fields.minBlock, kSmallestBlock);
        const int maxBlock = std::max(fields.maxBlock, minBlock);
        info[0] = static_cast<uint8_t>(minBlock >> 8);
        info[1] = static_cast<uint8_t>(minBlock);
        info[2] = static_cast<uint8_t>(maxBlock >> 8);
        info[3] = static_cast<uint8_t>(maxBlock);
    }
    std::memcpy(info + kMd5At, fields.md5.data(), fields.md5.size());

    return ::pwrite(fd, info, kStreamInfoBytes, kHeaderBytes) == kStreamInfoBytes;
}

}  // namespace qoravtool
