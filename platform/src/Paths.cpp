/*
 * Locates standard folders, tests, makes and deletes file-system entries, and converts paths
 * between QString and the bytes the system uses. The stat, mkdir, unlink and open calls here take
 * their names from toEnginePath. fromEnginePath goes the other way and keeps bytes that are not
 * valid UTF-8 as lone low surrogates, so a path read from the system converts back to the same
 * bytes. The file URL functions pass through the same byte form, while displayPath loses those
 * bytes and suits display only.
 */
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

// An empty folder stays empty; with a slash added it would name the root.
QString withTrailingSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

// Access it only with overrideMutex() held. Empty means that no override is set.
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
        // The returned copy is made before the lock is released.
        if (!hostFolderOverride().isEmpty()) return hostFolderOverride();
    }
    return executableFolder();
}

// An empty folder ends the override, since hostExeFolder() takes empty as unset.
void overrideHostExeFolder(const QString& folder) {
    std::lock_guard lock(overrideMutex());
    hostFolderOverride() = withTrailingSlash(folder);
}

// Creates the folder when it is missing; the result is empty when there is no absolute location or
// it cannot be made.
QString musicFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return {};
    if (!isFolder(folder) && !QDir().mkpath(folder)) return {};
    return isFolder(folder) ? withTrailingSlash(folder) : QString();
}

QString tempFolder() { return withTrailingSlash(QDir::tempPath()); }

// stat() follows links, so a link to a folder counts as a folder and a dangling link does not.
bool isFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(toEnginePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(toEnginePath(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Makes one level only, so the parent must exist. A folder already there counts as success.
bool makeFolder(const QString& path) {
    if (path.isEmpty()) return false;
    if (::mkdir(toEnginePath(path).constData(), 0777) == 0) return true;
    // mkdir() reports EEXIST for a plain file too, hence the second test.
    return errno == EEXIST && isFolder(path);
}

bool deleteFileNoFollow(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray name = toEnginePath(path);
    // unlink() removes a symbolic link itself and never touches its target.
    if (::unlink(name.constData()) == 0) return true;
    struct stat st {};
    // A name that was already gone counts as deleted. lstat() still sees a dangling link, which
    // stat() would report as missing.
    return ::lstat(name.constData(), &st) != 0 && errno == ENOENT;
}

// O_EXCL makes the existence test and the creation one step, so an existing name, even a dangling
// link, fails. Success leaves an empty file.
bool createFileExclusive(const QString& path) {
    if (path.isEmpty()) return false;
    const UniqueFd fd(::open(toEnginePath(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid();
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool isEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

bool pairAt(const QString& s, qsizetype i) {
    return QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size() &&
           QChar::isLowSurrogate(s[i + 1].unicode());
}

// The length of the valid UTF-8 sequence at `s[i]` (strict: no overlong form,
// no surrogate, nothing past U+10FFFF) and its code point; 0 when there is none.
int utf8Sequence(const unsigned char* s, qsizetype i, qsizetype n, char32_t* cp) {
    const unsigned char b = s[i];
    int len = 0;
    char32_t min = 0;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards only values past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, *cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, *cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, *cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        *cp = (*cp << 6) | (s[i + k] & 0x3F);
    }
    // ED B2 80 would decode to U+DC80, which toEnginePath() would turn into the single byte 0x80;
    // refusing it here gets its three bytes escaped separately.
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
    return len;
}

// The caller passes no surrogate. Example: U+20AC becomes E2 82 AC.
void appendUtf8(QByteArray& out, char32_t cp) {
    const auto byte = [&out](char32_t v) { out.append(static_cast<char>(v)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

}  // namespace

QByteArray toEnginePath(const QString& path) {
    QByteArray out;
    // Three bytes per UTF-16 unit is the maximum, as a pair needs four for two units.
    out.reserve(path.size() * 3);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (pairAt(path, i)) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            // Skips the low half, which may look like an escaped byte: U+1F480 is D83D DC80.
            ++i;
        } else if (isEscapedByte(c)) {
            out.append(static_cast<char>(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, QChar::ReplacementCharacter);  // no decoded path holds one
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString fromEnginePath(const QByteArray& path) {
    QString out;
    out.reserve(path.size());
    const auto* s = reinterpret_cast<const unsigned char*>(path.constData());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = utf8Sequence(s, i, n, &cp);
        if (len == 0) {
            out.append(QChar(static_cast<char16_t>(kEscapeBase + s[i])));
            // Moves on by one byte only, so a valid sequence right after a bad byte is still
            // found: FF 41 gives U+DCFF and "A".
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
        }
        i += len;
    }
    return out;
}

// Different paths can give the same text, because each lone surrogate becomes U+FFFD.
QString displayPath(const QString& path) {
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (pairAt(out, i))
            ++i;
        else if (QChar::isSurrogate(out[i].unicode()))
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QString pathFromFileUrl(const QByteArray& url) {
    static constexpr char kScheme[] = "file:";
    if (!url.toLower().startsWith(kScheme)) return {};
    QByteArray rest = url.mid(sizeof kScheme - 1);
    // Fragment and query are cut before percent-decoding, so %23 and %3F stay in the path as "#"
    // and "?".
    const qsizetype fragment = rest.indexOf('#');
    if (fragment >= 0) rest.truncate(fragment);
    const qsizetype query = rest.indexOf('?');
    if (query >= 0) rest.truncate(query);
    if (rest.startsWith("//")) {
        // file://host/path: only an empty host or localhost names this machine.
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2).toLower();
        if (!host.isEmpty() && host != "localhost") return {};
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    // Refuses relative forms such as file:a, and a host without a path.
    if (!rest.startsWith('/')) return {};
    return fromEnginePath(QByteArray::fromPercentEncoding(rest));
}

QByteArray fileUrlFromPath(const QString& path) {
    return QByteArrayLiteral("file://") + toEnginePath(path).toPercentEncoding("/");
}

}  // namespace varnek::platform
