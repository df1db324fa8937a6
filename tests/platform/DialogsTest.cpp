// Message boxes and file dialogs: the filter conversion, the default
// service's widgets (answered by the test) and a replaced service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "support/HostFolder.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/FileDialog.h"
#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

namespace {

// Checks how filter strings become dialog entries, then drives real modal boxes and file dialogs,
// and last swaps in another service. The dialog calls block until answered, so each test first
// arms answerWhenShown and then makes the call; the armed callback runs inside the modal loop,
// inspects the widget and clicks, chooses or rejects, and the call's return value is compared
// afterwards. The fixture moves HOME to a temporary folder and puts the default service back
// before each of its tests, so neither the user's files nor an earlier service take part.
TEST(FileFilterTest, Entries) {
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
    // Entries are flattened into one string, so a single comparison covers their number, order,
    // descriptions and patterns. For "A||B|*.b" the pair of A has an empty pattern and yields no
    // entry, which leaves "B (*.b)".
    for (const auto& [in, out] : cases) {
        QStringList shown;
        for (const vp::FileFilterEntry& e : vp::fileFilterEntries(in))
            shown << QStringLiteral("%1 (%2)").arg(e.description, e.patterns.join(' '));
        EXPECT_EQ(shown.join(QStringLiteral(";;")), out) << qPrintable(in);
    }
}

// Runs `answer` on the first visible top-level widget of type T once the
// modal loop of the code under test is running.
template <class T>
void answerWhenShown(std::function<void(T*)> answer) {
    // Polls because the widget does not exist yet when the test arms the answer. The timer keeps
    // running until a matching widget appears, so each armed answer needs a call that shows one; a
    // leftover timer would answer the next widget of that type.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Widgets of the type that exist but are hidden are passed over, so only the one now
            // shown is answered.
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                // The timer is stopped before the answer runs, so an event loop started by the
                // answer cannot trigger it again. Deletion is deferred because the running lambda
                // and its captured answer belong to the connection, which goes with the timer.
                timer->deleteLater();
                timer->stop();
                answer(t);
                // Leaves the loop at once, as the answer may have closed widgets that the copied
                // list still points to.
                return;
            }
        }
    });
    timer->start();
}

// What a file dialog lists, in its order.
QStringList listed(vp::FileDialog* d) {
    QStringList names;
    // A dialog without this list gives no names, so the caller's comparison fails instead of the
    // test crashing.
    if (auto* list = d->findChild<QListWidget*>(QStringLiteral("entryList")))
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

// Types a name into the dialog's name field.
void setName(vp::FileDialog* d, const QString& name) {
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // A failed ASSERT returns from this helper only; the calling answer carries on.
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    // QLineEdit emits textEdited only for user input, not for setText, so the signal is sent by
    // hand to make the dialog react as it would to typing.
    emit edit->textEdited(name);
}

class DefaultDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(dir_.path()));  // the music folder lands here
        // Null selects the built-in service, the one whose widgets these tests look for.
        vp::setDialogService(nullptr);
    }
    void TearDown() override { qputenv("HOME", savedHome_); }
    QTemporaryDir dir_ = varnek::test::makeTempDir("dialogs-XXXXXX");
    QByteArray savedHome_;
};

TEST_F(DefaultDialogsTest, MessageBoxShowsWhatItWasGiven) {
    QWidget owner;
    // Capturing by reference works because messageBox does not return before the box is answered,
    // so the owner is still alive when the callback runs.
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->parentWidget(), &owner);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Varnek"));
        EXPECT_EQ(box->text(), QStringLiteral("停止截取？"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // The click ends the modal loop, and the blocked call below returns No.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(
        vp::dialogs().messageBox(&owner, QStringLiteral("Varnek"), QStringLiteral("停止截取？"),
                                 vp::MessageIcon::Question, vp::MessageButtons::YesNo),
        vp::MessageAnswer::No);

    // A second answer has to be armed, as the first timer stopped after its one use. This box has
    // no owner and uses the other icon and button set.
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
    // Starts false and is set only inside the answer, so the later check also shows that the
    // answer ran.
    bool otherKeptIt = false;
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        vp::dialogs().closeMessageBoxes(&other);  // not its owner: it stays
        otherKeptIt = box->isVisible();
        vp::dialogs().closeMessageBoxes(&owner);
        // The box is hidden by the time closeMessageBoxes returns, even though its modal loop is
        // still on the stack.
        EXPECT_FALSE(box->isVisible());
    });
    // Cancel comes back although the box offers only Yes and No, so a caller has to expect it for
    // any button set.
    EXPECT_EQ(
        vp::dialogs().messageBox(&owner, QStringLiteral("Varnek"), QStringLiteral("停止截取？"),
                                 vp::MessageIcon::Question, vp::MessageButtons::YesNo),
        vp::MessageAnswer::Cancel);
    EXPECT_TRUE(otherKeptIt);
    vp::dialogs().closeMessageBoxes(&owner);  // none open: nothing happens
}

TEST_F(DefaultDialogsTest, OpenDialogStartsBesideTheGivenFileAndNeedsAnExistingOne) {
    const QString source = dir_.path() + QStringLiteral("/song.mp3");
    // The text file must be filtered out, and the upper-case name must still match "*.wav". The
    // song has to exist, as it is the final answer.
    for (const char* name : {"song.mp3", "notes.txt", "B.WAV"}) {
        QFile f(dir_.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    answerWhenShown<vp::FileDialog>([&](vp::FileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("选择文件"));
        // The starting path names a file, and the dialog opens in the folder that holds it.
        EXPECT_EQ(d->folder(), dir_.path());
        EXPECT_EQ(d->mode(), vp::FileDialog::Mode::Open);
        // Folders first, then the files that the type's patterns match, in any case.
        EXPECT_EQ(listed(d), QStringList({QStringLiteral("folder"), QStringLiteral("B.WAV"),
                                          QStringLiteral("song.mp3")}));
        // A missing file is no answer: the dialog stays.
        setName(d, QStringLiteral("missing.mp3"));
        // Both attempts happen in one dialog: the refused name leaves it open, so a valid name can
        // follow without a second call.
        d->choose();
        EXPECT_TRUE(d->isVisible());
        setName(d, QStringLiteral("song.mp3"));
        d->choose();
    });
    EXPECT_EQ(vp::dialogs().openFile(nullptr, QStringLiteral("选择文件"), source,
                                     QStringLiteral("Audio|*.mp3;*.wav|")),
              source);
}

// A name that is not UTF-8 is listed with the replacement character, and
// picking it answers with its own bytes, not those of the name as shown.
TEST_F(DefaultDialogsTest, FileDialogsKeepTheNamesBytes) {
    const QByteArray folder = vp::toEnginePath(dir_.path());
    // The first three are not valid UTF-8. The last one is, but its leading dash and its newline
    // must survive as well.
    const QByteArray names[] = {"caf\xe9.mp3", "\xff\xfe.mp3", "\xd2\xf4\xc6\xb5.mp3",
                                "-dash\nline.mp3"};
    for (const QByteArray& name : names) {
        const QByteArray file = folder + '/' + name;
        // The raw call creates a file with exactly these bytes, without any string conversion.
        // O_EXCL makes the test stop if the name is already there.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((folder + "/sub\xff").constData(), 0700), 0);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().constData());
        answerWhenShown<vp::FileDialog>([&](vp::FileDialog* d) {
            QListWidget* list = d->findChild<QListWidget*>(QStringLiteral("entryList"));
            ASSERT_NE(list, nullptr);
            const QString shown = vp::displayPath(vp::fromEnginePath(name));
            EXPECT_TRUE(listed(d).contains(shown)) << qPrintable(listed(d).join('|'));
            // Emits the signal that activating the row would send, so the choice goes through the
            // list item and not through the name field.
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text() == shown) emit list->itemActivated(list->item(i));
            // Without a matching row the dialog would stay open and openFile would never return.
            // Rejecting it turns that case into an empty answer, which the ASSERT after the call
            // reports.
            if (d->isVisible()) d->reject();
        });
        const std::optional<QString> chosen = vp::dialogs().openFile(
            nullptr, QStringLiteral("选择文件"), dir_.path(), QStringLiteral("MP3|*.mp3|"));
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(vp::toEnginePath(*chosen), folder + '/' + name);
    }
    // A folder of such a name is entered, and a name typed for saving lands in it.
    answerWhenShown<vp::FileDialog>([&](vp::FileDialog* d) {
        QListWidget* list = d->findChild<QListWidget*>(QStringLiteral("entryList"));
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 0);
        emit list->itemActivated(list->item(0));  // folders come first
        // The folder is entered synchronously, so the name set next already applies to it.
        EXPECT_EQ(vp::toEnginePath(d->folder()), folder + "/sub\xff");
        setName(d, QStringLiteral("新的 cut"));
        d->choose();
    });
    const std::optional<QString> saved = vp::dialogs().saveFile(
        nullptr, QStringLiteral("保存"), dir_.path(), QStringLiteral("MP3|*.mp3|"));
    ASSERT_TRUE(saved.has_value());
    // The name comes back as typed: the filter is "*.mp3", yet no extension is appended.
    EXPECT_EQ(vp::toEnginePath(*saved), folder + "/sub\xff/" + QByteArray("新的 cut"));
    // Qt's own removal of the folder would not find these names.
    for (const QByteArray& name : names) EXPECT_EQ(::unlink((folder + '/' + name).constData()), 0);
    // rmdir succeeds only on an empty folder, so this also shows that saveFile returned a path
    // without creating the file.
    EXPECT_EQ(::rmdir((folder + "/sub\xff").constData()), 0);
}

TEST_F(DefaultDialogsTest, PromptTextStartsInTheMusicFolderAndCancelGivesNothing) {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Makes sure the changed HOME took effect before a dialog is opened on the music folder.
    ASSERT_TRUE(music.startsWith(dir_.path()));
    answerWhenShown<vp::FileDialog>([&](vp::FileDialog* d) {
        EXPECT_EQ(d->folder(), music);
        EXPECT_EQ(d->mode(), vp::FileDialog::Mode::Save);
        d->reject();
    });
    // The starting text is a prompt and not a path, so the dialog falls back to the music folder.
    // Rejecting it gives nullopt rather than an empty string.
    EXPECT_EQ(
        vp::dialogs().saveFile(nullptr, QStringLiteral("保存"), QStringLiteral("请添加视频文件！"),
                               QStringLiteral("*.mp3|*.mp3|")),
        std::nullopt);
}

// A service that answers at once without showing a widget. Its destructor sets the caller's flag,
// which must therefore outlive the object, so a test can tell when the service was freed.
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
        // Builds the answer from the starting folder, so the result shows that this argument
        // arrived: "/m" gives "/m/picked.mp3".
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
    // Ownership moves into the platform layer below, so this plain pointer is valid only until the
    // service is replaced.
    Answering* watch = service.get();
    vp::setDialogService(std::move(service));
    EXPECT_EQ(vp::dialogs().messageBox(nullptr, QStringLiteral("T"), QStringLiteral("Stop?"),
                                       vp::MessageIcon::Question, vp::MessageButtons::YesNo),
              vp::MessageAnswer::Yes);
    EXPECT_EQ(watch->asked, QStringLiteral("T/Stop?"));
    EXPECT_EQ(vp::dialogs().openFile(nullptr, {}, QStringLiteral("/m"), {}),
              QStringLiteral("/m/picked.mp3"));
    EXPECT_EQ(vp::dialogs().saveFile(nullptr, {}, {}, {}), std::nullopt);
    // Destroys the replaced service before returning; the watch pointer must not be used from here
    // on.
    vp::setDialogService(nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(dynamic_cast<Answering*>(&vp::dialogs()), nullptr);
}

}  // namespace
