#include "job/Step2.h"

#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <algorithm>

#include "common/CutState.h"
#include "common/Global.h"
#include "common/PageControls.h"
#include "common/PageStyle.h"
#include "editor/Step1.h"
#include "host/Plugin.h"
#include "job/CutJob.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/Timer.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

namespace {

constexpr int kStartDelayMs = 200;
// At 100 ms, TimerCut ticks at most ten times a second while it is enabled.
constexpr int kProgressIntervalMs = 100;

vp::Label* MakeJobLabel(QWidget* parent, const QString& name, QRect r, const QString& caption,
                        int px, bool bold) {
    vp::Label* l = MakeLabel(parent, name, r, caption, kPageBlue);
    l->setFont(PageFont(px, bold));
    return l;
}

vs::SkinButton* MakeJobButton(QWidget* parent, const QString& name, QRect r, const QString& caption,
                              std::function<void()> onClick) {
    vs::SkinButton* b =
        MakeButton(parent, name, QStringLiteral("BUTTON_HUGE"), r, std::move(onClick));
    b->setText(caption);
    b->setFont(PageFont(11));
    // Changing a copy of the button's own palette leaves its other colours as the skin button set
    // them.
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, kPageWhite);
    b->setPalette(p);
    return b;
}

}  // namespace

TfrmStep2::TfrmStep2(QWidget* parentWindow) : vp::Form(parentWindow) {
    setObjectName(QStringLiteral("frmStep2"));
    // This is only the design size; LoadForm resizes the page to the host's width and height
    // straight after construction.
    resize(835, 612);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageWhite);
    pal.setColor(QPalette::WindowText, kPageWhite);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PageFont(11));

    lblTotalPbHint = MakeJobLabel(this, QStringLiteral("lblTotalPbHint"), {433, 40, 19, 16},
                                  QStringLiteral("0%"), 13, false);
    lblTotalPbHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbTotalProgress = MakeJobLabel(this, QStringLiteral("lbTotalProgress"), {50, 40, 64, 16},
                                   QStringLiteral("总进度："), 13, true);
    pbTotal = new vs::SkinGauge(this, QStringLiteral("pbTotal"), QStringLiteral("GAUGE"));
    pbTotal->setGeometry(50, 80, 120, 10);
    // The range matches the percentages that ShowProgress clamps, so a percentage goes to the
    // gauge unscaled.
    pbTotal->setRange(0, 100);
    pbTotal->setTextVisible(false);
    Shape2 = new vp::Shape(this, QStringLiteral("Shape2"));
    Shape2->setGeometry(224, 72, 65, 65);
    lblCutInfo = MakeJobLabel(this, QStringLiteral("lblCutInfo"), {50, 150, 80, 16},
                              QStringLiteral("详细信息："), 13, true);
    imgSplit1_Step2 = new vp::Image(this, QStringLiteral("imgSplit1_Step2"));
    imgSplit1_Step2->setGeometry(50, 180, 230, 3);
    imgSplit1_Step2->setStretch(true);
    imgSplit1_Step2->setTransparent(true);
    imgSplit1_Step2->setPicture(LayoutPicture(230, 3, kPageFrameGrey));

    lvConvertInfo =
        new vs::SkinListView(this, QStringLiteral("lvConvertInfo"), QStringLiteral("ALPHAEDIT"));
    lvConvertInfo->setGeometry(50, 251, 250, 150);
    lvConvertInfo->setFrameShape(QFrame::NoFrame);
    // The layout gives the status column what is left, however narrow.
    lvConvertInfo->header()->setMinimumSectionSize(0);
    lvConvertInfo->setFont(PageFont(15));
    QPalette lp = lvConvertInfo->palette();
    lp.setColor(QPalette::Text, kPageBlue);
    lvConvertInfo->setPalette(lp);

    btnStop = MakeJobButton(this, QStringLiteral("btnStop"), {474, 487, 95, 34},
                            QStringLiteral("停止"), [this] { btnStopClick(); });
    btnOpenOutFolder =
        MakeJobButton(this, QStringLiteral("btnOpenOutFolder"), {69, 487, 125, 34},
                      QStringLiteral("打开输出文件夹"), [this] { btnOpenOutFolderClick(); });
    btnReturn = MakeJobButton(this, QStringLiteral("btnReturn"), {606, 450, 95, 34},
                              QStringLiteral("返回"), [this] { btnReturnClick(); });

    Timer_Start = new vp::Timer(this, kStartDelayMs, [this] { Timer_StartTimer(); });
    Timer_Start->setObjectName(QStringLiteral("Timer_Start"));
    TimerCut = new vp::Timer(this, kProgressIntervalMs, [this] { TimerCutTimer(); });
    TimerCut->setObjectName(QStringLiteral("TimerCut"));

    onShow = [this] { FormShow(); };
    FormCreate();
}

// The cut is ended in the destructor's body, while the labels, gauge and timers still exist; Qt
// deletes these children only later, in the base class.
TfrmStep2::~TfrmStep2() { EndCutForTeardown(); }

void TfrmStep2::FormCreate() { FirstShow = true; }

void TfrmStep2::FormShow() {
    if (FirstShow) {
        FirstShow = false;
        LoadTexts();
    }
    ShowProgress(1, 0);
    jobEnded_ = false;
    Timer_Start->setEnabled(true);
}

void TfrmStep2::LoadTexts() {
    const QString main = QStringLiteral("Main");
    lblCutInfo->setCaption(LangText(main, QStringLiteral("lblCutInfo")));
    lbTotalProgress->setCaption(LangText(main, QStringLiteral("lbTotalProgress")));
    btnStop->setText(LangText(main, QStringLiteral("btn_Stop")));
    btnReturn->setText(LangText(main, QStringLiteral("btn_Return")));
    btnOpenOutFolder->setText(LangText(main, QStringLiteral("btnOpenOutFolder")));
}

// Gauge and label take the same clamped value, so they cannot disagree: 104 shows as 100%, -3 as
// 0%. A call with `which` other than 1 changes nothing.
void TfrmStep2::ShowProgress(int32_t which, int32_t percent) {
    if (which != 1) return;
    const int32_t p = std::clamp(percent, 0, 100);
    pbTotal->setProgress(p);
    lblTotalPbHint->setCaption(QString::number(p) + QStringLiteral("%"));
}

bool TfrmStep2::QueryClose() {
    // A job whose end has come has nothing left to stop.
    if (CutState.JobRunning == kFlagFalse || jobEnded_) return true;
    const std::optional<bool> stop = AskStopCut();
    // A question that outlived its job: the job's end has been shown meanwhile.
    if (!stop || !*stop) return false;
    CutState.CloseAfterAbort = kFlagTrue;
    CutState.AbortFlag = true;
    if (CutEngineOpen()) {
        // The close happens through the WM_CLOSE that the cut's end posts to the host.
        StopCutEngine();
        return false;
    }
    return true;
}

std::optional<bool> TfrmStep2::AskStopCut() {
    if (jobEnded_) return std::nullopt;
    const QPointer<TfrmStep2> self(this);
    const uint32_t ends = jobEnds_;
    ++openStopQuestions_;
    const vp::MessageAnswer answer =
        vp::dialogs().messageBox(this, ApplicationTitle(), CutState.TextAbortTip,
                                 vp::MessageIcon::Question, vp::MessageButtons::YesNo);
    if (self == nullptr) return std::nullopt;  // the pages were freed meanwhile
    --openStopQuestions_;
    if (jobEnds_ != ends) return std::nullopt;
    return answer == vp::MessageAnswer::Yes;
}

void TfrmStep2::EndStopQuestions() {
    jobEnded_ = true;
    ++jobEnds_;
    btnStop->setEnabled(false);
    // The result must not come up over (or under) a question about a cut that is over.
    if (openStopQuestions_ > 0) vp::dialogs().closeMessageBoxes(this);
}

// Step1 is raised and shown before this page hides, so the host's window is not left without a
// page in between. If Step1 is gone, the page still hides and the host is still told.
void TfrmStep2::btnReturnClick() {
    if (frmStep1 != nullptr) {
        vp::bringToFront(frmStep1);
        frmStep1->show();
    }
    hide();
    // Step 1 is the same value that TotalSteps writes at the start, so the host sees its first
    // step again.
    StepNotify(1);
}

void TfrmStep2::btnOpenOutFolderClick() {
    if (frmStep1 != nullptr) frmStep1->btnFindTargetClick();
}

// Returning true marks the message as handled; everything else must still reach the base form, or
// its own message handling would stop working.
bool TfrmStep2::messageHandler(vp::Message& m) {
    if (m.msg == WM_CUT_FINISHED) {
        CutFinished(m.wParam);
        return true;
    }
    return vp::Form::messageHandler(m);
}
