// The host's window driven end to end in-process on the real Varnek.so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QtEndian>
#include <cmath>
#include <memory>
#include <vector>

#include "HostWindow.h"
#include "PluginLibrary.h"
#include "support/HostFolder.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Profile.h"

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

// One second of two tones over a little noise, 16-bit stereo at 44100 Hz.
bool WriteWav(const QString& path) {
    constexpr int kRate = 44100, kFrames = kRate;
    QByteArray samples;
    uint32_t noise = 12345;
    for (int i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / kRate;
        const double v = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 660 * t) +
                         0.02 * (double(noise >> 16) / 32768.0 - 1.0);
        const qint16 s = qint16(std::lround(v * 32767));
        for (int c = 0; c < 2; ++c) samples.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto le32 = [](uint32_t v) {
        const uint32_t x = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&x), 4);
    };
    auto le16 = [](uint16_t v) {
        const uint16_t x = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&x), 2);
    };
    QByteArray wav = "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) +
                     le16(2) + le32(kRate) + le32(kRate * 4) + le16(4) + le16(16) + "data" +
                     le32(samples.size()) + samples;
    // By the name's bytes: a name that is not UTF-8 names this file, not another.
    const int fd = ::open(varnek::platform::toEnginePath(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, wav.constData(), wav.size()) == wav.size();
    return ::close(fd) == 0 && written;
}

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
