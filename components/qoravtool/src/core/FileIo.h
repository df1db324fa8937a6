// Whole reads and writes at an offset, which go on after a signal or a short transfer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qoravtool {

// Reads until `want` bytes are in or the file ends. Returns the bytes read, or -1 with errno.
ssize_t readFully(int fd, uint8_t* data, size_t want, int64_t offset);
// Reads exactly `size` bytes. False with errno on an error, or without one when the file ends
// first.
bool readAll(int fd, uint8_t* data, size_t size, int64_t offset);
// Writes all of it. False with errno (ENOSPC for a write that took nothing) otherwise.
bool writeFully(int fd, const uint8_t* data, size_t bytes, int64_t offset);

}  // namespace qoravtool
