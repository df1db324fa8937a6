#pragma once
// The one owner of a loaded shared object (a dlopen handle): the platform layer's component
// files, the host's plug-in and demo modules, and the tests that load an engine by hand. Its
// symbols stay out of the global scope. Any thread; movable, not copyable.

#include <dlfcn.h>

#include <string>
#include <utility>

namespace varnek {

class SharedLibrary {
public:
    // Whether the code is unmapped when the owner lets go. Code that Qt may still point into
    // after its objects are gone (meta-objects, registered types) stays mapped until the end.
    enum class Unload { WithOwner, Never };

    SharedLibrary() noexcept = default;
    // Loads `path` with every symbol resolved now. Empty, with the loader's reason in *error,
    // when it cannot be loaded.
    static SharedLibrary open(const char* path, Unload unload, std::string* error = nullptr) {
        ::dlerror();
        SharedLibrary library(
            ::dlopen(path, RTLD_NOW | RTLD_LOCAL | (unload == Unload::Never ? RTLD_NODELETE : 0)));
        if (!library && error) {
            const char* text = ::dlerror();
            *error = text ? text : "unknown error";
        }
        return library;
    }

    SharedLibrary(SharedLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary() { reset(); }

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // The address of the exported symbol `name`; null when there is none.
    void* symbol(const char* name) const noexcept {
        return handle_ ? ::dlsym(handle_, name) : nullptr;
    }
    void reset() noexcept { reset(nullptr); }

private:
    explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
    void reset(void* handle) noexcept {
        if (handle_) ::dlclose(handle_);
        handle_ = handle;
    }

    void* handle_ = nullptr;
};

}  // namespace varnek
