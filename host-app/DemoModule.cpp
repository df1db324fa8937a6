// Loads the demo module beside the host and runs its entry point.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>

#include "HostDemo.h"

namespace varnek::host {

namespace {

struct ModuleCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

}  // namespace

int RunDemo(QWidget* hostWindow, QWidget* parentWindow, const QByteArray& source,
            const QByteArray& folder) {
    const QString path =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDemoModule);
    const std::unique_ptr<void, ModuleCloser> module(
        dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL));
    if (!module) {
        std::fprintf(stderr, "varnek-host: cannot load the demo %s: %s\n", qPrintable(path),
                     dlerror());
        return 6;
    }
    auto run = reinterpret_cast<RunDemoFn>(dlsym(module.get(), kRunDemoSymbol));
    if (run == nullptr) {
        std::fprintf(stderr, "varnek-host: %s has no %s\n", qPrintable(path), kRunDemoSymbol);
        return 6;
    }
    return run(hostWindow, parentWindow, &source, &folder);
}

}  // namespace varnek::host
