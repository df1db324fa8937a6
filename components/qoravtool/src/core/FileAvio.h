// An AVIOContext that writes to, and seeks in, a file descriptor the caller owns, so a muxer
// writes the temporary file that was created for it and never opens a path itself.
#pragma once

#include <memory>

struct AVIOContext;

namespace qoravtool {

class FileAvio {
public:
    // fd must stay open for the life of the object. Null when allocation fails.
    static std::unique_ptr<FileAvio> create(int fd);
    ~FileAvio();
    FileAvio(const FileAvio&) = delete;
    FileAvio& operator=(const FileAvio&) = delete;

    // Owned by this object; seekable.
    AVIOContext* context() const { return context_; }
    // True once a write has failed (the muxer's own result may not show it).
    bool failed() const { return error_ != 0; }
    // The first failed write's error as an FFmpeg error code, 0 while none failed.
    int error() const { return error_; }

private:
    explicit FileAvio(int fd) : fd_(fd) {}
    static int write(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int fd_;
    int error_ = 0;
    AVIOContext* context_ = nullptr;
};

}  // namespace qoravtool
