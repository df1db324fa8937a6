#pragma once

#include <QString>

// The folder of the host executable (not of this library), with a trailing "/".
QString HostExeFolder();
// The user's music folder, created when missing, with a trailing "/"; empty
// when there is none.
QString DefaultOutputFolder();
// True when `path` is an acceptable folder name and exists, if need be after
// creating it with all missing parents.
bool ValidateOrCreateFolder(const QString& path);
// True when `path` names an existing folder (not a file).
bool FolderExists(const QString& path);
// Creates `path` with every missing parent; true when all exist afterwards.
bool ForceFolder(const QString& path);
