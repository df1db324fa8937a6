#pragma once
// The open and save dialog of the default dialog service. It lists a folder
// with the names' own bytes (through fromEnginePath), so that a file whose
// name is not UTF-8 is shown (with the replacement character) and chosen as
// the file it is; Qt's own file dialog decodes names for good and would hand
// back the path of another file.

#include <QDialog>
#include <QString>
#include <optional>

#include "varnek/platform/Export.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT FileDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Open, Save };
    // `filter`: description and pattern pairs as DialogService takes them.
    FileDialog(QWidget* owner, const QString& title, const QString& folder, const QString& filter,
               Mode mode);

    Mode mode() const { return mode_; }
    QString folder() const { return folder_; }
    // Lists `folder` (a path as fromEnginePath gives it); false when it cannot be read.
    bool enterFolder(const QString& folder);
    // The chosen file's path after an accepted run.
    std::optional<QString> chosen() const { return chosen_; }

    // Takes the name in the name field (a listed entry's own name when it was
    // picked from the list): a folder is entered, a file is chosen. Open
    // needs an existing file, Save a name in an existing folder.
    void choose();

private:
    void fill();
    void entryPicked(QListWidgetItem* item);
    void entryActivated(QListWidgetItem* item);
    void folderTyped();
    QStringList currentPatterns() const;

    Mode mode_;
    QString folder_;
    QString pickedName_;  // the listed name shown in the name field, while it stands there
    std::optional<QString> chosen_;
    QList<QStringList> patterns_;  // per entry of the type box
    QLineEdit* folderEdit_;
    QListWidget* entries_;
    QLineEdit* nameEdit_;
    QComboBox* types_;
};

}  // namespace varnek::platform
