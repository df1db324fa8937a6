#include "varnek/platform/Component.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

#include "ComponentLibrary.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Registry.h"

namespace varnek::platform {
namespace {

using CreateObjectFn = ComponentObject* (*)(const char* clsid, QWidget* parent,
                                            const uint8_t* state, size_t stateSize);
using ServerFn = int32_t (*)();

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

// The out-of-line destructor anchors the vtable in this library, which components share.
DispatchObject::~DispatchObject() = default;

// The object's destructor is code in the component file; the deleter's `library` member is
// released only after this call has returned.
void ComponentDeleter::operator()(ComponentObject* object) const { delete object; }

ComponentPtr createComponent(const QString& clsid, QWidget* parent, const QByteArray& state,
                             QString* error) {
    // An unregistered class and an empty default value take the same error exit.
    const std::optional<QString> file = Registry().value(inprocServerKey(clsid));
    if (!file || file->isEmpty()) {
        setError(error, QStringLiteral("The class %1 is not registered").arg(clsid));
        return nullptr;
    }
    // A relative name would make the loader search the library path.
    if (!QDir::isAbsolutePath(*file)) {
        setError(error, QStringLiteral("The class %1 is registered with the relative path \"%2\"")
                            .arg(clsid, *file));
        return nullptr;
    }
    if (!fileExists(*file)) {
        setError(error, QStringLiteral("The component file \"%1\" of the class %2 does not exist")
                            .arg(*file, clsid));
        return nullptr;
    }
    std::shared_ptr<ComponentLibrary> library = ComponentLibrary::open(*file, error);
    if (!library) return nullptr;
    const auto create =
        reinterpret_cast<CreateObjectFn>(library->symbol("VarnekCreateObject", error));
    if (!create) return nullptr;

    // These bytes live only until this function returns, so a factory that needs the class id
    // later must copy it.
    const QByteArray id = clsid.toUtf8();
    const auto* stateBytes = reinterpret_cast<const uint8_t*>(state.constData());
    ComponentObject* object = nullptr;
    try {
        // An empty state reaches the factory as null with size 0.
        object = create(id.constData(), parent, state.isEmpty() ? nullptr : stateBytes,
                        static_cast<size_t>(state.size()));
    } catch (...) {
        object = nullptr;
    }
    if (!object) {
        setError(error, QStringLiteral("The component file \"%1\" did not create the class %2")
                            .arg(*file, clsid));
        return nullptr;
    }
    // Moving the library into the deleter ties its lifetime to the object; the earlier returns
    // just drop this reference.
    return ComponentPtr(object, ComponentDeleter{std::move(library)});
}

bool registerComponentFile(const QString& file, bool unregister, QString* error) {
    // An absolute path keeps the loader from searching the library path.
    const QString path = QFileInfo(file).absoluteFilePath();
    if (file.isEmpty() || !fileExists(path)) {
        setError(error, QStringLiteral("The component file \"%1\" does not exist").arg(file));
        return false;
    }
    const std::shared_ptr<ComponentLibrary> library = ComponentLibrary::open(path, error);
    if (!library) return false;
    const char* entryName = unregister ? "VarnekUnregisterServer" : "VarnekRegisterServer";
    const auto entry = reinterpret_cast<ServerFn>(library->symbol(entryName, error));
    if (!entry) return false;
    // An exception ends up as 0, the entry points' own failure value, so one check covers both.
    int32_t result = 0;
    try {
        result = entry();
    } catch (...) {
        result = 0;
    }
    if (result == 0) {
        setError(error, QStringLiteral("%1 of the component file \"%2\" failed")
                            .arg(QString::fromLatin1(entryName), path));
        return false;
    }
    return true;
}

QString modulePathOf(const void* addressInside) {
    Dl_info info{};
    if (::dladdr(addressInside, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    return QFileInfo(fromEnginePath(QByteArray(info.dli_fname))).absoluteFilePath();
}

}  // namespace varnek::platform
