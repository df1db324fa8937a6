// The time editor, driven through its real edit fields and spin buttons with
// key and mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "editor/DateTime.h"
#include "support/HostFolder.h"
#include "varnek/platform/Button.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"

namespace vp = varnek::platform;

namespace {

// Logs each value the editor hands to its change handler, in order, so a test can check how often
// it reported as well as what. The handlers are plain functions with no object to write to, so the
// log has to live outside the fixture. SetUp, Create and Preset each empty it, and the tests empty
// it again between steps, so an expectation covers only the actions since the last clearing.
std::vector<int64_t> g_reports;
void Record(int64_t value) { g_reports.push_back(value); }

// Editor values are milliseconds: 1 h 2 min 3 s 4 ms is 3600000 + 120000 + 3000 + 4 = 3723004.
constexpr int64_t kMinute = 60000;
constexpr int64_t kHour = 3600000;

// Reads all four fields at once, so a comparison also catches a change in a field the test did not
// touch. The controls must exist: call it only after CreateControls and while the panel lives.
QStringList Texts(const TNewDateTime& e) {
    return {e.HourEdit->text(), e.MinuteEdit->text(), e.SecondEdit->text(),
            e.MillisecondEdit->text()};
}

class DateTimeTest : public ::testing::Test {
protected:
    // Stops short of creating the controls, so that a test can still load a background picture
    // before it calls Create.
    void SetUp() override {
        g_reports.clear();
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        panel_.setFont(font);
        panel_.resize(300, 60);
        // Both buttons are children of the panel, which deletes them; the editor is only lent the
        // pointers.
        up_ = new vp::Button(&panel_, QStringLiteral("up"));
        up_->resize(19, 9);
        down_ = new vp::Button(&panel_, QStringLiteral("down"));
        // The sizes matter to the layout test: the height of 9 puts this button 9 pixels below the
        // other, and the width of 19 is part of TotalWidth.
        down_->resize(19, 9);
        editor_ = std::make_unique<TNewDateTime>();
        editor_->SetShowMilliseconds(true);
        editor_->SetSpinButtons(up_, down_);
        editor_->SetOnChange(Record);
    }
    void Create(int x = 10, int y = 10) {
        editor_->CreateControls(&panel_, x, y);
        panel_.show();
        panel_.activateWindow();
        // Focus checks and the handling of leaving a field depend on keyboard focus, which a
        // widget has only while its window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel_));
        // Drops whatever creation may have reported, so that tests count only their own actions.
        g_reports.clear();
    }
    // Sends a real press and release, so focus moves and the field left behind sees its focus go,
    // just as with a user's click.
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Silently shows a value, as the page's writers do with notification off.
    void Preset(int64_t value) {
        editor_->SetNotify(false);
        editor_->SetValue(value);
        editor_->SetNotify(true);
        // Reports made before the preset are dropped too, so check those before calling this.
        g_reports.clear();
    }

    QWidget panel_;
    vp::Button* up_ = nullptr;
    vp::Button* down_ = nullptr;
    // Members are destroyed in reverse order of declaration, so this must stay below panel_.
    // DateTimePanelGoneTest covers the opposite order.
    std::unique_ptr<TNewDateTime> editor_;  // destroyed before the panel
};

TEST_F(DateTimeTest, FreshEditorShowsZeros) {
    Create();
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "00", "000"}));
    EXPECT_EQ(editor_->GetValue(), 0);
    EXPECT_EQ(editor_->HourEdit->maxLength(), 2);
    EXPECT_EQ(editor_->MillisecondEdit->maxLength(), 3);
}

// Each part is limited on its own: 250 h + 61 ms loses only the excess hours and becomes 59 h + 61
// ms. The report carries the limited value, not the argument. The last row follows a row of 0, so
// -5 leaves the display unchanged and a report is still expected.
TEST_F(DateTimeTest, SetValueShowsTheFieldsAndReportsOnce) {
    Create();
    struct Case {
        int64_t value;
        QStringList texts;
        int64_t reported;
    };
    const Case cases[] = {
        {kHour + 2 * kMinute + 3000 + 4, {"01", "02", "03", "004"}, kHour + 2 * kMinute + 3004},
        {60 * kHour, {"59", "00", "00", "000"}, 59 * kHour},  // the hour field's limit
        {250 * kHour + 61, {"59", "00", "00", "061"}, 59 * kHour + 61},
        {59 * kMinute + 59999, {"00", "59", "59", "999"}, 59 * kMinute + 59999},
        {10 * kHour + 10 * kMinute + 10000 + 10,
         {"10", "10", "10", "010"},
         10 * kHour + 10 * kMinute + 10010},
        {0, {"00", "00", "00", "000"}, 0},
        {-5, {"00", "00", "00", "000"}, 0},
    };
    for (const Case& c : cases) {
        g_reports.clear();
        editor_->SetValue(c.value);
        EXPECT_EQ(Texts(*editor_), c.texts) << c.value;
        EXPECT_EQ(g_reports, std::vector<int64_t>{c.reported}) << c.value;
        EXPECT_EQ(editor_->GetValue(), c.reported);
    }
    g_reports.clear();
    editor_->SetNotify(false);
    editor_->SetValue(1234);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(editor_->GetValue(), 1234);
}

// The limit is applied after each key: "7" reports 7 minutes, then "75" is cut to 59 and reported
// as that.
TEST_F(DateTimeTest, TypingPastAFieldsLimitLeavesTheLimit) {
    Create();
    Click(editor_->MinuteEdit);
    QTest::keyClicks(editor_->MinuteEdit, "75");
    EXPECT_EQ(editor_->MinuteEdit->text(), "59");
    EXPECT_EQ(g_reports, (std::vector<int64_t>{7 * kMinute, 59 * kMinute}));

    g_reports.clear();
    Click(editor_->MillisecondEdit);  // selects "000", so the digits replace it
    // The "4" is stopped by the field's length of three, so there are three reports: 1, 12 and 123
    // ms, each on top of the 59 minutes left from the first part.
    QTest::keyClicks(editor_->MillisecondEdit, "1234");
    EXPECT_EQ(editor_->MillisecondEdit->text(), "123");
    EXPECT_EQ(g_reports,
              (std::vector<int64_t>{59 * kMinute + 1, 59 * kMinute + 12, 59 * kMinute + 123}));

    // The field already has the focus and is full. The click has to select its text again, or the
    // length limit would refuse the new digits.
    Click(editor_->MillisecondEdit);
    QTest::keyClicks(editor_->MillisecondEdit, "999");
    EXPECT_EQ(editor_->MillisecondEdit->text(), "999");
    EXPECT_EQ(editor_->GetValue(), 59 * kMinute + 999);
}

TEST_F(DateTimeTest, EmptiedFieldReportsNothingAndStaysEmpty) {
    Create();
    Preset(5000);
    Click(editor_->SecondEdit);
    // The click selected "05", so one Backspace removes both digits. An empty field counts as 0 in
    // GetValue, but the change from 5000 is not reported.
    QTest::keyClick(editor_->SecondEdit, Qt::Key_Backspace);
    EXPECT_EQ(editor_->SecondEdit->text(), "");
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(editor_->GetValue(), 0);

    Click(editor_->HourEdit);  // leaving the empty field
    EXPECT_FALSE(editor_->SecondEdit->hasFocus());
    EXPECT_EQ(editor_->SecondEdit->text(), "");
    EXPECT_TRUE(g_reports.empty());

    // The empty field still takes input, and reporting resumes with the first digit.
    Click(editor_->SecondEdit);
    QTest::keyClicks(editor_->SecondEdit, "7");
    EXPECT_EQ(g_reports, std::vector<int64_t>{7000});
}

// Padding turns "7" into "07", which is the same value, so the list still holds the single report
// from typing.
TEST_F(DateTimeTest, LeavingAFieldPadsItWithoutReporting) {
    Create();
    Click(editor_->MinuteEdit);
    QTest::keyClicks(editor_->MinuteEdit, "7");
    EXPECT_EQ(g_reports, std::vector<int64_t>{7 * kMinute});
    Click(editor_->SecondEdit);
    EXPECT_EQ(editor_->MinuteEdit->text(), "07");
    Click(editor_->HourEdit);
    EXPECT_EQ(editor_->SecondEdit->text(), "00");
    EXPECT_EQ(g_reports, std::vector<int64_t>{7 * kMinute});
}

TEST_F(DateTimeTest, NonDigitsAreRefused) {
    Create();
    Click(editor_->HourEdit);
    // The click selected "00", so a refused key must also leave the selection alone; otherwise the
    // zeros would be gone.
    QTest::keyClicks(editor_->HourEdit, "a:-x ");
    EXPECT_EQ(editor_->HourEdit->text(), "00");
    EXPECT_TRUE(g_reports.empty());
    // FieldKeyPress takes the character by reference and refuses it by setting it to null. Enter
    // and Backspace are not digits but must pass unchanged.
    QChar letter(u'q'), digit(u'4'), enter(u'\r'), backspace(u'\b');
    editor_->FieldKeyPress(editor_->HourEdit, letter);
    editor_->FieldKeyPress(editor_->HourEdit, digit);
    editor_->FieldKeyPress(editor_->HourEdit, enter);
    editor_->FieldKeyPress(editor_->HourEdit, backspace);
    EXPECT_TRUE(letter.isNull());
    EXPECT_EQ(digit, QChar(u'4'));
    EXPECT_EQ(enter, QChar(u'\r'));
    EXPECT_EQ(backspace, QChar(u'\b'));
}

TEST_F(DateTimeTest, SpinButtonsStepTheCurrentFieldWithinItsLimits) {
    Create();
    // No field clicked yet: the buttons act on the seconds.
    Click(up_);
    EXPECT_EQ(editor_->SecondEdit->text(), "01");
    EXPECT_EQ(g_reports, std::vector<int64_t>{1000});
    // A step moves the focus from the button to the stepped field and selects its text, so digits
    // typed next replace the number.
    EXPECT_TRUE(editor_->SecondEdit->hasFocus());
    EXPECT_EQ(editor_->SecondEdit->selectedText(), "01");

    // At a limit a step changes nothing and therefore reports nothing, unlike SetValue, which
    // reports even an unchanged value.
    Preset(59000);
    Click(up_);
    EXPECT_EQ(editor_->SecondEdit->text(), "59");  // no carry into the minutes
    EXPECT_EQ(editor_->MinuteEdit->text(), "00");
    EXPECT_TRUE(g_reports.empty());

    Preset(0);
    Click(down_);
    EXPECT_EQ(editor_->SecondEdit->text(), "00");
    EXPECT_TRUE(g_reports.empty());

    Preset(998);
    Click(editor_->MillisecondEdit);
    Click(up_);
    EXPECT_EQ(editor_->MillisecondEdit->text(), "999");
    Click(up_);
    EXPECT_EQ(editor_->MillisecondEdit->text(), "999");
    // Two clicks, one report: the second found the field already at 999.
    EXPECT_EQ(g_reports, std::vector<int64_t>{999});

    Preset(kMinute);
    Click(editor_->MinuteEdit);
    Click(down_);
    EXPECT_EQ(editor_->MinuteEdit->text(), "00");
    Click(down_);
    EXPECT_EQ(editor_->MinuteEdit->text(), "00");
    EXPECT_EQ(g_reports, std::vector<int64_t>{0});
}

// A change handler that keeps the value within [g_low, g_high] and writes a
// corrected value back with notification off, as the page's range handlers do.
TNewDateTime* g_clamped = nullptr;
// Both bounds are in milliseconds. Keep g_low <= g_high, since std::clamp is undefined otherwise.
int64_t g_low = 0;
int64_t g_high = 0;
// Runs inside the editor's own notification and calls SetValue from there. With notification left
// on, that call would enter Clamp again and log the corrected value as a second report. g_clamped
// must be set before the first change.
void Clamp(int64_t value) {
    g_reports.push_back(value);
    const int64_t kept = std::clamp(value, g_low, g_high);
    if (kept == value) return;
    g_clamped->SetNotify(false);
    g_clamped->SetValue(kept);
    g_clamped->SetNotify(true);
}

TEST_F(DateTimeTest, AValueCorrectedWhileTypingIsShownWhenTheFieldIsLeft) {
    Create();
    g_clamped = editor_.get();
    editor_->SetOnChange(Clamp);
    g_low = 1;
    g_high = 7000;
    // "04": the "0" is 0 s, which the handler corrects to 1 ms; the field
    // keeps the "0" so that the "4" still lands in it.
    Click(editor_->SecondEdit);
    QTest::keyClick(editor_->SecondEdit, Qt::Key_0);
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "0", "000"}));
    EXPECT_EQ(editor_->GetValue(), 1);  // the corrected value, while it is held
    QTest::keyClick(editor_->SecondEdit, Qt::Key_4);
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "04", "000"}));
    EXPECT_EQ(editor_->GetValue(), 4000);
    Click(editor_->MillisecondEdit);
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "04", "000"}));
    // Only the typed values are logged; the silent correction to 1 ms is not. As 4000 lies within
    // the range, leaving the field had nothing to replace.
    EXPECT_EQ(g_reports, (std::vector<int64_t>{0, 4000}));

    // Past the upper limit: held while the field is typed into, shown when it is left.
    g_reports.clear();
    Click(editor_->SecondEdit);
    QTest::keyClicks(editor_->SecondEdit, "9");
    EXPECT_EQ(editor_->SecondEdit->text(), "9");
    EXPECT_EQ(editor_->GetValue(), 7000);
    // Leaving the field swaps the typed "9" for the held 7000, shown as "07".
    Click(editor_->MinuteEdit);
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "07", "000"}));
    EXPECT_EQ(editor_->GetValue(), 7000);
    EXPECT_EQ(g_reports, std::vector<int64_t>{9000});  // leaving reports nothing

    // A held value gives way to the next value typed: "1" is held as 7000, "10" is kept.
    g_high = 20000;
    g_reports.clear();
    Click(editor_->SecondEdit);
    // The "0" replaces the selected "07" and is held as 1 ms. The "9" then makes "09", and 9000
    // lies within 1 to 20000, so it is taken as typed and the held value is dropped.
    QTest::keyClicks(editor_->SecondEdit, "0");
    EXPECT_EQ(editor_->GetValue(), 1);
    QTest::keyClicks(editor_->SecondEdit, "9");
    EXPECT_EQ(editor_->GetValue(), 9000);
    Click(editor_->HourEdit);
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "00", "09", "000"}));

    // A spin step is no typing: its correction shows at once.
    g_high = 9000;
    Click(editor_->SecondEdit);
    // The step goes from 9 s to 10 s, which the handler cuts back to 9000, and the field reads
    // "09" without having to be left first.
    Click(up_);
    EXPECT_EQ(editor_->SecondEdit->text(), "09");
    EXPECT_EQ(editor_->GetValue(), 9000);
    // The editor dies with the fixture, and the global pointer must not outlive it.
    g_clamped = nullptr;
}

TEST_F(DateTimeTest, UpAndDownKeysStepAFieldAsTheSpinButtonsDo) {
    Create();
    Click(editor_->MinuteEdit);
    QTest::keyClick(editor_->MinuteEdit, Qt::Key_Up);
    EXPECT_EQ(editor_->MinuteEdit->text(), "01");
    EXPECT_EQ(editor_->MinuteEdit->selectedText(), "01");
    QTest::keyClick(editor_->MinuteEdit, Qt::Key_Down);
    QTest::keyClick(editor_->MinuteEdit, Qt::Key_Down);  // stays at 00
    EXPECT_EQ(editor_->MinuteEdit->text(), "00");
    // Three keys but two reports, as the second Down found the field at 00.
    EXPECT_EQ(g_reports, (std::vector<int64_t>{kMinute, 0}));

    Preset(59 * kMinute + 998);
    Click(editor_->MillisecondEdit);
    QTest::keyClick(editor_->MillisecondEdit, Qt::Key_Up);
    QTest::keyClick(editor_->MillisecondEdit, Qt::Key_Up);  // stays at 999, no carry
    EXPECT_EQ(Texts(*editor_), (QStringList{"00", "59", "00", "999"}));
    // The key made the field the one the spin buttons act on.
    Click(down_);
    EXPECT_EQ(editor_->MillisecondEdit->text(), "998");
    EXPECT_EQ(g_reports, (std::vector<int64_t>{59 * kMinute + 999, 59 * kMinute + 998}));
}

// The hour field starts 5 pixels right of and 3 below the anchor, so (10, 10) gives (15, 13). The
// others follow from left to right, each after the separator before it.
TEST_F(DateTimeTest, SubControlsArePlacedFromTheAnchor) {
    Create(10, 10);
    const TNewDateTime& e = *editor_;
    // Separator widths are read from the widgets, so the expected positions hold whatever width
    // the labels have.
    const int s1 = e.Separator1->width(), s2 = e.Separator2->width(), s3 = e.Separator3->width();
    EXPECT_EQ(e.HourEdit->geometry(), QRect(15, 13, 16, 14));
    EXPECT_EQ(e.MinuteEdit->geometry(), QRect(15 + 16 + s1, 13, 16, 14));
    EXPECT_EQ(e.SecondEdit->geometry(), QRect(15 + 32 + s1 + s2, 13, 16, 14));
    EXPECT_EQ(e.MillisecondEdit->geometry(), QRect(15 + 48 + s1 + s2 + s3, 13, 22, 14));
    EXPECT_EQ(e.Separator1->y(), 13 + (14 - e.Separator1->height()) / 2);
    // The backing spans the fields and separators: 16 + 16 + 16 + 22 = 70, plus the three
    // separators.
    const int back = 70 + s1 + s2 + s3;
    EXPECT_EQ(e.FieldBack->geometry(), QRect(15, 13, back, 14));
    EXPECT_EQ(e.BorderLeft->geometry(), QRect(10, 10, 1, 16));
    EXPECT_EQ(e.BorderTop->geometry(), QRect(10, 10, back + 2, 1));
    EXPECT_EQ(e.BorderBottom->geometry(), QRect(10, 27, back + 2, 1));
    EXPECT_EQ(e.TotalWidth(), 16 + s1 + 16 + s2 + 16 + s3 + 22 + 1 + 19);
    EXPECT_EQ(up_->pos(), QPoint(15 + back, 10));
    EXPECT_EQ(down_->pos(), QPoint(15 + back, 19));
    EXPECT_TRUE(e.BorderLeft->isVisible());

    // The anchor moves by (30, 10), and everything has to shift by the same amount, the borrowed
    // spin buttons included.
    editor_->MoveTo(40, 20);
    EXPECT_EQ(e.HourEdit->geometry(), QRect(45, 23, 16, 14));
    EXPECT_EQ(e.MillisecondEdit->geometry(), QRect(45 + 48 + s1 + s2 + s3, 23, 22, 14));
    EXPECT_EQ(e.FieldBack->geometry(), QRect(45, 23, back, 14));
    EXPECT_EQ(e.BorderBottom->geometry(), QRect(40, 37, back + 2, 1));
    EXPECT_EQ(up_->pos(), QPoint(45 + back, 20));
    EXPECT_EQ(down_->pos(), QPoint(45 + back, 29));
}

// Index of `w` in its parent's stacking order (higher is in front).
int StackIndex(QWidget* w) { return w->parentWidget()->children().indexOf(w); }

// The backing is a sibling covering the same rectangle as the fields, so if it were in front it
// would hide them.
TEST_F(DateTimeTest, FieldsAndSeparatorsLieOverTheWhiteBacking) {
    Create();
    for (QWidget* over : std::initializer_list<QWidget*>{
             editor_->HourEdit, editor_->MillisecondEdit, editor_->Separator1, editor_->Separator3})
        EXPECT_GT(StackIndex(over), StackIndex(editor_->FieldBack))
            << over->objectName().toStdString();
}

TEST_F(DateTimeTest, BackgroundPictureReplacesTheFrameLines) {
    // Loaded before Create, so the picture is there when the controls are made.
    ASSERT_TRUE(editor_->LoadBackground(varnek::test::builtHostFolder() +
                                        "Images/Video/Cut_DateTime_Bottom.png"));
    Create(10, 10);
    const TNewDateTime& e = *editor_;
    ASSERT_NE(e.BackImage, nullptr);
    EXPECT_EQ(e.BackImage->parentWidget(), &panel_);
    EXPECT_EQ(e.BackImage->pos(), QPoint(10, 10));
    EXPECT_EQ(e.BackImage->size(), e.BackImage->picture().size());
    EXPECT_FALSE(e.BorderLeft->isVisible());
    EXPECT_FALSE(e.BorderTop->isVisible());
    EXPECT_FALSE(e.BorderBottom->isVisible());
    // With a picture the buttons sit one pixel below the anchor, at 11 instead of 10, and MoveTo
    // must keep that offset: 31 for an anchor at 30.
    EXPECT_EQ(up_->y(), 11);
    EXPECT_EQ(down_->y(), 20);
    EXPECT_LT(StackIndex(e.BackImage), StackIndex(e.FieldBack));
    // The picture holds the fields and the spin buttons.
    EXPECT_GE(e.BackImage->x() + e.BackImage->width(), up_->x() + up_->width());
    EXPECT_GE(e.BackImage->y() + e.BackImage->height(), down_->y() + down_->height());
    editor_->MoveTo(50, 30);
    EXPECT_EQ(e.BackImage->pos(), QPoint(50, 30));
    EXPECT_EQ(up_->y(), 31);
}

// A failed load returns false and leaves the plain layout: no picture widget, visible lines, and
// buttons level with the top line.
TEST_F(DateTimeTest, MissingBackgroundLeavesTheFrameLines) {
    EXPECT_FALSE(editor_->LoadBackground("/nonexistent/Cut_DateTime_Bottom.png"));
    Create();
    EXPECT_EQ(editor_->BackImage, nullptr);
    EXPECT_TRUE(editor_->BorderTop->isVisible());
    EXPECT_EQ(up_->y(), editor_->BorderTop->y());
}

TEST_F(DateTimeTest, EnablingTouchesFieldsSeparatorsAndButtonsOnly) {
    Create();
    editor_->SetEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             editor_->HourEdit, editor_->MinuteEdit, editor_->SecondEdit, editor_->MillisecondEdit,
             editor_->Separator1, editor_->Separator2, editor_->Separator3, up_, down_})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // A Qt widget also counts as disabled when its parent is, so these two checks show that the
    // panel itself was not switched off.
    EXPECT_TRUE(editor_->FieldBack->isEnabled());
    EXPECT_TRUE(editor_->BorderLeft->isEnabled());
    editor_->SetEnabled(true);
    EXPECT_TRUE(editor_->HourEdit->isEnabled());
    EXPECT_TRUE(up_->isEnabled());
}

// The family is taken from the given font, but the size stays at 11 pixels whatever the font asks
// for. The caller's font must stay unaltered at 16.
TEST_F(DateTimeTest, FontIsGivenToTheFieldsAtElevenPixels) {
    Create();
    QFont sample(QStringLiteral("Tahoma"));
    sample.setPixelSize(16);
    editor_->SetFont(sample);
    EXPECT_EQ(sample.pixelSize(), 16);
    for (vp::Edit* f : {editor_->HourEdit.data(), editor_->MillisecondEdit.data()}) {
        EXPECT_EQ(f->font().pixelSize(), 11);
        EXPECT_EQ(f->font().family(), sample.family());
    }
    editor_->SetBorderColor(QColor(0x99, 0x99, 0x99));
}

TEST_F(DateTimeTest, DestroyingTheEditorKeepsTheSpinButtons) {
    Create();
    // Copied first, because the editor's own pointers go with it. A QPointer turns null when its
    // widget is deleted, which shows that the editor deletes the controls it made instead of
    // leaving them to the panel.
    QPointer<vp::Edit> hour = editor_->HourEdit;
    QPointer<vp::Label> back = editor_->FieldBack;
    editor_.reset();
    EXPECT_TRUE(hour.isNull());
    EXPECT_TRUE(back.isNull());
    EXPECT_EQ(panel_.findChildren<vp::Edit*>().size(), 0);
    EXPECT_EQ(panel_.findChildren<vp::Button*>().size(), 2);
}

// Uses no fixture, because the fixture destroys the editor first and this test needs the panel to
// go first.
TEST(DateTimePanelGoneTest, EditorOutlivingItsPanelIsSafe) {
    auto editor = std::make_unique<TNewDateTime>();
    editor->SetShowMilliseconds(true);
    {
        QWidget panel;
        editor->CreateControls(&panel, 0, 0);
        editor->SetValue(1000);
    }
    // The panel deleted its child fields, and the editor's pointer has to turn null with them. The
    // value lived in those fields, so the 1000 is gone and GetValue gives 0. The calls that
    // follow, and the destructor, must cope with having no controls.
    EXPECT_EQ(editor->HourEdit, nullptr);
    EXPECT_EQ(editor->GetValue(), 0);
    editor->SetValue(5);
    editor->MoveTo(3, 3);
    editor.reset();
}

}  // namespace
