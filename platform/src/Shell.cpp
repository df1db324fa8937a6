#include "varnek/platform/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "ServiceSlot.h"
#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

// How long the file manager may take to answer before xdg-open is tried.
constexpr int kFileManagerTimeoutMs = 3000;

// xdg-open by absolute path, from the system's own folders only.
QString xdgOpen() {
    for (const char* candidate : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        const QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable()) return info.filePath();
    }
    return {};
}

bool fileManagerShowItems(const QString& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QStringList uris{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)};
    call << uris << QString();  // no startup notification id
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

Shell::~Shell() = default;

bool Shell::startProgram(const QString& program, const QStringList& args, bool wait,
                         int* exitCode) {
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) return false;
    if (!wait) return QProcess::startDetached(program, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    if (!process.waitForStarted(-1)) return false;
    process.closeWriteChannel();  // the program reads an empty input
    process.waitForFinished(-1);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}

bool Shell::showItemInFolder(const QString& file) {
    if (file.isEmpty()) return false;
    const QString path = QFileInfo(file).absoluteFilePath();
    if (fileManagerShowItems(path)) return true;
    return openFolder(QFileInfo(path).absolutePath());
}

bool Shell::openFolder(const QString& folder) {
    if (!isFolder(folder)) return false;
    const QString opener = xdgOpen();
    if (opener.isEmpty()) return false;
    // An absolute path never reads as an option or a URL.
    return startProgram(opener, {QFileInfo(folder).absoluteFilePath()}, false);
}

namespace {
ServiceSlot<Shell, Shell>& shellSlot() {
    static ServiceSlot<Shell, Shell> slot;
    return slot;
}
}  // namespace

Shell& shell() { return shellSlot().get(); }

void setShell(std::unique_ptr<Shell> s) { shellSlot().set(std::move(s)); }

}  // namespace varnek::platform
