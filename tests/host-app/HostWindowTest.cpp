// The host's window driven end to end in-process on the real Varnek.so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QStatusBar>

#include "HostWindow.h"
#include "PluginLibrary.h"
#include "support/HostFolder.h"
#include "varnek/platform/Paths.h"

namespace {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        varnek::platform::overrideHostExeFolder(varnek::test::builtHostFolder());
        ASSERT_TRUE(plugin_.load(varnek::test::builtHostFolder() + QStringLiteral("Varnek.so")))
            << plugin_.error().toStdString();
    }
    void TearDown() override { varnek::platform::overrideHostExeFolder({}); }

    // The geometry of every named widget under the parent window.
    static QMap<QString, QRect> layoutOf(QWidget* parent) {
        QMap<QString, QRect> m;
        for (QWidget* w : parent->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
                m.insert(w->objectName(), w->geometry());
        return m;
    }

    QTemporaryDir tmp_ = varnek::test::makeTempDir("hostwin-XXXXXX");
    varnek::test::ScopedRegistry registry_{tmp_};
    varnek::host::PluginLibrary plugin_;
};

}  // namespace

TEST_F(HostWindowTest, StartsReportsTheStepAndSizesThePages) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    EXPECT_EQ(window.stepCell(), 1);
    EXPECT_TRUE(window.stepTimer()->isActive());

    QWidget* page1 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1"));
    QWidget* page2 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep2"));
    ASSERT_NE(page1, nullptr);
    ASSERT_NE(page2, nullptr);
    EXPECT_EQ(page1->geometry(), QRect(QPoint(0, 0), window.parentWindow()->size()));
    EXPECT_EQ(page2->size(), window.parentWindow()->size());
    EXPECT_EQ(window.parentWindow()->size(), QSize(720, 550));

    // The timer's tick shows the step and is switched off again by the host.
    QElapsedTimer waited;
    waited.start();
    while (window.stepTimer()->isActive() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(window.stepTimer()->isActive());
    EXPECT_EQ(window.stepText(), QStringLiteral("Step 1 of 2"));
}

TEST_F(HostWindowTest, ResizingTwiceGivesTheSameLayout) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    const int bar = window.statusBar()->height();
    window.resize(900, 700 + bar);
    QApplication::processEvents();
    QWidget* page1 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1"));
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(page1->size(), window.parentWindow()->size());
    const auto first = layoutOf(window.parentWindow());
    plugin_.ChangeFormSize(window.parentWindow()->width(), window.parentWindow()->height());
    EXPECT_EQ(layoutOf(window.parentWindow()), first);
}

TEST_F(HostWindowTest, ClosingFreesThePluginAndFreeFormTwiceIsHarmless) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    EXPECT_TRUE(window.close());  // no cut runs: IfCanClose agrees and frees the pages
    EXPECT_FALSE(window.pluginLoaded());
    EXPECT_EQ(window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1")), nullptr);
    plugin_.FreeForm();
    plugin_.FreeForm();
    EXPECT_TRUE(plugin_.IfCanClose());
}

TEST_F(HostWindowTest, ClosePostedToTheParentWindowClosesTheHost) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    QCoreApplication::postEvent(window.parentWindow(), new QCloseEvent);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.pluginLoaded());
    EXPECT_TRUE(window.parentWindow()->isVisibleTo(&window));  // the parent window itself stays
}

TEST(HostFileArgument, PathsAndFileUrlsBecomeAbsoluteLocalPaths) {
    const QString cwd = QDir::currentPath();
    const struct {
        const char* arg;
        QString expected;
    } cases[] = {
        {"song.mp3", cwd + QStringLiteral("/song.mp3")},
        {"sub/../a b.wav", cwd + QStringLiteral("/a b.wav")},
        {"/music/x.flac", QStringLiteral("/music/x.flac")},
        {"file:///music/a%20b%20%E9%9F%B3%E9%A2%91.wav", QStringLiteral("/music/a b 音频.wav")},
        {"FILE:///music/x.ogg", QStringLiteral("/music/x.ogg")},
        // Not a local file: handed on as it is, so the page refuses it.
        {"https://example.org/a.mp3", QStringLiteral("https://example.org/a.mp3")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnek::host::HostWindow::fileArgument(QString::fromUtf8(c.arg)), c.expected)
            << c.arg;
}
