// Fuzzes the profile-string reader with a file's bytes and the section and key asked for:
//   byte 0: the section's length n (0-31), then n bytes of section (UTF-8)
//   next byte: the key's length m (0-31), then m bytes of key (UTF-8)
//   the rest: the file, written to a memory file the reader opens by its /proc path.
// Besides crashes and undefined behaviour it checks what the reader promises: values of at most
// kProfileValueMax characters, the default only when nothing was found (two calls with different
// defaults give the same value or each its own default), and names matched without regard to
// (ASCII) case.
#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "varnek/platform/Profile.h"

namespace {

// The memory file that holds the current input's file; one for the whole run.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("profile", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const QString& holding(const uint8_t* data, size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    QString path_;
};

QString take(const uint8_t*& data, size_t& size) {
    if (size == 0) return {};
    const size_t n = std::min<size_t>(data[0] % 32, size - 1);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(n));
    data += n + 1;
    size -= n + 1;
    return text;
}

QString flippedAsciiCase(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file;
    const QString section = take(data, size);
    const QString key = take(data, size);
    const QString& path = file.holding(data, size);

    const QString defaultA = QStringLiteral("default A");
    const QString defaultB = QStringLiteral("default B");
    const QString a = varnek::platform::readProfileString(path, section, key, defaultA);
    const QString b = varnek::platform::readProfileString(path, section, key, defaultB);

    const bool missing = a == defaultA && b == defaultB;
    check(missing || a == b);
    check(a.size() <= varnek::platform::kProfileValueMax);
    check(varnek::platform::readProfileString(path, flippedAsciiCase(section),
                                              flippedAsciiCase(key), defaultA) == a);
    return 0;
}
