/*
 * Joins an FFmpeg AVIOContext to a file descriptor through two static callbacks, which get the
 * object back through opaque. The muxer's output gathers in the context's buffer, write() passes
 * it on at the descriptor's current position, and seek() moves that position or reports the file's
 * size.
 */
#include "core/FileAvio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace qoravtool {
namespace {
constexpr int kBufferSize = 1 << 18;
}

std::unique_ptr<FileAvio> FileAvio::create(int fd) {
    std::unique_ptr<FileAvio> avio(new FileAvio(fd));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    avio->context_ = avio_alloc_context(buffer, kBufferSize, 1, avio.get(), nullptr,
                                        &FileAvio::write, &FileAvio::seek);
    if (!avio->context_) {
        // No context took the buffer, and the destructor frees one only through context_.
        av_free(buffer);
        return nullptr;
    }
    return avio;
}

FileAvio::~FileAvio() {
    if (context_) {
        // libavformat may have replaced the buffer given in create(), so the context's current one
        // is freed, and first, as avio_context_free() leaves it alone.
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
}

int FileAvio::write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileAvio*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing is a full disk.
            const int error = AVERROR(n < 0 ? errno : ENOSPC);
            if (self->error_ == 0) self->error_ = error;
            return error;
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t FileAvio::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileAvio*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(self->fd_, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek does not know.
    const off_t position = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

}  // namespace qoravtool
