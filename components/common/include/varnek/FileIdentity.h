#pragma once
// What tells one version of a file from another: which file it is (device and inode), its size
// and when it was last written. A reader compares it with what it saw earlier, so that a file
// truncated, rewritten or replaced meanwhile is noticed. Any thread; a plain value.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace varnek {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    // The identity of the file that `info` (from stat or fstat) describes.
    static FileIdentity of(const struct stat& info) noexcept {
        return FileIdentity{info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size),
                            int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
    // The regular file at `path` now; empty when there is none.
    static std::optional<FileIdentity> ofPath(const char* path) noexcept {
        struct stat info {};
        if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return of(info);
    }

    bool operator==(const FileIdentity&) const = default;
};

}  // namespace varnek
