#pragma once
// Running cut jobs on the pages created through the entry points: a scripted
// message-box service, the result dialog answered as a user would, and
// waits that dispatch events until the job has reached a given point.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "PageFixture.h"
#include "common/Global.h"
#include "common/TimeText.h"
#include "editor/DateTime.h"
#include "job/ConvertResultFrm.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Label.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinListView.h"

// Answers the questions from a script (No when it has run out) and records them.
class ScriptedDialogs : public varnek::platform::DialogService {
public:
    ScriptedDialogs(std::deque<varnek::platform::MessageAnswer>* script,
                    std::vector<QString>* asked, const QString* open, const QString* save)
        : script_(script), asked_(asked), open_(open), save_(save) {}
    varnek::platform::MessageAnswer messageBox(QWidget*, const QString&, const QString& text,
                                               varnek::platform::MessageIcon,
                                               varnek::platform::MessageButtons) override {
        asked_->push_back(text);
        if (script_->empty()) return varnek::platform::MessageAnswer::No;
        const varnek::platform::MessageAnswer a = script_->front();
        script_->pop_front();
        return a;
    }
    // The file dialogs answer the fixture's paths; an empty path is a cancel.
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        if (open_->isEmpty()) return std::nullopt;
        return *open_;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        if (save_->isEmpty()) return std::nullopt;
        return *save_;
    }

private:
    std::deque<varnek::platform::MessageAnswer>* script_;
    std::vector<QString>* asked_;
    const QString* open_;
    const QString* save_;
};

// The result dialog while it is shown; null otherwise.
inline TfrmConvertResult* ShownResultDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<TfrmConvertResult*>(w); d != nullptr && d->isModalShowing())
            return d;
    }
    return nullptr;
}

class JobFixture : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        varnek::platform::setDialogService(
            std::make_unique<ScriptedDialogs>(&script_, &asked_, &openAnswer_, &saveAnswer_));
        parent_.installEventFilter(&closeWatch_);
        // The result dialog runs its own event loop: it is answered from a
        // timer, which ticks inside that loop too.
        dialogWatch_.setInterval(5);
        QObject::connect(&dialogWatch_, &QTimer::timeout, [this] { WatchResultDialog(); });
        dialogWatch_.start();
    }
    void TearDown() override {
        dialogWatch_.stop();
        parent_.removeEventFilter(&closeWatch_);
        PagesFixture::TearDown();
        varnek::platform::setDialogService(nullptr);
    }

    // The editor's part of a start, as its start button leaves the pages:
    // source and output in the two boxes, the job page prepared and shown.
    void StartJob(const QString& source, const QString& output, int64_t startMs, int64_t endMs) {
        CutState.CutStartMs = startMs;
        CutState.CutEndMs = endMs;
        CutState.SourceInfo.Channels = 2;
        CutState.SourceInfo.SampleRate = 44100;
        frmStep1->edFile->setText(source);
        frmStep1->edOutput->setText(output);
        frmStep1->hide();
        TfrmStep2& j = *frmStep2;
        j.lvConvertInfo->clearRows();
        j.btnStop->setEnabled(true);
        j.btnStop->show();
        j.btnReturn->hide();
        j.btnOpenOutFolder->hide();
        j.show();
    }

    // Waits until the result dialog was shown and answered and the job's end
    // has run through.
    bool FinishJob() {
        const int before = dialogsShown_;
        return WaitFor([&] {
            return dialogsShown_ > before && frmStep2 != nullptr &&
                   frmStep2->btnReturn->isVisible();
        });
    }

    // Records the result dialog once it is shown and, unless `onResultDialog`
    // is set, clicks its OK button as the user would.
    void WatchResultDialog() {
        TfrmConvertResult* d = ShownResultDialog();
        if (d == nullptr) lastDialog_ = nullptr;  // the next one may reuse the address
        if (d == nullptr || d == lastDialog_) return;
        lastDialog_ = d;
        ++dialogsShown_;
        resultText_ = d->lblInfo->caption();
        resultTitle_ = d->lblTitle->caption();
        resultDialogPos_ = d->pos();
        if (onResultDialog) {
            onResultDialog(d);
            return;
        }
        d->btnOk->click();
    }

    std::vector<QString> Rows() const {
        std::vector<QString> rows;
        for (int i = 0; i < frmStep2->lvConvertInfo->rowCount(); ++i)
            rows.push_back(frmStep2->lvConvertInfo->rowText(i) + QStringLiteral(" | ") +
                           frmStep2->lvConvertInfo->rowStatus(i));
        return rows;
    }

    static QString Info(const char* key) {
        return LangText(QStringLiteral("Information"), QLatin1String(key));
    }

    // Counts the close events that reach the host's parent window and refuses them.
    class CloseWatch : public QObject {
    public:
        int closes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::Close) return false;
            ++closes;
            e->ignore();
            return true;
        }
    };

    // As a user does it: the Add button with the open dialog answered `source`.
    bool AddSource(const QString& source) {
        openAnswer_ = source;
        Click(frmStep1->btnAddFile);
        return asked_.empty() && frmStep1->btnStart->isEnabled() &&
               frmStep1->edFile->text() == source;
    }

    // Types the range into the two time editors' fields (hours, minutes,
    // seconds, milliseconds), the end first, as a user does: each field's
    // number without leading zeros, so that no keystroke passes through a
    // value that the range would clamp; then the focus moves on.
    void TypeRange(int64_t startMs, int64_t endMs) {
        for (TNewDateTime* editor :
             {CutState.EndTimeEditor.get(), CutState.StartTimeEditor.get()}) {
            const int64_t ms = editor == CutState.EndTimeEditor.get() ? endMs : startMs;
            const int64_t parts[] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
            varnek::platform::Edit* fields[] = {editor->HourEdit, editor->MinuteEdit,
                                                editor->SecondEdit, editor->MillisecondEdit};
            for (int f = 0; f < 4; ++f) {
                Click(fields[f]);
                QTest::keyClicks(fields[f], QString::number(parts[f]));
            }
            fields[3]->clearFocus();
        }
    }

    // Start, with the save dialog answered `outputBase` (the page adds the extension).
    void ClickStart(const QString& outputBase) {
        saveAnswer_ = outputBase;
        Click(frmStep1->btnStart);
    }

    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QString openAnswer_;
    QString saveAnswer_;
    std::deque<varnek::platform::MessageAnswer> script_;
    std::vector<QString> asked_;
    CloseWatch closeWatch_;
    QTimer dialogWatch_;
    TfrmConvertResult* lastDialog_ = nullptr;  // compared only, never used
    int dialogsShown_ = 0;
    QString resultText_;
    QString resultTitle_;
    QPoint resultDialogPos_;
    std::function<void(TfrmConvertResult*)> onResultDialog;
};
