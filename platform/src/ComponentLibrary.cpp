#include "ComponentLibrary.h"

#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

std::shared_ptr<ComponentLibrary> ComponentLibrary::open(const QString& file, QString* error) {
    // Qt keeps pointers into a component's meta-objects (and its registered
    // types) beyond any unload we could do, so a component's code is never
    // unmapped (RTLD_NODELETE); its symbols stay out of the global scope.
    std::string why;
    SharedLibrary library =
        SharedLibrary::open(toEnginePath(file).constData(), SharedLibrary::Unload::Never, &why);
    if (!library) {
        setError(error, QStringLiteral("The component file \"%1\" could not be loaded: %2")
                            .arg(file, QString::fromLocal8Bit(why)));
        return nullptr;
    }
    return std::shared_ptr<ComponentLibrary>(new ComponentLibrary(std::move(library), file));
}

ComponentLibrary::ComponentLibrary(SharedLibrary library, QString file)
    : library_(std::move(library)), file_(std::move(file)) {}

ComponentLibrary::~ComponentLibrary() = default;

void* ComponentLibrary::symbol(const char* name, QString* error) const {
    void* address = library_.symbol(name);
    if (!address) {
        setError(error, QStringLiteral("The component file \"%1\" has no entry point %2")
                            .arg(file_, QString::fromLatin1(name)));
    }
    return address;
}

}  // namespace varnek::platform
