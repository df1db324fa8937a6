#pragma once
// A wave file opened with libsndfile, read as interleaved 16-bit samples.
//
// Opening checks the chunk layout first (RiffLayout) and refuses anything but a regular file,
// files that libsndfile cannot read and files that hold no samples. A data chunk that claims
// more than the file holds (a recording that stopped early) is read up to the end of the file,
// in whole frames. Every reader reads
// through its own decoder; clone() gives another decoder of the same open file for a worker
// thread. One thread at a time per reader; the format queries are immutable.

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RiffLayout.h"
#include "varnek/FileIdentity.h"
#include "varnek/SndFilePtr.h"
#include "varnek/UniqueFd.h"

namespace mmwaveeditx {

using varnek::FileIdentity;
using varnek::UniqueFd;

class WavReader {
public:
    static constexpr int kMaxChannels = 64;

    // Opens `path` (an 8-bit file-system path). Null with *error when it cannot be read.
    static std::unique_ptr<WavReader> open(const std::string& path, std::string* error);
    // Another decoder over the same open file, positioned at its start; null when libsndfile
    // refuses to open it again.
    std::unique_ptr<WavReader> clone() const;

    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;
    ~WavReader();

    int channels() const noexcept { return info_.channels; }
    int sampleRate() const noexcept { return info_.samplerate; }
    int64_t frames() const noexcept { return info_.frames; }
    int format() const noexcept { return info_.format; }
    const FileIdentity& identity() const noexcept;
    // The file's chunks, as found when it was opened.
    const RiffLayout& layout() const noexcept;
    // Reads up to `size` bytes of the file at `offset`; answers the bytes read.
    size_t readBytes(uint64_t offset, void* out, size_t size) const noexcept;
    // Whether decoders can start anywhere at the same cost (uncompressed and seekable), so that
    // a file can be split among threads.
    bool splittable() const noexcept;

    // Reads up to `count` frames from frame `first` into `out` (count * channels samples).
    // Answers the frames read; fewer at the end of the file or after a read error.
    int64_t read(int64_t first, int16_t* out, int64_t count) noexcept;

private:
    struct SharedFile;
    // The decoder's own view of the shared descriptor (libsndfile's virtual I/O).
    struct Cursor {
        const SharedFile* file = nullptr;
        sf_count_t position = 0;
    };

    explicit WavReader(std::shared_ptr<const SharedFile> file);
    bool start(std::string* error);

    std::shared_ptr<const SharedFile> file_;  // outlives the decoder
    Cursor cursor_;
    SF_INFO info_{};
    varnek::SndFilePtr sndfile_;
    int64_t position_ = 0;    // the decoder's frame
    bool floatData_ = false;  // read as floats and scaled here (libsndfile would normalise)
    std::vector<float> floats_;
};

}  // namespace mmwaveeditx
