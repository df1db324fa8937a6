#pragma once
// The chunk layout of a RIFF, RIFX, RF64 or BW64 wave file: where the sample data starts and
// how long its header says it is. The reader uses it to refuse a file whose data chunk claims
// more bytes than the file holds (libsndfile would quietly read a shorter file). Any thread.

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
    uint64_t dataSize = 0;    // payload bytes as declared (the ds64 size for RF64 and BW64)

    // Walks the chunks of a file of `fileSize` bytes up to its data chunk. Answers nothing with
    // *error for an empty file, a file that is not a wave file, a header cut short or a data
    // chunk longer than the file.
    static std::optional<RiffLayout> scan(const ReadAt& read, uint64_t fileSize,
                                          std::string* error);
    // The same over bytes in memory (the whole file).
    static std::optional<RiffLayout> scan(const uint8_t* data, size_t size, std::string* error);
};

}  // namespace mmwaveeditx
