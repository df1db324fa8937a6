/*
 * Builds a file's identity from one stat() call, which follows links; a modification time of 2 s
 * and 5 ns becomes 2000000005.
 */
#include "core/SourceIdentity.h"

#include <sys/stat.h>

namespace qoravtool {

std::optional<SourceIdentity> SourceIdentity::of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return SourceIdentity{info.st_dev, info.st_ino, info.st_size,
                          int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace qoravtool
