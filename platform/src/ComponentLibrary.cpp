#include "ComponentLibrary.h"

#include <dlfcn.h>

#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

QString lastDlError() {
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

}  // namespace

std::shared_ptr<ComponentLibrary> ComponentLibrary::open(const QString& file, QString* error) {
    // Qt keeps pointers into a component's meta-objects (and its registered
    // types) beyond any unload we could do, so a component's code is never
    // unmapped (RTLD_NODELETE); its symbols stay out of the global scope.
    ::dlerror();
    void* handle = ::dlopen(toEnginePath(file).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        setError(error, QStringLiteral("The component file \"%1\" could not be loaded: %2")
                            .arg(file, lastDlError()));
        return nullptr;
    }
    return std::shared_ptr<ComponentLibrary>(new ComponentLibrary(handle, file));
}

ComponentLibrary::ComponentLibrary(void* handle, QString file)
    : handle_(handle), file_(std::move(file)) {}

ComponentLibrary::~ComponentLibrary() { ::dlclose(handle_); }

void* ComponentLibrary::symbol(const char* name, QString* error) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) {
        setError(error, QStringLiteral("The component file \"%1\" has no entry point %2")
                            .arg(file_, QString::fromLatin1(name)));
    }
    return address;
}

}  // namespace varnek::platform
