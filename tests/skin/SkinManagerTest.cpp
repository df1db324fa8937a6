// The skin manager switched on and off, and the skinned controls that follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinImageList.h"
#include "varnek/skin/SkinListView.h"
#include "varnek/skin/SkinManager.h"

namespace vs = varnek::skin;

namespace {

// Switches skin managers on and off and judges the skinned controls by their style sheets and by
// the colours of grabbed pixels. The skins come from two places: a small one that SkinFolder
// writes into a temporary folder, and "17rd" from the folder named by VARNEK_HOST_DIR. A test sets
// folder and name first and activates the manager last; the controls then carry the rules of their
// section until the manager is switched off, replaced or destroyed. The active manager is shared
// by the whole process, so each test lets go of its own.
QString hostSkins() {
    return QString::fromLocal8Bit(qgetenv("VARNEK_HOST_DIR")) + QStringLiteral("/Images/Skins/");
}

// grab() renders a widget that was never shown as well, so most tests need no visible window. The
// point is in widget coordinates, which match the image's pixels at a device pixel ratio of 1.
QColor pixelAt(QWidget& w, QPoint p) { return w.grab().toImage().pixelColor(p); }

// A skin of our own in a temporary skins folder: a red BUTTON_HUGE face with
// a picture given by a relative url.
class SkinFolder {
public:
    SkinFolder() : dir_(QString::fromLocal8Bit(qgetenv("VARNEK_TEST_TMP")) + "/skins-XXXXXX") {
        // A skin is a sub-folder with its name, here "test", holding skin.qss and its pictures.
        // The folders have to exist first, since neither QImage::save nor QFile creates them.
        QDir(dir_.path()).mkpath("test/pics");
        QImage pic(4, 4, QImage::Format_ARGB32);
        pic.fill(Qt::green);
        pic.save(dir_.path() + "/test/pics/dot.png");
        QFile qss(dir_.path() + "/test/skin.qss");
        if (qss.open(QIODevice::WriteOnly)) {
            // Red and green tell the enabled from the disabled face. The last rule joins two
            // selectors in different quote styles, to show that one section can be cut out of it,
            // and the leading comment must not turn up in a section's style.
            qss.write(
                "/* test skin */\n"
                "*[skinSection=\"BUTTON_HUGE\"] { background: #FF0000; border: none; }\n"
                "*[skinSection=\"BUTTON_HUGE\"]:disabled { background: #00FF00; }\n"
                "*[skinSection='GAUGE'], *[skinSection=\"OTHER\"] { image: url(pics/dot.png); }\n");
        }
    }
    QString path() const { return dir_.path(); }

private:
    // Deletes the folder when the SkinFolder object goes, so that object has to outlive every use
    // of path().
    QTemporaryDir dir_;
};

}  // namespace

// A page with one skinned and one standard button of the same size. The order of the members
// matters at the end: the manager goes first, while the buttons still exist, then the page with
// its two buttons, and the skin folder last.
class SkinManagerTest : public ::testing::Test {
protected:
    SkinManagerTest() {
        page.resize(200, 100);
        button = new vs::SkinButton(&page, "btnStart", "BUTTON_HUGE");
        button->setGeometry(0, 0, 95, 34);
        plain = new QPushButton(&page);
        plain->setGeometry(100, 0, 95, 34);
    }
    // The assignment destroys a manager from an earlier call before the new one is activated, so a
    // test may call this twice.
    void switchOn(const QString& folder, const QString& name) {
        manager = std::make_unique<vs::SkinManager>();
        manager->setSkinDirectory(folder);
        manager->setSkinName(name);
        manager->setActive(true);
    }
    SkinFolder skins;
    QWidget page;
    vs::SkinButton* button;
    QPushButton* plain;
    std::unique_ptr<vs::SkinManager> manager;
};

TEST_F(SkinManagerTest, OnGivesTheSectionsLookOffThePlainOne) {
    // Taken before any skin is on, as the look the button has to return to. The point (47, 17) is
    // the middle of its 95 x 34 pixels.
    const QColor plainFace = pixelAt(*button, {47, 17});
    switchOn(skins.path(), "test");
    EXPECT_EQ(vs::SkinManager::current(), manager.get());
    EXPECT_EQ(button->property("skinSection").toString(), "BUTTON_HUGE");
    EXPECT_EQ(pixelAt(*button, {47, 17}), QColor(255, 0, 0));
    button->setEnabled(false);
    EXPECT_EQ(pixelAt(*button, {47, 17}), QColor(0, 255, 0));
    manager->setActive(false);
    EXPECT_EQ(vs::SkinManager::current(), nullptr);
    EXPECT_TRUE(button->styleSheet().isEmpty());
    // The reference colour was taken from an enabled button, so the button is enabled again before
    // the comparison.
    button->setEnabled(true);
    EXPECT_EQ(pixelAt(*button, {47, 17}), plainFace);
}

TEST_F(SkinManagerTest, StandardControlsAreNeverTouched) {
    const QImage before = plain->grab().toImage();
    switchOn(skins.path(), "test");
    EXPECT_TRUE(plain->styleSheet().isEmpty());
    // A style sheet on the application would reach standard controls too, so the skin may only be
    // set on the skinned controls themselves.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(plain->property("skinSection").isValid());
    EXPECT_EQ(plain->grab().toImage(), before);
}

TEST_F(SkinManagerTest, MissingSkinGivesThePlainLook) {
    switchOn(skins.path() + "/nowhere", "17rd");
    // A skin that cannot be found does not refuse the activation: the manager counts as active and
    // returns empty section styles.
    EXPECT_TRUE(manager->active());
    EXPECT_TRUE(button->styleSheet().isEmpty());
    EXPECT_TRUE(manager->sectionStyle("BUTTON_HUGE").isEmpty());
    // This time the skins folder exists and only the name in it does not.
    switchOn(skins.path(), "missing-name");
    EXPECT_TRUE(button->styleSheet().isEmpty());
}

TEST_F(SkinManagerTest, ControlsCreatedLaterAndSectionChangesFollowTheSkin) {
    switchOn(skins.path(), "test");
    // Nothing calls the manager after this line, so the new button has to fetch its style from the
    // active manager by itself. As a local it is destroyed before the page, which therefore never
    // tries to delete it.
    vs::SkinButton later(&page, "btnOk", "BUTTON_HUGE");
    later.setGeometry(0, 50, 95, 34);
    EXPECT_EQ(pixelAt(later, {47, 17}), QColor(255, 0, 0));
    later.setSkinSection("BTN_BROWSER");  // no rule in this skin
    EXPECT_TRUE(later.styleSheet().isEmpty());
    EXPECT_EQ(later.property("skinSection").toString(), "BTN_BROWSER");
}

TEST_F(SkinManagerTest, SectionRulesAreCutOutAndUrlsResolved) {
    switchOn(skins.path(), "test");
    const QString gauge = manager->sectionStyle("GAUGE");
    EXPECT_TRUE(gauge.contains("[skinSection='GAUGE']"));
    EXPECT_FALSE(gauge.contains("OTHER"));  // the other selector of the rule is left out
    // Qt would look up a relative url in a widget's style sheet from the working directory, so
    // "pics/dot.png" has to come out as an absolute path inside the skin's folder.
    EXPECT_TRUE(gauge.contains(QDir(skins.path()).absoluteFilePath("test/pics/dot.png")));
    EXPECT_FALSE(manager->sectionStyle("BUTTON_HUGE").contains("test skin"));
    EXPECT_TRUE(manager->sectionStyle("BUTTON").isEmpty());  // no prefix matches
    vs::SkinGauge g(&page, "pbTotal", "GAUGE");
    EXPECT_EQ(g.styleSheet(), gauge);
}

TEST_F(SkinManagerTest, OneActiveManagerPerProcess) {
    switchOn(skins.path(), "test");
    vs::SkinManager second;
    second.setSkinDirectory(skins.path() + "/nowhere");
    second.setSkinName("test");
    // Activating the second manager must switch the first one off without a call to it.
    second.setActive(true);
    EXPECT_EQ(vs::SkinManager::current(), &second);
    EXPECT_FALSE(manager->active());
    EXPECT_TRUE(button->styleSheet().isEmpty());  // the second skin does not exist
    second.setActive(false);
    // The displaced manager has kept its folder and name, so activating it is enough to bring the
    // red face back.
    manager->setActive(true);
    EXPECT_EQ(pixelAt(*button, {47, 17}), QColor(255, 0, 0));
}

TEST_F(SkinManagerTest, DestroyedManagerLeavesThePlainLook) {
    switchOn(skins.path(), "test");
    // Destroyed while still active, without setActive(false): the destructor has to clear both
    // current() and the controls' style sheets.
    manager.reset();
    EXPECT_EQ(vs::SkinManager::current(), nullptr);
    EXPECT_TRUE(button->styleSheet().isEmpty());
}

TEST_F(SkinManagerTest, OwnColourAndFontSurviveTheSkin) {
    // Colour and font are set before the skin is on, because it is the style sheet arriving later
    // that could displace them.
    button->setFontColor(Qt::white);
    button->setFontPixelSize(11);
    switchOn(hostSkins(), "17rd");
    // With an empty style sheet the two checks below would hold without any skin, so the test
    // stops here if "17rd" was not found.
    ASSERT_FALSE(button->styleSheet().isEmpty());
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(button->font().pixelSize(), 11);
}

// Every section the pages use has a rule in the skin "17rd", and every picture it names exists.
TEST(Skin17rdTest, EverySectionHasARuleAndItsPictures) {
    vs::SkinManager m;
    m.setSkinDirectory(hostSkins());
    m.setSkinName("17rd");
    m.setActive(true);
    // Captures the path between the double quotes of url("..."). The raw string needs its own
    // delimiter "re", because the pattern contains the characters )" that would otherwise end it.
    static const QRegularExpression url(R"re(url\("([^"]+)"\))re");
    for (const char* section : {"BUTTON_HUGE", "BTN_VIDEO_FORMAT", "BTN_BROWSER", "BTN_FINDTARGET",
                                "BTN_PLAYER_PLAY", "BTN_PLAYER_PAUSE", "BTN_PLAYER_STOP",
                                "BTN_SPIN_UP", "BTN_SPIN_DOWN", "ALPHAEDIT", "GAUGE"}) {
        const QString css = m.sectionStyle(section);
        EXPECT_FALSE(css.isEmpty()) << section;
        for (auto it = url.globalMatch(css); it.hasNext();) {
            const QString file = it.next().captured(1);
            // An image that is missing or cannot be decoded has width 0, so this one check covers
            // both.
            EXPECT_TRUE(QImage(file).width() > 0) << section << ": " << file.toStdString();
        }
    }
}

TEST(Skin17rdTest, SmallButtonsShowTheirGlyphs) {
    vs::SkinManager m;
    m.setSkinDirectory(hostSkins());
    m.setSkinName("17rd");
    m.setActive(true);
    QWidget bar;
    bar.resize(100, 40);
    vs::SkinButton play(&bar, "btnPlay", "BTN_PLAYER_PLAY");
    play.setGeometry(10, 10, 14, 20);
    vs::SkinButton up(&bar, "btnStartUp", "BTN_SPIN_UP");
    up.setGeometry(40, 10, 19, 9);
    // The glyph is drawn in its dark blue at the centre; the corners keep the frame.
    const QImage p = play.grab().toImage();
    // Dark blue has little red, so the bound of 0x40 on red separates the glyph from the light
    // face, whose red is above 0xC0 in the check of the other button.
    EXPECT_LT(p.pixelColor(6, 10).blue(), 0xA0);
    EXPECT_LT(p.pixelColor(6, 10).red(), 0x40);
    const QImage u = up.grab().toImage();
    EXPECT_LT(u.pixelColor(9, 4).red(), 0x40);
    EXPECT_GT(u.pixelColor(3, 4).red(), 0xC0);  // beside the arrow: the light face
    play.setEnabled(false);
    // In a grey the red is as high as the blue, so the same pixel rises from below 0x40 to above
    // 0x80.
    EXPECT_GT(play.grab().toImage().pixelColor(6, 10).red(), 0x80);  // the grey glyph
}

TEST(SkinEditTest, EditAndListViewTakeAlphaEdit) {
    SkinFolder unused;
    vs::SkinManager m;
    m.setSkinDirectory(hostSkins());
    m.setSkinName("17rd");
    m.setActive(true);
    QWidget page;
    // The two controls are locals with a parent, so they are declared after the page: destroyed
    // first, they leave it before it deletes its children.
    vs::SkinEdit edit(&page, "edFile", "ALPHAEDIT");
    vs::SkinListView lv(&page, "lvConvertInfo", "ALPHAEDIT");
    lv.setBorder(false);
    EXPECT_TRUE(edit.styleSheet().contains("QLineEdit"));
    EXPECT_EQ(lv.styleSheet(), edit.styleSheet());
    // Set while the skin is on, the reverse order of the button test above; the control's own
    // colour has to reach the palette here too.
    edit.setFontColor(QColor(0x4C, 0x4C, 0x4C));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0x4C, 0x4C, 0x4C));
    EXPECT_EQ(lv.frameShape(), QFrame::NoFrame);
    m.setActive(false);
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(lv.styleSheet().isEmpty());
}

TEST(SkinImageListTest, KeepsCopiesAndEmptiesOnNewSize) {
    vs::SkinImageList list(nullptr, 25, 25);
    int changes = 0;
    QObject::connect(&list, &vs::SkinImageList::changed, [&] { ++changes; });
    QPixmap p(25, 25);
    p.fill(Qt::red);
    EXPECT_EQ(list.add(p), 0);
    p.fill(Qt::blue);  // the list's copy stays red
    EXPECT_EQ(list.add(p), 1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0).toImage().pixelColor(3, 3), QColor(Qt::red));
    // An index outside the list, above or below, gives a null pixmap and no failure.
    EXPECT_TRUE(list.at(7).isNull());
    EXPECT_TRUE(list.at(-1).isNull());
    // The size it already has keeps the pictures; only a different size, as in the next call,
    // empties the list.
    list.setSize(25, 25);
    EXPECT_EQ(list.count(), 2);
    list.setSize(30, 20);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.width(), 30);
    // Two additions and the emptying make three signals at least. The bound leaves open whether
    // setting the same size signals as well.
    EXPECT_GE(changes, 3);
}

TEST(SkinButtonImagesTest, StatePicturesAtTheImageMargins) {
    vs::SkinImageList list(nullptr, 25, 25);
    for (const QColor c : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)}) {
        QPixmap p(25, 25);
        p.fill(c);
        list.add(p);
    }
    QWidget page;
    page.resize(200, 60);
    auto* b = new vs::SkinButton(&page, "btnAddFile", "BTN_VIDEO_FORMAT");
    b->setGeometry(10, 15, 103, 36);
    b->setText("Add");
    // Index 0, red, is the normal picture and index 2, blue, the one shown while the button is
    // down.
    b->setImages(&list, 0, 1, 2);
    b->setImageMargins(8, 2);
    page.show();
    // Centred below the top margin: y = 2 + (36 - 2 - 25) / 2 = 6.
    const QImage normal = b->grab().toImage();
    // With a left margin of 8 and 25 pixels each way, the picture covers x 8 to 32 and y 6 to 30.
    // The first two checks take its opposite corners, the next two the pixels just left of it and
    // just above it.
    EXPECT_EQ(normal.pixelColor(8, 6), QColor(255, 0, 0));
    EXPECT_EQ(normal.pixelColor(32, 30), QColor(255, 0, 0));
    EXPECT_NE(normal.pixelColor(7, 6), QColor(255, 0, 0));
    EXPECT_NE(normal.pixelColor(8, 5), QColor(255, 0, 0));
    b->setDown(true);
    EXPECT_EQ(b->grab().toImage().pixelColor(10, 10), QColor(0, 0, 255));
    b->setDown(false);
    b->setEnabled(false);  // no state picture for disabled: the normal one
    EXPECT_EQ(b->grab().toImage().pixelColor(10, 10), QColor(255, 0, 0));
}

TEST(SkinButtonImagesTest, DestroyedListShowsNoPicture) {
    QWidget page;
    vs::SkinButton b(&page, "btnAddFile", "BTN_VIDEO_FORMAT");
    b.resize(103, 36);
    {
        // The inner block destroys the list while the button still refers to it. The button then
        // has to paint without it; the same pixel, red before, shows that the picture is gone.
        vs::SkinImageList list(nullptr, 25, 25);
        QPixmap p(25, 25);
        p.fill(Qt::red);
        list.add(p);
        b.setImages(&list, 0, 0, 0);
        EXPECT_EQ(b.grab().toImage().pixelColor(10, 10), QColor(Qt::red));
    }
    EXPECT_NE(b.grab().toImage().pixelColor(10, 10), QColor(Qt::red));
}
