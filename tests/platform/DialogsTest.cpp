// Message boxes and file dialogs: the filter conversion, the default
// service's widgets (answered by the test) and a replaced service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "support/HostFolder.h"
#include "varnek/platform/Dialogs.h"

namespace vp = varnek::platform;

#if defined(__SANITIZE_THREAD__)
#define VARNEK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNEK_UNDER_TSAN 1
#endif
#endif

namespace {

TEST(QtFileFilterTest, Conversions) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Audio|*.mp3;*.wav|All|*.*"),
         QStringLiteral("Audio (*.mp3 *.wav);;All (*)")},
        {QStringLiteral("*.mp3|*.mp3|"), QStringLiteral("*.mp3 (*.mp3)")},
        {QStringLiteral("音频文件|*.mp3; *.flac ;;*.ogg;"),
         QStringLiteral("音频文件 (*.mp3 *.flac *.ogg)")},
        {QStringLiteral("|*.wav"), QStringLiteral("*.wav (*.wav)")},
        {QStringLiteral("A|*.a|B"), QStringLiteral("A (*.a)")},  // a lone description is dropped
        {QStringLiteral("A||B|*.b"), QStringLiteral("B (*.b)")},
        {QString(), QString()},
        {QStringLiteral("|"), QString()},
        {QStringLiteral("||||"), QString()},
        {QStringLiteral("Audio"), QString()},
        {QStringLiteral("Audio|;;"), QString()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vp::qtFileFilter(in), out) << qPrintable(in);
}

// Runs `answer` on the first visible top-level widget of type T once the
// modal loop of the code under test is running.
template <class T>
void answerWhenShown(std::function<void(T*)> answer) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->deleteLater();
                timer->stop();
                answer(t);
                return;
            }
        }
    });
    timer->start();
}

class DefaultDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(dir_.path()));  // the music folder lands here
        vp::setDialogService(nullptr);
    }
    void TearDown() override { qputenv("HOME", savedHome_); }
    // The file dialog's model reads the folder on a thread of its own that Qt
    // joins through its own futex-based locks, which an uninstrumented Qt
    // hides from ThreadSanitizer: it reports a race inside Qt.
    static bool fileDialogsUnderTsan() {
#ifdef VARNEK_UNDER_TSAN
        return true;
#else
        return false;
#endif
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("dialogs-XXXXXX");
    QByteArray savedHome_;
};

TEST_F(DefaultDialogsTest, MessageBoxShowsWhatItWasGiven) {
    QWidget owner;
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->parentWidget(), &owner);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Varnek"));
        EXPECT_EQ(box->text(), QStringLiteral("停止截取？"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(
        vp::dialogs().messageBox(&owner, QStringLiteral("Varnek"), QStringLiteral("停止截取？"),
                                 vp::MessageIcon::Question, vp::MessageButtons::YesNo),
        vp::MessageAnswer::No);

    answerWhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(vp::dialogs().messageBox(nullptr, QStringLiteral("Varnek"), QStringLiteral("失败"),
                                       vp::MessageIcon::Information, vp::MessageButtons::Ok),
              vp::MessageAnswer::Ok);
}

TEST_F(DefaultDialogsTest, ClosingAnOwnersMessageBoxesAnswersThemCancel) {
    QWidget owner;
    QWidget other;
    bool otherKeptIt = false;
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        vp::dialogs().closeMessageBoxes(&other);  // not its owner: it stays
        otherKeptIt = box->isVisible();
        vp::dialogs().closeMessageBoxes(&owner);
        EXPECT_FALSE(box->isVisible());
    });
    EXPECT_EQ(
        vp::dialogs().messageBox(&owner, QStringLiteral("Varnek"), QStringLiteral("停止截取？"),
                                 vp::MessageIcon::Question, vp::MessageButtons::YesNo),
        vp::MessageAnswer::Cancel);
    EXPECT_TRUE(otherKeptIt);
    vp::dialogs().closeMessageBoxes(&owner);  // none open: nothing happens
}

TEST_F(DefaultDialogsTest, OpenDialogStartsBesideTheGivenFileAndNeedsAnExistingOne) {
    if (fileDialogsUnderTsan()) GTEST_SKIP() << "Qt's file dialog thread under ThreadSanitizer";
    const QString source = dir_.path() + QStringLiteral("/song.mp3");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    answerWhenShown<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("选择文件"));
        EXPECT_EQ(d->directory().absolutePath(), dir_.path());
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(d->nameFilters(), QStringList({QStringLiteral("Audio (*.mp3 *.wav)")}));
        d->selectFile(source);
        QMetaObject::invokeMethod(d, "accept");  // a protected slot
    });
    EXPECT_EQ(vp::dialogs().openFile(nullptr, QStringLiteral("选择文件"), source,
                                     QStringLiteral("Audio|*.mp3;*.wav|")),
              source);
}

TEST_F(DefaultDialogsTest, PromptTextStartsInTheMusicFolderAndCancelGivesNothing) {
    if (fileDialogsUnderTsan()) GTEST_SKIP() << "Qt's file dialog thread under ThreadSanitizer";
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    ASSERT_TRUE(music.startsWith(dir_.path()));
    answerWhenShown<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->directory().absolutePath(), music);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        d->reject();
    });
    EXPECT_EQ(
        vp::dialogs().saveFile(nullptr, QStringLiteral("保存"), QStringLiteral("请添加视频文件！"),
                               QStringLiteral("*.mp3|*.mp3|")),
        std::nullopt);
}

class Answering : public vp::DialogService {
public:
    explicit Answering(bool* destroyed) : destroyed_(destroyed) {}
    ~Answering() override { *destroyed_ = true; }
    vp::MessageAnswer messageBox(QWidget*, const QString& caption, const QString& text,
                                 vp::MessageIcon, vp::MessageButtons) override {
        asked = caption + QLatin1Char('/') + text;
        return vp::MessageAnswer::Yes;
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString& initialDir,
                                    const QString&) override {
        return initialDir + QStringLiteral("/picked.mp3");
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    QString asked;

private:
    bool* destroyed_;
};

TEST(ReplacedDialogsTest, AnswersUntilRestored) {
    bool destroyed = false;
    auto service = std::make_unique<Answering>(&destroyed);
    Answering* watch = service.get();
    vp::setDialogService(std::move(service));
    EXPECT_EQ(vp::dialogs().messageBox(nullptr, QStringLiteral("T"), QStringLiteral("Stop?"),
                                       vp::MessageIcon::Question, vp::MessageButtons::YesNo),
              vp::MessageAnswer::Yes);
    EXPECT_EQ(watch->asked, QStringLiteral("T/Stop?"));
    EXPECT_EQ(vp::dialogs().openFile(nullptr, {}, QStringLiteral("/m"), {}),
              QStringLiteral("/m/picked.mp3"));
    EXPECT_EQ(vp::dialogs().saveFile(nullptr, {}, {}, {}), std::nullopt);
    vp::setDialogService(nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(dynamic_cast<Answering*>(&vp::dialogs()), nullptr);
}

}  // namespace
