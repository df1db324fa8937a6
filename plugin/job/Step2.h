#pragma once
// TfrmStep2: the job page. A borderless form created as a child of the
// host's parent window, in the editor page's place and size; it runs one cut
// each time it is shown and reports its progress and outcome. Its components
// are owned by the form (Qt parent tree). The module-wide instance is
// frmStep2 (host/Plugin.h). UI thread only; the cut's worker thread only
// posts WM_CUT_FINISHED to the page.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "varnek/platform/Form.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinListView.h"

namespace varnek::platform {
class Image;
class Label;
class Shape;
class Timer;
}  // namespace varnek::platform
namespace varnek::skin {
class SkinButton;
}  // namespace varnek::skin
class TfrmConvertResult;
class CutJob;
class EngineRun;

// Posted to the job page when a cut has ended: wParam is the engine's result
// (non-zero: success), lParam 0.
inline constexpr uint32_t WM_CUT_FINISHED = 0x061D;

class TfrmStep2 : public varnek::platform::Form {
    Q_OBJECT
public:
    explicit TfrmStep2(QWidget* parentWindow);
    ~TfrmStep2() override;

    varnek::platform::Label* lblTotalPbHint;
    varnek::platform::Label* lbTotalProgress;
    varnek::skin::SkinGauge* pbTotal;
    varnek::platform::Shape* Shape2;
    varnek::platform::Label* lblCutInfo;
    varnek::platform::Image* imgSplit1_Step2;
    varnek::skin::SkinListView* lvConvertInfo;
    varnek::skin::SkinButton* btnStop;
    varnek::skin::SkinButton* btnOpenOutFolder;
    varnek::skin::SkinButton* btnReturn;
    varnek::platform::Timer* Timer_Start;
    varnek::platform::Timer* TimerCut;

    bool FirstShow = false;
    QByteArray OutputPath;  // output path of the current cut; empty until the engine took it

    void FormCreate();
    void FormShow();
    void LoadTexts();
    // Shows `percent` (clamped to 0..100) on the gauge and its label when `which` is 1.
    void ShowProgress(int32_t which, int32_t percent);
    // May the host close now? True at once when no cut runs; otherwise the
    // user is asked whether to stop the cut.
    bool QueryClose();
    void btnReturnClick();
    // The page's artwork, first-show styling and layout for its current size
    // (job/Step2Layout.cpp); run by the editor page's routines of the same
    // names, after the editor's own part.
    void LoadArtwork(const QString& commonImageDir);
    void SetupControls();
    void LayoutPage();
    void btnOpenOutFolderClick();
    // The cut itself (job/Step2Cut.cpp).
    void Timer_StartTimer();
    // Configures the engine from the cut state and the editor's source and
    // output paths, and starts the worker; a refused source or output ends
    // the job at once (WM_CUT_FINISHED with 0).
    void StartCut();
    // The worker's routine: runs the cut's conversion, then posts its result
    // to `page`. Touches nothing else.
    static int32_t CutWorker(EngineRun& run, QObject* page);
    void TimerCutTimer();
    void btnStopClick();
    // Ends the job: joins the worker, closes the engine handle, writes the
    // outcome, and shows the result dialog (or, after a confirmed close,
    // posts WM_CLOSE to the host's parent window instead).
    void CutFinished(uintptr_t result);
    // Whether the current job holds an engine handle.
    bool CutEngineOpen() const;

protected:
    bool messageHandler(varnek::platform::Message& m) override;

private:
    // Asks whether to stop the cut (TextAbortTip, owner the page): true for
    // Yes. Nothing when the job ended while the question was open, or had
    // ended before: such an answer is about a cut that is no more; nothing
    // too when the pages were freed meanwhile (the caller touches nothing).
    std::optional<bool> AskStopCut();
    // The job has ended: a stop question still open is closed, and none is asked any more.
    void EndStopQuestions();
    void StopCutEngine();
    // Removes the output after a failed or stopped cut, only when this job
    // created it: it was not there when the engine took the path.
    void DeleteCreatedOutput();
    // The page is going: a running cut is stopped and its worker joined, so
    // no thread posts to a freed window; the result dialog is closed.
    void EndCutForTeardown();

    // The current job: its engine handle, worker and result; none when idle. Dropped by
    // CutFinished, or by the page's teardown, after its worker has ended.
    std::unique_ptr<CutJob> job_;
    int rangeRow_ = -1;                  // the range row of the current job; -1: none
    bool outputExistedAtStart_ = false;  // a file was at OutputPath before the engine took it
    bool stoppedBeforeStart_ = false;    // Stop was confirmed before Timer_Start's tick
    TfrmConvertResult* resultDialog_ = nullptr;  // while shown; owned by CutFinished's frame
    bool jobEnded_ = false;                      // the current job's end has come (WM_CUT_FINISHED)
    int openStopQuestions_ = 0;                  // stop questions open now
    uint32_t jobEnds_ = 0;  // counts the ends, so that a question knows it outlived its job
};
