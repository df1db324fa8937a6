// A part of a file of our own mapped for writing: what is stored through the mapping goes to the
// file's pages in the page cache, with no copy from a buffer of ours. Only for a file this
// process made and that holds allocated blocks over the whole window: writing through a mapping
// into a hole of a full disk, or into a file truncated meanwhile, raises SIGBUS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qoravtool {

class MappedWindow {
public:
    // Maps bytes of fd from offset (any offset; the mapping starts at the page before it).
    // valid() is false with errno when the mapping cannot be made.
    MappedWindow(int fd, uint64_t offset, size_t bytes) noexcept;
    ~MappedWindow();
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    bool valid() const noexcept { return base_ != nullptr; }
    // The byte at offset.
    uint8_t* data() const noexcept { return data_; }
    // The whole mapping, from its page.
    void* base() const noexcept { return base_; }
    size_t length() const noexcept { return length_; }

private:
    void* base_ = nullptr;
    size_t length_ = 0;
    uint8_t* data_ = nullptr;
};

}  // namespace qoravtool
