#include "varnek/platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>

#include "varnek/UniqueFd.h"
#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

// The file holds one JSON object: each member is a key path (parts joined by
// "\", spelt as first written) whose value is an object of the key's named
// string values. A parent key exists while any of its subkeys does.
constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// "Clsid\\{x}\" -> "Clsid\{x}": empty parts are dropped.
QString normalizedKey(const QString& key) {
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// True when `stored` is `key` itself or one of its subkeys.
bool isKeyOrSubkey(const QString& stored, const QString& key) {
    if (stored.size() == key.size()) return sameName(stored, key);
    return stored.size() > key.size() && stored[key.size()] == QLatin1Char('\\') &&
           sameName(stored.left(key.size()), key);
}

// The member of `object` whose name matches `name` without regard to case.
QJsonObject::iterator findMember(QJsonObject& object, const QString& name) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (sameName(it.key(), name)) return it;
    return object.end();
}

QJsonObject::const_iterator findMember(const QJsonObject& object, const QString& name) {
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (sameName(it.key(), name)) return it;
    return object.constEnd();
}

// The whole store; anything unreadable or malformed reads as an empty store.
QJsonObject readStore(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxStoreBytes) return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return {};
    return doc.object();
}

bool writeStore(const QString& file, const QJsonObject& store) {
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(store).toJson(QJsonDocument::Indented);
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Serialises read-modify-write cycles of all processes on one store through
// an advisory lock on a file beside it. The lock is released when the
// descriptor closes.
class StoreLock {
public:
    explicit StoreLock(const QString& storeFile) {
        const QFileInfo info(storeFile);
        if (!QDir().mkpath(info.absolutePath())) return;
        const QByteArray lockName = toEnginePath(storeFile + QStringLiteral(".lock"));
        UniqueFd fd(::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) return;
        int rc;
        do {
            rc = ::flock(fd.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) fd_ = std::move(fd);
    }
    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace

Registry::Registry() : file_(defaultFile()) {}

Registry::Registry(QString file) : file_(std::move(file)) {}

QString Registry::defaultFile() {
    const QString overridden = qEnvironmentVariable("VARNEK_REGISTRY");
    if (!overridden.isEmpty()) return overridden;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values of XDG_CONFIG_HOME are invalid and ignored.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/varnek/registry.json");
}

bool Registry::keyExists(const QString& key) const {
    const QString k = normalizedKey(key);
    if (k.isEmpty()) return true;  // the root
    const QJsonObject store = readStore(file_);
    for (auto it = store.constBegin(); it != store.constEnd(); ++it)
        if (it.value().isObject() && isKeyOrSubkey(normalizedKey(it.key()), k)) return true;
    return false;
}

std::optional<QString> Registry::value(const QString& key, const QString& name) const {
    const QString k = normalizedKey(key);
    const QJsonObject store = readStore(file_);
    for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
        if (!sameName(normalizedKey(it.key()), k) || !it.value().isObject()) continue;
        const QJsonObject values = it.value().toObject();
        const auto v = findMember(values, name);
        if (v != values.constEnd() && v.value().isString()) return v.value().toString();
    }
    return std::nullopt;
}

bool Registry::setValue(const QString& key, const QString& name, const QString& value) {
    const QString k = normalizedKey(key);
    if (k.isEmpty()) return false;  // the root holds no values
    const StoreLock lock(file_);
    if (!lock.held()) return false;
    QJsonObject store = readStore(file_);
    QString storedKey = k;
    for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
        if (sameName(normalizedKey(it.key()), k)) {
            storedKey = it.key();
            break;
        }
    }
    QJsonObject values = store.value(storedKey).toObject();
    const auto existing = findMember(values, name);
    const QString storedName = existing != values.end() ? existing.key() : name;
    values.insert(storedName, value);
    store.insert(storedKey, values);
    return writeStore(file_, store);
}

bool Registry::removeKey(const QString& key) {
    const QString k = normalizedKey(key);
    if (k.isEmpty()) return false;  // the root is never removed
    if (!keyExists(k)) return true;
    const StoreLock lock(file_);
    if (!lock.held()) return false;
    QJsonObject store = readStore(file_);
    QStringList doomed;
    for (auto it = store.constBegin(); it != store.constEnd(); ++it)
        if (isKeyOrSubkey(normalizedKey(it.key()), k)) doomed.append(it.key());
    if (doomed.isEmpty()) return true;
    for (const QString& d : doomed) store.remove(d);
    return writeStore(file_, store);
}

QString classKey(const QString& clsid) { return QStringLiteral("Clsid\\") + clsid; }

QString inprocServerKey(const QString& clsid) {
    return classKey(clsid) + QStringLiteral("\\InprocServer32");
}

}  // namespace varnek::platform
