// The rules for an output path.
#pragma once

#include <string>

#include "core/EngineError.h"
#include "varnek/FileIdentity.h"

namespace qoravtool {

class OutputTarget {
public:
    // The source that an output must not be: its path and its file as it was analysed.
    struct Source {
        std::string path;
        varnek::FileIdentity file;
    };

    // True when path may receive an output: it is not empty, its folder exists and is
    // writable, it names no folder and nothing but a regular file, and it is not the source
    // (neither the same file nor the same path once links are resolved). source may be null
    // when no source is set yet. *why says why a path is refused.
    static bool acceptable(const std::string& path, const Source* source, EngineError* why);
};

}  // namespace qoravtool
