#pragma once
// Starting programs and showing files in the desktop's file manager.
// Programs are started with an argument vector, never a shell command line.
// The interface is replaceable so that tests can watch what would be started.

#include <QString>
#include <QStringList>
#include <memory>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Shell {
public:
    virtual ~Shell();
    // Starts `program` (an absolute path; PATH is never searched) with `args`.
    // With `wait` it blocks until the program has ended and stores its exit
    // code in *exitCode (-1 when it crashed); each argument then reaches the program as
    // toEnginePath's bytes. Without `wait` the program is started detached (QProcess), which
    // passes the arguments as UTF-8: give it text, or a file: URL (fileUrlFromPath) for a
    // path. Returns false when it could not start.
    virtual bool startProgram(const QString& program, const QStringList& args, bool wait,
                              int* exitCode = nullptr);
    // Opens the folder holding `file` in the file manager with the file
    // selected (org.freedesktop.FileManager1.ShowItems over D-Bus, falling
    // back to xdg-open on the folder).
    virtual bool showItemInFolder(const QString& file);
    // Opens a folder in the file manager (xdg-open, given the folder's file: URL).
    virtual bool openFolder(const QString& folder);
};

VARNEK_PLATFORM_EXPORT Shell& shell();
VARNEK_PLATFORM_EXPORT void setShell(std::unique_ptr<Shell> s);  // null restores the default

}  // namespace varnek::platform
