#include "varnek/platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <vector>

#include "ServiceSlot.h"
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
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner, title, initialFolder(initialDir), qtFileFilter(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        // The caller appends the extension to the chosen name, so a question
        // about overwriting the name as typed would be about another file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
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
        return runFileDialog(owner, title, initialDir, filter, QFileDialog::AcceptOpen);
    }

    std::optional<QString> saveFile(QWidget* owner, const QString& title, const QString& initialDir,
                                    const QString& filter) override {
        return runFileDialog(owner, title, initialDir, filter, QFileDialog::AcceptSave);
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

// "*.mp3;*.wav" -> "*.mp3 *.wav". "*.*" means every file, as "*" does here.
QString qtPatterns(const QString& patterns) {
    QStringList out;
    for (const QString& piece : patterns.split(QLatin1Char(';'))) {
        const QString p = piece.trimmed();
        if (p.isEmpty()) continue;
        out.append(p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
    }
    return out.join(QLatin1Char(' '));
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
// is described by its patterns.
QString qtFileFilter(const QString& filter) {
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString patterns = qtPatterns(pieces[i + 1]);
        if (patterns.isEmpty()) continue;
        QString description = pieces[i].trimmed();
        if (description.isEmpty()) description = patterns;
        entries.append(QStringLiteral("%1 (%2)").arg(description, patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

}  // namespace varnek::platform
