#include "PluginLibrary.h"

#include <QFile>

namespace varnek::host {

PluginLibrary::~PluginLibrary() { unload(); }

void PluginLibrary::unload() {
    module_.reset();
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
    std::string why;
    module_ = SharedLibrary::open(QFile::encodeName(path).constData(), SharedLibrary::Unload::Never,
                                  &why);
    if (!module_) {
        error_ = QString::fromLocal8Bit(why);
        return false;
    }
    bool ok = true;
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(module_.symbol(name));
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
