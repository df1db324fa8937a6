// The job page: its components, its shows, the progress display, the close
// query without and with a running cut, and the return to the editor.
#include <gtest/gtest.h>

#include <memory>

#include "PageFixture.h"
#include "common/Global.h"
#include "job/ConvertResultFrm.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

namespace {

// Answers every message box with a fixed answer and counts the questions.
class AnsweringDialogs : public vp::DialogService {
public:
    // The service is handed over to the platform layer, so the count lives outside it: `asked`
    // points at the fixture's counter, which keeps its value when one service replaces another.
    AnsweringDialogs(vp::MessageAnswer answer, int* asked) : answer_(answer), asked_(asked) {}
    vp::MessageAnswer messageBox(QWidget*, const QString& caption, const QString& text,
                                 vp::MessageIcon icon, vp::MessageButtons buttons) override {
        // The checks sit inside the service, so a box with any other caption, text, icon or button
        // set fails the test that raised it, even where the count is as expected.
        ++*asked_;
        EXPECT_EQ(caption, ApplicationTitle());
        EXPECT_EQ(text, CutState.TextAbortTip);
        EXPECT_EQ(icon, vp::MessageIcon::Question);
        EXPECT_EQ(buttons, vp::MessageButtons::YesNo);
        return answer_;
    }
    // No file is chosen here: nullopt is the answer of a cancelled dialog.
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }

private:
    vp::MessageAnswer answer_;
    int* asked_;
};

class JobPageTest : public PagesFixture {
protected:
    void TearDown() override {
        // The installed service writes through a pointer to asked_, so it has to be uninstalled
        // while this fixture still exists.
        vp::setDialogService(nullptr);
        PagesFixture::TearDown();
    }
    // May be called again within a test to change the answer. asked_ is not reset, so the
    // questions add up over all the services installed.
    void Answer(vp::MessageAnswer a) {
        vp::setDialogService(std::make_unique<AnsweringDialogs>(a, &asked_));
    }
    int asked_ = 0;
};

TEST_F(JobPageTest, ComponentsCarryTheirNamesAndSkinSections) {
    CreatePages();
    TfrmStep2& j = *frmStep2;
    for (const char* name : {"btnStop", "btnOpenOutFolder", "btnReturn"}) {
        auto* b = j.findChild<vs::SkinButton*>(name);
        // An ASSERT, since the next line dereferences the button.
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->skinSection(), "BUTTON_HUGE");
    }
    EXPECT_EQ(j.findChild<vs::SkinGauge*>("pbTotal")->skinSection(), "GAUGE");
    EXPECT_EQ(j.findChild<vs::SkinListView*>("lvConvertInfo")->skinSection(), "ALPHAEDIT");
    for (const char* name : {"lblTotalPbHint", "lbTotalProgress", "lblCutInfo"})
        EXPECT_NE(j.findChild<vp::Label*>(name), nullptr) << name;
    EXPECT_NE(j.findChild<vp::Image*>("imgSplit1_Step2"), nullptr);
    EXPECT_EQ(j.pbTotal->minimum(), 0);
    EXPECT_EQ(j.pbTotal->maximum(), 100);
    EXPECT_EQ(j.Timer_Start->interval(), 200);
    EXPECT_EQ(j.TimerCut->interval(), 100);
    EXPECT_FALSE(j.Timer_Start->enabled());
    EXPECT_FALSE(j.TimerCut->enabled());
    EXPECT_TRUE(j.FirstShow);
    EXPECT_FALSE(j.isVisible());
}

TEST_F(JobPageTest, ShowLoadsTheTextsOnceAndStartsTheJobTimer) {
    CreatePages();
    TfrmStep2& j = *frmStep2;
    // Moves the gauge off zero first, so that the 0 and "0%" expected after the show prove a reset
    // and not just the initial state.
    j.ShowProgress(1, 40);
    j.show();
    EXPECT_FALSE(j.FirstShow);
    EXPECT_EQ(j.lblCutInfo->caption(), LangText("Main", "lblCutInfo"));
    EXPECT_EQ(j.lbTotalProgress->caption(), LangText("Main", "lbTotalProgress"));
    EXPECT_EQ(j.btnStop->text(), LangText("Main", "btn_Stop"));
    EXPECT_EQ(j.btnReturn->text(), LangText("Main", "btn_Return"));
    EXPECT_EQ(j.btnOpenOutFolder->text(), LangText("Main", "btnOpenOutFolder"));
    EXPECT_NE(j.btnStop->text(), "1.1");
    EXPECT_EQ(j.pbTotal->progress(), 0);
    EXPECT_EQ(j.lblTotalPbHint->caption(), "0%");
    EXPECT_TRUE(j.Timer_Start->enabled());

    // A second show (the next cut) does not load the texts again.
    j.hide();
    // A marker text: loading the texts again would replace it with the btn_Stop entry. The 70
    // below checks the opposite for the progress, which has to be reset on each show and not only
    // on the first.
    j.btnStop->setText("kept");
    j.ShowProgress(1, 70);
    j.show();
    EXPECT_EQ(j.btnStop->text(), "kept");
    EXPECT_EQ(j.lblTotalPbHint->caption(), "0%");
}

TEST_F(JobPageTest, ProgressIsClampedAndRightAligned) {
    CreatePages();
    TfrmStep2& j = *frmStep2;
    // The right edge is the fixed point: when a caption such as "100%" or "0%" changes the label's
    // width, its x has to move by the same amount the other way.
    const int right = j.lblTotalPbHint->x() + j.lblTotalPbHint->width();
    // Pairs of input and expected display: 150 is cut to 100 and -5 raised to 0, while 42 and the
    // two bounds pass unchanged. The last pair leaves the gauge at 0, which the check after the
    // loop relies on.
    const std::pair<int, int> cases[] = {{150, 100}, {-5, 0}, {42, 42}, {100, 100}, {0, 0}};
    for (const auto& [in, out] : cases) {
        j.ShowProgress(1, in);
        EXPECT_EQ(j.pbTotal->progress(), out) << in;
        EXPECT_EQ(j.lblTotalPbHint->caption(), QString::number(out) + "%") << in;
        EXPECT_EQ(j.lblTotalPbHint->x() + j.lblTotalPbHint->width(), right) << in;
    }
    // The gauge stands at 0 from the last case, so a 55 taken for the total would show up.
    j.ShowProgress(2, 55);  // only the total progress is shown on this page
    EXPECT_EQ(j.pbTotal->progress(), 0);
    EXPECT_EQ(j.lblTotalPbHint->caption(), "0%");
}

TEST_F(JobPageTest, CloseQueryWithoutACutAgreesWithoutAsking) {
    CreatePages();
    // The answer is No on purpose: had the query asked, it would have been refused, so the
    // agreement and the zero count confirm each other.
    Answer(vp::MessageAnswer::No);
    EXPECT_TRUE(frmStep2->QueryClose());
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(CutState.CloseAfterAbort, kFlagFalse);
}

TEST_F(JobPageTest, CloseQueryDuringACutAsksTheUser) {
    CreatePages();
    // Only the flag is set and no cut is started, which lets the query be tested without the
    // engine.
    CutState.JobRunning = kFlagTrue;
    Answer(vp::MessageAnswer::No);
    EXPECT_FALSE(frmStep2->QueryClose());
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(CutState.CloseAfterAbort, kFlagFalse);
    EXPECT_FALSE(CutState.AbortFlag);

    // Yes with no engine handle open: nothing left to wait for.
    Answer(vp::MessageAnswer::Yes);
    // The No above left both flags unset, so the values checked next come from this Yes alone.
    EXPECT_TRUE(frmStep2->QueryClose());
    EXPECT_EQ(CutState.CloseAfterAbort, kFlagTrue);
    EXPECT_TRUE(CutState.AbortFlag);
    // Yes while the engine holds a cut: CutJobTest, on a running cut.
}

TEST_F(JobPageTest, ReturnShowsTheEditorAndReportsStepOne) {
    CreatePages();
    frmStep1->hide();
    frmStep2->show();
    // Starts from a value other than 1, so that the 1 below can only come from the return.
    cell_ = 2;
    frmStep2->btnReturn->click();
    EXPECT_TRUE(frmStep1->isVisible());
    EXPECT_FALSE(frmStep2->isVisible());
    EXPECT_EQ(cell_, 1);
    // Qt keeps sibling widgets in stacking order within the parent's child list, so a higher index
    // means the editor lies above the job page.
    EXPECT_GT(parent_.children().indexOf(frmStep1), parent_.children().indexOf(frmStep2));
}

TEST_F(JobPageTest, ResultDialogLayoutTextsAndPlace) {
    CreatePages();
    // Lives on the stack and is shown with show(), so no nested event loop holds up the test. It
    // is destroyed before the teardown reaches its parent page.
    TfrmConvertResult d(frmStep1);
    EXPECT_TRUE(d.isWindow());
    EXPECT_EQ(d.size(), QSize(423, 176));
    EXPECT_EQ(d.Image1->objectName(), "Image1");
    EXPECT_EQ(d.Image1->pos(), QPoint(-2, -2));
    // The picture from the common image folder, at its own size.
    EXPECT_EQ(d.Image1->size(), d.Image1->picture().size());
    QPixmap shipped(CutState.CommonImageDir + "LoadFile.png");
    // A picture that fails to load has an empty size, and two empty sizes would compare equal.
    // This rules that out before the comparison.
    ASSERT_FALSE(shipped.isNull());
    EXPECT_EQ(d.Image1->picture().size(), shipped.size());
    EXPECT_EQ(d.lblInfo->geometry(), QRect(8, 64, 408, 24));
    EXPECT_FALSE(d.lblInfo->autoSize());
    EXPECT_EQ(d.btnOk->geometry(), QRect(165, 121, 95, 34));
    EXPECT_EQ(d.btnOk->skinSection(), "BUTTON_HUGE");
    // Rounded corners: the corner pixels are outside the region, the middle inside.
    EXPECT_FALSE(d.mask().contains(QPoint(0, 0)));
    // The middle of 423 x 176 in whole pixels: 423 / 2 = 211 and 176 / 2 = 88.
    EXPECT_TRUE(d.mask().contains(QPoint(211, 88)));

    d.lblInfo->setCaption(LangText("Information", "strCutSuccess"));
    d.show();
    EXPECT_EQ(d.btnOk->text(), LangText("main", "btnOK"));
    EXPECT_EQ(d.lblTitle->caption(), LangText("frmConvertResult", "Title"));
    EXPECT_NE(d.lblTitle->caption(), "1.1");
    // Checked again after the caption was set and the dialog shown: with autoSize off, the text
    // must not change the label's box.
    EXPECT_EQ(d.lblInfo->geometry(), QRect(8, 64, 408, 24));
    // Centred over the editor page.
    const QPoint page = frmStep1->mapToGlobal(QPoint(0, 0));
    // The dialog is a window placed in screen coordinates, hence the mapped page origin. The
    // division drops the half pixel: a page 800 wide would give an offset of (800 - 423) / 2 =
    // 188.
    EXPECT_EQ(d.x(), page.x() + (frmStep1->width() - d.width()) / 2);
    EXPECT_EQ(d.y(), page.y() + (frmStep1->height() - d.height()) / 2);
    d.btnOk->click();
    EXPECT_FALSE(d.isVisible());
}

}  // namespace
