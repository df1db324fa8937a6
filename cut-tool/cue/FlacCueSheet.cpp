/*
 * Walks a FLAC file's metadata blocks from the start and gives the cue sheet it holds as plain
 * sheet text. The stream info block yields the sample rate, a CUESHEET tag ends the search at
 * once, and a binary cue sheet block is rewritten as text and kept as the fallback. The rate must
 * be known before the binary block comes, since its sample offsets turn into CD frames only with
 * it. The audio after the last metadata block is not read.
 */
#include "cue/FlacCueSheet.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "cue/CueSheet.h"

namespace varnek::cut {
namespace {

using Bytes = std::vector<uint8_t>;

// The caller must have checked that count bytes follow at, and count may be at most 8 to fit the
// result.
uint64_t bigEndian(const Bytes& b, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | b[at + static_cast<size_t>(i)];
    return value;
}

// Lengths inside a Vorbis comment block are little-endian, unlike FLAC's own fields, so the two
// readers cannot be swapped.
uint32_t littleEndian32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

// The CUESHEET= comment of a VORBIS_COMMENT block, if any.
std::optional<std::string> cueComment(const Bytes& block) {
    size_t at = 0;
    auto fits = [&](size_t n) { return at + n <= block.size(); };
    if (!fits(4)) return std::nullopt;
    // A vendor length that runs past the block puts at beyond its end, which the next fits call
    // catches before anything is read.
    at += 4 + littleEndian32(block, at);  // the vendor string
    if (!fits(4)) return std::nullopt;
    const uint32_t count = littleEndian32(block, at);
    at += 4;
    for (uint32_t i = 0; i < count && fits(4); ++i) {
        const uint32_t length = littleEndian32(block, at);
        at += 4;
        if (!fits(length)) return std::nullopt;
        std::string comment(block.begin() + static_cast<long>(at),
                            block.begin() + static_cast<long>(at + length));
        at += length;
        const auto equals = comment.find('=');
        // The key CUESHEET has eight letters, so an equals sign elsewhere, or none, rules the
        // comment out before its key is copied. Case is then folded, as Vorbis keys ignore it.
        if (equals != 8) continue;
        std::string key = comment.substr(0, equals);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key == "CUESHEET") return comment.substr(equals + 1);
    }
    return std::nullopt;
}

// A CUESHEET block as the text of a sheet; its offsets are samples at sampleRate.
std::optional<std::string> cueBlockText(const Bytes& block, uint32_t sampleRate,
                                        const std::string& fileName) {
    // The fixed head takes 396 bytes, the last of which is the track count; the track records
    // follow it.
    if (block.size() < 396 || sampleRate == 0) return std::nullopt;
    std::string catalog(block.begin(), block.begin() + 128);
    catalog = catalog.substr(0, catalog.find('\0'));
    const int tracks = block[395];
    size_t at = 396;
    std::string text;
    if (!catalog.empty()) text += "CATALOG " + catalog + "\n";
    text += "FILE \"" + fileName + "\" WAVE\n";
    // Rounds to the nearest CD frame by adding half a divisor before dividing. At 44100 Hz, 293
    // samples give (43950 + 44100) / 88200 = 0, while 294 give 88200 / 88200 = 1.
    auto frames = [&](uint64_t samples) {
        return static_cast<int64_t>((samples * kCdFramesPerSecond * 2 + sampleRate) /
                                    (2 * uint64_t{sampleRate}));
    };
    for (int t = 0; t < tracks; ++t) {
        if (at + 36 > block.size()) return std::nullopt;
        const uint64_t offset = bigEndian(block, at, 8);
        const int number = block[at + 8];
        std::string isrc(block.begin() + static_cast<long>(at + 9),
                         block.begin() + static_cast<long>(at + 21));
        isrc = isrc.substr(0, isrc.find('\0'));
        const int points = block[at + 35];
        at += 36;
        // The lead-out record marks the disc's end and is no track, so it writes no lines. Its
        // points are still stepped over to keep at in line with the records.
        const bool leadOut = number == 170 || number == 255;
        char line[64];
        if (!leadOut) {
            std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", number);
            text += line;
            if (!isrc.empty()) text += "    ISRC " + isrc + "\n";
        }
        for (int p = 0; p < points; ++p) {
            if (at + 12 > block.size()) return std::nullopt;
            const uint64_t pointOffset = bigEndian(block, at, 8);
            const int index = block[at + 8];
            at += 12;
            if (leadOut) continue;
            // A point's offset counts from its track's offset, so the two are added first and
            // rounded once; rounding each could shift the point by a frame.
            std::snprintf(line, sizeof line, "    INDEX %02d %s\n", index,
                          cueTime(frames(offset + pointOffset)).c_str());
            text += line;
        }
    }
    return text;
}

}  // namespace

// A file that cannot be opened or is shorter than four bytes fails the read and counts as not
// FLAC.
bool isFlacFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "fLaC";
}

std::optional<std::string> embeddedCueSheet(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4) || std::string(magic, 4) != "fLaC") {
        error = "not a FLAC file";
        return std::nullopt;
    }
    uint32_t sampleRate = 0;
    std::optional<std::string> fromBlock;
    for (bool last = false; !last;) {
        uint8_t header[4];
        if (!in.read(reinterpret_cast<char*>(header), 4)) break;
        last = header[0] & 0x80;
        const int type = header[0] & 0x7F;
        // The length is 24 bits, big-endian. A header of 84 00 01 2C means last block, type 4, 300
        // bytes.
        const size_t length = size_t{header[1]} << 16 | size_t{header[2]} << 8 | header[3];
        Bytes block(length);
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(length)))
            break;
        // The rate is the upper 20 bits of these three bytes: 0A C4 42 shifted right by 4 is
        // 0xAC44, or 44100.
        if (type == 0 && length >= 13)
            sampleRate = static_cast<uint32_t>(bigEndian(block, 10, 3) >> 4);
        if (type == 4) {
            if (std::optional<std::string> text = cueComment(block)) return text;
        }
        // Only the first block that converts is kept, and the walk goes on because a tag in a
        // later block takes precedence.
        if (type == 5 && !fromBlock) {
            const auto slash = path.find_last_of('/');
            fromBlock = cueBlockText(block, sampleRate,
                                     slash == std::string::npos ? path : path.substr(slash + 1));
        }
    }
    if (fromBlock) return fromBlock;
    error = "holds no cue sheet (neither a CUESHEET tag nor a CUESHEET block)";
    return std::nullopt;
}

}  // namespace varnek::cut
