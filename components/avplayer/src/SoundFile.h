#pragma once
// One audio file opened with libsndfile for reading as interleaved floats.
//
// Opening happens on the caller's thread; afterwards only one thread at a time may read or seek
// (the read-ahead thread). The format queries are immutable and safe from any thread.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "varnek/SndFilePtr.h"
#include "varnek/UniqueFd.h"

namespace avplayer {

class SoundFile {
public:
    // The most channels the engine plays (SDL2's limit).
    static constexpr int kMaxChannels = 8;

    // Opens a regular file at `path` (an 8-bit file-system path). Null when the path is missing,
    // not a regular file, not audio that libsndfile reads, or cannot be played (no frames rate,
    // no channels, more than kMaxChannels); *why, when given, then says which.
    static std::unique_ptr<SoundFile> open(const char* path, std::string* why = nullptr);

    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    int sampleRate() const noexcept { return sampleRate_; }
    int channels() const noexcept { return channels_; }
    int64_t frames() const noexcept { return frames_; }

    // Reads up to `count` frames starting at frame `first` into `out` (count * channels floats).
    // Returns the frames read; fewer than asked at the end of the file or after a read error.
    int64_t read(int64_t first, float* out, int64_t count) noexcept;

private:
    SoundFile(varnek::UniqueFd fd, SNDFILE* file, const SF_INFO& info) noexcept;

    // Declared before the decoder so that the descriptor outlives it.
    varnek::UniqueFd fd_;
    varnek::SndFilePtr file_;
    int sampleRate_;
    int channels_;
    int64_t frames_;
    bool seekable_;
    int64_t position_ = 0;  // the decoder's frame; read-ahead thread only
};

}  // namespace avplayer
