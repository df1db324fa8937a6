#include "varnek/platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <mutex>

#include "varnek/UniqueFd.h"

namespace varnek::platform {
namespace {

QString withTrailingSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

QString& hostFolderOverride() {
    static QString folder;
    return folder;
}

QString executableFolder() {
    static const QString folder = [] {
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        return exe.isEmpty() ? QString() : withTrailingSlash(QFileInfo(exe).absolutePath());
    }();
    return folder;
}

}  // namespace

QString hostExeFolder() {
    {
        std::lock_guard lock(overrideMutex());
        if (!hostFolderOverride().isEmpty()) return hostFolderOverride();
    }
    return executableFolder();
}

void overrideHostExeFolder(const QString& folder) {
    std::lock_guard lock(overrideMutex());
    hostFolderOverride() = withTrailingSlash(folder);
}

QString musicFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return {};
    if (!isFolder(folder) && !QDir().mkpath(folder)) return {};
    return isFolder(folder) ? withTrailingSlash(folder) : QString();
}

QString tempFolder() { return withTrailingSlash(QDir::tempPath()); }

bool isFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool makeFolder(const QString& path) {
    if (path.isEmpty()) return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return true;
    return errno == EEXIST && isFolder(path);
}

bool deleteFileNoFollow(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray name = QFile::encodeName(path);
    // unlink() removes a symbolic link itself and never touches its target.
    if (::unlink(name.constData()) == 0) return true;
    struct stat st {};
    return ::lstat(name.constData(), &st) != 0 && errno == ENOENT;
}

bool createFileExclusive(const QString& path) {
    if (path.isEmpty()) return false;
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid();
}

QByteArray toEnginePath(const QString& path) { return QFile::encodeName(path); }

QString fromEnginePath(const QByteArray& path) { return QFile::decodeName(path); }

}  // namespace varnek::platform
