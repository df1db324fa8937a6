#pragma once
// Message boxes and the open/save file dialogs, behind one replaceable
// interface. The default implementation uses Qt widgets (the file dialogs are
// FileDialog, which keeps file names' bytes); tests install their own to answer them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

enum class MessageIcon { Information, Question, Warning, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No, Cancel };

class VARNEK_PLATFORM_EXPORT DialogService {
public:
    virtual ~DialogService();
    virtual MessageAnswer messageBox(QWidget* owner, const QString& caption, const QString& text,
                                     MessageIcon icon, MessageButtons buttons) = 0;
    // Closes the message boxes that are open now with `owner` as their owner;
    // each of them returns MessageAnswer::Cancel once its caller runs again.
    // The base does nothing (for services that answer at once).
    virtual void closeMessageBoxes(QWidget* owner);
    // `filter` is a list of description and pattern pairs separated by "|",
    // as in "Audio|*.mp3;*.wav|All|*.*". The result is the chosen file's full
    // path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* owner, const QString& title,
                                            const QString& initialDir, const QString& filter) = 0;
    virtual std::optional<QString> saveFile(QWidget* owner, const QString& title,
                                            const QString& initialDir, const QString& filter) = 0;
};

// The service in use (the default one until another is installed).
VARNEK_PLATFORM_EXPORT DialogService& dialogs();
// Installs a service; null restores the default. The previous one is destroyed.
VARNEK_PLATFORM_EXPORT void setDialogService(std::unique_ptr<DialogService> service);

// One entry of a file dialog's type box.
struct FileFilterEntry {
    QString description;
    QStringList patterns;  // "*" for every file
};
// The entries of a "description|pattern;pattern|..." filter.
VARNEK_PLATFORM_EXPORT QList<FileFilterEntry> fileFilterEntries(const QString& filter);

}  // namespace varnek::platform
