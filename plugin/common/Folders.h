#pragma once

#include <QString>
#include <cstdint>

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
// The folder of this process's preview file, in the runtime folder (else in
// the temporary folder), mode 0700, with a trailing "/". Made at the first
// need, which also reclaims the folders that instances now gone left behind;
// made again when it is gone. Empty when neither folder can hold it. With
// `bytes`, a runtime folder without that much free room gives way to one in
// the temporary folder.
QString PreviewFolder(int64_t bytes = 0);
// Removes the preview folder with the preview in it; the process's exit does
// the same.
void RemovePreviewFolder();
// Deletes the preview file at `path` (inside the preview folder) so that its
// name is free at once: the file is renamed to a hidden name beside it and
// removed on a thread of its own, since the last close of a large file has the
// kernel free all its cached pages, which takes a while. A failure is ignored.
void DiscardPreviewFile(const QString& path);
