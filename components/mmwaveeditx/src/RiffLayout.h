#pragma once
// The chunk layout of a RIFF, RIFX, RF64 or BW64 wave file: where the sample data starts, how
// much of it the file holds and where the peak chunk after it is (varnek/PeakChunk.h). The
// reader uses it to refuse a file whose header cannot be honoured before libsndfile guesses at
// it. Any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mmwaveeditx {

struct RiffLayout {
    // Reads up to `size` bytes at `offset` into `out`; answers the bytes read.
    using ReadAt = std::function<size_t(uint64_t offset, uint8_t* out, size_t size)>;
    // Files with more chunks before the data chunk are refused.
    static constexpr int kMaxChunks = 4096;

    uint64_t dataOffset = 0;  // first byte of the data chunk's payload
    // Payload bytes as declared (the ds64 size for RF64 and BW64), or as far as the file goes
    // when it claims more: a recording that stopped early.
    uint64_t dataSize = 0;
    bool dataCutShort = false;  // the file holds less than the data chunk claims
    bool littleRiff = false;    // a plain "RIFF" file: little-endian, 32-bit sizes
    // The payload of the first peak chunk after the data chunk of a plain RIFF file, when the
    // file holds all of it (size 0: none).
    uint64_t peaksOffset = 0;
    uint64_t peaksSize = 0;

    // Walks the chunks of a file of `fileSize` bytes up to its data chunk, and on to the end of
    // a plain RIFF file for its peak chunk. Answers nothing with
    // *error for an empty file, a file that is not a wave file, a header cut short, no data
    // chunk or an RF64 file without its sizes.
    static std::optional<RiffLayout> scan(const ReadAt& read, uint64_t fileSize,
                                          std::string* error);
    // The same over bytes in memory (the whole file).
    static std::optional<RiffLayout> scan(const uint8_t* data, size_t size, std::string* error);
};

}  // namespace mmwaveeditx
