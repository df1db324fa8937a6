#pragma once
// Message boxes and the open/save file dialogs, behind one replaceable
// interface. The default implementation uses Qt's own (non-native) widgets;
// tests install their own to answer them.

#include <QString>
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

// Converts a "description|pattern|..." filter into Qt's "description (pattern);;..." form.
VARNEK_PLATFORM_EXPORT QString qtFileFilter(const QString& filter);

}  // namespace varnek::platform
