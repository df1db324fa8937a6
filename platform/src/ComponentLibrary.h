#pragma once
// One loaded component file (a dlopen handle). Shared by every object the
// file created, so that its code stays loaded while any of them lives.
// Any thread; the handle is closed when the last owner lets go.

#include <QString>
#include <memory>

#include "varnek/SharedLibrary.h"

namespace varnek::platform {

class ComponentLibrary {
public:
    // Loads `file` (an absolute path). Null with *error set when it cannot be loaded.
    static std::shared_ptr<ComponentLibrary> open(const QString& file, QString* error);

    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;
    ~ComponentLibrary();

    const QString& file() const { return file_; }
    // The address of the exported symbol `name`, or null with *error set.
    void* symbol(const char* name, QString* error) const;

private:
    ComponentLibrary(SharedLibrary library, QString file);

    SharedLibrary library_;
    QString file_;
};

}  // namespace varnek::platform
