#pragma once
// The plug-in module loaded with dlopen, and its seven entry points. Owns the
// loaded module; not copyable.

#include <QString>
#include <cstdint>

#include "varnek/SharedLibrary.h"

namespace varnek::host {

class PluginLibrary {
public:
    using HaveMaxFn = bool (*)();
    using TotalStepsFn = int32_t (*)(void* timer, int32_t* cell);
    using LoadFormFn = bool (*)(intptr_t appWindow, intptr_t parentWindow, int32_t width,
                                int32_t height);
    using ChangeFormSizeFn = void (*)(int32_t width, int32_t height);
    using IfCanCloseFn = bool (*)();
    using SetAppHandleFn = void (*)(intptr_t appWindow);
    using FreeFormFn = void (*)();

    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the module and resolves every entry point. False with error() set
    // when the file cannot be loaded or an entry point is missing.
    bool load(const QString& path);
    bool loaded() const { return static_cast<bool>(module_); }
    const QString& error() const { return error_; }

    HaveMaxFn HaveMax = nullptr;
    TotalStepsFn TotalSteps = nullptr;
    LoadFormFn LoadForm = nullptr;
    ChangeFormSizeFn ChangeFormSize = nullptr;
    IfCanCloseFn IfCanClose = nullptr;
    SetAppHandleFn SetAppHandle = nullptr;
    FreeFormFn FreeForm = nullptr;

private:
    void unload();
    SharedLibrary module_;
    QString error_;
};

}  // namespace varnek::host
