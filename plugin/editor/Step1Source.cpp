// TfrmStep1: adding a source (the analysis dialog, then the waveform and the
// player), choosing the output file, showing it in the file manager, and the
// start of the cut.
#include <sys/stat.h>

#include <memory>

#include "common/Global.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "loading/LoadFiles.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Form.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Shell.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;

namespace {

const QString kInformation = QStringLiteral("Information");

// Whether `a` and `b` name one existing file, also through a link or a second name.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(vp::toEnginePath(a).constData(), &sa) != 0) return false;
    if (::stat(vp::toEnginePath(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder part of `path`, up to and including its last "/"; empty when there is none.
QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void ShowInformation(QWidget* owner, const QString& text) {
    vp::dialogs().messageBox(owner, ApplicationTitle(), text, vp::MessageIcon::Information,
                             vp::MessageButtons::Ok);
}

// `name` with the source's extension: a name that already ends in it, in any
// letter case, has it once. A source without an extension gives none.
QString WithOutputExt(const QString& name) {
    const QString& ext = CutState.OutputExt;
    if (ext.isEmpty()) return name;
    const QString suffix = QStringLiteral(".") + ext;
    const qsizetype stem = name.size() - suffix.size();
    if (stem > 0 && name.endsWith(suffix, Qt::CaseInsensitive) &&
        name.at(stem - 1) != QLatin1Char('/'))
        return name.left(stem) + suffix;
    return name + suffix;
}

// Whether the user agrees to replace the existing file `output`.
bool OverwriteAgreed(QWidget* owner, const QString& output) {
    const QString question = LangText(kInformation, QStringLiteral("strOverwrite"))
                                 .replace(QStringLiteral("%1"), vp::displayPath(output));
    return vp::dialogs().messageBox(owner, ApplicationTitle(), question, vp::MessageIcon::Question,
                                    vp::MessageButtons::YesNo) == vp::MessageAnswer::Yes;
}

}  // namespace

void TfrmStep1::btnAddFileClick() {
    BeginAddFile();
    const QString initial = !edFile->text().isEmpty() ? edFile->text() : DefaultOutputFolder();
    CutState.OpenDialogTitle = LangText(kInformation, QStringLiteral("Dlg_Select_Title"));
    CutState.OpenDialogFilter = LangText(kInformation, QStringLiteral("Dlg_Select_Filter"));
    const std::optional<QString> chosen = vp::dialogs().openFile(
        vp::appOwnerWindow(), CutState.OpenDialogTitle, initial, CutState.OpenDialogFilter);
    if (!chosen) return;
    AddChosenFile(*chosen);
}

void TfrmStep1::BeginAddFile() {
    if (PlaybackActive) btnStopClick();
    CutState.AbortFlag = false;
    // The dialogs that follow are owned by the window that is active now (the host's).
    if (QWidget* active = vp::activeWindow()) SetHostAppWindow(active);
}

void TfrmStep1::AddChosenFile(const QString& file) {
    edFile->setText(file);

    auto analysis = std::make_unique<TfrmLoadFiles>();
    analysis->FileList = QStringList{file};
    vp::processMessages();
    // The analysis may replace the preview the player has open.
    if (CutState.PlayerHandle != 0) {
        VideoPlayer_CloseFile(CutState.PlayerHandle);
        CutState.PlayerHandle = 0;
    }
    vp::processMessages();
    analysis->showModal();
    const bool loaded = analysis->LoadSucceeded != 0;
    analysis.reset();
    vp::processMessages();

    if (loaded) {
        CutState.AbortFlag = false;
        // The range of the previous source is kept only when it lies wholly
        // inside this one; otherwise this source is selected whole.
        if (CutState.CutEndMs > CutState.SourceDurationMs ||
            CutState.CutStartMs >= CutState.CutEndMs) {
            CutState.CutStartMs = 0;
            CutState.CutEndMs = 0;  // the whole length, once the preview is open
        }
        LoadWaveform(true);
        OpenPreview();
        CutState.EndTimeEditor->SetEnabled(true);
        CutState.StartTimeEditor->SetEnabled(true);
        btnPlay->setEnabled(true);
        btnStart->setEnabled(true);
        btnBrowse->setEnabled(true);
        const QString output = edOutput->text();
        if (output != CutState.OutputPrompt) {
            // The output keeps its name and takes the new source's extension.
            const qsizetype nameStart = output.lastIndexOf(QLatin1Char('/')) + 1;
            const qsizetype dot = output.lastIndexOf(QLatin1Char('.'));
            const QString ext = dot >= nameStart ? output.mid(dot) : QString();
            edOutput->setText(WithOutputExt(output.left(output.size() - ext.trimmed().size())));
        }
        return;
    }

    btnPlay->setEnabled(false);
    edFile->setText(SourcePrompt);
    edOutput->setText(CutState.OutputPrompt);
    MMWaveEditX->hide();
    btnStart->setEnabled(false);
    btnBrowse->setEnabled(false);
    imgBegin->move(MarkerMinLeft, imgBegin->y());
    imgEnd->move(MarkerMinLeft + imgBack->width(), imgEnd->y());
    imgDuring->setGeometry(imgBack->x(), imgDuring->y(), imgBack->width(), imgDuring->height());
    panel_start->hide();
    panel_end->hide();
    lblTotalTime->setCaption(kZeroTimeText);
    lblLength->setCaption(kZeroTimeText);
    CutState.PlayPositionMs = 0;
    const auto clear = [](TNewDateTime& editor, int64_t& field) {
        editor.SetNotify(false);
        field = 0;
        editor.SetValue(0);
        editor.SetNotify(true);
        editor.SetEnabled(false);
    };
    clear(*CutState.EndTimeEditor, CutState.CutEndMs);
    clear(*CutState.StartTimeEditor, CutState.CutStartMs);
    vp::processMessages();
    if (!CutState.AbortFlag)
        ShowInformation(this, LangText(kInformation, QStringLiteral("strAddFail")));
    CutState.AbortFlag = false;
}

void TfrmStep1::btnBrowseClick() {
    // The output takes the source's extension: there is nothing to save before a source is there.
    if (!btnBrowse->isEnabled()) return;
    const QString initial = !edFile->text().isEmpty() ? edFile->text() : DefaultOutputFolder();
    const QString pattern = CutState.OutputExt.isEmpty()
                                ? QStringLiteral("*")
                                : QStringLiteral("*.") + CutState.OutputExt;
    const QString filter = pattern + QStringLiteral("|") + pattern + QStringLiteral("|");
    const std::optional<QString> chosen = vp::dialogs().saveFile(
        vp::appOwnerWindow(), LangText(kInformation, QStringLiteral("Dlg_Brower_Title")), initial,
        filter);
    if (!chosen) return;
    // The extension is added to whatever was typed or picked, so the file
    // dialog never saw the final name: the checks below are on that name.
    const QString output = WithOutputExt(*chosen);
    if (SameFile(output, edFile->text())) {
        ShowInformation(this, LangText(kInformation, QStringLiteral("strOutputIsSource")));
        return;
    }
    if (vp::fileExists(output) && !OverwriteAgreed(this, output)) return;
    edOutput->setText(output);
    OutputFolder = FolderPart(output);
}

void TfrmStep1::btnFindTargetClick() {
    const QString output = edOutput->text();
    const QString folder = FolderPart(output);
    bool shown = true;
    if (vp::fileExists(output))
        shown = vp::shell().showItemInFolder(output);
    else if (!folder.isEmpty())  // a name whose file is gone: its folder (the prompt names none)
        shown = vp::shell().openFolder(folder);
    // Neither the file manager nor xdg-open: the user still learns where the output is.
    if (!shown)
        ShowInformation(this, LangText(kInformation, QStringLiteral("strNoFileManager"))
                                  .replace(QStringLiteral("%1"), folder));
}

void TfrmStep1::btnStartClick() {
    if (PlaybackActive) btnStopClick();
    bool chosenNow = false;  // the output dialog has just asked about an existing file
    if (edOutput->text().trimmed() == CutState.OutputPrompt) {
        btnBrowseClick();
        if (edOutput->text().trimmed() == CutState.OutputPrompt) return;
        chosenNow = true;
    }
    // A source added after the output was chosen can give the output its own
    // name; the cut never gets that far.
    if (SameFile(edOutput->text(), edFile->text())) {
        ShowInformation(this, LangText(kInformation, QStringLiteral("strOutputIsSource")));
        return;
    }
    // The output kept from an earlier cut, or a file that came since it was chosen.
    if (!chosenNow && vp::fileExists(edOutput->text()) && !OverwriteAgreed(this, edOutput->text()))
        return;
    if (!FolderExists(OutputFolder)) {
        ForceFolder(OutputFolder);
        if (!FolderExists(OutputFolder)) return;
    }
    hide();
    if (TfrmStep2* job = frmStep2) {
        job->lvConvertInfo->clearRows();
        job->btnStop->setEnabled(true);
        job->btnStop->show();
        job->btnReturn->hide();
        job->btnOpenOutFolder->hide();
        job->show();
    }
    StepNotify(2);
}

void TfrmStep1::Timer_ConvertResultTimer() { Timer_ConvertResult->setEnabled(false); }
