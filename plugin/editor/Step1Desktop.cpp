// TfrmStep1: what the desktop brings to the editor page. A file dropped from
// the file manager, and the file the host names at start (`varnek FILE`),
// go through the add flow as if chosen in the open dialog; the keyboard
// shortcuts click the page's own buttons or set the time editors, so every
// key does exactly what its button or field does, and nothing where its
// button is disabled.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

#include "common/CutState.h"
#include "common/LangText.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Paths.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;

namespace {

// What a drag carries, as the page sees it: the first of its URLs.
struct DraggedSource {
    enum Kind { Nothing, LocalFile, NotLocal } kind = Nothing;
    QString path;  // for LocalFile
};

DraggedSource FirstDraggedSource(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) return {};
    const QUrl& first = urls.first();
    if (!first.isLocalFile()) return {DraggedSource::NotLocal, {}};
    // From the URL's percent-encoded bytes: a name that is not UTF-8 stays that file's name.
    const QString path = vp::pathFromFileUrl(first.toEncoded());
    if (path.isEmpty() || vp::isFolder(path)) return {};  // a folder is no source
    return {DraggedSource::LocalFile, path};
}

bool IsFieldOf(const TNewDateTime* editor, const QWidget* w) {
    if (editor == nullptr || w == nullptr) return false;
    for (const QWidget* field : {static_cast<const QWidget*>(editor->HourEdit.data()),
                                 static_cast<const QWidget*>(editor->MinuteEdit.data()),
                                 static_cast<const QWidget*>(editor->SecondEdit.data()),
                                 static_cast<const QWidget*>(editor->MillisecondEdit.data())})
        if (field != nullptr && field == w) return true;
    return false;
}

bool EditorEnabled(const TNewDateTime* editor) {
    return editor != nullptr && editor->HourEdit != nullptr && editor->HourEdit->isEnabled();
}

// "What it does (Key)", or the text alone for a control without a key.
QString WithShortcut(const QString& tip, const QKeySequence& key) {
    const QString keyText = key.toString(QKeySequence::NativeText);
    if (keyText.isEmpty()) return tip;
    return tip.isEmpty() ? keyText : QStringLiteral("%1 (%2)").arg(tip, keyText);
}

}  // namespace

void TfrmStep1::SetupDesktop() {
    setAcceptDrops(true);
    // Text fields would take a dropped file's name as text; the page takes the file instead.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->setAcceptDrops(false);

    const auto bind = [this](const QString& name, QList<QKeySequence> keys, auto action) {
        auto* shortcut = new QShortcut(this);
        shortcut->setObjectName(name);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (KeysAllowed()) action();
        });
    };
    bind(QStringLiteral("keyPlayPause"), {QKeySequence(Qt::Key_Space)}, [this] {
        // The button on top: Play while it shows (ready, paused), Pause while playing.
        if (!btnPlay->isHidden())
            btnPlay->click();
        else
            btnPause->click();
    });
    bind(QStringLiteral("keyRangeStart"), {QKeySequence(Qt::Key_I)},
         [this] { SetRangeAtPlayPosition(CutState.StartTimeEditor.get()); });
    bind(QStringLiteral("keyRangeEnd"), {QKeySequence(Qt::Key_O)},
         [this] { SetRangeAtPlayPosition(CutState.EndTimeEditor.get()); });
    bind(QStringLiteral("keyAddFile"), {QKeySequence(Qt::CTRL | Qt::Key_O)},
         [this] { btnAddFile->click(); });
    bind(QStringLiteral("keyOutput"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
         [this] { btnBrowse->click(); });
    bind(QStringLiteral("keyStart"),
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
         [this] { btnStart->click(); });
    bind(QStringLiteral("keyStop"), {QKeySequence(Qt::Key_Escape)}, [this] { btnStop->click(); });
    ShowShortcutsInTooltips();
}

void TfrmStep1::ShowShortcutsInTooltips() {
    // What each control does, from the language file's [Tips], and its key.
    const QString section = QStringLiteral("Tips");
    const auto tip = [&](QWidget* w, const char* name, const QKeySequence& key = {}) {
        if (w != nullptr) w->setToolTip(WithShortcut(LangText(section, QLatin1String(name)), key));
    };
    tip(btnPlay, "btnPlay", QKeySequence(Qt::Key_Space));
    tip(btnPause, "btnPause", QKeySequence(Qt::Key_Space));
    tip(btnStop, "btnStop", QKeySequence(Qt::Key_Escape));
    tip(btnAddFile, "btnAddFile", QKeySequence(Qt::CTRL | Qt::Key_O));
    tip(btnBrowse, "btnBrowse", QKeySequence(Qt::CTRL | Qt::Key_S));
    tip(btnStart, "btnStart", QKeySequence(Qt::CTRL | Qt::Key_Return));
    tip(btnFindTarget, "btnFindTarget");
    tip(btnStartUp, "btnStartUp");
    tip(btnStartDown, "btnStartDown");
    tip(btnEndUp, "btnEndUp");
    tip(btnEndDown, "btnEndDown");
    const auto editorTip = [&](TNewDateTime* editor, const char* name) {
        if (editor == nullptr) return;
        for (QWidget* field : {static_cast<QWidget*>(editor->HourEdit.data()),
                               static_cast<QWidget*>(editor->MinuteEdit.data()),
                               static_cast<QWidget*>(editor->SecondEdit.data()),
                               static_cast<QWidget*>(editor->MillisecondEdit.data())})
            tip(field, name);
    };
    editorTip(CutState.StartTimeEditor.get(), "StartTime");
    editorTip(CutState.EndTimeEditor.get(), "EndTime");
    if (frmStep2 != nullptr) {
        tip(frmStep2->btnStop, "btnCutStop");
        tip(frmStep2->btnReturn, "btnReturn");
        tip(frmStep2->btnOpenOutFolder, "btnOpenOutFolder");
    }
}

bool TfrmStep1::KeysAllowed() const {
    if (!CanTakeOutsideFile()) return false;
    const QWidget* focus = QApplication::focusWidget();
    return !IsFieldOf(CutState.StartTimeEditor.get(), focus) &&
           !IsFieldOf(CutState.EndTimeEditor.get(), focus);
}

bool TfrmStep1::CanTakeOutsideFile() const {
    // Not while a cut runs, nor while one of the page's dialogs (the open dialog, the
    // analysis dialog, a message) is shown, nor while the job page stands in its place.
    return isVisible() && CutState.JobRunning == kFlagFalse &&
           QApplication::activeModalWidget() == nullptr;
}

void TfrmStep1::SetRangeAtPlayPosition(TNewDateTime* editor) {
    // Only while there is a play position: playing, paused or scrubbing.
    if (!EditorEnabled(editor) || CutState.PlayerHandle == 0 || !PlaybackActive) return;
    const int64_t position = SlipDragging
                                 ? CutState.PlayPositionMs
                                 : VideoPlayer_GetCurrentTime_InMillisecond(CutState.PlayerHandle);
    // The editor's change report applies the range's clamps, as typing the time does.
    editor->SetValue(position);
}

void TfrmStep1::AddOutsideFile(const QString& file) {
    if (!CanTakeOutsideFile()) return;
    // The add button's steps, with `file` in place of the open dialog's answer.
    BeginAddFile();
    AddChosenFile(file);
}

void TfrmStep1::OpenHostFile() {
    QWidget* host = parentWidget();
    if (host == nullptr) return;
    // The host hands over the file name's bytes (or a QString).
    const QVariant named = host->property(kHostOpenFileProperty);
    const QString file = named.typeId() == QMetaType::QByteArray
                             ? vp::fromEnginePath(named.toByteArray())
                             : named.toString();
    if (file.isEmpty()) return;
    host->setProperty(kHostOpenFileProperty, QVariant());  // taken once
    // After the first show has returned, so the host's start-up is complete.
    QMetaObject::invokeMethod(
        this, [this, file] { AddOutsideFile(file); }, Qt::QueuedConnection);
}

void TfrmStep1::dragEnterEvent(QDragEnterEvent* e) {
    if (CanTakeOutsideFile() && FirstDraggedSource(e->mimeData()).kind != DraggedSource::Nothing)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TfrmStep1::dragMoveEvent(QDragMoveEvent* e) {
    if (CanTakeOutsideFile() && FirstDraggedSource(e->mimeData()).kind != DraggedSource::Nothing)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TfrmStep1::dropEvent(QDropEvent* e) {
    const DraggedSource source = FirstDraggedSource(e->mimeData());
    if (!CanTakeOutsideFile() || source.kind == DraggedSource::Nothing) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // The file manager waits for the drop to end; the add flow, with its modal dialogs, runs
    // after it.
    QMetaObject::invokeMethod(
        this,
        [this, source] {
            if (!CanTakeOutsideFile()) return;
            if (source.kind == DraggedSource::LocalFile) {
                AddOutsideFile(source.path);
                return;
            }
            vp::dialogs().messageBox(
                this, ApplicationTitle(),
                LangText(QStringLiteral("Information"), QStringLiteral("strAddFail")),
                vp::MessageIcon::Information, vp::MessageButtons::Ok);
        },
        Qt::QueuedConnection);
}
