#include "PluginLibrary.h"

#include <dlfcn.h>

#include <QFile>

namespace varnek::host {

PluginLibrary::~PluginLibrary() { unload(); }

void PluginLibrary::unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    HaveMax = nullptr;
    TotalSteps = nullptr;
    LoadForm = nullptr;
    ChangeFormSize = nullptr;
    IfCanClose = nullptr;
    SetAppHandle = nullptr;
    FreeForm = nullptr;
}

bool PluginLibrary::load(const QString& path) {
    unload();
    // The module's Qt classes may be referenced by Qt's own tables after the
    // pages are gone, so the module stays mapped until the process ends.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        error_ = QString::fromLocal8Bit(dlerror());
        return false;
    }
    bool ok = true;
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
        if (fn == nullptr) {
            error_ = QStringLiteral("%1 has no entry point %2").arg(path, QLatin1String(name));
            ok = false;
        }
    };
    resolve(HaveMax, "HaveMax");
    resolve(TotalSteps, "TotalSteps");
    resolve(LoadForm, "LoadForm");
    resolve(ChangeFormSize, "ChangeFormSize");
    resolve(IfCanClose, "IfCanClose");
    resolve(SetAppHandle, "SetAppHandle");
    resolve(FreeForm, "FreeForm");
    if (!ok) unload();
    return ok;
}

}  // namespace varnek::host
