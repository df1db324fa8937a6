// The editor page and the desktop: files dropped from the file manager, the
// file the host names at start, and the keyboard shortcuts, on the real pages
// with scripted dialogs. Sources are made with the ffmpeg command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <memory>

#include "PageFixture.h"
#include "PageMedia.h"
#include "common/LangText.h"
#include "loading/LoadFiles.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"

namespace vp = varnek::platform;
namespace vt = varnek::test;

namespace {

class EditorDesktopTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        vp::setDialogService(std::make_unique<vt::ScriptedDialogs>(&dialogs_));
    }
    void TearDown() override {
        watcher_.reset();
        CutState.JobRunning = kFlagFalse;
        PagesFixture::TearDown();
        vp::setDialogService(nullptr);
    }

    QString Make(const QString& name, const QStringList& codec = {}) {
        const QString path = tmp_.filePath(name);
        EXPECT_TRUE(vt::MakeMedia(path, vt::TonesInput(2) + codec)) << name.toStdString();
        return path;
    }

    static QList<QUrl> Local(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        return urls;
    }

    struct DragOutcome {
        bool enterAccepted = false;
        bool dropAccepted = false;
    };

    // A drag from the file manager carrying `urls`, entering `target` (a widget of the
    // page) at its centre and dropped there; the events travel as Qt delivers them, up
    // from the widget under the mouse. The add flow the drop starts runs to its end.
    DragOutcome Drag(QWidget* target, const QList<QUrl>& urls, bool drop = true) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        DragOutcome out;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        out.enterAccepted = enter.isAccepted();
        if (!drop || !out.enterAccepted) return out;
        QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                             Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
        out.dropAccepted = dropEvent.isAccepted();
        QApplication::processEvents();  // the posted add flow, modal dialogs and all
        return out;
    }

    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const vt::AskedBox& b : dialogs_.boxes) texts.push_back(b.text);
        return texts;
    }

    static QString AddFailText() {
        return LangText(QStringLiteral("Information"), QStringLiteral("strAddFail"));
    }

    vt::ScriptedDialogs::Log dialogs_;
    std::unique_ptr<vt::AnalysisWatcher> watcher_;
};

}  // namespace

TEST_F(EditorDesktopTest, ADroppedLocalFileIsAddedAsIfChosenInTheOpenDialog) {
    CreatePages();
    const QString wav = Make(QStringLiteral("stereo.wav"), {"-c:a", "pcm_s16le"});
    const QString mp3 = Make(QStringLiteral("a song 音乐.mp3"));
    const struct {
        const char* name;
        QStringList files;
        QString added;
        QWidget* target;
    } cases[] = {
        {"a WAV onto the waveform area", {wav}, wav, frmStep1->pnWave},
        {"an MP3 onto the source box", {mp3}, mp3, frmStep1->edFile},
        {"two files: the first", {wav, mp3}, wav, frmStep1->pnWave},
        {"two files the other way round", {mp3, wav}, mp3, frmStep1->edOutput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.boxes.clear();
        const DragOutcome out = Drag(c.target, Local(c.files));
        EXPECT_TRUE(out.enterAccepted);
        EXPECT_TRUE(out.dropAccepted);
        TfrmStep1& p = *frmStep1;
        EXPECT_EQ(p.edFile->text(), c.added);
        EXPECT_EQ(CutState.OutputExt, QFileInfo(c.added).suffix());
        EXPECT_NEAR(double(CutState.SourceDurationMs), 2000.0, 60.0);
        EXPECT_TRUE(p.btnPlay->isEnabled());
        EXPECT_TRUE(p.btnStart->isEnabled());
        EXPECT_TRUE(p.MMWaveEditX->isVisibleTo(&p));
        EXPECT_TRUE(BoxTexts().empty());
    }
    EXPECT_TRUE(dialogs_.openTitles.empty());  // no open dialog on the way
}

TEST_F(EditorDesktopTest, ADroppedFileThatCannotBeReadFailsAsAChosenOneDoes) {
    CreatePages();
    QFile junk(tmp_.filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();
    const DragOutcome out = Drag(frmStep1->pnWave, Local({junk.fileName()}));
    EXPECT_TRUE(out.dropAccepted);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{AddFailText()});
    EXPECT_EQ(frmStep1->edFile->text(), frmStep1->SourcePrompt);
    EXPECT_FALSE(frmStep1->btnPlay->isEnabled());
}

TEST_F(EditorDesktopTest, ARemoteUrlIsRefusedWithTheFailureMessageAndTheSourceStays) {
    CreatePages();
    const QString wav = Make(QStringLiteral("stereo.wav"), {"-c:a", "pcm_s16le"});
    ASSERT_TRUE(Drag(frmStep1->pnWave, Local({wav})).dropAccepted);
    ASSERT_EQ(frmStep1->edFile->text(), wav);
    dialogs_.boxes.clear();

    const DragOutcome out =
        Drag(frmStep1->pnWave, {QUrl(QStringLiteral("https://example.org/music/a.mp3"))});
    EXPECT_TRUE(out.dropAccepted);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{AddFailText()});
    EXPECT_EQ(frmStep1->edFile->text(), wav);  // the loaded source is not touched
    EXPECT_TRUE(frmStep1->btnPlay->isEnabled());
    EXPECT_TRUE(dialogs_.openTitles.empty());
}

TEST_F(EditorDesktopTest, DropsAreRefusedWhileACutRunsOrTheAnalysisDialogIsShown) {
    CreatePages();
    const QString wav = Make(QStringLiteral("stereo.wav"), {"-c:a", "pcm_s16le"});
    const QString mp3 = Make(QStringLiteral("song.mp3"));

    // A cut running: the drag shows the refusal and the drop does nothing.
    CutState.JobRunning = kFlagTrue;
    EXPECT_FALSE(Drag(frmStep1->pnWave, Local({wav}), /*drop=*/false).enterAccepted);
    {
        QMimeData data;
        data.setUrls(Local({wav}));
        QDropEvent drop(frmStep1->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(frmStep1, &drop);
        EXPECT_FALSE(drop.isAccepted());
        QApplication::processEvents();
    }
    EXPECT_EQ(frmStep1->edFile->text(), frmStep1->SourcePrompt);
    CutState.JobRunning = kFlagFalse;

    // The analysis dialog shown for one file: a second file dragged over the page is refused.
    bool enteredDuringAnalysis = true;
    watcher_ = std::make_unique<vt::AnalysisWatcher>();
    watcher_->whileShown = [&](TfrmLoadFiles&) {
        enteredDuringAnalysis = Drag(frmStep1->pnWave, Local({wav}), /*drop=*/false).enterAccepted;
        return true;
    };
    ASSERT_TRUE(Drag(frmStep1->pnWave, Local({mp3})).dropAccepted);
    EXPECT_FALSE(enteredDuringAnalysis);
    EXPECT_EQ(frmStep1->edFile->text(), mp3);

    // A folder is no source.
    EXPECT_FALSE(Drag(frmStep1->pnWave, Local({tmp_.path()}), /*drop=*/false).enterAccepted);
    // Text without URLs is not a file.
    QMimeData text;
    text.setText(wav);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frmStep1->pnWave, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(EditorDesktopTest, TheFileTheHostNamesIsAddedOnceTheEventLoopRuns) {
    const QString wav = Make(QStringLiteral("a b 音频 é.wav"), {"-c:a", "pcm_s16le"});
    parent_.setProperty(TfrmStep1::kHostOpenFileProperty, wav);
    CreatePages();
    // Not inside LoadForm: the host's start-up completes first.
    EXPECT_EQ(frmStep1->edFile->text(), frmStep1->SourcePrompt);
    QApplication::processEvents();
    EXPECT_EQ(frmStep1->edFile->text(), wav);
    EXPECT_TRUE(frmStep1->btnPlay->isEnabled());
    EXPECT_TRUE(BoxTexts().empty());
    // Taken once: the property is cleared.
    EXPECT_FALSE(parent_.property(TfrmStep1::kHostOpenFileProperty).isValid());
}

TEST_F(EditorDesktopTest, ADropDuringPlaybackStopsItFirstAsTheAddButtonDoes) {
    CreatePages();
    const QString first = Make(QStringLiteral("first.wav"), {"-c:a", "pcm_s16le"});
    const QString second = Make(QStringLiteral("second.mp3"));
    ASSERT_TRUE(Drag(frmStep1->pnWave, Local({first})).dropAccepted);
    TfrmStep1& p = *frmStep1;
    p.btnPlay->click();
    ASSERT_TRUE(p.PlaybackActive);
    ASSERT_TRUE(p.Timer_Play->enabled());

    // Stopped before the analysis dialog shows, as the add button stops it.
    bool playingUnderTheDialog = true;
    watcher_ = std::make_unique<vt::AnalysisWatcher>();
    watcher_->whileShown = [&](TfrmLoadFiles&) {
        playingUnderTheDialog = p.PlaybackActive || p.Timer_Play->enabled();
        return true;
    };
    ASSERT_TRUE(Drag(p.pnWave, Local({second})).dropAccepted);
    EXPECT_FALSE(playingUnderTheDialog);
    EXPECT_EQ(p.edFile->text(), second);
    // Ready to play the new source, nothing left over from the old playback.
    EXPECT_FALSE(p.PlaybackActive);
    EXPECT_FALSE(p.Timer_Play->enabled());
    EXPECT_FALSE(p.btnPlay->isHidden());
    EXPECT_TRUE(p.btnPlay->isEnabled());
    EXPECT_FALSE(p.btnStop->isEnabled());
    EXPECT_TRUE(p.imgSlip->isHidden());
}
