#include "varnek/platform/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <vector>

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
    // The file's bytes, percent-encoded: a name that is not UTF-8 is named exactly.
    const QStringList uris{QString::fromLatin1(fileUrlFromPath(file))};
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
    // A program that is waited for is started with posix_spawn rather than QProcess: Qt's
    // clone-based start runs ThreadSanitizer's fork bookkeeping inside a child that shares the
    // caller's memory, which corrupts the state of a sanitized caller. The child reads an empty
    // input and writes to the caller's output.
    std::vector<QByteArray> bytes{toEnginePath(program)};
    for (const QString& a : args) bytes.push_back(toEnginePath(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (exitCode) *exitCode = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    // As a file: URL of the folder's bytes: it never reads as an option, and a detached start
    // (QProcess) takes it unchanged, which it would not do for a name that is not UTF-8.
    return startProgram(
        opener, {QString::fromLatin1(fileUrlFromPath(QFileInfo(folder).absoluteFilePath()))},
        false);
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
