#pragma once
// Test fixtures shared by the plug-in's and the host's tests: the built host
// folder, a per-test registry file and temporary folders.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

namespace varnek::test {

// The build's host folder (<build>/bin/), with a trailing "/".
inline QString builtHostFolder() {
    return QString::fromLocal8Bit(qgetenv("VARNEK_HOST_DIR")) + QLatin1Char('/');
}

// A temporary folder under the build's test folder, removed with the object.
inline QTemporaryDir makeTempDir(const char* pattern) {
    return QTemporaryDir(QString::fromLocal8Bit(qgetenv("VARNEK_TEST_TMP")) + QLatin1Char('/') +
                         QLatin1String(pattern));
}

// Points the registry at a fresh file for the lifetime of the object.
class ScopedRegistry {
public:
    explicit ScopedRegistry(const QTemporaryDir& dir)
        : file_(dir.path() + QStringLiteral("/registry.json")) {
        setenv("VARNEK_REGISTRY", file_.toLocal8Bit().constData(), 1);
    }
    ~ScopedRegistry() { unsetenv("VARNEK_REGISTRY"); }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    const QString& file() const { return file_; }

private:
    QString file_;
};

// Sets an environment variable (unsets it for a null `value`) for the lifetime
// of the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString* value) : name_(name), saved_(qgetenv(name)) {
        if (value != nullptr)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    ScopedEnv(const char* name, const QString& value) : ScopedEnv(name, &value) {}
    ~ScopedEnv() {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray saved_;
};

}  // namespace varnek::test

#include <QRect>
#include <ostream>

// Readable rectangles in test failures.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
