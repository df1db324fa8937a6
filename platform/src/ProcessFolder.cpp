#include "varnek/platform/ProcessFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "varnek/UniqueFd.h"
#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

// The start time of process `pid` in clock ticks after boot (field 22 of
// /proc/PID/stat); nothing when the process does not exist or /proc cannot tell.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name (field 2) is in parentheses and may hold anything, ")" included.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // Fields from 3 on: the start time is the 20th of them.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const unsigned long long start = fields[19].toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

unsigned long long ownStartTime() {
    static const unsigned long long start = startTimeOf(::getpid()).value_or(0);
    return start;
}

QByteArray folderName(const QByteArray& prefix, pid_t pid, unsigned long long start) {
    return prefix + QByteArray::number(pid) + '-' + QByteArray::number(start);
}

// The process number and start time in a name "<prefix><pid>-<start>".
std::optional<std::pair<pid_t, unsigned long long>> parseName(const QByteArray& name,
                                                              const QByteArray& prefix) {
    if (!name.startsWith(prefix)) return std::nullopt;
    const QList<QByteArray> parts = name.mid(prefix.size()).split('-');
    if (parts.size() != 2) return std::nullopt;
    bool okPid = false, okStart = false;
    const long pid = parts[0].toLong(&okPid);
    const unsigned long long start = parts[1].toULongLong(&okStart);
    // toLong accepts signs and spaces; a folder of ours has digits only.
    if (!okPid || !okStart || pid <= 0 || folderName(prefix, pid_t(pid), start) != name)
        return std::nullopt;
    return std::pair(pid_t(pid), start);
}

bool alive(pid_t pid, unsigned long long start) {
    if (const std::optional<unsigned long long> now = startTimeOf(pid)) return *now == start;
    if (QFileInfo::exists(QStringLiteral("/proc/self/stat"))) return false;  // /proc: it is gone
    // Without /proc only the number can be asked about.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the folder `name` inside the open folder `parent`: only when it is a
// real folder owned by this user; its files and links go, a sub-folder stays
// (and so does the folder).
bool removeFolderAt(int parent, const char* name) {
    UniqueFd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return errno == ENOENT;
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
    const int listFd = ::dup(dir.get());
    if (listFd < 0) return false;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return false;
    }
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        struct stat es {};
        if (::fstatat(dir.get(), entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(es.st_mode)) ::unlinkat(dir.get(), entry->d_name, 0);
    }
    ::closedir(list);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void reclaimLeftFolders(int base, const QByteArray& prefix) {
    const int listFd = ::dup(base);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray name(entry->d_name);
        const auto owner = parseName(name, prefix);
        if (!owner) continue;
        const bool ownName = owner->first == ::getpid() && owner->second == ownStartTime();
        if (!ownName && alive(owner->first, owner->second)) continue;
        struct stat st {};
        if (::fstatat(base, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        removeFolderAt(base, entry->d_name);
    }
    ::closedir(list);
}

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

}  // namespace

QString runtimeFolder() {
    const QString runtime = fromEnginePath(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isFolder(runtime))
        return withSlash(runtime);
    return tempFolder();
}

QString makeProcessFolder(const QString& base, const QString& prefix) {
    if (base.isEmpty() || prefix.isEmpty() || prefix.contains(QLatin1Char('/'))) return {};
    UniqueFd baseFd(::open(toEnginePath(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return {};
    const QByteArray encodedPrefix = toEnginePath(prefix);
    reclaimLeftFolders(baseFd.get(), encodedPrefix);
    const QByteArray name = folderName(encodedPrefix, ::getpid(), ownStartTime());
    if (::mkdirat(baseFd.get(), name.constData(), 0700) != 0) return {};
    // The mode is exactly 0700, whatever the umask; the folder is checked as it was made.
    UniqueFd made(
        ::openat(baseFd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!made || ::fchmod(made.get(), 0700) != 0 || ::fstat(made.get(), &st) != 0 ||
        st.st_uid != ::geteuid()) {
        ::unlinkat(baseFd.get(), name.constData(), AT_REMOVEDIR);
        return {};
    }
    return withSlash(base) + fromEnginePath(name) + QLatin1Char('/');
}

bool removeProcessFolder(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || slash < 0 || slash == path.size() - 1) return false;
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    UniqueFd parentFd(::open(toEnginePath(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return errno == ENOENT;
    return removeFolderAt(parentFd.get(), toEnginePath(path.mid(slash + 1)).constData());
}

}  // namespace varnek::platform
