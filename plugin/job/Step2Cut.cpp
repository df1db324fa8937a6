// TfrmStep2: the cut job. Timer_Start starts it, TimerCut follows its
// progress, btnStop stops it, WM_CUT_FINISHED ends it; the page's close
// query and its teardown stop a job that still runs.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "common/CutState.h"
#include "common/Global.h"
#include "editor/Step1.h"
#include "engines/GlobalAVC.h"
#include "host/Plugin.h"
#include "job/ConvertResultFrm.h"
#include "job/CutJob.h"
#include "job/Step2.h"
#include "job/TimeSlotText.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;

namespace {

// The wait between the engine's return and the end of the job.
constexpr int kFinishWaitMs = 1000;

QString InfoText(const char* key) {
    return LangText(QStringLiteral("Information"), QLatin1String(key));
}

// Lets the user-interface thread dispatch events for `ms` milliseconds,
// sleeping while none is pending.
void WaitDispatching(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

void TfrmStep2::Timer_StartTimer() {
    Timer_Start->setEnabled(false);
    if (stoppedBeforeStart_) {
        // A Stop confirmed while the job waited for its start ends the job
        // before the engine is asked for anything: clearing the flag here would
        // run the cut the user has just stopped.
        stoppedBeforeStart_ = false;
        CutState.JobRunning = kFlagTrue;
        OutputPath.clear();
        rangeRow_ = -1;
        lvConvertInfo->addRow(InfoText("strStartCut"));
        vp::postMessage(this, WM_CUT_FINISHED, 0);
        return;
    }
    CutState.AbortFlag = false;
    StartCut();
}

void TfrmStep2::StartCut() {
    CutState.JobRunning = kFlagTrue;
    OutputPath.clear();
    rangeRow_ = -1;
    job_ = std::make_unique<CutJob>();
    lvConvertInfo->addRow(InfoText("strStartCut"));

    const QString source = frmStep1 != nullptr ? frmStep1->edFile->text() : QString();
    const QString output = frmStep1 != nullptr ? frmStep1->edOutput->text() : QString();
    // Every setting is checked as it is made: the job ends at the first the engine refuses,
    // so the engine's reason for it is the one it reports.
    if (job_->setInput(vp::toEnginePath(source)) &&
        job_->setOutputFormat(AV_FORMAT_SAME_AS_SOURCE) &&
        job_->setAudio("copy", CutState.SourceInfo.Channels, CutState.SourceInfo.SampleRate,
                       CutState.SourceInfo.BitRate)) {
        if (CutState.CutStartMs > 0 || CutState.CutEndMs > 0)
            rangeRow_ = lvConvertInfo->addRow(TimeSlotText(CutState.CutStartMs, CutState.CutEndMs),
                                              QStringLiteral(" "));
        const QByteArray path = vp::toEnginePath(output);
        // Whether the target is there before the engine may write it: only a
        // file this job created is removed after a failure.
        const bool existed = vp::fileExists(output);
        if (job_->setCutTime(CutState.CutStartMs, CutState.CutEndMs - CutState.CutStartMs) &&
            job_->setOutput(path)) {
            OutputPath = path;
            outputExistedAtStart_ = existed;
            TimerCut->setEnabled(true);
            EngineRun* run = job_.get();
            QObject* page = this;
            // The job joins its worker before the handle is closed and before the page goes.
            job_->start([run, page] { CutWorker(*run, page); });
            return;
        }
    }
    vp::postMessage(this, WM_CUT_FINISHED, 0);
}

int32_t TfrmStep2::CutWorker(EngineRun& run, QObject* page) {
    const int32_t r = run.convert();
    vp::postMessage(page, WM_CUT_FINISHED, static_cast<uintptr_t>(static_cast<uint32_t>(r)));
    return r;
}

void TfrmStep2::TimerCutTimer() {
    if (CutState.AbortFlag) return;
    ShowProgress(1, job_ != nullptr ? job_->progress() : 0);
    vp::processMessages();
}

void TfrmStep2::btnStopClick() {
    const std::optional<bool> stop = AskStopCut();
    if (!stop || !*stop) return;
    CutState.AbortFlag = true;
    if (Timer_Start->enabled()) stoppedBeforeStart_ = true;
    btnStop->setEnabled(false);
    StopCutEngine();
}

bool TfrmStep2::CutEngineOpen() const { return job_ != nullptr && job_->handle() != 0; }

void TfrmStep2::StopCutEngine() {
    if (job_ != nullptr) job_->stop();
}

void TfrmStep2::DeleteCreatedOutput() {
    if (OutputPath.isEmpty() || outputExistedAtStart_) return;
    const QString path = vp::fromEnginePath(OutputPath);
    // A failed deletion is ignored.
    if (vp::fileExists(path)) vp::deleteFileNoFollow(path);
}

void TfrmStep2::CutFinished(uintptr_t result) {
    TimerCut->setEnabled(false);
    EndStopQuestions();
    const QPointer<TfrmStep2> self(this);
    WaitDispatching(kFinishWaitMs);
    if (self == nullptr) return;  // the pages were freed meanwhile; the teardown ended the job
    // The worker has posted its result and only returns now; the job's handle is closed.
    if (job_ != nullptr) job_->join();
    job_.reset();
    CutState.JobRunning = kFlagFalse;
    vp::processMessages();
    if (self == nullptr) return;

    QString status = InfoText("strFailed");
    QString outcome;
    if (CutState.AbortFlag) {
        outcome = InfoText("strAbortSuccess");
        ShowProgress(1, 0);
        DeleteCreatedOutput();
    } else if (result != 0) {
        status = InfoText("strSuccess");
        outcome = InfoText("strCutSuccess");
        ShowProgress(1, 100);
    } else {
        outcome = InfoText("strCutFail");
        ShowProgress(1, 0);
        DeleteCreatedOutput();
    }

    if (CutState.CloseAfterAbort != kFlagFalse) {
        // The host asks again when this arrives; the abort stays set until then.
        if (frmStep1 != nullptr && frmStep1->HostParentWindow != nullptr)
            vp::postMessage(frmStep1->HostParentWindow, vp::WM_CLOSE);
        return;
    }
    CutState.AbortFlag = false;
    if (rangeRow_ >= 0) lvConvertInfo->setRowStatus(rangeRow_, status);
    lvConvertInfo->addRow(outcome);

    {
        TfrmConvertResult dialog(frmStep1);
        resultDialog_ = &dialog;
        dialog.lblInfo->setCaption(outcome);
        dialog.showModal();
    }
    if (self == nullptr) return;
    resultDialog_ = nullptr;

    btnOpenOutFolder->show();
    btnOpenOutFolder->setEnabled(true);
    btnReturn->setEnabled(true);
    btnReturn->show();
    btnStop->hide();
}

void TfrmStep2::EndCutForTeardown() {
    if (resultDialog_ != nullptr) resultDialog_->closeForm();
    Timer_Start->setEnabled(false);
    TimerCut->setEnabled(false);
    // The worker posts to this page: the job stops it and joins it before the page goes.
    job_.reset();
    // The stopped engine leaves no output of its own behind.
    CutState.JobRunning = kFlagFalse;
}
