// The editor page as LoadForm makes it: its components, its first show, and
// the layout of both pages at the host's sizes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <map>

#include "PageFixture.h"
#include "common/Global.h"
#include "common/PageControls.h"
#include "editor/DateTime.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/ListView.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinImageList.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

namespace {

// Finds a control at any depth by object name. The rectangle is relative to the control's direct
// parent, so a control inside pnCutCtrl or pnWave is measured from that panel and not from the
// page. A wrong name records a failure and gives a null QRect, so the calling test goes on to its
// next check.
QRect Geo(QWidget* page, const char* name) {
    QWidget* w = page->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w != nullptr ? w->geometry() : QRect();
}

// Every named child's geometry and visibility, by object name and position in
// the tree. Qt's own helper widgets (qt_*, and the unnamed ones inside them)
// follow their owners lazily, after the events that the host's resize lets run.
std::map<QString, std::pair<QRect, bool>> Snapshot(QWidget* page) {
    std::map<QString, std::pair<QRect, bool>> all;
    int i = 0;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Counted before the skip, so skipped widgets use up a number too. The number keeps two
        // widgets of the same name apart, and a widget added, removed or reordered between two
        // snapshots changes the keys and makes them differ.
        ++i;
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        // isVisibleTo answers as if the page itself were shown, so a page that is hidden at the
        // moment still gives a useful value.
        all[w->objectName() + QString::number(i)] = {w->geometry(), w->isVisibleTo(page)};
    }
    return all;
}

using EditorPageTest = PagesFixture;

// findChild matches the class as well as the name, so a control that was renamed or made with
// another class comes back as null and fails here.
TEST_F(EditorPageTest, ComponentsCarryTheirNamesKindsAndSkinSections) {
    CreatePages();
    TfrmStep1& p = *frmStep1;
    const std::pair<const char*, const char*> skinned[] = {
        {"btnAddFile", "BTN_VIDEO_FORMAT"},  {"btnBrowse", "BTN_BROWSER"},
        {"btnFindTarget", "BTN_FINDTARGET"}, {"btnStart", "BUTTON_HUGE"},
        {"btnPause", "BTN_PLAYER_PAUSE"},    {"btnStop", "BTN_PLAYER_STOP"},
        {"btnStartUp", "BTN_SPIN_UP"},       {"btnStartDown", "BTN_SPIN_DOWN"},
        {"btnEndDown", "BTN_SPIN_DOWN"},     {"btnEndUp", "BTN_SPIN_UP"},
        {"btnPlay", "BTN_PLAYER_PLAY"},
    };
    for (const auto& [name, section] : skinned) {
        auto* b = p.findChild<vs::SkinButton*>(name);
        // ASSERT, because the next line dereferences the pointer. The label, image and panel loops
        // below only test for null, so they use EXPECT and report each missing name in one run.
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->skinSection(), section) << name;
    }
    for (const char* name : {"edFile", "edOutput"}) {
        auto* e = p.findChild<vs::SkinEdit*>(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->skinSection(), "ALPHAEDIT");
        EXPECT_TRUE(e->isReadOnly());
    }
    for (const char* name : {"lblOutput_Tip", "lbStartTime", "lblTotalTime", "lblLength",
                             "lblCurrentTime", "lbEndTime", "lbDuration"})
        EXPECT_NE(p.findChild<vp::Label*>(name), nullptr) << name;
    for (const char* name : {"imgCutCtrl", "imgBack", "imgDuring", "imgEnd", "imgBegin", "imgSlip"})
        EXPECT_NE(p.findChild<vp::Image*>(name), nullptr) << name;
    for (const char* name :
         {"pnCutCtrl", "panel_view", "pnWave", "panel_hit", "panel_start", "panel_end"})
        EXPECT_NE(p.findChild<vp::Panel*>(name), nullptr) << name;
    EXPECT_NE(p.findChild<vp::Shape*>("Shape1"), nullptr);
    EXPECT_NE(p.findChild<QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX*>("MMWaveEditX"), nullptr);
    // The parents matter to the layout tests: the waveform control is placed in pnWave coordinates
    // and the markers in pnCutCtrl coordinates, so a changed parent would shift them although
    // their numbers stay the same.
    EXPECT_EQ(p.MMWaveEditX->parentWidget(), p.pnWave);
    EXPECT_EQ(p.imgBegin->parentWidget(), p.pnCutCtrl);
    // Both timers have their interval from the start but stay off; showing the page must not start
    // them.
    EXPECT_EQ(p.Timer_Play->interval(), 150);
    EXPECT_FALSE(p.Timer_Play->enabled());
    EXPECT_EQ(p.Timer_ConvertResult->interval(), 500);
    EXPECT_FALSE(p.Timer_ConvertResult->enabled());
    EXPECT_EQ(p.sedExample->font().family(), "Tahoma");
    EXPECT_FALSE(p.sedExample->isVisibleTo(&p));
    EXPECT_FALSE(p.panel_view->isVisibleTo(&p));
    EXPECT_EQ(p.pnWave->color(), QColor(0, 0, 0));
    EXPECT_EQ(p.panel_start->color(), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(p.panel_hit->color(), QColor(0xFF, 0x00, 0x00));
}

// The leftover folder and the nonzero player handle have to be in place before CreatePages,
// because the first show that it triggers is what cleans them up.
TEST_F(EditorPageTest, FirstShowSetsUpThePageOnce) {
    // The folder an instance now gone left, with its preview and a link planted in it, is
    // reclaimed; the link's target stays.
    const pid_t ended = ::fork();
    // The child leaves through _exit, so it does not run the exit handlers or flush the output
    // buffers it copied from the test process. Waiting for it then reaps it, which leaves a
    // process id that no longer belongs to a running process.
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString stale = tmp_.filePath(QStringLiteral("varnek-%1-5").arg(ended));
    const QString target = tmp_.filePath("target.wav");
    ASSERT_TRUE(QDir().mkdir(stale));
    // One file goes outside the stale folder and one inside it. The outside file is the one the
    // link will point to, so it shows whether the clean-up followed the link.
    for (const QString& file : {target, stale + "/tavrin_AC.wav"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("source");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(stale + "/planted.wav").constData()),
              0);
    // Any nonzero value would do: it makes the later check for 0 prove that the first show resets
    // the handle.
    CutState.PlayerHandle = 7;
    CreatePages();
    TfrmStep1& p = *frmStep1;
    EXPECT_FALSE(p.FirstShow);
    EXPECT_EQ(cell_, 1);
    EXPECT_EQ(CutState.PlayerHandle, 0);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(target));
    // The preview's name: in a folder of this process's own, which only this user can enter.
    const QFileInfo preview(CutState.PreviewWavPath);
    EXPECT_EQ(preview.fileName(), "tavrin_AC.wav");
    // Only the first two parts of the folder name are compared, since the part after the second
    // dash is free: "varnek-4321-0" gives "varnek-4321" for process 4321.
    EXPECT_EQ(preview.dir().dirName().section('-', 0, 1),
              QStringLiteral("varnek-%1").arg(getpid()));
    // Dropping the last path component gives the parent, so the private folder must lie directly
    // in the fixture's temporary folder.
    EXPECT_EQ(preview.dir().absolutePath().section('/', 0, -2), tmp_.path());
    // Compared for equality, so one extra bit for group or others fails the test. The User flags
    // appear beside the Owner flags because Qt reports the current user's rights separately, and
    // here that user is the owner.
    EXPECT_EQ(QFile::permissions(preview.absolutePath()), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadUser |
                                                              QFile::WriteUser | QFile::ExeUser);
    // At this point the folder exists, as its permissions were just read, but only the name of the
    // preview has been settled.
    EXPECT_FALSE(preview.exists());
    EXPECT_EQ(CutState.VideoImageDir, varnek::test::builtHostFolder() + "Images/Video/");
    EXPECT_EQ(CutState.CommonImageDir, varnek::test::builtHostFolder() + "Images/Common/");

    // Texts from the language file.
    EXPECT_EQ(CutState.TextAbortTip, LangText("Information", "strAbortTip"));
    EXPECT_EQ(ApplicationTitle(), LangText("main", "Title"));
    EXPECT_EQ(p.btnAddFile->text(), LangText("main", "btn_Select"));
    EXPECT_EQ(p.lbStartTime->caption(), LangText("main", "lbl_StartTime"));
    EXPECT_EQ(p.lbEndTime->caption(), LangText("main", "lbl_EndTime"));
    EXPECT_EQ(p.lbDuration->caption(), LangText("main", "lbl_LengthTime"));
    EXPECT_EQ(p.lblOutput_Tip->caption(), LangText("main", "lbl_Brower"));
    EXPECT_EQ(p.btnStart->text(), LangText("main", "btn_Convert"));
    EXPECT_EQ(p.SourcePrompt, LangText("main", "strDefaultTip"));
    EXPECT_EQ(p.edFile->text(), p.SourcePrompt);
    EXPECT_EQ(CutState.OutputPrompt, LangText("Information", "strSelectFolder"));
    EXPECT_EQ(p.edOutput->text(), CutState.OutputPrompt);
    // With no folder chosen, OutputFolder holds the prompt text and not an empty string, so a test
    // for empty would not recognise the unset state.
    EXPECT_EQ(p.OutputFolder, CutState.OutputPrompt);
    // A text that is not found reads "1.1" on both sides of the comparisons above, which would
    // then pass without a language file. This line rules that out.
    EXPECT_NE(CutState.OutputPrompt, "1.1");  // the language file was found
    EXPECT_EQ(p.lblLength->caption(), kZeroTimeText);

    // Initial states.
    EXPECT_FALSE(p.btnStop->isEnabled());
    EXPECT_FALSE(p.btnPlay->isEnabled());
    EXPECT_FALSE(p.btnStart->isEnabled());
    EXPECT_FALSE(p.btnBrowse->isEnabled());  // no source: no extension for the output
    EXPECT_FALSE(p.imgSlip->isVisibleTo(&p));
    EXPECT_FALSE(p.MMWaveEditX->isVisibleTo(&p));
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_EQ(p.pnCutCtrl->color(), QColor(0x91, 0xE1, 0xFE));
    EXPECT_EQ(p.Shape1->penColor(), QColor(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(p.Shape1->brushColor(), QColor(0xFF, 0xFF, 0xFF));

    // Both time editors exist on the control bar, disabled, showing 0.
    ASSERT_NE(CutState.StartTimeEditor, nullptr);
    ASSERT_NE(CutState.EndTimeEditor, nullptr);
    for (TNewDateTime* e : {CutState.StartTimeEditor.get(), CutState.EndTimeEditor.get()}) {
        EXPECT_EQ(e->ParentPanel, p.pnCutCtrl);
        EXPECT_FALSE(e->HourEdit->isEnabled());
        EXPECT_EQ(e->GetValue(), 0);
        EXPECT_EQ(e->HourEdit->font().pixelSize(), 11);
        ASSERT_NE(e->BackImage, nullptr);
    }
    // Each editor works with the page's own spin buttons. Checking one button of each pair catches
    // start and end being swapped.
    EXPECT_EQ(CutState.StartTimeEditor->UpButton, p.btnStartUp);
    EXPECT_EQ(CutState.EndTimeEditor->DownButton, p.btnEndDown);
    EXPECT_FALSE(p.btnStartUp->isEnabled());

    // A later show (the return from the job page) repeats nothing.
    cell_ = 0;
    p.lblLength->setCaption("kept");
    p.hide();
    p.show();
    EXPECT_EQ(p.lblLength->caption(), "kept");
    EXPECT_EQ(cell_, 0);
}

// The numbers follow from the page size. The bar is 720 - 20 = 700 wide, the wave panel lies 10
// pixels inside Shape1 (700 - 20 = 680 by 309 - 20 = 289), and edOutput takes 720 - 123 - 10 =
// 587. From the bar down the gaps are 10 pixels: 371 + 90 + 10 = 471, 471 + 25 + 10 = 506, and 506
// + 34 + 10 = 550. The job page's btnStop and btnReturn share one rectangle.
TEST_F(EditorPageTest, WorkedExampleAt720x550) {
    CreatePages(720, 550);
    TfrmStep1* p = frmStep1;
    TfrmStep2* j = frmStep2;
    const struct {
        QWidget* page;
        const char* name;
        QRect rect;
    } cases[] = {
        {p, "btnAddFile", {10, 15, 103, 36}},       {p, "edFile", {123, 20, 587, 25}},
        {p, "btnStart", {600, 506, 95, 34}},        {p, "edOutput", {123, 471, 587, 25}},
        {p, "btnBrowse", {663, 474, 22, 20}},       {p, "btnFindTarget", {685, 473, 23, 22}},
        {p, "pnCutCtrl", {10, 371, 700, 90}},       {p, "Shape1", {10, 63, 700, 309}},
        {p, "pnWave", {20, 73, 680, 289}},          {p, "imgBack", {10, 38, 680, 2}},
        {p, "MMWaveEditX", {0, 0, 680, 289}},       {p, "imgCutCtrl", {0, 0, 700, 90}},
        {j, "pbTotal", {50, 80, 620, 10}},          {j, "Shape2", {8, 8, 704, 473}},
        {j, "btnStop", {617, 501, 95, 34}},         {j, "btnReturn", {617, 501, 95, 34}},
        {j, "btnOpenOutFolder", {8, 501, 125, 34}}, {j, "lvConvertInfo", {50, 200, 620, 271}},
        {j, "imgSplit1_Step2", {50, 180, 620, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(Geo(c.page, c.name), c.rect) << c.name;
    // The label sizes itself to its text (16 pixels high in the page font); its
    // top centres it on the output box, one pixel lower.
    const QRect tip = Geo(p, "lblOutput_Tip");
    // The top checked next depends on this height: 471 + (25 - 16) / 2 + 1 = 476 in whole numbers.
    // With another font the test stops here.
    ASSERT_EQ(tip.height(), 16);
    EXPECT_EQ(tip.topLeft(), QPoint(10, 476));
    // The first column gets two thirds of the list, 2 * 620 / 3 = 413, and the second the rest
    // less 20 pixels, 620 - 413 - 20 = 187.
    EXPECT_EQ(j->lvConvertInfo->columnWidthPx(0), 413);
    EXPECT_EQ(j->lvConvertInfo->columnWidthPx(1), 187);
    EXPECT_EQ(Geo(j, "lbTotalProgress").topLeft(), QPoint(50, 40));
    EXPECT_EQ(Geo(j, "lblCutInfo").topLeft(), QPoint(50, 150));
    const QRect hint = Geo(j, "lblTotalPbHint");
    EXPECT_EQ(hint.top(), 40);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge, 50 +
    // 620 = 670.
    EXPECT_EQ(hint.right() + 1, 670);  // right-aligned with the gauge
    EXPECT_EQ(j->pos(), QPoint(0, 0));
}

// Positions here are relative to the 700 pixel wide control bar, except for the three lines, which
// lie over the waveform.
TEST_F(EditorPageTest, ControlBarAt720x550) {
    CreatePages(720, 550);
    TfrmStep1& p = *frmStep1;
    // The labels size themselves to their texts in the page font (Noto CJK);
    // the numbers below follow from these widths.
    ASSERT_EQ(p.lbStartTime->size(), QSize(48, 13));
    ASSERT_EQ(p.lbEndTime->size(), QSize(48, 13));
    ASSERT_EQ(p.lbDuration->size(), QSize(48, 13));
    ASSERT_EQ(p.lblLength->size(), QSize(74, 13));
    ASSERT_EQ(CutState.EndTimeEditor->TotalWidth(), 102);

    // Pause and play share one place, so the page has to show just one of them at a time.
    EXPECT_EQ(p.btnPause->pos(), QPoint(10, 61));
    EXPECT_EQ(p.btnPlay->pos(), QPoint(10, 61));
    EXPECT_EQ(p.btnStop->geometry(), QRect(39, 63, 15, 15));
    EXPECT_EQ(p.lblCurrentTime->pos(), QPoint(10, 8));
    EXPECT_EQ(p.lblTotalTime->geometry(), QRect(616, 8, 74, 13));
    EXPECT_EQ(p.imgDuring->geometry(), QRect(10, 38, 680, 2));
    // The markers stand at the two ends of the track, centred on it; the slider too.
    EXPECT_EQ(p.MarkerHalfWidth, 5);
    EXPECT_EQ(p.MarkerMinLeft, 5);
    EXPECT_EQ(p.MarkerMaxLeft, 685);
    EXPECT_EQ(p.SlipHalfWidth, 10);
    EXPECT_EQ(p.imgBegin->geometry(), QRect(5, 27, 10, 25));
    EXPECT_EQ(p.imgEnd->geometry(), QRect(685, 27, 10, 25));
    EXPECT_EQ(p.imgSlip->geometry(), QRect(0, 29, 20, 20));
    // The time editors 6 pixels after their labels, centred on them.
    const TNewDateTime& start = *CutState.StartTimeEditor;
    const TNewDateTime& end = *CutState.EndTimeEditor;
    // The start label ends at 104 + 48 = 152, and 6 more gives the editor's 158. At the other end
    // 534 + 48 + 6 = 588, and the editor's 102 pixels bring it to 690, 10 short of the bar's edge.
    EXPECT_EQ(p.lbStartTime->pos(), QPoint(104, 65));
    EXPECT_EQ(QPoint(start.Left, start.Top), QPoint(158, 62));
    EXPECT_EQ(start.BackImage->pos(), QPoint(158, 62));
    EXPECT_EQ(start.HourEdit->pos(), QPoint(163, 65));
    EXPECT_EQ(p.lbEndTime->pos(), QPoint(534, 65));
    EXPECT_EQ(QPoint(end.Left, end.Top), QPoint(588, 62));
    EXPECT_EQ(p.btnEndUp->geometry(), QRect(675, 63, 19, 9));
    EXPECT_EQ(p.btnEndDown->geometry(), QRect(675, 72, 19, 9));
    // The length and its label centred between the start label and the end editor's end.
    EXPECT_EQ(p.lbDuration->pos(), QPoint(333, 65));
    EXPECT_EQ(p.lblLength->pos(), QPoint(387, 65));
    // The lines over the waveform.
    for (vp::Panel* line : {p.panel_start, p.panel_end, p.panel_hit}) {
        // The lines start 15 pixels down and reach the bottom of the wave panel: 15 + 274 = 289.
        EXPECT_EQ(line->y(), 15);
        EXPECT_EQ(line->height(), 274);
    }
    // Stacking: slider over the start marker over the end marker.
    const QObjectList& bar = p.pnCutCtrl->children();
    EXPECT_GT(bar.indexOf(p.imgSlip), bar.indexOf(p.imgBegin));
    EXPECT_GT(bar.indexOf(p.imgBegin), bar.indexOf(p.imgEnd));
    EXPECT_GT(bar.indexOf(p.imgEnd), bar.indexOf(p.imgDuring));
    EXPECT_GT(bar.indexOf(p.imgDuring), bar.indexOf(p.imgBack));
}

TEST_F(EditorPageTest, HundredPixelsWiderAndHigher) {
    CreatePages(720, 550);
    TfrmStep1* p = frmStep1;
    TfrmStep2* j = frmStep2;
    const auto before = [&](const char* n) { return Geo(p, n); };
    std::map<std::string, QRect> base;
    const char* names[] = {"btnAddFile",    "edFile",    "btnStart",      "edOutput",
                           "lblOutput_Tip", "btnBrowse", "btnFindTarget", "pnCutCtrl",
                           "Shape1",        "pnWave",    "imgBack"};
    // Both resizes below are compared with these rectangles taken at 720x550, not with each other.
    for (const char* n : names) base[n] = before(n);
    const QRect gauge = Geo(j, "pbTotal"), frame = Geo(j, "Shape2"), list = Geo(j, "lvConvertInfo");

    Resize(820, 550);
    // Takes the expected change in x, y, width and height against the base. For btnStart, based at
    // (600, 506, 95, 34), a dx of 100 expects (700, 506, 95, 34).
    auto moved = [&](const char* n, int dx, int dy, int dw, int dh) {
        const QRect b = base[n];
        EXPECT_EQ(Geo(p, n), QRect(b.x() + dx, b.y() + dy, b.width() + dw, b.height() + dh)) << n;
    };
    moved("btnAddFile", 0, 0, 0, 0);
    moved("btnStart", 100, 0, 0, 0);
    moved("btnBrowse", 100, 0, 0, 0);
    moved("btnFindTarget", 100, 0, 0, 0);
    for (const char* n : {"edFile", "edOutput", "pnCutCtrl", "Shape1", "pnWave", "imgBack"})
        moved(n, 0, 0, 100, 0);
    EXPECT_EQ(Geo(j, "pbTotal"), gauge.adjusted(0, 0, 100, 0));
    EXPECT_EQ(Geo(j, "Shape2"), frame.adjusted(0, 0, 100, 0));
    EXPECT_EQ(Geo(j, "lvConvertInfo"), list.adjusted(0, 0, 100, 0));
    // With no source loaded the end marker stands at the end of the track, so it has to follow
    // when the track grows.
    EXPECT_EQ(p->imgEnd->x(), 685 + 100);

    // The width goes back to 720, so only the height differs from the base. That edFile is where
    // it began also shows that the earlier widening left nothing behind.
    Resize(720, 650);
    moved("btnAddFile", 0, 0, 0, 0);
    moved("edFile", 0, 0, 0, 0);
    for (const char* n :
         {"btnStart", "edOutput", "lblOutput_Tip", "btnBrowse", "btnFindTarget", "pnCutCtrl"})
        moved(n, 0, 100, 0, 0);
    moved("Shape1", 0, 0, 0, 100);
    moved("pnWave", 0, 0, 0, 100);
    // The bar moves down by 100, but imgBack is measured inside the bar and so does not change.
    moved("imgBack", 0, 0, 0, 0);
    EXPECT_EQ(Geo(j, "lvConvertInfo"), list.adjusted(0, 0, 0, 100));
}

TEST_F(EditorPageTest, LayoutTwiceGivesTheSameResult) {
    CreatePages(720, 550);
    Resize(900, 640);
    const auto editor = Snapshot(frmStep1);
    const auto job = Snapshot(frmStep2);
    // The same size again: a layout that worked from the controls' current positions, and not from
    // the page's size, would drift on this second pass.
    Resize(900, 640);
    EXPECT_EQ(Snapshot(frmStep1), editor);
    EXPECT_EQ(Snapshot(frmStep2), job);
}

TEST_F(EditorPageTest, JobListColumnsFollowItsWidth) {
    CreatePages(200, 550);  // a gauge, and a list, 100 pixels wide
    EXPECT_EQ(frmStep2->lvConvertInfo->width(), 100);
    // The list is 200 - 100 = 100 wide, so the columns are 2 * 100 / 3 = 66 and 100 - 66 - 20 =
    // 14.
    EXPECT_EQ(frmStep2->lvConvertInfo->columnWidthPx(0), 66);
    EXPECT_EQ(frmStep2->lvConvertInfo->columnWidthPx(1), 14);
}

TEST_F(EditorPageTest, TinyPagesDoNotBreakTheLayout) {
    CreatePages(0, 0);
    // The widths that the layout derives from the page's size; where the
    // page is too small for one, it is 0 (and the page stays usable once it
    // grows again).
    const auto atLeast0 = [](int w) { return std::max(w, 0); };
    for (const QSize s :
         {QSize(0, 0), QSize(1, 1), QSize(30, 500), QSize(700, 20), QSize(0, 0), QSize(720, 550)}) {
        SCOPED_TRACE(testing::Message() << s.width() << "x" << s.height());
        Resize(s.width(), s.height());
        const int W = s.width();
        const TfrmStep1& p = *frmStep1;
        const TfrmStep2& j = *frmStep2;
        EXPECT_EQ(p.width(), W);
        EXPECT_EQ(p.edFile->width(), atLeast0(W - p.edFile->x() - p.btnAddFile->x()));
        EXPECT_EQ(p.edOutput->width(), p.edFile->width());
        EXPECT_EQ(p.pnCutCtrl->width(), atLeast0(W - 20));
        // Widths are checked along the chain from the parent control's real, already limited
        // width, so a limit applied to one control carries on to those derived from it.
        EXPECT_EQ(p.Shape1->width(), p.pnCutCtrl->width());
        EXPECT_EQ(p.pnWave->width(), atLeast0(p.Shape1->width() - 20));
        EXPECT_EQ(p.imgBack->width(), atLeast0(p.pnCutCtrl->width() - 20));
        EXPECT_EQ(p.MMWaveEditX->width(), p.pnWave->width());
        EXPECT_EQ(j.pbTotal->width(), atLeast0(W - 100));
        EXPECT_EQ(j.lvConvertInfo->width(), j.pbTotal->width());
        EXPECT_EQ(j.Shape2->width(), atLeast0(W - 16));
        // Multiplied before the division: for 620 this gives 413, where 620 / 3 * 2 would give
        // 412.
        EXPECT_EQ(j.lvConvertInfo->columnWidthPx(0), 2 * j.lvConvertInfo->width() / 3);
    }
    // The last size in the loop is 720x550, so the rectangle must equal the worked example's, with
    // no trace of the tiny sizes.
    EXPECT_EQ(Geo(frmStep1, "pnWave"), QRect(20, 73, 680, 289));
}

TEST_F(EditorPageTest, ArtworkReplacesTheLayoutsPictures) {
    CreatePages();
    TfrmStep1& p = *frmStep1;
    // The sizes alone do not show that the artwork was loaded, as the layout's own marker and
    // slider pictures measure the same. The transparent corner checked below tells them apart.
    EXPECT_EQ(p.imgBegin->size(), QSize(10, 25));
    EXPECT_EQ(p.imgSlip->size(), QSize(20, 20));
    EXPECT_EQ(p.imgBack->picture().height(), 2);
    // The generated marker has transparent corners; the layout's is a filled block.
    EXPECT_EQ(p.imgBegin->picture().toImage().pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(p.imgListAdd->count(), 4);
    EXPECT_EQ(p.imgListAdd->width(), 25);
    EXPECT_EQ(p.imgListAdd->at(3).size(), QSize(25, 25));
    EXPECT_FALSE(frmStep2->imgSplit1_Step2->picture().isNull());
    EXPECT_EQ(frmStep2->imgSplit1_Step2->picture().height(), 3);
}

TEST_F(EditorPageTest, MissingArtworkKeepsTheLayoutsPictures) {
    // The folder is passed with its closing slash, since subfolder names are appended straight to
    // a host folder, as with Images/Video/ in the first-show test.
    CreatePages(720, 550, tmp_.path() + "/");  // a host folder without Images/ or lang/
    TfrmStep1& p = *frmStep1;
    EXPECT_FALSE(p.FirstShow);
    // The first show still runs to its end and sets cell_, so missing pictures and texts do not
    // hold up the host.
    EXPECT_EQ(cell_, 1);
    EXPECT_EQ(p.imgBegin->picture().size(), QSize(10, 25));
    EXPECT_EQ(p.imgBegin->picture().toImage(),
              LayoutPicture(10, 25, QColor(0x00, 0x76, 0xD2)).toImage());
    EXPECT_EQ(p.imgSlip->picture().size(), QSize(20, 20));
    // This is the picture's own size. The control that shows it is laid out to the track's width,
    // 680 on a page of 720.
    EXPECT_EQ(p.imgBack->picture().size(), QSize(230, 2));
    EXPECT_EQ(p.imgCutCtrl->picture().size(), QSize(707, 90));
    EXPECT_EQ(p.imgListAdd->count(), 4);
    // The time editors draw their own frame instead of the background picture.
    EXPECT_EQ(CutState.StartTimeEditor->BackImage, nullptr);
    EXPECT_TRUE(CutState.StartTimeEditor->BorderTop->isVisibleTo(&p));
    // Every text falls back to "1.1"; the layout still holds.
    EXPECT_EQ(p.edFile->text(), "1.1");
    // These positions come from the page's size and not from label texts, so they match the run
    // with a full language file.
    EXPECT_EQ(Geo(&p, "pnWave"), QRect(20, 73, 680, 289));
    EXPECT_EQ(p.imgEnd->x(), 685);
}

}  // namespace
