/*
 * Opens a regular file through libsndfile and serves it as interleaved floats from a requested
 * frame. open() checks first the descriptor, then the decoded format, and constructs the object
 * only when both pass, so read() can count on at least one channel. read() tracks the decoder's
 * frame in position_, so consecutive calls decode straight on and only a jump seeks.
 */
#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace avplayer {

std::unique_ptr<SoundFile> SoundFile::open(const char* path, std::string* why) {
    const auto failed = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    const auto failedErrno = [&failed](const std::string& what) {
        return failed(what + ": " + std::strerror(errno));
    };
    if (path == nullptr || *path == '\0') return failed("no path");
    // Non-blocking so that a FIFO cannot hang the caller; only regular files are read.
    varnek::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return failedErrno(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failedErrno(path);
    if (!S_ISREG(st.st_mode)) return failed(std::string(path) + ": not a regular file");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Clears only the non-blocking flag, which has served its purpose once the file is known to be
    // regular.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failedErrno(path);

    SF_INFO info{};
    // The descriptor stays ours (SF_FALSE): libsndfile never closes it, on failure neither.
    SNDFILE* file = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    if (file == nullptr) return failed(std::string(path) + ": " + sf_strerror(nullptr));
    // Closes the decoder on the early returns below, before fd closes the descriptor under it.
    varnek::SndFilePtr owner(file);
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0)
        return failed(std::string(path) + ": no rate, no channels or a negative length");
    if (info.channels > kMaxChannels)
        return failed(std::string(path) + ": " + std::to_string(info.channels) +
                      " channels (at most 8 play)");
    owner.release();
    return std::unique_ptr<SoundFile>(new SoundFile(std::move(fd), file, info));
}

SoundFile::SoundFile(varnek::UniqueFd fd, SNDFILE* file, const SF_INFO& info) noexcept
    : fd_(std::move(fd)),
      file_(file),
      sampleRate_(info.samplerate),
      channels_(info.channels),
      frames_(info.frames),
      seekable_(info.seekable != 0) {}

SoundFile::~SoundFile() = default;

int64_t SoundFile::read(int64_t first, float* out, int64_t count) noexcept {
    if (count <= 0 || first < 0 || first >= frames_) return 0;
    // An unseekable file can still be read in order, because a request at position_ skips this
    // branch.
    if (first != position_) {
        if (!seekable_ || sf_seek(file_.get(), first, SEEK_SET) != first) return 0;
        position_ = first;
    }
    int64_t done = 0;
    while (done < count) {
        // In stereo, if 1000 of 4096 frames arrive, the next pass writes at out + 2000 and asks
        // for 3096.
        const sf_count_t got = sf_readf_float(file_.get(), out + done * channels_, count - done);
        if (got <= 0) break;
        done += got;
    }
    // Short reads count too, keeping position_ level with the decoder.
    position_ += done;
    return done;
}

}  // namespace avplayer
