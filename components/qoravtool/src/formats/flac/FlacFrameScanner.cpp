/*
 * Finds FLAC frames in a block of memory and proves each one before giving it. parse() checks a
 * header's fields and CRC-8, and frameEnd() looks for the place where the frame's CRC-16 comes out
 * as 0 and a header with the following number begins. scan() chains the two, the end of one frame
 * being the start of the next, until it passes limit, reaches the stream's end or finds no valid
 * continuation. overlap() tells callers how many bytes past limit they must supply for that. The
 * scanner's only state is the stream's parameters, which its methods just read.
 */
#include "formats/flac/FlacFrameScanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

namespace qoravtool {
namespace {

constexpr size_t kLongestHeader = 16;  // 4 fixed bytes, 7 of number, 2 + 2 of codes, CRC-8
// In Hz, by the header's rate code. Code 0 leaves the rate to STREAMINFO, and codes 12 to 14 store
// it after the number.
constexpr int kSampleRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                  22050, 24000, 32000,  44100,  48000, 96000};
constexpr int kDepths[8] = {0, 8, 12, -1, 16, 20, 24, 32};  // -1: reserved

// FLAC's CRC-16 (polynomial 0x8005, most significant bit first, initial value 0), eight bytes
// at a time: table k gives a byte's term followed by k zero bytes.
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Crc16Tables makeCrc16Tables() {
    Crc16Tables tables{};
    for (int byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
        tables[0][static_cast<size_t>(byte)] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t byte = 0; byte < 256; ++byte) {
            const uint16_t previous = tables[k - 1][byte];
            // Follows the byte's term with one more zero byte, by the same step that crc16() takes
            // for single bytes.
            tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    return tables;
}

constexpr Crc16Tables kCrc16 = makeCrc16Tables();

uint16_t crc16(uint16_t crc, const uint8_t* data, size_t size) {
    for (; size >= 8; size -= 8, data += 8) {
        // The 16 bits of the running CRC fold into the first two bytes only. The first byte has
        // seven more after it, hence table 7, and the last has none, hence table 0.
        crc = static_cast<uint16_t>(kCrc16[7][data[0] ^ (crc >> 8)] ^
                                    kCrc16[6][data[1] ^ (crc & 0xFF)] ^ kCrc16[5][data[2]] ^
                                    kCrc16[4][data[3]] ^ kCrc16[3][data[4]] ^ kCrc16[2][data[5]] ^
                                    kCrc16[1][data[6]] ^ kCrc16[0][data[7]]);
    }
    for (; size > 0; --size, ++data)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[0][(crc >> 8) ^ *data]);
    return crc;
}

int blockSizeOf(int code) {
    if (code == 1) return 192;
    // Code 5 gives 576 << 3 = 4608 samples, and code 12 below gives 256 << 4 = 4096.
    if (code >= 2 && code <= 5) return 576 << (code - 2);
    if (code >= 8) return 256 << (code - 8);
    return 0;  // 0 reserved; 6 and 7 follow the number
}

}  // namespace

FlacFrameScanner::FlacFrameScanner(const Stream& stream) : stream_(stream) {}

std::optional<FlacFrameScanner::Header> FlacFrameScanner::parse(const uint8_t* data, size_t size,
                                                                const Stream* stream) {
    if (size < 6 || data[0] != 0xFF || (data[1] & 0xFE) != 0xF8) return std::nullopt;
    Header header;
    header.variable = data[1] & 1;
    const int blockCode = data[2] >> 4;
    const int rateCode = data[2] & 0x0F;
    const int assignment = data[3] >> 4;
    const int depth = kDepths[(data[3] >> 1) & 7];
    if (blockCode == 0 || rateCode == 15 || assignment > 10 || depth < 0 || (data[3] & 1))
        return std::nullopt;
    const int channels = assignment < 8 ? assignment + 1 : 2;

    // The number, coded like UTF-8 but up to 7 bytes long.
    size_t at = 4;
    // The leading ones give the length, and a single one marks a continuation byte, which cannot
    // come first. E2 82 AC has three: 2, then 2 << 6 | 2 = 130, then 130 << 6 | 44 = 8364.
    const int ones = std::countl_one(data[at]);
    const int length = ones == 0 ? 1 : ones;
    if (ones == 1 || length > (header.variable ? 7 : 6) || at + length > size) return std::nullopt;
    uint64_t number = length == 1 ? data[at] : data[at] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const uint8_t byte = data[at + i];
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        number = number << 6 | (byte & 0x3F);
    }
    at += length;
    header.number = number;
    header.numberBytes = length;

    const size_t extra = (blockCode == 6   ? 1
                          : blockCode == 7 ? 2
                                           : 0) +
                         (rateCode == 12                     ? 1
                          : rateCode == 13 || rateCode == 14 ? 2
                                                             : 0);
    // Covers the extra bytes and the CRC-8, so the reads below need no checks of their own.
    if (at + extra + 1 > size) return std::nullopt;
    header.samples = blockSizeOf(blockCode);
    if (blockCode == 6) header.samples = data[at++] + 1;
    if (blockCode == 7) {
        header.samples = (data[at] << 8 | data[at + 1]) + 1;
        at += 2;
    }
    int rate = rateCode < 12 ? kSampleRates[rateCode] : 0;
    if (rateCode == 12) rate = data[at++] * 1000;
    if (rateCode == 13 || rateCode == 14) {
        rate = (data[at] << 8 | data[at + 1]) * (rateCode == 14 ? 10 : 1);
        at += 2;
    }
    if (av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, data, at) != data[at]) return std::nullopt;
    header.bytes = static_cast<int>(at + 1);

    // One random header in 256 passes the CRC-8, so comparing with the stream weeds out more false
    // ones. A depth or rate code of 0 refers to STREAMINFO and matches anything.
    if (stream) {
        if (header.variable != stream->variable || channels != stream->channels ||
            (depth != 0 && depth != stream->bitsPerSample) ||
            (rateCode != 0 && rate != stream->sampleRate) ||
            (stream->maxBlockSize > 0 && header.samples > stream->maxBlockSize))
            return std::nullopt;
    }
    return header;
}

std::optional<FlacFrameScanner::Header> FlacFrameScanner::header(const uint8_t* data,
                                                                 size_t size) const {
    return parse(data, size, &stream_);
}

// A fixed-size stream numbers frames, not samples: frame 10 of 4096-sample blocks starts at sample
// 40960.
int64_t FlacFrameScanner::firstSample(const Header& header) const {
    return stream_.variable ? static_cast<int64_t>(header.number)
                            : static_cast<int64_t>(header.number) * stream_.blockSize;
}

size_t FlacFrameScanner::overlap() const {
    // No encoder stores a frame in more bytes than its samples take verbatim (the side channel
    // of a stereo pair has one bit more), with the headers.
    const size_t block = stream_.maxBlockSize > 0 ? stream_.maxBlockSize : 65536;
    // For 4096 samples of 16-bit stereo this is 4096 * 2 * 17 / 8 + 16 + 64 = 17488 bytes, and
    // 17520 with the two headers added below.
    const size_t verbatim =
        block * stream_.channels * (stream_.bitsPerSample + 1) / 8 + stream_.channels * 8 + 64;
    return std::max(verbatim, static_cast<size_t>(std::max(stream_.maxFrameBytes, 0))) +
           kLongestHeader * 2;
}

// Returns the offset just past the frame at `at`, or -1 when no end can be proved. The CRC is
// carried from one candidate to the next, so each byte is hashed at most once, however many false
// sync codes the audio holds.
ptrdiff_t FlacFrameScanner::frameEnd(const uint8_t* data, size_t size, size_t at,
                                     const Header& header, bool atFileEnd, bool* last) const {
    *last = false;
    const uint64_t expected = header.number + (stream_.variable ? header.samples : 1);
    const uint8_t sync = stream_.variable ? 0xF9 : 0xF8;
    // The longest frame a stream of these parameters holds, and the shortest: a one-byte
    // subframe per channel and the CRC-16.
    const size_t longest = overlap() - kLongestHeader;
    const size_t stop = std::min(size, at + longest);
    uint16_t crc = 0;
    size_t hashed = at;
    for (size_t q = at + header.bytes + stream_.channels + 2; q + 1 < stop;) {
        const void* hit = std::memchr(data + q, 0xFF, stop - 1 - q);
        if (!hit) break;
        q = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        if (data[q + 1] == sync) {
            crc = crc16(crc, data + hashed, q - hashed);
            hashed = q;
            // The bytes of a frame followed by its CRC-16 leave a remainder of 0.
            if (crc == 0) {
                // A remainder of 0 can also come up by chance inside the audio, so the next header
                // must be valid and carry the expected number too.
                const std::optional<Header> next = this->header(data + q, size - q);
                if (next && next->number == expected) return static_cast<ptrdiff_t>(q);
            }
        }
        ++q;
    }
    // The last frame has no header after it, so only its CRC-16 can confirm it, taken over
    // everything up to the file's end.
    if (atFileEnd && size - at <= longest) {
        crc = crc16(crc, data + hashed, size - hashed);
        if (crc == 0) {
            *last = true;
            return static_cast<ptrdiff_t>(size);
        }
    }
    return -1;
}

FlacFrameScanner::Result FlacFrameScanner::scan(const uint8_t* data, size_t size, int64_t base,
                                                size_t limit, bool atFileEnd,
                                                ptrdiff_t first) const {
    Result result;
    limit = std::min(limit, size);
    std::optional<Header> current;
    size_t at = 0;
    ptrdiff_t end = -1;
    bool last = false;
    // With a known start nothing else is tried: if no header is there, the result comes back
    // without frames.
    if (first >= 0) {
        at = static_cast<size_t>(first);
        if (at < size) current = header(data + at, size - at);
        if (!current) return result;
        end = frameEnd(data, size, at, *current, atFileEnd, &last);
    } else {
        // The first place where a header starts a frame that the next frame follows.
        for (; at < limit; ++at) {
            const void* hit = std::memchr(data + at, 0xFF, limit - at);
            if (!hit) break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
            current = header(data + at, size - at);
            if (current) {
                // Audio data can imitate a header, so a candidate counts only if its end is found
                // as well.
                end = frameEnd(data, size, at, *current, atFileEnd, &last);
                if (end >= 0) break;
            }
            current.reset();
        }
        if (!current) {
            result.end = atFileEnd && at >= limit ? End::kStream : End::kBroken;
            return result;
        }
    }
    for (;;) {
        if (end < 0) return result;  // kBroken
        result.frames.push_back(FlacFrame{
            base + static_cast<int64_t>(at), static_cast<int>(end - static_cast<ptrdiff_t>(at)),
            firstSample(*current), current->samples, current->bytes, current->numberBytes});
        if (last) {
            result.end = End::kStream;
            return result;
        }
        // In a stream of fixed block size only the last frame may be shorter.
        if (!stream_.variable && current->samples != stream_.blockSize) return result;
        at = static_cast<size_t>(end);
        // Always holds a value here, because frameEnd() parsed this same header before returning
        // its offset.
        current = header(data + at, size - at);
        // A frame belongs to the stretch it starts in. With a limit of 4194304, a frame from
        // 4190000 to 4200000 is still given, and next points at 4200000 for the following stretch.
        if (at >= limit) {
            result.end = End::kMore;
            result.next = base + static_cast<int64_t>(at);
            result.nextSample = firstSample(*current);
            return result;
        }
        end = frameEnd(data, size, at, *current, atFileEnd, &last);
    }
}

}  // namespace qoravtool
