#pragma once
// The run paths an ELF file carries in its dynamic section (DT_RPATH and
// DT_RUNPATH), read from the file itself, so a test needs no outside tool.

#include <QString>
#include <optional>

namespace varnek::test {

struct ElfRunPaths {
    std::optional<QString> rpath;    // DT_RPATH, when present
    std::optional<QString> runpath;  // DT_RUNPATH, when present
};

// Whether the file starts with the ELF magic.
bool isElfFile(const QString& file);

// The run paths of a 64-bit little-endian ELF file. Nothing, with `error`
// set, when the file cannot be read or its headers are damaged.
std::optional<ElfRunPaths> readElfRunPaths(const QString& file, QString* error);

}  // namespace varnek::test
