// Any name that Linux allows, through the pages: each source is added through
// the open dialog and by a drop from the file manager, played, cut to an
// output of a similar name and shown in the file manager, and every path the
// pages hand on (to the engines, to the file manager) is the file's own bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "PageFixture.h"
// GCC 12 warns, wrongly, that the std::optional<QString> the scripted dialogs
// hand back may be used uninitialized once it is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "PageMedia.h"
#pragma GCC diagnostic pop
#include "common/Global.h"
#include "engines/GlobalPlayer.h"
#include "job/ConvertResultFrm.h"
#include "varnek/MediaGen.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Shell.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"

namespace vp = varnek::platform;
namespace vt = varnek::test;

namespace {

// Records what the pages ask the file manager to show.
class RecordingShell : public vp::Shell {
public:
    explicit RecordingShell(QStringList* shown) : shown_(shown) {}
    bool startProgram(const QString&, const QStringList&, bool, int*) override { return false; }
    bool showItemInFolder(const QString& file) override {
        *shown_ << file;
        return true;
    }
    bool openFolder(const QString& folder) override {
        *shown_ << folder;
        return true;
    }

private:
    QStringList* shown_;
};

bool Exists(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

class FileNamesTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        vp::setDialogService(std::make_unique<vt::ScriptedDialogs>(&dialogs_));
        vp::setShell(std::make_unique<RecordingShell>(&shown_));
        CreatePages();
        // The result dialog runs its own event loop: OK is clicked from a timer.
        resultWatch_.setInterval(5);
        QObject::connect(&resultWatch_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmConvertResult*>(w); d && d->isModalShowing()) {
                    resultText_ = d->lblInfo->caption();
                    d->btnOk->click();
                }
        });
        resultWatch_.start();
    }
    void TearDown() override {
        resultWatch_.stop();
        PagesFixture::TearDown();
        vp::setDialogService(nullptr);
        vp::setShell(nullptr);
    }

    // Drops `path` on the editor page as the file manager does: a file: URL of its bytes.
    void Drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromEncoded(vp::fileUrlFromPath(path))});
        const QPoint at = frmStep1->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmStep1, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmStep1, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }

    vt::ScriptedDialogs::Log dialogs_;
    QStringList shown_;
    QTimer resultWatch_;
    QString resultText_;
};

TEST_F(FileNamesTest, AnyNameIsAddedPlayedCutAndShownAsItsOwnBytes) {
    const struct {
        const char* what;
        QByteArray name;  // without the extension
        const char* encoder;
        const char* extension;
    } cases[] = {
        {"valid UTF-8", "音频 Ünï", "libmp3lame", "mp3"},
        {"GBK", "\xd2\xf4\xc6\xb5", "libmp3lame", "mp3"},
        {"Latin-1", "caf\xe9", "pcm_s16le", "wav"},  // a stereo WAV is its own preview
        {"a lone 0xFF", "\xff", "libmp3lame", "mp3"},
        {"a newline", "two\nlines", "pcm_s16le", "wav"},
        {"a leading dash", "-rf", "libmp3lame", "mp3"},
    };
    const QByteArray folder = vp::toEnginePath(tmp_.path()) + '/';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray sourceBytes = folder + c.name + '.' + c.extension;
        varnek::mediagen::SourceSpec spec;
        spec.seconds = 2;
        spec.encoder = c.encoder;
        std::string why;
        ASSERT_TRUE(varnek::mediagen::writeVoicesOverNoise(sourceBytes.toStdString(), spec, &why))
            << why;
        const QString source = vp::fromEnginePath(sourceBytes);

        // Added by a drop, then through the open dialog: both reach the page as the file.
        ASSERT_NO_FATAL_FAILURE(Drop(source));
        // The add runs after the drop has returned; its end enables Start.
        EXPECT_TRUE(WaitFor([&] {
            return vp::toEnginePath(frmStep1->edFile->text()) == sourceBytes &&
                   frmStep1->btnStart->isEnabled() && QApplication::activeModalWidget() == nullptr;
        }));
        dialogs_.openAnswers.push_back(source);
        frmStep1->btnAddFileClick();
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
        EXPECT_EQ(vp::toEnginePath(frmStep1->edFile->text()), sourceBytes);
        EXPECT_EQ(CutState.SourceDurationMs / 100, 20);  // the engine read the file itself
        ASSERT_NE(CutState.PlayerHandle, 0);

        // Played: the player opened its preview (for the WAV, the source itself).
        frmStep1->btnPlay->click();
        EXPECT_TRUE(WaitFor(
            [&] { return VideoPlayer_GetCurrentTime_InMillisecond(CutState.PlayerHandle) > 0; }));
        frmStep1->btnStop->click();

        // Cut to "cut of NAME.EXT" beside it, chosen with Browse: the save dialog answers
        // the name without its extension, as a user types it.
        const QByteArray outputBytes = folder + "cut of " + c.name + '.' + c.extension;
        dialogs_.saveAnswers.push_back(vp::fromEnginePath(folder + "cut of " + c.name));
        frmStep1->btnBrowseClick();
        EXPECT_EQ(vp::toEnginePath(frmStep1->edOutput->text()), outputBytes);
        resultText_.clear();
        frmStep1->btnStartClick();
        ASSERT_TRUE(WaitFor([&] { return frmStep2->btnReturn->isVisible(); }));
        EXPECT_EQ(resultText_,
                  LangText(QStringLiteral("Information"), QStringLiteral("strCutSuccess")));
        EXPECT_TRUE(Exists(outputBytes));
        EXPECT_TRUE(Exists(sourceBytes));

        // Shown in the file manager: the output's own bytes.
        shown_.clear();
        frmStep2->btnOpenOutFolder->click();
        ASSERT_EQ(shown_.size(), 1);
        EXPECT_EQ(vp::toEnginePath(shown_.front()), outputBytes);
        frmStep2->btnReturn->click();
        ASSERT_TRUE(frmStep1->isVisible());
        EXPECT_TRUE(dialogs_.boxes.empty());
        dialogs_.boxes.clear();
    }
}

}  // namespace
