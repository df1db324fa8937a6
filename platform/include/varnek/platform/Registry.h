#pragma once
// A small file-backed key store in the shape of HKEY_CLASSES_ROOT: keys are
// paths separated by "\" (as in "Clsid\{...}\InprocServer32"), each key has
// named string values; the empty name is the key's default value. Key and
// value names are matched without regard to case.
//
// The store is one file per user, "$XDG_CONFIG_HOME/varnek/registry.json"
// ("~/.config/varnek/registry.json" without XDG_CONFIG_HOME); the variable
// VARNEK_REGISTRY names another file (tests use it). A damaged or unreadable
// file reads as empty; a store that cannot be written answers false and never
// crashes. Writes replace the file atomically. Every call reads the file anew,
// so separate processes (the registration tool, the plug-in) see each other's
// changes.

#include <QString>
#include <optional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Registry {
public:
    // The store at the default location (see above).
    Registry();
    explicit Registry(QString file);

    static QString defaultFile();
    const QString& file() const { return file_; }

    bool keyExists(const QString& key) const;
    std::optional<QString> value(const QString& key, const QString& name = {}) const;
    // Creates the key (and its parents) when missing.
    bool setValue(const QString& key, const QString& name, const QString& value);
    // Removes the key with all its subkeys. Removing a missing key succeeds.
    bool removeKey(const QString& key);

private:
    QString file_;
};

// The key of a component's class id: "Clsid\<clsid>\InprocServer32", whose
// default value is the path of the component file.
VARNEK_PLATFORM_EXPORT QString classKey(const QString& clsid);
VARNEK_PLATFORM_EXPORT QString inprocServerKey(const QString& clsid);

}  // namespace varnek::platform
