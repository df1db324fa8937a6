/*
 * Finds where the samples lie in a wave file, and the peak chunk after them if there is one, by
 * stepping from chunk header to chunk header. The scan over a ReadAt callback does the work, and
 * the scan over memory wraps the bytes in such a callback. Problems before the data chunk refuse
 * the file with a reason through refuse; problems after it only leave the layout without peaks.
 * Both walks stop after kMaxChunks chunks.
 */
#include "RiffLayout.h"

#include <algorithm>
#include <cstring>

#include "varnek/PeakChunk.h"

namespace mmwaveeditx {
namespace {

std::optional<RiffLayout> refuse(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

// The bytes 00 00 01 00 read as 256 in big-endian order and as 65536 in little-endian order.
uint32_t read32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint64_t read64le(const uint8_t* p) {
    return uint64_t(read32(p + 4, false)) << 32 | read32(p, false);
}

// The first peak chunk among the chunks from `pos` to the end of the file; the layout keeps
// none when the chunks stop making sense before it.
void findPeaks(const RiffLayout::ReadAt& read, uint64_t fileSize, uint64_t pos,
               RiffLayout& layout) {
    for (int chunks = 0; chunks < RiffLayout::kMaxChunks && pos + 8 <= fileSize; ++chunks) {
        uint8_t chunk[8];
        if (read(pos, chunk, sizeof chunk) != sizeof chunk) return;
        const uint64_t size = read32(chunk + 4, false);
        // A size that runs past the end of the file ends the search. pos + 8 is at most fileSize
        // here, so the subtraction cannot wrap.
        if (size > fileSize - pos - 8) return;
        if (std::memcmp(chunk, varnek::peakchunk::kId, 4) == 0) {
            layout.peaksOffset = pos + 8;
            layout.peaksSize = size;
            return;
        }
        // An odd size is followed by a pad byte: a chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
}

}  // namespace

std::optional<RiffLayout> RiffLayout::scan(const ReadAt& read, uint64_t fileSize,
                                           std::string* error) {
    if (fileSize == 0) return refuse(error, "the file is empty");
    // A read that returns fewer bytes than asked counts as a failure, even within the file size.
    const auto readFully = [&](uint64_t offset, uint8_t* out, size_t size) {
        return offset + size <= fileSize && read(offset, out, size) == size;
    };
    uint8_t head[12];
    if (!readFully(0, head, sizeof head)) return refuse(error, "the wave header is truncated");
    // RIFX files store their chunk sizes big-endian, which read32 is told below.
    const bool rifx = std::memcmp(head, "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if ((std::memcmp(head, "RIFF", 4) != 0 && !rifx && !rf64) ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return refuse(error, "not a wave file");

    std::optional<uint64_t> ds64DataSize;
    uint64_t pos = 12;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        uint8_t chunk[8];
        if (!readFully(pos, chunk, sizeof chunk))
            return refuse(error, "the wave header is truncated");
        const uint64_t size = read32(chunk + 4, rifx);
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0) {
            uint8_t ds64[24];
            if (size < sizeof ds64 || !readFully(pos + 8, ds64, sizeof ds64))
                return refuse(error, "the wave header is truncated");
            // The 64-bit data size follows the 64-bit RIFF size. It is kept until the data chunk
            // is reached, so ds64 has to come first.
            ds64DataSize = read64le(ds64 + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            RiffLayout layout;
            layout.dataOffset = pos + 8;
            layout.dataSize = size;
            if (rf64) {
                if (!ds64DataSize) return refuse(error, "the RF64 file has no ds64 chunk");
                // 0xFFFFFFFF marks a size too large for 32 bits; a smaller value is used as it
                // stands.
                if (size == 0xFFFFFFFFu) layout.dataSize = *ds64DataSize;
            }
            // A data chunk that claims more than the file holds is cut, not refused: 2000 bytes
            // claimed at offset 44 of a 1000-byte file become 956.
            if (layout.dataSize > fileSize - layout.dataOffset) {
                layout.dataSize = fileSize - layout.dataOffset;
                layout.dataCutShort = true;
            }
            layout.littleRiff = !rifx && !rf64;
            // When the data is cut short it reaches the end of the file, so no chunk can follow
            // it.
            if (layout.littleRiff && !layout.dataCutShort)
                findPeaks(read, fileSize, layout.dataOffset + size + (size & 1), layout);
            return layout;
        }
        // Chunks are padded to an even size.
        const uint64_t next = pos + 8 + size + (size & 1);
        if (next >= fileSize) return refuse(error, "the wave file has no data chunk");
        pos = next;
    }
    return refuse(error, "too many chunks before the data chunk");
}

std::optional<RiffLayout> RiffLayout::scan(const uint8_t* data, size_t size, std::string* error) {
    // Reads near the end return what is left, and reads at or past it return 0, which the scan
    // treats as truncation.
    const ReadAt read = [data, size](uint64_t offset, uint8_t* out, size_t n) -> size_t {
        if (offset >= size) return 0;
        const size_t count = std::min<uint64_t>(n, size - offset);
        std::memcpy(out, data + offset, count);
        return count;
    };
    return scan(read, size, error);
}

}  // namespace mmwaveeditx
