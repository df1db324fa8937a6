/*
 * Turns the tag's fields into a complete layer III frame and reads them back from one. frame() and
 * parse() share one set of offsets, laid out for a tag with every optional field; parse() shifts
 * its base when some are absent. seekTable() makes the table that frame() copies in as toc. The
 * values must be set before frame() is called, since its last step takes the tag CRC over the
 * bytes already written.
 */
#include "formats/mp3/Mp3InfoTag.h"

#include <array>
#include <cstring>

extern "C" {
#include <libavformat/version.h>
}

#include "formats/mp3/MpegFrameHeader.h"

namespace qoravtool {
namespace {

// Offsets from the "Info" or "Xing" word.
constexpr int kFlagsAt = 4;
constexpr int kFramesAt = 8;
constexpr int kBytesAt = 12;
constexpr int kTocAt = 16;
constexpr int kQualityAt = 116;
// 120 is 8 + 4 + 4 + 100 + 4, so this offset and those after it hold only when all four optional
// fields are present.
constexpr int kEncoderAt = 120;
constexpr int kEncoderBytes = 9;
constexpr int kMethodAt = 129;
constexpr int kDelayAt = 141;
constexpr int kMusicLengthAt = 148;
constexpr int kMusicCrcAt = 152;
constexpr int kTagCrcAt = 154;
constexpr int kTagBytes = 156;
constexpr uint32_t kAllFields = 0x0F;  // frames, bytes, seek table, quality

uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The encoder names whose delay FFmpeg's demuxer applies.
bool knownEncoder(const uint8_t* name) {
    return std::memcmp(name, "LAME", 4) == 0 || std::memcmp(name, "Lavf", 4) == 0 ||
           std::memcmp(name, "Lavc", 4) == 0;
}

}  // namespace

namespace {

using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

// tables[k][b]: the CRC-16 (0xA001, reflected) of byte b followed by k zero bytes.
constexpr Crc16Tables makeCrc16Tables() {
    Crc16Tables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        tables[0][b] = static_cast<uint16_t>(crc);
    }
    // One more zero byte is one more CRC step on the previous table's entry, so the tables must be
    // filled in the order of k.
    for (size_t k = 1; k < tables.size(); ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned previous = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}

constexpr Crc16Tables kCrc16Tables = makeCrc16Tables();

}  // namespace

// Passing a result back in as crc continues it over the next bytes, wherever the data is split;
// with size 0 crc comes back unchanged.
uint16_t Mp3InfoTag::crc16(uint16_t crc, const uint8_t* data, size_t size) {
    // Eight bytes at a time: the music CRC runs over every byte of the cut.
    const auto& t = kCrc16Tables;
    unsigned c = crc;
    for (; size >= 8; data += 8, size -= 8) {
        // The 16 bits of state reach only the first two bytes, low byte first; the other six index
        // their tables directly. data[0] has seven bytes after it in the block, hence t[7], and
        // data[7] has none, hence t[0].
        c ^= unsigned{data[0]} | unsigned{data[1]} << 8;
        c = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; ++data, --size) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFF];
    return static_cast<uint16_t>(c);
}

std::vector<uint8_t> Mp3InfoTag::frame(const uint8_t* model) const {
    MpegFrameHeader header;
    if (!MpegFrameHeader::parse(model, &header) || header.layer != 3 || delay < 0 ||
        delay > kMaxDelay || padding < 0 || padding > kMaxDelay)
        return {};
    // No CRC, no padding slot; the bit rate is raised until the tag fits.
    uint8_t word[4] = {model[0], static_cast<uint8_t>(model[1] | 1),
                       static_cast<uint8_t>(model[2] & 0x0D), model[3]};
    // Index 0 is free format and 15 is invalid. For MPEG-1 stereo at 44.1 kHz the tag needs 36 +
    // 156 = 192 bytes: index 4 (56 kbit/s) gives 182, index 5 (64 kbit/s) gives 208 and is taken.
    for (int index = 1; index < 15; ++index) {
        word[2] = static_cast<uint8_t>((word[2] & 0x0F) | index << 4);
        if (!MpegFrameHeader::parse(word, &header)) return {};
        const int at = 4 + header.sideInfoBytes();
        if (header.size < at + kTagBytes) continue;
        // Zeroed side information announces no coded data, so a decoder that does not know the tag
        // plays silence.
        std::vector<uint8_t> out(static_cast<size_t>(header.size), 0);
        std::memcpy(out.data(), word, 4);
        uint8_t* tag = out.data() + at;
        std::memcpy(tag, variableBitRate ? "Xing" : "Info", 4);
        put32(tag + kFlagsAt, kAllFields);
        put32(tag + kFramesAt, frames);
        put32(tag + kBytesAt, bytes);
        std::memcpy(tag + kTocAt, toc.data(), toc.size());
        put32(tag + kQualityAt, 0);
        // The muxer's name, as FFmpeg's own muxer writes it; its demuxer looks for it.
        const char* name = LIBAVFORMAT_IDENT;
        std::memcpy(tag + kEncoderAt, name, std::min<size_t>(kEncoderBytes, std::strlen(name)));
        tag[kMethodAt] = variableBitRate ? 4 : 1;
        // Two 12-bit values share three bytes: delay 1105 (0x451) and padding 576 (0x240) become
        // 45 12 40. The range check above keeps padding >> 8 within its four bits.
        tag[kDelayAt] = static_cast<uint8_t>(delay >> 4);
        tag[kDelayAt + 1] = static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8);
        tag[kDelayAt + 2] = static_cast<uint8_t>(padding);
        put32(tag + kMusicLengthAt, musicLength);
        put16(tag + kMusicCrcAt, musicCrc);
        // The tag CRC covers the frame up to itself: 190 bytes only for stereo MPEG-1.
        put16(tag + kTagCrcAt, crc16(0, out.data(), static_cast<size_t>(at + kTagCrcAt)));
        return out;
    }
    return {};
}

std::optional<Mp3InfoTag> Mp3InfoTag::parse(const uint8_t* bytes, size_t size) {
    MpegFrameHeader header;
    if (size < 4 || !MpegFrameHeader::parse(bytes, &header) || header.layer != 3 ||
        static_cast<size_t>(header.size) > size)
        return std::nullopt;
    const size_t at = 4 + (header.crc ? 2 : 0) + static_cast<size_t>(header.sideInfoBytes());
    if (at + kTocAt > static_cast<size_t>(header.size)) return std::nullopt;
    const uint8_t* tag = bytes + at;
    const bool xing = std::memcmp(tag, "Xing", 4) == 0;
    if (!xing && std::memcmp(tag, "Info", 4) != 0) return std::nullopt;
    Mp3InfoTag out;
    out.variableBitRate = xing;
    const uint32_t flags = get32(tag + kFlagsAt);
    size_t next = kFramesAt;
    const size_t end = static_cast<size_t>(header.size) - at;
    // A field that is not flagged takes no space, so each one read moves the start of the next.
    // One that is flagged but would overrun the frame counts as absent and moves nothing.
    auto field = [&](uint32_t flag, size_t length) -> const uint8_t* {
        if (!(flags & flag) || next + length > end) return nullptr;
        const uint8_t* p = tag + next;
        next += length;
        return p;
    };
    if (const uint8_t* p = field(1, 4)) out.frames = get32(p);
    if (const uint8_t* p = field(2, 4)) out.bytes = get32(p);
    if (const uint8_t* p = field(4, 100)) std::memcpy(out.toc.data(), p, 100);
    // The quality value is not kept, but the extension starts after it.
    field(8, 4);
    // The LAME extension follows the fields the flags announce.
    const size_t lame = next;
    if (lame + (kTagBytes - kEncoderAt) > end) return out;
    // Moves the base so that the offsets from kEncoderAt on also fit a shorter tag: with only the
    // frame and byte counts lame is 16, and ext lies 104 bytes before tag.
    const uint8_t* ext = tag + lame - kEncoderAt;
    const uint16_t stored = static_cast<uint16_t>(ext[kTagCrcAt] << 8 | ext[kTagCrcAt + 1]);
    out.tagCrcValid = crc16(0, bytes, at + lame - kEncoderAt + kTagCrcAt) == stored;
    out.delay = ext[kDelayAt] << 4 | ext[kDelayAt + 1] >> 4;
    out.padding = (ext[kDelayAt + 1] & 0x0F) << 8 | ext[kDelayAt + 2];
    out.musicLength = get32(ext + kMusicLengthAt);
    out.musicCrc = static_cast<uint16_t>(ext[kMusicCrcAt] << 8 | ext[kMusicCrcAt + 1]);
    out.gapless = knownEncoder(ext + kEncoderAt);
    return out;
}

std::array<uint8_t, 100> Mp3InfoTag::seekTable(const std::vector<uint32_t>& frameOffsets,
                                               uint32_t totalBytes) {
    std::array<uint8_t, 100> table{};
    if (frameOffsets.empty() || totalBytes == 0) return table;
    for (size_t i = 0; i < table.size(); ++i) {
        // i stays below 100, so the index stays below the count of frames; with 50 frames, entries
        // 0 and 1 both name frame 0.
        const size_t frame = i * frameOffsets.size() / table.size();
        // Taken in 64 bits, because an offset from 16 MiB on times 256 no longer fits 32. Offset
        // 1000000 of 4000000 bytes gives 64.
        const uint64_t position = uint64_t{frameOffsets[frame]} * 256 / totalBytes;
        table[i] = static_cast<uint8_t>(std::min<uint64_t>(position, 255));
    }
    return table;
}

}  // namespace qoravtool
