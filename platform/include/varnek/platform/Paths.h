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

// A path in the file-system encoding, as the engines take it.
VARNEK_PLATFORM_EXPORT QByteArray toEnginePath(const QString& path);
VARNEK_PLATFORM_EXPORT QString fromEnginePath(const QByteArray& path);

}  // namespace varnek::platform
