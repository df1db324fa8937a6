// The host's window driven end to end in-process on the real Varnek.so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "HostWindow.h"
#include "PluginLibrary.h"
#include "ToneWav.h"
#include "support/HostFolder.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Profile.h"

namespace {

// Drives HostWindow on the real plug-in inside the test process, so that widgets, geometry and
// timers can be read directly. The fixture loads the library into plugin_; each of its tests
// builds a window on that, shows it, calls start() and then lets events run, because the step
// timer and posted work need the event loop. One plain test checks how file arguments are turned
// into paths and needs no window. The host folder override and the dialog service outlive a single
// window and have to be reset.
class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // The running program is the test and not the host, so the folder that counts as the
        // host's is named explicitly, before the library is loaded.
        varnek::platform::overrideHostExeFolder(varnek::test::builtHostFolder());
        ASSERT_TRUE(plugin_.load(varnek::test::builtHostFolder() + QStringLiteral("Varnek.so")))
            << plugin_.error().toStdString();
    }
    void TearDown() override { varnek::platform::overrideHostExeFolder({}); }

    // The geometry of every named widget under the parent window.
    static QMap<QString, QRect> layoutOf(QWidget* parent) {
        QMap<QString, QRect> m;
        // findChildren() searches the whole tree. Unnamed widgets cannot be matched between two
        // snapshots, and names starting with qt_ belong to Qt's own inner widgets, so both are
        // left out. Each geometry is relative to the widget's direct parent.
        for (QWidget* w : parent->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
                m.insert(w->objectName(), w->geometry());
        return m;
    }

    // The order of these members matters: registry_ is built from tmp_, and destruction runs in
    // reverse, so plugin_ goes while the registry and its folder still exist.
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
    // The plug-in started the host's timer. LoadForm may dispatch events while it waits for the
    // registration tool, so on a busy machine the tick may already have come and gone.
    EXPECT_TRUE(window.stepTimer()->isActive() ||
                window.stepText() == QStringLiteral("Step 1 of 2"));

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
    EXPECT_EQ(window.stepText(), QStringLiteral("Step 1 of 2"));  // no language file here
}

TEST_F(HostWindowTest, TheStepComesFromTheLanguageFileWithEnglishAsTheFallback) {
    const QString shipped =
        varnek::test::builtHostFolder() + QStringLiteral("lang/zh-cn/Varnek.dll.ini");
    const QString noPattern = tmp_.filePath(QStringLiteral("nopattern.ini"));
    {
        QFile f(noPattern);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[host]\nstatusstep=Schritt\n");
    }
    const QString translated = varnek::platform::readProfileString(
        shipped, QStringLiteral("Host"), QStringLiteral("StatusStep"), {});
    ASSERT_TRUE(translated.contains(QStringLiteral("%1")));
    const struct {
        QString file;
        QString expected;
    } cases[] = {
        {shipped, QString(translated).arg(1)},
        {noPattern, QStringLiteral("Step 1 of 2")},  // a text without the step is not used
        {tmp_.filePath(QStringLiteral("missing.ini")), QStringLiteral("Step 1 of 2")},
    };
    for (const auto& c : cases) {
        varnek::host::HostWindow window(plugin_, {720, 550}, c.file);
        window.show();
        ASSERT_TRUE(window.start());
        while (window.stepTimer()->isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(window.stepText(), c.expected) << c.file.toStdString();
        EXPECT_TRUE(window.close());
    }
}

TEST_F(HostWindowTest, TheFirstSizeFitsTheScreenAndNoSizeGoesBelowTheMinimum) {
    using varnek::host::HostWindow;
    const QSize min = HostWindow::kMinimumPageSize;
    // 720 x 550 on a 2x screen of 1920 x 1000 physical pixels, a panel taking 40.
    EXPECT_EQ(HostWindow::fitPageSize({720, 550}, {960, 480}, 20, {16, 48}), QSize(720, 412));
    EXPECT_EQ(HostWindow::fitPageSize({720, 550}, {1920, 1040}, 20, {16, 48}), QSize(720, 550));
    EXPECT_EQ(HostWindow::fitPageSize({720, 550}, {500, 300}, 20, {16, 48}), min);

    HostWindow window(plugin_, {300, 200});
    window.show();
    ASSERT_TRUE(window.start());
    EXPECT_EQ(window.parentWindow()->size(), min);
    window.resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(window.parentWindow()->size(), min);
    QWidget* page1 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1"));
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(page1->size(), min);

    // At the minimum the cut bar's labels keep clear of each other and of the time editors.
    QWidget* bar = page1->findChild<QWidget*>(QStringLiteral("pnCutCtrl"));
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<QString, QRect>> labels, editors;
    for (QWidget* w : bar->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
        if (name == "lbStartTime" || name == "lbEndTime" || name == "lbDuration" ||
            name == "lblLength")
            labels.emplace_back(name, r);
        else if (name.endsWith(QStringLiteral("Edit")) || name.startsWith(QStringLiteral("Border")))
            editors.emplace_back(name, r);
    }
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_FALSE(editors.empty());
    for (size_t i = 0; i < labels.size(); ++i) {
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(labels[i].second.intersects(labels[j].second))
                << labels[i].first.toStdString() << " over " << labels[j].first.toStdString();
        for (const auto& [name, r] : editors)
            EXPECT_FALSE(labels[i].second.intersects(r))
                << labels[i].first.toStdString() << " over " << name.toStdString();
    }
    EXPECT_TRUE(window.close());
}

TEST_F(HostWindowTest, ResizingTwiceGivesTheSameLayout) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    const int bar = window.statusBar()->height();
    // The status bar takes its height from the window, so it is added to the 700 meant for the
    // pages.
    window.resize(900, 700 + bar);
    QApplication::processEvents();
    QWidget* page1 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1"));
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(page1->size(), window.parentWindow()->size());
    const auto first = layoutOf(window.parentWindow());
    // Applies the same size a second time. A layout worked out from the current positions instead
    // of fixed ones would shift again here.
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
    // close() has already freed the pages, so both of these calls meet a plug-in that has none.
    plugin_.FreeForm();
    plugin_.FreeForm();
    EXPECT_TRUE(plugin_.IfCanClose());
}

TEST_F(HostWindowTest, ClosePostedToTheParentWindowClosesTheHost) {
    varnek::host::HostWindow window(plugin_, {720, 550});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.start());
    // postEvent() takes ownership of the event, which therefore must come from the heap. It is
    // delivered by processEvents() below, not here.
    QCoreApplication::postEvent(window.parentWindow(), new QCloseEvent);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.pluginLoaded());
    // isVisible() would be false for any child of a hidden window. isVisibleTo() asks whether the
    // child would show if the window did, and so tells whether it was hidden itself.
    EXPECT_TRUE(window.parentWindow()->isVisibleTo(&window));  // the parent window itself stays
}

TEST(HostFileArgument, PathsAndFileUrlsBecomeAbsoluteLocalPaths) {
    const QByteArray cwd = QFile::encodeName(QDir::currentPath());
    const struct {
        QByteArray arg;
        QByteArray expected;
    } cases[] = {
        {"song.mp3", cwd + "/song.mp3"},
        {"sub/../a b.wav", cwd + "/a b.wav"},
        {"./-dash.mp3", cwd + "/-dash.mp3"},
        {"/music/x.flac", "/music/x.flac"},
        {"/music/./x/../caf\xe9 \xff.flac", "/music/caf\xe9 \xff.flac"},  // bytes stay bytes
        {"file:///music/a%20b%20%E9%9F%B3%E9%A2%91.wav", "/music/a b \xe9\x9f\xb3\xe9\xa2\x91.wav"},
        {"file:///music/%FF%0A.wav", "/music/\xff\n.wav"},
        {"FILE://localhost/music/x.ogg", "/music/x.ogg"},
        // Not a local file: handed on as it is, so the page refuses it.
        {"https://example.org/a.mp3", "https://example.org/a.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnek::host::HostWindow::fileArgument(c.arg), c.expected) << c.arg.constData();
}

namespace {

// The message boxes the plug-in shows, answered Ok; file dialogs cancelled.
class RecordingDialogs : public varnek::platform::DialogService {
public:
    // Keeps a pointer because the dialog service takes over this object while the test goes on
    // reading the texts. The vector must outlive the service.
    explicit RecordingDialogs(std::vector<QString>* texts) : texts_(texts) {}
    varnek::platform::MessageAnswer messageBox(QWidget*, const QString&, const QString& text,
                                               varnek::platform::MessageIcon,
                                               varnek::platform::MessageButtons) override {
        texts_->push_back(text);
        return varnek::platform::MessageAnswer::Ok;
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }

private:
    std::vector<QString>* texts_;
};

}  // namespace

// `varnek FILE`: the host hands FILE to the plug-in, whose page adds it as if it had been
// chosen in the open dialog once the event loop runs.
TEST_F(HostWindowTest, AFileNamedAtStartIsAddedThroughThePagesOwnFlow) {
    std::vector<QString> boxes;
    varnek::platform::setDialogService(std::make_unique<RecordingDialogs>(&boxes));
    const QString lang =
        varnek::test::builtHostFolder() + QStringLiteral("lang/zh-cn/Varnek.dll.ini");
    const QString prompt = varnek::platform::readProfileString(lang, QStringLiteral("main"),
                                                               QStringLiteral("strDefaultTip"), {});
    const QString addFail = varnek::platform::readProfileString(lang, QStringLiteral("Information"),
                                                                QStringLiteral("strAddFail"), {});
    ASSERT_FALSE(prompt.isEmpty());

    const QString plain = tmp_.filePath(QStringLiteral("clip.wav"));
    const QString spaced = tmp_.filePath(QStringLiteral("a b 音频 é.wav"));
    ASSERT_TRUE(WriteWav(plain));
    ASSERT_TRUE(WriteWav(spaced));
    // A name that is not UTF-8 (Latin-1 bytes and a lone 0xFF) reaches the page as its bytes.
    const QString latin1 = varnek::platform::fromEnginePath(QFile::encodeName(tmp_.path()) +
                                                            QByteArray("/caf\xe9 \xff.wav"));
    ASSERT_TRUE(WriteWav(latin1));
    const struct {
        const char* name;
        QString file;
        bool added;
    } cases[] = {
        {"a file", plain, true},
        {"a name with spaces and non-ASCII letters", spaced, true},
        {"a name that is not UTF-8", latin1, true},
        {"a missing file", tmp_.filePath(QStringLiteral("gone.mp3")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        varnek::host::HostWindow window(plugin_, {720, 550});
        window.show();
        QApplication::processEvents();
        ASSERT_TRUE(window.start(varnek::platform::toEnginePath(c.file)));
        auto* edFile = window.parentWindow()->findChild<QLineEdit*>(QStringLiteral("edFile"));
        ASSERT_NE(edFile, nullptr);
        QApplication::processEvents();  // the page adds the file, its dialogs included
        if (c.added) {
            EXPECT_EQ(edFile->text(), c.file);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(boxes, std::vector<QString>{addFail});
            EXPECT_EQ(edFile->text(), prompt);  // then the empty page
        }
        EXPECT_TRUE(window.close());
    }
    varnek::platform::setDialogService(nullptr);
}

namespace {

// Message boxes that run their own event loop, as real ones do; `during` runs inside it (the
// user moving and resizing the window while the box is up).
class NestedLoopDialogs : public RecordingDialogs {
public:
    using RecordingDialogs::RecordingDialogs;
    std::function<void()> during;
    varnek::platform::MessageAnswer messageBox(QWidget* owner, const QString& caption,
                                               const QString& text,
                                               varnek::platform::MessageIcon icon,
                                               varnek::platform::MessageButtons buttons) override {
        RecordingDialogs::messageBox(owner, caption, text, icon, buttons);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [this, &loop] {
            if (during) during();
            loop.quit();
        });
        loop.exec();
        return varnek::platform::MessageAnswer::Ok;
    }
};

}  // namespace

// The view's file gone, a resize reloads it and shows the "Except" box inside the resize; the
// box's own loop resizes the window again.
// A source that is converted into a preview (kept in the test's folder), and message boxes
// that run their own loop.
class HostPreviewTest : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        auto service = std::make_unique<NestedLoopDialogs>(&boxes);
        dialogs = service.get();
        varnek::platform::setDialogService(std::move(service));
        ASSERT_TRUE(WriteWav(source, 1));
    }
    void TearDown() override {
        varnek::platform::setDialogService(nullptr);
        HostWindowTest::TearDown();
    }
    // This process's preview folder in the test's folder.
    QString previewFolder() const {
        const QStringList folders =
            QDir(tmp_.path()).entryList({QStringLiteral("varnek-*")}, QDir::Dirs);
        return folders.size() == 1 ? tmp_.filePath(folders[0]) : QString();
    }

    varnek::test::ScopedEnv tmpEnv_{"TMPDIR", tmp_.path()};
    varnek::test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", nullptr};
    const QString source = tmp_.filePath(QStringLiteral("mono.wav"));
    std::vector<QString> boxes;
    NestedLoopDialogs* dialogs = nullptr;  // owned by the dialog service
};

TEST_F(HostPreviewTest, TheExceptBoxInsideAResizeRunsItsLoopAndThePagesSurvive) {
    {
        varnek::host::HostWindow window(plugin_, {720, 550});
        window.show();
        QApplication::processEvents();
        ASSERT_TRUE(window.start(varnek::platform::toEnginePath(source)));
        QApplication::processEvents();
        auto* edFile = window.parentWindow()->findChild<QLineEdit*>(QStringLiteral("edFile"));
        ASSERT_NE(edFile, nullptr);
        ASSERT_EQ(edFile->text(), source);
        const QString folder = previewFolder();
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/tavrin_AC.wav")));

        const int bar = window.statusBar()->height();
        int step = 0;
        // The first two boxes each see the window resized again; every size change lays the
        // pages out once more, so each brings its own box, shown after the one before.
        dialogs->during = [&] {
            if (++step > 2) return;
            window.resize(800 + step, 600 + bar);
            QApplication::processEvents();
        };
        window.resize(760, 580 + bar);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        ASSERT_FALSE(boxes.empty());
        for (const QString& b : boxes) EXPECT_EQ(b, QStringLiteral("Except"));
        EXPECT_GE(step, 1);
        // The pages follow the next size change as ever.
        dialogs->during = nullptr;
        window.resize(700, 500 + bar);
        QApplication::processEvents();
        EXPECT_EQ(window.parentWindow()->size(), QSize(700, 500));
        QWidget* page1 = window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1"));
        ASSERT_NE(page1, nullptr);
        EXPECT_EQ(page1->size(), window.parentWindow()->size());
        EXPECT_TRUE(window.close());
    }
}

// A signal while a box of the plug-in runs its own loop inside the host's: the box is closed,
// the host's loop ends with the signal's status once the box has returned, and the pages
// (with the preview's folder) go with the window.
TEST_F(HostPreviewTest, ASignalUnderABoxEndsTheLoopAfterItAndThePagesGoWithTheWindow) {
    auto owned = std::make_unique<varnek::host::HostWindow>(plugin_, QSize(720, 550));
    varnek::host::HostWindow& window = *owned;
    window.show();
    ASSERT_TRUE(window.start(varnek::platform::toEnginePath(source)));
    QApplication::processEvents();
    const QString folder = previewFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/tavrin_AC.wav")));

    bool pagesDuringBox = false;
    dialogs->during = [&] {
        window.quitOnSignal(130);
        QApplication::processEvents();
        pagesDuringBox =
            window.parentWindow()->findChild<QWidget*>(QStringLiteral("frmStep1")) != nullptr;
    };
    QEventLoop hostLoop;  // the host's own loop, as app.exec() runs it
    const int bar = window.statusBar()->height();
    QTimer::singleShot(0, &window, [&] { window.resize(780, 590 + bar); });  // brings the box
    EXPECT_EQ(hostLoop.exec(), 130);
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("Except")});
    EXPECT_TRUE(pagesDuringBox);  // not freed under the box
    EXPECT_EQ(window.quitStatus(), 130);
    // The window goes as main() ends, and the pages and the preview's folder with it.
    owned.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}
