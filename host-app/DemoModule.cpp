// Loads the demo module beside the host and runs its entry point.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <string>

#include "HostDemo.h"
#include "varnek/SharedLibrary.h"

namespace varnek::host {

// Gives 6 when the module cannot be loaded or lacks the entry point; otherwise the status is the
// one the module's function returns.
int RunDemo(QWidget* hostWindow, QWidget* parentWindow, const QByteArray& source,
            const QByteArray& folder) {
    const QString path =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDemoModule);
    std::string why;
    const SharedLibrary module = SharedLibrary::open(QFile::encodeName(path).constData(),
                                                     SharedLibrary::Unload::WithOwner, &why);
    if (!module) {
        std::fprintf(stderr, "varnek-host: cannot load the demo %s: %s\n", qPrintable(path),
                     why.c_str());
        return 6;
    }
    // The cast is unchecked: RunDemoFn has to match the signature of the exported function, or the
    // call is undefined.
    auto run = reinterpret_cast<RunDemoFn>(module.symbol(kRunDemoSymbol));
    if (run == nullptr) {
        std::fprintf(stderr, "varnek-host: %s has no %s\n", qPrintable(path), kRunDemoSymbol);
        return 6;
    }
    // The local module object outlives this call, as do the two byte arrays passed by address.
    return run(hostWindow, parentWindow, &source, &folder);
}

}  // namespace varnek::host
