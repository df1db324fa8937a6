/*
 * Maps a shared, writable window of a file on construction and unmaps it on destruction.
 */
#include "core/MappedWindow.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qoravtool {

MappedWindow::MappedWindow(int fd, uint64_t offset, size_t bytes) noexcept {
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets: with 4096-byte pages, offset 10000 and 100 bytes give
    // start 8192, length 1908 and data_ at base + 1808.
    const uint64_t start = offset / page * page;
    const size_t length = bytes + static_cast<size_t>(offset - start);
    void* base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return;
    base_ = base;
    length_ = length;
    data_ = static_cast<uint8_t*>(base) + (offset - start);
}

MappedWindow::~MappedWindow() {
    if (base_) ::munmap(base_, length_);
}

}  // namespace qoravtool
