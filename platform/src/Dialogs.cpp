#include "varnek/platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <vector>

#include "ServiceSlot.h"
#include "varnek/platform/FileDialog.h"
#include "varnek/platform/Paths.h"

namespace varnek::platform {
namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The initial folder of a file dialog: the callers pass a folder, a file's
// path or a prompt text; a prompt (or anything that names no folder) starts
// in the music folder.
QString initialFolder(const QString& hint) {
    if (QDir::isAbsolutePath(hint)) {
        if (isFolder(hint)) return hint;
        const QString parent = QFileInfo(hint).absolutePath();
        if (isFolder(parent)) return parent;
    }
    return musicFolder();
}

std::optional<QString> runFileDialog(QWidget* owner, const QString& title,
                                     const QString& initialDir, const QString& filter,
                                     FileDialog::Mode mode) {
    // The caller appends the extension to a name chosen for saving, so the
    // dialog asks nothing about overwriting the name as typed.
    FileDialog dialog(owner, title, initialFolder(initialDir), filter, mode);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.chosen();
}

class QtDialogService : public DialogService {
public:
    MessageAnswer messageBox(QWidget* owner, const QString& caption, const QString& text,
                             MessageIcon icon, MessageButtons buttons) override {
        const QMessageBox::StandardButtons qtButtons = buttons == MessageButtons::YesNo
                                                           ? (QMessageBox::Yes | QMessageBox::No)
                                                           : QMessageBox::Ok;
        QMessageBox box(qtIcon(icon), caption, text, qtButtons, owner);
        open_.push_back({&box, owner});
        const int answer = box.exec();
        std::erase_if(open_, [&box](const OpenBox& b) { return b.box == &box; });
        switch (answer) {
            case QMessageBox::Ok:
                return MessageAnswer::Ok;
            case QMessageBox::Yes:
                return MessageAnswer::Yes;
            case QMessageBox::No:
                return MessageAnswer::No;
            default:
                return MessageAnswer::Cancel;
        }
    }

    void closeMessageBoxes(QWidget* owner) override {
        for (const OpenBox& b : open_)
            if (b.owner == owner && b.box->isVisible()) b.box->done(-1);  // answered Cancel
    }

    std::optional<QString> openFile(QWidget* owner, const QString& title, const QString& initialDir,
                                    const QString& filter) override {
        return runFileDialog(owner, title, initialDir, filter, FileDialog::Mode::Open);
    }

    std::optional<QString> saveFile(QWidget* owner, const QString& title, const QString& initialDir,
                                    const QString& filter) override {
        return runFileDialog(owner, title, initialDir, filter, FileDialog::Mode::Save);
    }

private:
    struct OpenBox {
        QMessageBox* box;  // on the stack of the messageBox call that shows it
        QWidget* owner;
    };
    std::vector<OpenBox> open_;  // the boxes shown now, innermost last
};

ServiceSlot<DialogService, QtDialogService>& dialogSlot() {
    static ServiceSlot<DialogService, QtDialogService> slot;
    return slot;
}

}  // namespace

DialogService::~DialogService() = default;

void DialogService::closeMessageBoxes(QWidget*) {}

DialogService& dialogs() { return dialogSlot().get(); }

void setDialogService(std::unique_ptr<DialogService> service) {
    dialogSlot().set(std::move(service));
}

// Pairs of description and pattern list. A pair without patterns (a lone
// trailing description included) is dropped; a pair without a description
// is described by its patterns. "*.*" means every file, as "*" does here.
QList<FileFilterEntry> fileFilterEntries(const QString& filter) {
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QList<FileFilterEntry> entries;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        FileFilterEntry entry;
        for (const QString& piece : pieces[i + 1].split(QLatin1Char(';'))) {
            const QString p = piece.trimmed();
            if (!p.isEmpty())
                entry.patterns.append(p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
        }
        if (entry.patterns.isEmpty()) continue;
        entry.description = pieces[i].trimmed();
        if (entry.description.isEmpty()) entry.description = entry.patterns.join(QLatin1Char(' '));
        entries.append(entry);
    }
    return entries;
}

}  // namespace varnek::platform
