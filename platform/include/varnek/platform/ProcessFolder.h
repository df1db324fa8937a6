#pragma once
// A folder of this process's own, for files that no other process may see or
// replace: "<prefix><pid>-<start time>" inside a base folder, mode 0700. The
// process's start time (from /proc) tells a folder of a live process from one
// that a process now gone left behind, also when its number has been reused.

#include <QString>

#include "varnek/platform/Export.h"

namespace varnek::platform {

// The folder for this user's files of the running session: $XDG_RUNTIME_DIR
// when it names an absolute, existing folder, else tempFolder(); with a
// trailing "/".
VARNEK_PLATFORM_EXPORT QString runtimeFolder();

// Makes this process's folder of `prefix` inside `base`, after reclaiming the
// folders of that prefix whose process is gone. A folder is reclaimed only when
// it is a real folder (not a link) owned by this user; of its entries only
// files and links are removed (a link, never its target), and a folder with a
// sub-folder in it stays. A folder that this process made earlier is
// reclaimed too and made afresh.
// Returns the folder with a trailing "/", or empty when it cannot be made.
VARNEK_PLATFORM_EXPORT QString makeProcessFolder(const QString& base, const QString& prefix);

// Removes a folder that makeProcessFolder made: the files and links directly
// inside it, then the folder. True when nothing exists at `folder` afterwards.
VARNEK_PLATFORM_EXPORT bool removeProcessFolder(const QString& folder);

}  // namespace varnek::platform
