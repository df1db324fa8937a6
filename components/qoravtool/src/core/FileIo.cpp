/*
 * Loops over pread and pwrite until a whole range is transferred, leaving the descriptor's own
 * position alone.
 */
#include "core/FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace qoravtool {

ssize_t readFully(int fd, uint8_t* data, size_t want, int64_t offset) {
    size_t done = 0;
    while (done < want) {
        // Goes on after a short read: with want 10 and 6 bytes got, the next call asks for 4 at
        // offset + 6.
        const ssize_t got = ::pread(fd, data + done, want - done, offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool readAll(int fd, uint8_t* data, size_t size, int64_t offset) {
    return readFully(fd, data, size, offset) == static_cast<ssize_t>(size);
}

bool writeFully(int fd, const uint8_t* data, size_t bytes, int64_t offset) {
    for (size_t done = 0; done < bytes;) {
        const ssize_t put = ::pwrite(fd, data + done, bytes - done, offset + done);
        if (put < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno, and the caller would see a stale one.
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace qoravtool
