// The controls: labels, images, shapes, edits, buttons, list views, gauges, panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "varnek/platform/Button.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Gauge.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/ListView.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Shape.h"

namespace vp = varnek::platform;

namespace {

// The folder for the files the image tests write, taken from the environment.
QString tempRoot() { return QString::fromLocal8Bit(qgetenv("VARNEK_TEST_TMP")); }

// Sends a key press as the keyboard would, with the text it types.
void typeKey(QWidget* w, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers directly and returns after the handlers have run, so a test can check the
    // result on its next line without an event loop.
    QApplication::sendEvent(w, &press);
}

void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
    // The buttons held are those after the event: on a release the button is the cause but is no
    // longer down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint pos) {
    sendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton, pos);
    sendMouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, pos);
}

}  // namespace

TEST(LabelTest, AutoSizeHeightFollowsCharacterHeight) {
    struct Case {
        int px;
        int height;
    };
    // The height is fixed by the pixel size and not by the glyphs. 13 px gives 16 for this Chinese
    // caption and also for "abc" in ParentFontChangeResizes.
    for (const Case c : {Case{11, 13}, Case{13, 16}, Case{15, 18}, Case{20, 24}}) {
        QWidget page;
        vp::Label label(&page, "lbl");
        label.setFontPixelSize(c.px);
        label.setCaption("开始时间:");
        EXPECT_EQ(label.height(), c.height) << c.px << " px";
    }
}

TEST(LabelTest, AutoSizeWidthFollowsTheText) {
    QWidget page;
    vp::Label label(&page, "lblLength");
    label.setFontPixelSize(11);
    label.setCaption("00:00:00:000");
    // The width is the text's advance in the label's own font, with no margin added.
    EXPECT_EQ(label.width(), QFontMetrics(label.font()).horizontalAdvance("00:00:00:000"));
    const int longWidth = label.width();
    label.setCaption("0");
    EXPECT_LT(label.width(), longWidth);
    EXPECT_GT(label.width(), 0);
    label.setCaption(QString());
    // An empty caption keeps the width of one space, so the label never shrinks to nothing.
    EXPECT_EQ(label.width(), QFontMetrics(label.font()).horizontalAdvance(" "));
    EXPECT_EQ(label.objectName(), "lblLength");
}

TEST(LabelTest, ParentFontChangeResizes) {
    QWidget page;
    vp::Label label(&page, "lbl");
    label.setCaption("abc");
    QFont f = page.font();
    f.setPixelSize(13);
    // The label has no font size of its own and inherits the page's. It must resize on the font
    // change alone, as the caption is not set again: 13 px gives a height of 16.
    page.setFont(f);
    EXPECT_EQ(label.height(), 16);
}

TEST(LabelTest, FixedSizeLabelKeepsItsGeometry) {
    QWidget page;
    vp::Label label(&page, "lblInfo");
    // With auto size off, neither the longer caption nor the bigger font set below may touch the
    // geometry.
    label.setAutoSize(false);
    label.setGeometry(8, 64, 408, 24);
    label.setCaption("a much longer caption than before");
    label.setFontPixelSize(20);
    EXPECT_EQ(label.geometry(), QRect(8, 64, 408, 24));
}

TEST(LabelTest, RightAlignedAutoSizeKeepsRightEdge) {
    QWidget page;
    vp::Label label(&page, "lblTotalPbHint");
    label.setFontPixelSize(13);
    label.setAlignment(Qt::AlignRight);
    label.setCaption("0%");
    label.move(433, 40);
    // Taken after the move, so it is the edge the wider text has to keep. "100%" needs more room
    // than "0%", so the label must grow to the left and its x falls below 433.
    const int right = label.geometry().right();
    label.setCaption("100%");
    EXPECT_EQ(label.geometry().right(), right);
    EXPECT_LT(label.x(), 433);
}

TEST(LabelTest, TransparentByDefaultOpaqueOnRequest) {
    QWidget page;
    page.resize(40, 20);
    // Gives the page a solid blue ground, so the pixel in the middle tells whether the label
    // painted over it.
    page.setAutoFillBackground(true);
    QPalette p = page.palette();
    p.setColor(QPalette::Window, QColor(0, 0, 255));
    page.setPalette(p);
    // Owned by the page, which deletes it.
    auto* label = new vp::Label(&page, "lbl");
    label->setAutoSize(false);
    label->setGeometry(0, 0, 40, 20);
    // grab() draws the page with its children into a picture, so no window has to be shown.
    EXPECT_EQ(page.grab().toImage().pixelColor(20, 10), QColor(0, 0, 255));
    // Setting a colour also ends the transparency. setTransparent(true) below brings the page's
    // blue back.
    label->setOpaqueColor(QColor(255, 255, 255));
    EXPECT_EQ(page.grab().toImage().pixelColor(20, 10), QColor(255, 255, 255));
    label->setTransparent(true);
    EXPECT_EQ(page.grab().toImage().pixelColor(20, 10), QColor(0, 0, 255));
}

TEST(LabelTest, WordWrapKeepsWidthAndGrowsHeight) {
    QWidget page;
    vp::Label label(&page, "lbl");
    label.setFontPixelSize(11);
    label.resize(60, 13);
    label.setWordWrap(true);
    label.setCaption("one two three four five six seven eight");
    // Wrapping fixes the width and leaves only the height to follow the text.
    EXPECT_EQ(label.width(), 60);
    EXPECT_GE(label.height(), 26);
    // One line at 11 px is 13 high, so the height must be a whole number of lines, and the 26
    // above means at least two of them.
    EXPECT_EQ(label.height() % 13, 0);
}

class ImageTest : public ::testing::Test {
protected:
    // Writes two pictures that differ in both size and colour, 10x25 red and 20x20 blue, so a test
    // can tell from either which one is shown. The folder and its files go with the fixture after
    // each test.
    ImageTest() : dir(tempRoot() + "/image-XXXXXX") {
        QImage red(10, 25, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0));
        redPath = dir.path() + "/red.png";
        red.save(redPath);
        QImage blue(20, 20, QImage::Format_ARGB32);
        blue.fill(QColor(0, 0, 255));
        bluePath = dir.path() + "/blue.png";
        blue.save(bluePath);
    }
    QTemporaryDir dir;
    QString redPath;
    QString bluePath;
};

TEST_F(ImageTest, MissingOrDamagedFileKeepsThePicture) {
    QWidget page;
    vp::Image img(&page, "imgEnd");
    ASSERT_TRUE(img.loadFromFile(redPath));
    EXPECT_EQ(img.picture().size(), QSize(10, 25));
    EXPECT_FALSE(img.loadFromFile(dir.path() + "/missing.png"));
    QFile bad(dir.path() + "/bad.png");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Starts with a correct PNG signature followed by junk, so the file is recognised as a PNG and
    // fails only when it is decoded.
    bad.write("\x89PNG\r\n\x1a\nnot really");
    // Closing writes out the buffered bytes. Before that the loader could find an empty file.
    bad.close();
    EXPECT_FALSE(img.loadFromFile(bad.fileName()));
    // Neither failed load may clear or replace the red picture.
    EXPECT_EQ(img.picture().size(), QSize(10, 25));
    EXPECT_EQ(img.picture().toImage().pixelColor(5, 5), QColor(255, 0, 0));
}

TEST_F(ImageTest, AFileChangedSinceItWasLoadedIsReadAgain) {
    QWidget page;
    vp::Image img(&page, "Image2");
    const QString path = dir.path() + "/shown.png";
    ASSERT_TRUE(QFile::copy(redPath, path));
    ASSERT_TRUE(img.loadFromFile(path));
    // Loads the unchanged file a second time, so the later change is also tested against whatever
    // a repeated load may have kept.
    ASSERT_TRUE(img.loadFromFile(path));
    EXPECT_EQ(img.picture().toImage().pixelColor(5, 5), QColor(255, 0, 0));
    // QFile::copy does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(bluePath, path));
    // The name is the same as before, so the name alone must not decide whether the file is read
    // again.
    ASSERT_TRUE(img.loadFromFile(path));
    EXPECT_EQ(img.picture().size(), QSize(20, 20));
    EXPECT_EQ(img.picture().toImage().pixelColor(5, 5), QColor(0, 0, 255));
}

TEST_F(ImageTest, AutoSizeTakesThePicturesSize) {
    QWidget page;
    vp::Image img(&page, "imgSlip");
    img.setGeometry(109, 16, 3, 3);
    img.setAutoSize(true);
    ASSERT_TRUE(img.loadFromFile(bluePath));
    // Only the size follows the picture. The position stays at 109, 16.
    EXPECT_EQ(img.geometry(), QRect(109, 16, 20, 20));
    ASSERT_TRUE(img.loadFromFile(redPath));
    // Auto size applies to each later load as well, and can make the control smaller as well as
    // larger.
    EXPECT_EQ(img.size(), QSize(10, 25));
}

TEST_F(ImageTest, StretchFillsTheControl) {
    QWidget page;
    page.resize(100, 10);
    auto* img = new vp::Image(&page, "imgBack");
    img->setGeometry(0, 0, 100, 10);
    ASSERT_TRUE(img->loadFromFile(redPath));
    // The picture is 10 pixels wide and the control 100, so without stretching x = 90 lies far to
    // the right of it.
    EXPECT_NE(page.grab().toImage().pixelColor(90, 5), QColor(255, 0, 0));
    img->setStretch(true);
    EXPECT_EQ(page.grab().toImage().pixelColor(90, 5), QColor(255, 0, 0));
}

TEST_F(ImageTest, MouseHandlersGetImageCoordinates) {
    QWidget page;
    page.resize(200, 100);
    auto* img = new vp::Image(&page, "imgBegin");
    img->setGeometry(50, 30, 10, 25);
    Qt::MouseButton downButton = Qt::NoButton;
    QPoint down, move, up;
    Qt::MouseButtons moveButtons;
    // The comma joins two assignments into one statement: the button is stored first, then the
    // position.
    img->onMouseDown = [&](Qt::MouseButton b, int x, int y) { downButton = b, down = {x, y}; };
    img->onMouseMove = [&](Qt::MouseButtons b, int x, int y) { moveButtons = b, move = {x, y}; };
    img->onMouseUp = [&](Qt::MouseButton, int x, int y) { up = {x, y}; };
    sendMouse(img, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 4));
    // Built by hand because a move has no button as its cause, only buttons held, whereas
    // sendMouse fills in both. The point lies 20 pixels left of the image, as happens in a drag.
    QMouseEvent mv(QEvent::MouseMove, QPointF(-20, 6), img->mapToGlobal(QPointF(-20, 6)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(img, &mv);
    sendMouse(img, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(7, 8));
    // The image stands at 50, 30 on the page, so getting 3, 4 back shows that positions count from
    // the image's own corner.
    EXPECT_EQ(downButton, Qt::LeftButton);
    EXPECT_EQ(down, QPoint(3, 4));
    EXPECT_EQ(move, QPoint(-20, 6));  // outside the image while dragging
    EXPECT_TRUE(moveButtons & Qt::LeftButton);
    EXPECT_EQ(up, QPoint(7, 8));
}

TEST_F(ImageTest, EnterAndLeaveReachHandlers) {
    QWidget page;
    auto* img = new vp::Image(&page, "imgSlip");
    int enters = 0, leaves = 0;
    img->onMouseEnter = [&] { ++enters; };
    img->onMouseLeave = [&] { ++leaves; };
    // Sent directly to the image, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(img, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(img, &leave);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
}

TEST(ShapeTest, OutlineOnePixelFillInside) {
    QWidget page;
    page.resize(65, 65);
    auto* shape = new vp::Shape(&page, "Shape1");
    shape->setGeometry(0, 0, 65, 65);
    shape->setBrushColor(Qt::white);
    shape->setPenColor(QColor(0xBE, 0xBE, 0xBE));
    const QImage shot = page.grab().toImage();
    // The shape covers pixels 0 to 64, so the outline must lie inside the geometry on the far
    // sides too. At x = 1 the fill has already begun, which makes the line one pixel wide.
    EXPECT_EQ(shot.pixelColor(0, 30), QColor(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(shot.pixelColor(64, 30), QColor(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(shot.pixelColor(30, 64), QColor(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(shot.pixelColor(1, 30), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(Qt::white));
}

TEST(PanelTest, PlainColourFill) {
    QWidget page;
    page.resize(50, 50);
    auto* panel = new vp::Panel(&page, "pnCutCtrl");
    panel->setGeometry(2, 3, 40, 30);
    panel->setColor(QColor(0x91, 0xE1, 0xFE));
    const QImage shot = page.grab().toImage();
    // No bevel: the edge pixels carry the colour too.
    EXPECT_EQ(shot.pixelColor(2, 3), QColor(0x91, 0xE1, 0xFE));
    // The last pixel inside the panel: 2 + 40 - 1 = 41 and 3 + 30 - 1 = 32.
    EXPECT_EQ(shot.pixelColor(41, 32), QColor(0x91, 0xE1, 0xFE));
    EXPECT_EQ(panel->geometry(), QRect(2, 3, 40, 30));
}

class EditTest : public ::testing::Test {
protected:
    // The page is declared before the edit that has it as parent. So it is built first and
    // destroyed last, and the edit leaves its parent before the parent goes.
    EditTest() : edit(&page, "MinuteEdit") {
        page.resize(100, 40);
        edit.setGeometry(5, 5, 60, 20);
    }
    QWidget page;
    vp::Edit edit;
};

TEST_F(EditTest, KeyPressMayDiscardCharacters) {
    std::vector<QChar> seen;
    edit.onKeyPress = [&](QChar& key) {
        seen.push_back(key);
        // The handler gets the character by reference, and a null character discards the key.
        // Backspace and return pass through it too, so a digit filter must let them by.
        if (!(key.isDigit() || key == u'\b' || key == u'\r')) key = QChar();
    };
    typeKey(&edit, Qt::Key_1, "1");
    typeKey(&edit, Qt::Key_A, "a");
    typeKey(&edit, Qt::Key_2, "2");
    EXPECT_EQ(edit.text(), "12");
    // Sent without text, yet the handler must see it as '\b'.
    typeKey(&edit, Qt::Key_Backspace, QString());
    EXPECT_EQ(edit.text(), "1");
    typeKey(&edit, Qt::Key_Return, "\r");
    // All five keys reach the handler, including the "a" that it discarded.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], QChar(u'a'));
    EXPECT_EQ(seen[3], QChar(u'\b'));
    EXPECT_EQ(seen[4], QChar(u'\r'));
}

TEST_F(EditTest, KeyPressMayReplaceACharacter) {
    edit.onKeyPress = [](QChar& key) {
        if (key == u'x') key = QChar(u'y');
    };
    typeKey(&edit, Qt::Key_X, "x");
    // The replacement is inserted in place of the typed character, not beside it.
    EXPECT_EQ(edit.text(), "y");
}

TEST_F(EditTest, ChangeReportedForTypedAndSetTextAndMayClampItself) {
    int changes = 0;
    edit.setMaxLength(2);
    edit.onChange = [&] {
        ++changes;
        // This call runs the handler again before it returns. The nesting ends there because 59 is
        // below 60.
        if (edit.text().toInt() >= 60) edit.setText("59");  // nested change
    };
    edit.setText("07");
    EXPECT_EQ(changes, 1);
    edit.clear();
    // Reset after clear(), whose own change would otherwise be counted.
    changes = 0;
    typeKey(&edit, Qt::Key_7, "7");
    typeKey(&edit, Qt::Key_5, "5");
    EXPECT_EQ(edit.text(), "59");
    EXPECT_EQ(changes, 3);  // "7", "75", then the clamped "59"
}

TEST_F(EditTest, ClickAndExitHandlers) {
    int clicks = 0, exits = 0;
    // Selects the text from inside the click handler, so the edit's own mouse handling must not
    // drop the selection afterwards.
    edit.onClick = [&] {
        ++clicks;
        edit.selectAll();
    };
    edit.onExit = [&] { ++exits; };
    edit.setText("42");
    click(&edit, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit.selectedText(), "42");  // the selection made by the click stays
    // Only the event is sent and no focus is moved, so the handler must run on the event itself.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &out);
    EXPECT_EQ(exits, 1);
}

TEST_F(EditTest, BorderAndFont) {
    edit.setBorder(false);
    EXPECT_FALSE(edit.hasFrame());
    edit.setFontPixelSize(14);
    edit.setFontColor(QColor(0x4C, 0x4C, 0x4C));
    EXPECT_EQ(edit.font().pixelSize(), 14);
    // The colour is kept in the palette's Text role, the one an edit draws its text with.
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0x4C, 0x4C, 0x4C));
}

TEST(ButtonTest, ClickRunsHandlerOnlyWhenEnabled) {
    QWidget page;
    vp::Button b(&page, "btnStart");
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    b.click();
    EXPECT_EQ(clicks, 1);
    b.setEnabled(false);
    // A disabled button ignores click(), so the count stays at 1.
    b.click();
    EXPECT_EQ(clicks, 1);
    b.setEnabled(true);
    // The real press and release below count as a click only inside the button, so it needs an
    // area that holds 10, 10.
    b.setGeometry(0, 0, 95, 34);
    click(&b, QPoint(10, 10));
    EXPECT_EQ(clicks, 2);
}

TEST(ListViewTest, RowsAndColumns) {
    QWidget page;
    vp::ListView lv(&page, "lvConvertInfo");
    // These settings come from the constructor, as the test has changed nothing yet.
    EXPECT_EQ(lv.columnCount(), 2);
    EXPECT_TRUE(lv.isHeaderHidden());
    EXPECT_FALSE(lv.rootIsDecorated());
    EXPECT_EQ(lv.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(lv.selectionBehavior(), QAbstractItemView::SelectRows);
    // addRow returns the index of the new row, which the status and text calls take.
    EXPECT_EQ(lv.addRow("a.mp3", "..."), 0);
    // The status may be left out and set later through the row's index.
    EXPECT_EQ(lv.addRow("range"), 1);
    EXPECT_EQ(lv.rowCount(), 2);
    lv.setRowStatus(1, "done");
    EXPECT_EQ(lv.rowText(0), "a.mp3");
    EXPECT_EQ(lv.rowStatus(0), "...");
    EXPECT_EQ(lv.rowStatus(1), "done");
    // A row that does not exist reads as an empty string, and setting its status does nothing.
    EXPECT_EQ(lv.rowText(5), QString());
    lv.setRowStatus(5, "ignored");
    lv.setGeometry(50, 200, 620, 271);
    lv.show();
    lv.setColumnWidthPx(0, 413);
    lv.setColumnWidthPx(1, 187);
    // Lets the shown view carry out its pending layout, where a stretching last column would take
    // its new width. The columns add up to 413 + 187 = 600 in a view 620 wide, so such a column
    // would be wider than 187.
    QApplication::processEvents();
    EXPECT_EQ(lv.columnWidthPx(0), 413);
    EXPECT_EQ(lv.columnWidthPx(1), 187);  // not stretched to the view's width
    lv.clearRows();
    EXPECT_EQ(lv.rowCount(), 0);
}

TEST(GaugeTest, ProgressClampedAndNoText) {
    QWidget page;
    vp::Gauge g(&page, "pbTotal");
    EXPECT_FALSE(g.isTextVisible());
    g.setProgress(40);
    EXPECT_EQ(g.progress(), 40);
    // Values outside 0 to 100 are moved to the nearest limit and not ignored: 140 gives 100
    // instead of leaving 40, and -5 gives 0.
    g.setProgress(140);
    EXPECT_EQ(g.progress(), 100);
    g.setProgress(-5);
    EXPECT_EQ(g.progress(), 0);
}
