#pragma once
// Folders and paths on Linux.

#include <QByteArray>
#include <QString>

#include "varnek/platform/Export.h"

namespace varnek::platform {

// The folder of the running executable (/proc/self/exe), with a trailing "/".
// Tests may replace it for the process with overrideHostExeFolder.
VARNEK_PLATFORM_EXPORT QString hostExeFolder();
VARNEK_PLATFORM_EXPORT void overrideHostExeFolder(
    const QString& folder);  // empty: back to /proc/self/exe

// The user's music folder (XDG_MUSIC_DIR), created when missing, with a
// trailing "/"; empty when it cannot be determined or created.
VARNEK_PLATFORM_EXPORT QString musicFolder();
// The temporary folder (QDir::tempPath()) with a trailing "/".
VARNEK_PLATFORM_EXPORT QString tempFolder();

VARNEK_PLATFORM_EXPORT bool isFolder(const QString& path);
VARNEK_PLATFORM_EXPORT bool fileExists(const QString& path);  // an existing non-folder entry
// Creates one folder (its parent must exist). True when it exists afterwards.
VARNEK_PLATFORM_EXPORT bool makeFolder(const QString& path);

// Deletes a file in a shared folder without following a symbolic link: a link
// planted at `path` is removed itself, its target is never touched. Returns
// true when nothing exists at `path` afterwards.
VARNEK_PLATFORM_EXPORT bool deleteFileNoFollow(const QString& path);
// Creates a new empty file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW); fails when
// anything, a link included, exists at `path`.
VARNEK_PLATFORM_EXPORT bool createFileExclusive(const QString& path);

// A path as the system and the engines take it: its bytes, whatever they are.
// Every path that crosses between a QString and bytes goes through this pair,
// and every file-system call of this layer takes its bytes from it.
//
// fromEnginePath decodes UTF-8. A byte that is not part of a valid UTF-8
// sequence becomes the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF),
// which no valid UTF-8 decodes to, and toEnginePath turns each such surrogate
// back into its byte: any name that Linux allows (GBK, Latin-1, a lone 0xFF)
// survives the round trip byte for byte. QFile::encodeName/decodeName do not:
// they replace such bytes for good.
VARNEK_PLATFORM_EXPORT QByteArray toEnginePath(const QString& path);
VARNEK_PLATFORM_EXPORT QString fromEnginePath(const QByteArray& path);
// The path as a person reads it: each byte that is not UTF-8 shown as the
// replacement character U+FFFD. Never a path to use.
VARNEK_PLATFORM_EXPORT QString displayPath(const QString& path);
// The local file a URL names (file:, percent-encoded bytes), through
// fromEnginePath; empty when it names no local file.
VARNEK_PLATFORM_EXPORT QString pathFromFileUrl(const QByteArray& url);
// A file: URL of an absolute path, each byte outside the unreserved set percent-encoded.
VARNEK_PLATFORM_EXPORT QByteArray fileUrlFromPath(const QString& path);

}  // namespace varnek::platform
