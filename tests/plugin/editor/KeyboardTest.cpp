// The editor page's keys, sent to the host's window as the keyboard sends
// them: Space, I, O, Ctrl+O, Ctrl+S, Ctrl+Enter and Escape in each state of
// preview playback, I and O against the range's clamps, the keys inert while
// a time field has the focus, a dialog is shown or a cut runs, and the
// shortcuts in the buttons' tooltips.
#include <gtest/gtest.h>

#include <QApplication>

#include "SourceFixture.h"
#include "common/LangText.h"
#include "editor/DateTime.h"
#include "job/Step2.h"
#include "loading/LoadFiles.h"

namespace {

namespace vp = varnek::platform;
namespace vt = varnek::test;

constexpr int64_t kSourceMs = 6000;

class KeyboardTest : public SourceFixture {
protected:
    void SetUp() override {
        SourceFixture::SetUp();
        CreatePages();
        Activate();
    }

    // Shortcuts work in the active window, as the host's window is when the user types; the
    // desktop makes it active again when a dialog closes, the offscreen platform does not.
    void Activate() {
        parent_.activateWindow();
        QApplication::setActiveWindow(&parent_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    }

    void AddSourceAndActivate(int64_t ms) {
        AddSource(ms);
        Activate();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &parent_;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    int64_t PlayerTime() { return VideoPlayer_GetCurrentTime_InMillisecond(CutState.PlayerHandle); }
    static int32_t Engine() { return VideoPlayer_QueryState(); }

    // Plays until the player has passed `ms`, then pauses with Space.
    void PauseAfter(int64_t ms) {
        Key(Qt::Key_Space);
        ASSERT_EQ(Engine(), kPlayerPlaying);
        ASSERT_TRUE(RunUntil([&] { return PlayerTime() >= ms; }));
        Key(Qt::Key_Space);
        ASSERT_EQ(Engine(), kPlayerPaused);
    }
};

}  // namespace

TEST_F(KeyboardTest, SpaceAndEscapeGoThroughThePlaybackStates) {
    TfrmStep1& p = page();
    // No preview: Play is disabled, so Space does nothing; nor does Escape.
    Key(Qt::Key_Space);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_FALSE(p.btnPlay->isHidden());

    AddSourceAndActivate(kSourceMs);
    // Ready: Escape has no enabled Stop to click; Space plays from the range start.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(p.PlaybackActive);
    Put(endEditor(), 5000);
    Put(startEditor(), 2000);
    Key(Qt::Key_Space);
    EXPECT_EQ(Engine(), kPlayerPlaying);
    EXPECT_TRUE(p.PlaybackActive);
    EXPECT_TRUE(p.btnPlay->isHidden());
    EXPECT_GE(PlayerTime(), 2000);

    // Playing: Space pauses. Paused: Space resumes where it was, not at the range start.
    ASSERT_TRUE(RunUntil([&] { return PlayerTime() >= 2300; }));
    Key(Qt::Key_Space);
    EXPECT_EQ(Engine(), kPlayerPaused);
    EXPECT_FALSE(p.btnPlay->isHidden());
    const int64_t paused = PlayerTime();
    Key(Qt::Key_Space);
    EXPECT_EQ(Engine(), kPlayerPlaying);
    EXPECT_GE(PlayerTime(), paused);

    // Escape stops, while playing and while paused, as the Stop button does.
    Key(Qt::Key_Escape);
    EXPECT_EQ(Engine(), kPlayerStopped);
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_FALSE(p.btnStop->isEnabled());
    PauseAfter(2100);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Engine(), kPlayerStopped);
    EXPECT_FALSE(p.PlaybackActive);
}

TEST_F(KeyboardTest, IAndOSetTheRangeAtThePlayPositionWithinItsClamps) {
    AddSourceAndActivate(kSourceMs);
    // Ready: there is no play position, so neither key changes the range.
    Key(Qt::Key_I);
    Key(Qt::Key_O);
    EXPECT_EQ(CutState.CutStartMs, 0);
    EXPECT_EQ(CutState.CutEndMs, kSourceMs);

    // Paused at p: I makes p the start.
    PauseAfter(1500);
    const int64_t p1 = PlayerTime();
    Key(Qt::Key_I);
    EXPECT_EQ(CutState.CutStartMs, p1);
    ExpectRangeShown();
    // O at the same position: the end cannot reach the start, it is clamped 1 ms after it.
    Key(Qt::Key_O);
    EXPECT_EQ(CutState.CutEndMs, p1 + 1);
    ExpectRangeShown();

    // A start at a position past the end is clamped 1 ms before it.
    Key(Qt::Key_Escape);
    Put(startEditor(), 0);
    Put(endEditor(), 5000);
    PauseAfter(1200);
    Put(endEditor(), 800);
    Key(Qt::Key_I);
    EXPECT_EQ(CutState.CutStartMs, 799);
    ExpectRangeShown();
}

TEST_F(KeyboardTest, OWhileScrubbingTakesThePositionUnderTheSlider) {
    AddSourceAndActivate(kSourceMs);
    TfrmStep1& p = page();
    PauseAfter(300);
    vp::Image* slip = p.imgSlip;
    const QPoint grab = slip->rect().center();
    QTest::mousePress(slip, Qt::LeftButton, {}, grab);
    QTest::mouseMove(slip, grab + QPoint(200, 0));
    ASSERT_TRUE(p.SlipDragging);
    const int64_t under = CutState.PlayPositionMs;
    ASSERT_GT(under, 1000);
    Key(Qt::Key_O);
    EXPECT_EQ(CutState.CutEndMs, under);
    QTest::mouseRelease(slip, Qt::LeftButton, {}, grab + QPoint(200, 0));
    ExpectRangeShown();
}

TEST_F(KeyboardTest, CtrlKeysClickTheirButtonsAndNothingWhileTheyAreDisabled) {
    TfrmStep1& p = page();
    varnek::platform::setDialogService(std::make_unique<vt::ScriptedDialogs>(&dialogs_));
    // Ctrl+O: the open dialog (cancelled). With no source, the output button
    // and the start button are disabled: Ctrl+S and Ctrl+Enter do nothing.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.openTitles.size(), 1u);
    Key(Qt::Key_S, Qt::ControlModifier);
    Key(Qt::Key_Return, Qt::ControlModifier);
    Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(dialogs_.saveFilters.empty());
    EXPECT_TRUE(p.isVisible());

    // With a source: Ctrl+S the output dialog (cancelled); with no output
    // chosen, starting asks for the output first (cancelled here: nothing
    // starts), with either Enter key.
    AddSourceAndActivate(kSourceMs);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.saveFilters.size(), 1u);
    const size_t asked = dialogs_.saveFilters.size();
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.saveFilters.size(), asked + 1);
    Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(dialogs_.saveFilters.size(), asked + 2);
    EXPECT_TRUE(p.isVisible());
    EXPECT_FALSE(frmStep2->isVisible());
}

TEST_F(KeyboardTest, KeysAreInertInATimeFieldUnderADialogAndDuringACut) {
    TfrmStep1& p = page();
    AddSourceAndActivate(kSourceMs);

    // A time field with the focus takes its own keys.
    startEditor().SecondEdit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), startEditor().SecondEdit.data());
    Key(Qt::Key_Space);
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_EQ(dialogs_.openTitles.size(), 1u);  // only AddSource's
    p.setFocus();

    // The analysis dialog shown: a key reaches no button of the page behind it.
    const QString second = tmp_.filePath(QStringLiteral("second.wav"));
    ASSERT_TRUE(source_test::WriteIndexedWav(second, 8000, 2000));
    vt::AnalysisWatcher watcher;
    bool sent = false;
    watcher.whileShown = [&](TfrmLoadFiles&) {
        Key(Qt::Key_O, Qt::ControlModifier);
        Key(Qt::Key_Space);
        sent = true;
        return true;
    };
    dialogs_.openAnswers.push_back(second);
    // Once the dialog has the focus, Space presses its own Cancel: its question is answered No,
    // so the add goes on.
    dialogs_.boxAnswers.push_back(vp::MessageAnswer::No);
    Key(Qt::Key_O, Qt::ControlModifier);
    dialogs_.boxAnswers.clear();
    EXPECT_TRUE(sent);
    EXPECT_EQ(dialogs_.openTitles.size(), 2u);
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_EQ(p.edFile->text(), second);

    // A cut running: nothing.
    CutState.JobRunning = kFlagTrue;
    Key(Qt::Key_Space);
    Key(Qt::Key_O, Qt::ControlModifier);
    CutState.JobRunning = kFlagFalse;
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_EQ(dialogs_.openTitles.size(), 2u);
}

TEST_F(KeyboardTest, EveryButtonAndTimeEditorSaysWhatItDoesAndItsKey) {
    TfrmStep1& p = page();
    const QKeySequence none;
    const struct {
        QWidget* control;
        const char* tip;
        QKeySequence key;
    } cases[] = {
        {p.btnPlay, "btnPlay", QKeySequence(Qt::Key_Space)},
        {p.btnPause, "btnPause", QKeySequence(Qt::Key_Space)},
        {p.btnStop, "btnStop", QKeySequence(Qt::Key_Escape)},
        {p.btnAddFile, "btnAddFile", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {p.btnBrowse, "btnBrowse", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {p.btnStart, "btnStart", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {p.btnFindTarget, "btnFindTarget", none},
        {p.btnStartUp, "btnStartUp", none},
        {p.btnStartDown, "btnStartDown", none},
        {p.btnEndUp, "btnEndUp", none},
        {p.btnEndDown, "btnEndDown", none},
        {CutState.StartTimeEditor->HourEdit, "StartTime", none},
        {CutState.StartTimeEditor->MillisecondEdit, "StartTime", none},
        {CutState.EndTimeEditor->MinuteEdit, "EndTime", none},
        {CutState.EndTimeEditor->SecondEdit, "EndTime", none},
        {frmStep2->btnStop, "btnCutStop", none},
        {frmStep2->btnReturn, "btnReturn", none},
        {frmStep2->btnOpenOutFolder, "btnOpenOutFolder", none},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr) << c.tip;
        const QString text = LangText("Tips", c.tip);
        ASSERT_NE(text, "1.1") << c.tip;  // the language file has it
        const QString expected =
            c.key.isEmpty()
                ? text
                : QStringLiteral("%1 (%2)").arg(text, c.key.toString(QKeySequence::NativeText));
        EXPECT_EQ(c.control->toolTip(), expected) << c.control->objectName().toStdString();
    }
}
