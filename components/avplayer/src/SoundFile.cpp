#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace avplayer {

std::unique_ptr<SoundFile> SoundFile::open(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    // Non-blocking so that a FIFO cannot hang the caller; only regular files are read.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;

    SF_INFO info{};
    // The descriptor stays ours (SF_FALSE): libsndfile never closes it, on failure neither.
    SNDFILE* file = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    if (file == nullptr) return nullptr;
    std::unique_ptr<SNDFILE, Closer> owner(file);
    if (info.samplerate <= 0 || info.channels <= 0 || info.channels > kMaxChannels ||
        info.frames < 0) {
        return nullptr;
    }
    owner.release();
    return std::unique_ptr<SoundFile>(new SoundFile(std::move(fd), file, info));
}

SoundFile::SoundFile(UniqueFd fd, SNDFILE* file, const SF_INFO& info) noexcept
    : fd_(std::move(fd)),
      file_(file),
      sampleRate_(info.samplerate),
      channels_(info.channels),
      frames_(info.frames),
      seekable_(info.seekable != 0) {}

SoundFile::~SoundFile() = default;

int64_t SoundFile::read(int64_t first, float* out, int64_t count) noexcept {
    if (count <= 0 || first < 0 || first >= frames_) return 0;
    if (first != position_) {
        if (!seekable_ || sf_seek(file_.get(), first, SEEK_SET) != first) return 0;
        position_ = first;
    }
    int64_t done = 0;
    while (done < count) {
        const sf_count_t got = sf_readf_float(file_.get(), out + done * channels_, count - done);
        if (got <= 0) break;
        done += got;
    }
    position_ += done;
    return done;
}

}  // namespace avplayer
