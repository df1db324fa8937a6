#pragma once
// The profile-string reader for initialization files: sections in square
// brackets, key=value lines. Section and key names are matched without regard
// to case; the first match wins. The default is returned when the file, the
// section or the key is missing. Values are cut at 2047 characters. Reads
// UTF-8 with or without BOM and UTF-16LE with BOM. The file is read anew at
// every call; any thread.

#include <QString>

#include "varnek/platform/Export.h"

namespace varnek::platform {

inline constexpr int kProfileValueMax = 2047;

VARNEK_PLATFORM_EXPORT QString readProfileString(const QString& file, const QString& section,
                                                 const QString& key, const QString& defaultValue);

}  // namespace varnek::platform
