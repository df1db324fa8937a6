// What identifies the contents of a source file: which file it is, its size and when it was
// last written. A run compares it at its end with the source it was given, so that a source
// truncated, rewritten or replaced while it was read never gives a successful output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qoravtool {

struct SourceIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    // The regular file at path now; empty when there is none.
    static std::optional<SourceIdentity> of(const std::string& path);

    bool operator==(const SourceIdentity&) const = default;
};

}  // namespace qoravtool
