// Adding a source on the real editor page: the analysis dialog and its
// preview, cancelling it, a failed analysis, the output name, the start, the
// output folder in the file manager, and the waveform fitted to the view.
// The dialog interface answers the file dialogs and message boxes; the
// sources are made with the ffmpeg command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>
#include <memory>
#include <thread>

#include "PageFixture.h"
#include "PageMedia.h"
#include "common/Global.h"
#include "editor/DateTime.h"
#include "loading/LoadFiles.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/UniqueFd.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Shell.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;
namespace vt = varnek::test;
using QORMMWAVEEDITXLib_TLB::FinestZoomStep;

namespace {

// Records what the page asks the file manager to show.
class RecordingShell : public vp::Shell {
public:
    // The log lives outside the shell object, which is handed over to the platform layer, so that
    // a test can read it and switch `works` while the shell is installed.
    struct Log {
        QStringList shown;
        QStringList opened;
        int programs = 0;
        bool works = true;  // false: neither the file manager nor xdg-open answers
    };
    explicit RecordingShell(Log* log) : log_(log) {}
    // Counts the call and reports success without starting anything; the process id parameter is
    // left untouched.
    bool startProgram(const QString&, const QStringList&, bool, int*) override {
        ++log_->programs;
        return true;
    }
    // The request is recorded even when it is answered with false, so a test can see what was
    // tried before the page gave up.
    bool showItemInFolder(const QString& file) override {
        log_->shown << file;
        return log_->works;
    }
    bool openFolder(const QString& folder) override {
        log_->opened << folder;
        return log_->works;
    }

private:
    Log* log_;
};

// Runs the real pages with scripted dialogs and a recording shell. Both have to be installed
// before CreatePages, so that nothing the pages ask for while being created or used reaches a real
// dialog or file manager.
class AddSourceTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        vp::setDialogService(std::make_unique<vt::ScriptedDialogs>(&dialogs_));
        vp::setShell(std::make_unique<RecordingShell>(&shell_));
        CreatePages();
    }
    void TearDown() override {
        // The watcher goes first, so that its poll cannot act on a dialog while the pages are
        // taken down; the services go last, since the pages may still use them until they are
        // freed.
        watcher_.reset();
        PagesFixture::TearDown();
        vp::setDialogService(nullptr);
        vp::setShell(nullptr);
    }

    QString Path(const QString& name) const { return tmp_.filePath(name); }

    // A source of `seconds` tones; `codec` empty: the format's default encoder.
    QString Make(const QString& name, double seconds = 2, int channels = 2,
                 const QStringList& codec = {}) {
        const QString path = Path(name);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(vt::MakeMedia(path, vt::TonesInput(seconds, channels) + codec))
            << name.toStdString();
        return path;
    }

    // Adds `path` through the add button, the open dialog answering with it.
    void Add(const QString& path) {
        // The answer is queued before the click because the click runs the open dialog, and after
        // it the modal analysis, before it returns. The result can therefore be checked straight
        // after Add.
        dialogs_.openAnswers.push_back(path);
        frmStep1->btnAddFileClick();
    }

    // Chooses the output through the browse button, the save dialog answering `typed`.
    void Browse(const QString& typed) {
        // If the page opens no save dialog, the answer stays in the queue and the next save dialog
        // would receive it.
        dialogs_.saveAnswers.push_back(typed);
        frmStep1->btnBrowseClick();
    }

    // Replaces the watcher of an earlier call, so callbacks do not pile up; the returned reference
    // is valid until the next call or TearDown.
    vt::AnalysisWatcher& Watch() {
        watcher_ = std::make_unique<vt::AnalysisWatcher>();
        return *watcher_;
    }

    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const vt::AskedBox& b : dialogs_.boxes) texts.push_back(b.text);
        return texts;
    }

    // The page after a failed or cancelled add.
    void ExpectReset() {
        // The tests add a good source first where they want to show that a failed or cancelled add
        // also clears what was loaded before it.
        TfrmStep1& p = *frmStep1;
        EXPECT_EQ(p.edFile->text(), p.SourcePrompt);
        EXPECT_EQ(p.edOutput->text(), CutState.OutputPrompt);
        EXPECT_FALSE(p.btnPlay->isEnabled());
        EXPECT_FALSE(p.btnStart->isEnabled());
        // isVisibleTo asks whether the control would show if the page did, so the result does not
        // depend on the windows around the page.
        EXPECT_FALSE(p.MMWaveEditX->isVisibleTo(&p));
        EXPECT_FALSE(p.panel_start->isVisibleTo(&p));
        EXPECT_FALSE(p.panel_end->isVisibleTo(&p));
        // The two markers are back at their outer positions, 680 pixels apart.
        EXPECT_EQ(p.imgBegin->x(), 5);
        EXPECT_EQ(p.imgEnd->x(), 685);
        EXPECT_EQ(p.lblTotalTime->caption(), kZeroTimeText);
        EXPECT_EQ(p.lblLength->caption(), kZeroTimeText);
        EXPECT_EQ(CutState.CutStartMs, 0);
        EXPECT_EQ(CutState.CutEndMs, 0);
        EXPECT_EQ(CutState.EndTimeEditor->GetValue(), 0);
        EXPECT_FALSE(CutState.EndTimeEditor->HourEdit->isEnabled());
        EXPECT_FALSE(CutState.StartTimeEditor->HourEdit->isEnabled());
        EXPECT_FALSE(CutState.AbortFlag);
    }

    vt::ScriptedDialogs::Log dialogs_;
    RecordingShell::Log shell_;
    std::unique_ptr<vt::AnalysisWatcher> watcher_;
};

// The channels and sample rate in a WAV file's header.
std::pair<int, int> WavFormat(const QString& path) {
    // Reads fixed positions, so it expects the format chunk directly after the RIFF header. A file
    // that cannot be opened, is shorter than 44 bytes or is not a WAV gives {0, 0}, which equals
    // no expected format.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    const QByteArray h = f.read(44);
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 4) != "WAVE") return {0, 0};
    // The casts matter: a char may be signed, and a byte such as 0xAC would otherwise become
    // negative and spoil the sum.
    const auto u16 = [&](int at) { return uint8_t(h[at]) | (uint8_t(h[at + 1]) << 8); };
    // The rate is a 32-bit little-endian number read as two halves: 44100 is 0xAC44, so the low
    // half holds it whole and the high half is 0.
    return {u16(22), int(u16(24) | (u16(26) << 16))};
}

TEST_F(AddSourceTest, EachSourceGetsItsPreviewAndThePageIsReady) {
    // `ownPreview` tells whether the source serves as its own preview. Among these cases that
    // holds for the two stereo PCM files with the suffix "wav" in any letter case; mono, the
    // suffix "wave" and MP3 data are converted.
    struct Case {
        const char* name;
        int channels;
        QStringList codec;
        bool ownPreview;
    };
    const Case cases[] = {
        {"stereo.wav", 2, {"-c:a", "pcm_s16le"}, true},
        {"Mixed.Wav", 2, {"-c:a", "pcm_s24le"}, true},
        {"mono.wav", 1, {"-c:a", "pcm_s16le"}, false},
        {"stereo.wave", 2, {"-c:a", "pcm_s16le", "-f", "wav"}, false},
        {"song.mp3", 2, {}, false},
        // MP3 inside a WAV (format tag 0x55): the readers cannot read it, so it is converted.
        {"mp3inside.wav", 2, {"-c:a", "libmp3lame", "-f", "wav"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Make(c.name, 2, c.channels, c.codec);
        const QByteArray before = vt::FileChecksum(source);
        QString hint;
        int gauge = -1;
        // The label and the gauge are read at the hide because that is the last moment at which
        // the dialog's components are known to exist. A source that needs no conversion leaves
        // them at 0.
        Watch().atHide = [&](TfrmLoadFiles& d) {
            hint = d.lblSinglePbHint->caption();
            gauge = d.pbTotal->progress();
        };
        dialogs_.boxes.clear();
        Add(source);
        TfrmStep1& p = *frmStep1;
        // The streamed text is evaluated when the check fails, that is, when there is a box;
        // front() is therefore not called on an empty list.
        EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
        EXPECT_EQ(p.edFile->text(), source);
        // The suffix keeps the letter case of the source, so Mixed.Wav gives "Wav".
        EXPECT_EQ(CutState.OutputExt, QFileInfo(source).suffix());
        // The margin of 60 ms is for compressed formats, whose whole frames and padding can make a
        // file slightly longer than its input.
        EXPECT_NEAR(double(CutState.SourceDurationMs), 2000.0, 60.0);
        EXPECT_EQ(CutState.SourceInfo.Channels, c.channels);
        if (c.ownPreview) {
            EXPECT_EQ(CutState.SourceInfo.IsStereoWav, kFlagTrue);
            EXPECT_EQ(CutState.PreviewWavPath, source);
            // TempPreviewName gives the name without creating the file, so this shows that nothing
            // was converted.
            EXPECT_FALSE(QFileInfo::exists(TCutState::TempPreviewName()));
            EXPECT_EQ(hint, "0%");
            EXPECT_EQ(gauge, 0);
        } else {
            EXPECT_EQ(CutState.SourceInfo.IsStereoWav, kFlagFalse);
            EXPECT_EQ(CutState.PreviewWavPath, TCutState::TempPreviewName());
            EXPECT_EQ(WavFormat(CutState.PreviewWavPath), std::make_pair(2, 44100));
            EXPECT_EQ(hint, "100%");
            EXPECT_EQ(gauge, 100);
        }
        EXPECT_EQ(vt::FileChecksum(source), before);  // a source is never written
        // The waveform shown, the preview open in the player, the range the whole source.
        EXPECT_TRUE(p.MMWaveEditX->isVisibleTo(&p));
        EXPECT_FALSE(p.MMWaveEditX->isEnabled());
        EXPECT_TRUE(p.panel_start->isVisibleTo(&p));
        EXPECT_NE(CutState.PlayerHandle, 0);
        EXPECT_EQ(CutState.CutStartMs, 0);
        EXPECT_EQ(CutState.CutEndMs, CutState.SourceDurationMs);
        EXPECT_EQ(CutState.EndTimeEditor->GetValue(), CutState.SourceDurationMs);
        // The total time on the page comes from the analysed duration, not from the 2 seconds
        // asked of ffmpeg.
        EXPECT_EQ(p.lblTotalTime->caption(), MsToTimeText(CutState.SourceDurationMs));
        EXPECT_TRUE(CutState.StartTimeEditor->HourEdit->isEnabled());
        EXPECT_TRUE(CutState.EndTimeEditor->HourEdit->isEnabled());
        EXPECT_TRUE(p.btnPlay->isEnabled());
        EXPECT_TRUE(p.btnStart->isEnabled());
        EXPECT_FALSE(p.btnStop->isEnabled());
        EXPECT_EQ(p.edOutput->text(), CutState.OutputPrompt);
        CutState.CutEndMs = 0;  // the next source gets its own range
    }
}

// The first source is its own preview. If the next add treated it like a temporary preview and
// deleted or overwrote it, the user's file would be lost; the checksum taken at the start guards
// against that.
TEST_F(AddSourceTest, AnMp3AfterAStereoWavLeavesTheWavAndALinkAtThePreviewNameAlone) {
    const QString wav = Make("first.wav", 2, 2, {"-c:a", "pcm_s16le"});
    const QString mp3 = Make("second.mp3");
    const QByteArray wavSum = vt::FileChecksum(wav);
    Add(wav);
    // Needed for the rest: the temporary name must still be unused, or the link could not be
    // planted there.
    ASSERT_EQ(CutState.PreviewWavPath, wav);

    // A link planted at the preview name: the conversion replaces the link, never its target.
    const QString target = Path("target.bin");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString preview = TCutState::TempPreviewName();
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(preview).constData()),
        0);
    Add(mp3);
    EXPECT_EQ(CutState.PreviewWavPath, preview);
    EXPECT_FALSE(QFileInfo(preview).isSymLink());
    EXPECT_EQ(WavFormat(preview), std::make_pair(2, 44100));
    EXPECT_EQ(vt::FileChecksum(wav), wavSum);
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), "keep me");
}

namespace {

// Whether a descriptor of this process other than `own` refers to the file with this identity.
bool OpenHere(dev_t dev, ino_t ino, int own) {
    for (const QString& name :
         QDir(QStringLiteral("/proc/self/fd"))
             .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // The entries are named after the descriptor numbers. One that was closed since the
        // listing, such as the listing's own, makes fstat fail and is passed over.
        const int fd = name.toInt();
        struct stat st {};
        if (fd != own && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino) return true;
    }
    return false;
}

}  // namespace

TEST_F(AddSourceTest, ThePreviousPreviewIsLetGoAndDeletedBeforeTheNextConversion) {
    Add(Make("first.mp3"));
    const QString preview = TCutState::TempPreviewName();
    ASSERT_EQ(CutState.PreviewWavPath, preview);
    // The test's own descriptor keeps the old preview's inode from being freed once it is
    // deleted, so the next preview cannot be given the same inode number and be taken for it.
    const varnek::UniqueFd own(
        ::open(QFile::encodeName(preview).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(own.valid());
    struct stat old {};
    ASSERT_EQ(::fstat(own.get(), &old), 0);
    const auto openHere = [&] { return OpenHere(old.st_dev, old.st_ino, own.get()); };
    // Proves that the probe finds the file while it is in use; without this, the later "not open"
    // would mean nothing.
    ASSERT_TRUE(openHere());  // the view and the player show it

    // Five minutes of sound, so that the conversion lasts long enough to be observed.
    const QString next = Make("next.mp3", 300);
    bool sawConversion = false;
    bool letGo = false;
    Watch().whileShown = [&](TfrmLoadFiles&) {
        // False means "not yet": the watcher calls again at its next poll, until the conversion
        // has begun.
        if (CutState.PreviewConvertHandle == 0) return false;
        sawConversion = true;
        // The view's last close of a file runs on a thread of its own: wait for it, while the
        // conversion runs.
        QElapsedTimer waited;
        waited.start();
        // The wait ends after 10 s at the latest, so a descriptor that is never closed gives a
        // failed check instead of a hanging test.
        while (openHere() && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Both parts are needed: a file let go after the conversion had ended would not show that
        // it was released before it.
        letGo = !openHere() && CutState.PreviewConvertHandle != 0;
        return true;
    };
    Add(next);
    EXPECT_TRUE(sawConversion);
    EXPECT_TRUE(letGo);
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_EQ(CutState.PreviewWavPath, preview);
    EXPECT_NE(CutState.PlayerHandle, 0);
    EXPECT_NEAR(double(CutState.SourceDurationMs), 300000.0, 100.0);
}

TEST_F(AddSourceTest, CancelDuringTheConversionAnsweredNoThenYes) {
    // A source is loaded first, so that the reset at the end has something to clear: cancelling
    // does not bring the earlier source back.
    const QString loaded = Make("loaded.wav", 2, 2, {"-c:a", "pcm_s16le"});
    const QString long_ = Make("long.mp3", 120);
    Add(loaded);
    ASSERT_TRUE(frmStep1->btnStart->isEnabled());
    dialogs_.boxes.clear();

    bool clickedWhileConverting = false;
    bool noChangedNothing = false;
    Watch().whileShown = [&](TfrmLoadFiles& d) {
        if (CutState.PreviewConvertHandle == 0) return false;
        clickedWhileConverting = true;
        // The answers are used in order, so the first click is answered No and the second Yes. The
        // scripted box returns at once, which lets both clicks run inside one poll.
        dialogs_.boxAnswers = {vp::MessageAnswer::No, vp::MessageAnswer::Yes};
        d.btnCancelClick();
        // Read between the two clicks: after No the abort flag must be clear and the button must
        // still work, or the user could not cancel later.
        noChangedNothing = !CutState.AbortFlag && d.btnCancel->isEnabled();
        d.btnCancelClick();
        // True ends the polling for this dialog; otherwise a further click would ask a third
        // question while the cancelled conversion winds down.
        return true;
    };
    Add(long_);
    EXPECT_TRUE(clickedWhileConverting);
    EXPECT_TRUE(noChangedNothing);
    // The two questions, and no failure message.
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    for (const vt::AskedBox& b : dialogs_.boxes) {
        EXPECT_EQ(b.text, LangText("frmLoadFile", "strAbort"));
        EXPECT_EQ(b.icon, vp::MessageIcon::Question);
        EXPECT_EQ(b.buttons, vp::MessageButtons::YesNo);
    }
    ExpectReset();
}

TEST_F(AddSourceTest, CancelBeforeTheFirstTickAnalysesNothing) {
    const QString source = Make("song.mp3");
    bool beforeTick = false;
    Watch().whileShown = [&](TfrmLoadFiles& d) {
        // The timer that starts the analysis is still waiting at this point. The value is kept and
        // checked after Add, so a poll that came too late fails the test instead of passing
        // unnoticed.
        beforeTick = d.TimerAddFile->enabled();  // the analysis has not started
        // No answer is scripted, so the Yes/No question gets Yes by default.
        d.btnCancelClick();
        return true;
    };
    Add(source);
    EXPECT_TRUE(beforeTick);
    // Zero channels and no duration show that the file was not examined at all, rather than
    // examined and then dropped.
    EXPECT_EQ(CutState.SourceInfo.Channels, 0);
    EXPECT_EQ(CutState.SourceDurationMs, 0);
    EXPECT_FALSE(QFileInfo::exists(TCutState::TempPreviewName()));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{LangText("frmLoadFile", "strAbort")});
    ExpectReset();
}

TEST_F(AddSourceTest, AFileThatFailsToAnalyseShowsTheFailureAndResetsThePage) {
    Add(Make("good.wav", 2, 2, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(frmStep1->btnStart->isEnabled());
    const QString bad = Path("noise.mp3");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator gen(7);
        for (char& b : bytes) b = char(gen.generate() & 0xFF);
        f.write(bytes);
    }
    dialogs_.boxes.clear();
    Add(bad);
    // Exactly one message: the failure must not be reported by both the dialog and the page.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, LangText("Information", "strAddFail"));
    EXPECT_EQ(dialogs_.boxes[0].icon, vp::MessageIcon::Information);
    EXPECT_EQ(dialogs_.boxes[0].buttons, vp::MessageButtons::Ok);
    ExpectReset();
}

TEST_F(AddSourceTest, CancellingTheOpenDialogChangesNothing) {
    const QString before = frmStep1->edFile->text();
    frmStep1->btnAddFileClick();  // no answer: cancelled
    EXPECT_EQ(dialogs_.openTitles,
              std::vector<QString>{LangText("Information", "Dlg_Select_Title")});
    EXPECT_EQ(frmStep1->edFile->text(), before);
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(AddSourceTest, TheOutputNameIsTheChosenNamePlusTheSourcesExtension) {
    const QString out = Path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // No source yet: no extension for the output, so nothing to save.
    EXPECT_FALSE(frmStep1->btnBrowse->isEnabled());
    Browse(out + "/early");
    EXPECT_TRUE(dialogs_.saveFilters.empty());
    EXPECT_EQ(frmStep1->edOutput->text(), CutState.OutputPrompt);
    // The page opened no dialog, so "early" is still queued and would answer the first Browse
    // below.
    dialogs_.saveAnswers.clear();

    Add(Make("x.mp3"));
    EXPECT_TRUE(frmStep1->btnBrowse->isEnabled());
    // A name that ends in the extension, in any letter case, has it once.
    const std::pair<const char*, const char*> typed[] = {{"/song", "/song.mp3"},
                                                         {"/song.mp3", "/song.mp3"},
                                                         {"/Live.MP3", "/Live.mp3"},
                                                         {"/take.mp3.mp3", "/take.mp3.mp3"},
                                                         {"/song.wav", "/song.wav.mp3"},
                                                         {"/.mp3", "/.mp3.mp3"},
                                                         {"/a", "/a.mp3"}};
    // One ending is removed before the source's extension is put on: Live.MP3 becomes Live.mp3,
    // and take.mp3.mp3 stays as it is. A name that is nothing but ".mp3" is kept whole, since
    // removing it would leave no name. A foreign ending such as ".wav" is part of the name.
    for (const auto& [name, result] : typed) {
        Browse(out + name);
        EXPECT_EQ(dialogs_.saveFilters.back(), "*.mp3|*.mp3|");
        EXPECT_EQ(frmStep1->edOutput->text(), out + result) << name;
        EXPECT_EQ(frmStep1->OutputFolder, out + "/");
    }
    // a.mp3 chosen, then the source b.wav: a.wav.
    Add(Make("b.wav", 2, 2, {"-c:a", "pcm_s16le"}));
    // The last name typed was "a". A new source keeps the chosen folder and name and changes the
    // extension, so the output still fits the format of the source.
    EXPECT_EQ(frmStep1->edOutput->text(), out + "/a.wav");
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(AddSourceTest, AnExistingOutputIsReplacedOnlyAfterYesUnderItsFinalName) {
    Add(Make("x.mp3"));
    const QString existing = Path("song.mp3");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QString question = LangText("Information", "strOverwrite");
    // Without the placeholder the replace below would change nothing, and the comparison could not
    // show that the question names the file.
    ASSERT_TRUE(question.contains("%1"));
    dialogs_.boxAnswers = {vp::MessageAnswer::No};
    Browse(Path("song"));  // typed without the extension: the file is song.mp3
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    // replace changes the string in place, so it works on a copy; `question` is needed again
    // further down.
    EXPECT_EQ(dialogs_.boxes[0].text, QString(question).replace("%1", existing));
    EXPECT_EQ(dialogs_.boxes[0].buttons, vp::MessageButtons::YesNo);
    EXPECT_EQ(frmStep1->edOutput->text(), CutState.OutputPrompt);

    dialogs_.boxAnswers = {vp::MessageAnswer::Yes};
    Browse(Path("song"));
    EXPECT_EQ(frmStep1->edOutput->text(), existing);
    EXPECT_EQ(dialogs_.boxes.size(), 2u);
    Browse(Path("fresh"));  // nothing there: nothing asked
    EXPECT_EQ(dialogs_.boxes.size(), 2u);

    // Picked in the dialog with its extension: the question is about that same file.
    dialogs_.boxAnswers = {vp::MessageAnswer::No};
    Browse(existing);
    ASSERT_EQ(dialogs_.boxes.size(), 3u);
    EXPECT_EQ(dialogs_.boxes[2].text, QString(question).replace("%1", existing));
    // After No the page keeps the output chosen before, here fresh.mp3, and does not go back to
    // the prompt.
    EXPECT_EQ(frmStep1->edOutput->text(), Path("fresh.mp3"));
}

TEST_F(AddSourceTest, StartAsksBeforeReplacingAnOutputThatExists) {
    Add(Make("x.mp3"));
    // Choosing a free name asks nothing, so the question further down can come from the start
    // alone.
    Browse(Path("cut"));  // nothing there yet
    ASSERT_EQ(frmStep1->edOutput->text(), Path("cut.mp3"));
    ASSERT_TRUE(dialogs_.boxes.empty());
    // A file comes there (an earlier cut into the same output).
    {
        QFile f(Path("cut.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier cut");
    }
    const QString question = LangText("Information", "strOverwrite").replace("%1", Path("cut.mp3"));
    // Stands for the host being on the first page. The start writes 2 here when it moves on, so an
    // unchanged 1 shows that the host was told nothing.
    cell_ = 1;
    dialogs_.boxAnswers = {vp::MessageAnswer::No};
    frmStep1->btnStartClick();
    ASSERT_EQ(BoxTexts(), std::vector<QString>{question});
    EXPECT_EQ(dialogs_.boxes[0].buttons, vp::MessageButtons::YesNo);
    EXPECT_EQ(dialogs_.boxes[0].icon, vp::MessageIcon::Question);
    // No: back on the page, nothing changed.
    EXPECT_TRUE(frmStep1->isVisible());
    EXPECT_FALSE(frmStep2->isVisible());
    EXPECT_EQ(cell_, 1);
    EXPECT_EQ(frmStep1->edOutput->text(), Path("cut.mp3"));
    QFile f(Path("cut.mp3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The content is compared as well: a start that opened the output for writing before asking
    // would already have emptied it.
    EXPECT_EQ(f.readAll(), "earlier cut");

    // Yes: the cut starts.
    dialogs_.boxAnswers = {vp::MessageAnswer::Yes};
    frmStep1->btnStartClick();
    EXPECT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_FALSE(frmStep1->isVisible());
    EXPECT_TRUE(frmStep2->isVisible());
    EXPECT_EQ(cell_, 2);
}

TEST_F(AddSourceTest, StartWithThePromptAsksAboutAnExistingOutputOnce) {
    Add(Make("x.mp3"));
    {
        QFile f(Path("cut.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With the prompt still in place, the start opens the save dialog itself, and choosing the
    // name there already asks about the existing file.
    dialogs_.saveAnswers.push_back(Path("cut"));
    dialogs_.boxAnswers = {vp::MessageAnswer::Yes};
    frmStep1->btnStartClick();
    // A second question would be answered Yes by default and the cut would start all the same, so
    // the list of boxes has to be compared, not just the outcome.
    EXPECT_EQ(BoxTexts(),
              std::vector<QString>{
                  LangText("Information", "strOverwrite").replace("%1", Path("cut.mp3"))});
    EXPECT_TRUE(frmStep2->isVisible());
}

TEST_F(AddSourceTest, TheSourceIsNeverItsOwnOutput) {
    const QString source = Make("x.mp3");
    // link.mp3 has another name but is the same file, so comparing the paths as text would not be
    // enough to protect the source.
    ASSERT_EQ(::symlink(QFile::encodeName(source).constData(),
                        QFile::encodeName(Path("link.mp3")).constData()),
              0);
    Add(source);
    Browse(Path("keep"));
    const QString refused = LangText("Information", "strOutputIsSource");
    for (const char* typed : {"x", "link"}) {
        Browse(Path(typed));
        // A refused name leaves the earlier choice in place.
        EXPECT_EQ(frmStep1->edOutput->text(), Path("keep.mp3")) << typed;
        ASSERT_FALSE(dialogs_.boxes.empty());
        EXPECT_EQ(dialogs_.boxes.back().text, refused);
        EXPECT_EQ(dialogs_.boxes.back().icon, vp::MessageIcon::Information);
    }
    // A source added later under the output's name: the start refuses it.
    Browse(Path("same"));
    // The output was same.mp3 and becomes same.wav, the new source itself. No save dialog is
    // involved in this change, so the check made there cannot catch it and the start has to repeat
    // it.
    Add(Make("same.wav", 2, 2, {"-c:a", "pcm_s16le"}));
    ASSERT_EQ(frmStep1->edOutput->text(), Path("same.wav"));
    dialogs_.boxes.clear();
    frmStep1->btnStartClick();
    EXPECT_EQ(BoxTexts(), std::vector<QString>{refused});
    EXPECT_TRUE(frmStep1->isVisible());
    EXPECT_FALSE(frmStep2->isVisible());
}

TEST_F(AddSourceTest, StartWithThePromptAsksForTheOutputAndCancellingStartsNothing) {
    Add(Make("x.mp3"));
    cell_ = 1;
    // The script holds no answer for the save dialog, which counts as cancelled.
    frmStep1->btnStartClick();  // the save dialog is cancelled
    EXPECT_EQ(dialogs_.saveFilters.size(), 1u);
    EXPECT_TRUE(frmStep1->isVisible());
    EXPECT_FALSE(frmStep2->isVisible());
    EXPECT_EQ(cell_, 1);
}

TEST_F(AddSourceTest, StartRecreatesADeletedOutputFolderAndShowsTheJobPage) {
    Add(Make("x.mp3"));
    const QString folder = Path("out/deeper");
    ASSERT_TRUE(QDir().mkpath(folder));
    Browse(folder + "/cut");
    ASSERT_EQ(frmStep1->OutputFolder, folder + "/");
    // Removes both levels, so that the start has to create the whole path and not just the last
    // folder.
    ASSERT_TRUE(QDir(Path("out")).removeRecursively());
    // Leaves the job page as an earlier job might have: a row in the list and the return button
    // showing. The start has to clear both, or the new job would begin with old results.
    frmStep2->lvConvertInfo->addRow(QStringLiteral("old row"), QStringLiteral("x"));
    frmStep2->btnReturn->show();
    frmStep1->btnStartClick();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(frmStep1->isVisible());
    EXPECT_TRUE(frmStep2->isVisible());
    EXPECT_EQ(frmStep2->lvConvertInfo->topLevelItemCount(), 0);
    EXPECT_TRUE(frmStep2->btnStop->isEnabled());
    EXPECT_FALSE(frmStep2->btnReturn->isVisibleTo(frmStep2));
    EXPECT_FALSE(frmStep2->btnOpenOutFolder->isVisibleTo(frmStep2));
    EXPECT_EQ(cell_, 2);
}

TEST_F(AddSourceTest, FindTargetShowsTheFileOrItsFolderAndNothingForThePrompt) {
    frmStep1->btnFindTargetClick();  // the prompt holds no folder
    EXPECT_TRUE(shell_.shown.isEmpty());
    EXPECT_TRUE(shell_.opened.isEmpty());
    EXPECT_EQ(shell_.programs, 0);

    Add(Make("x.mp3"));
    Browse(Path("cut"));
    frmStep1->btnFindTargetClick();  // no file yet: its folder
    // There is no file to select yet, so the page opens the folder, passed with its closing slash.
    EXPECT_EQ(shell_.opened, QStringList{tmp_.path() + "/"});
    QFile f(Path("cut.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    frmStep1->btnFindTargetClick();
    // Once the file exists, the file manager is asked to show the file itself and not merely its
    // folder.
    EXPECT_EQ(shell_.shown, QStringList{Path("cut.mp3")});
    EXPECT_TRUE(dialogs_.boxes.empty());

    // Nothing that can show it: a message names the folder, for the file and for its folder.
    shell_.works = false;
    const QString expected = LangText("Information", "strNoFileManager")
                                 .replace(QStringLiteral("%1"), tmp_.path() + "/");
    ASSERT_TRUE(expected.contains(tmp_.path()));
    frmStep1->btnFindTargetClick();
    // With the file gone, the second click takes the way through the folder; both ways have to end
    // in the same message.
    ASSERT_TRUE(f.remove());
    frmStep1->btnFindTargetClick();
    EXPECT_EQ(BoxTexts(), std::vector<QString>(2, expected));
}

// Loads `path` into the view as the add flow does, and returns the step it fits at.
class WaveformFitTest : public AddSourceTest {
protected:
    uint32_t LoadAndFit(const QString& path) {
        // Sets by hand what an add would leave behind, so that the fit can be tested without the
        // analysis dialog and with files it would not accept.
        frmStep1->edFile->setText(path);
        CutState.PreviewWavPath = path;
        frmStep1->LoadWaveform(true);
        return uint32_t(frmStep1->MMWaveEditX->GetZoomStep());
    }
    // Tells whether the waveform is wider than the view at `step`: it zooms there and reads the
    // scroll range, whose upper end is above 0 when there is something to scroll. The step found
    // before is put back, so calls do not affect each other.
    bool Wider(uint32_t step) {
        auto* view = frmStep1->MMWaveEditX;
        const int32_t kept = view->GetZoomStep();
        view->ZoomInTo(float(step));
        int32_t a = 0, b = 0;
        view->GetScrollRange(a, b);
        view->ZoomOutTo(float(kept));
        return b > 0;
    }
};

TEST_F(WaveformFitTest, TheWaveformFillsTheViewAtTheFinestStepThatFits) {
    struct Case {
        const char* name;
        QStringList input;
    };
    const Case cases[] = {
        // 200 frames in a view 680 pixels wide: a frame takes several columns.
        {"blip.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "0.025", "-c:a",
          "pcm_s16le"}},
        {"one-second.wav", vt::TonesInput(1) + QStringList{"-c:a", "pcm_s16le"}},
        // 60 minutes, mono 8 kHz to keep the file small: 28.8 million frames.
        {"sixty-minutes.wav",
         {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.1:sample_rate=8000:duration=3600",
          "-c:a", "pcm_s16le"}},
    };
    // The lengths lie far apart on purpose: 200 frames over 680 columns is 3.4 columns a frame,
    // while 28.8 million is about 42 350 frames a column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        ASSERT_TRUE(vt::MakeMedia(path, c.input));
        const uint32_t step = LoadAndFit(path);
        // The finest step must not be reached, because the check below needs a step that is one
        // finer.
        ASSERT_GT(step, FinestZoomStep);
        EXPECT_FALSE(Wider(step));     // it fits
        EXPECT_TRUE(Wider(step - 1));  // one step finer it would scroll
        EXPECT_TRUE(dialogs_.boxes.empty());
        EXPECT_TRUE(frmStep1->MMWaveEditX->isVisibleTo(frmStep1));
        EXPECT_FALSE(frmStep1->MMWaveEditX->isEnabled());
    }
}

TEST_F(WaveformFitTest, AnUnreadablePreviewShowsExceptOnceAndThePageGoesOn) {
    const QString path = Path("broken.wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts like a WAV but holds no usable chunks, so the file opens and fails while it is being
    // read.
    f.write("RIFF....WAVEnothing useful");
    f.close();
    LoadAndFit(path);
    // One message and no more, although both the view and the player may be given this file; the
    // page then shows its controls as usual.
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"Except"});
    EXPECT_TRUE(frmStep1->MMWaveEditX->isVisibleTo(frmStep1));
    EXPECT_TRUE(frmStep1->panel_start->isVisibleTo(frmStep1));
}

TEST_F(WaveformFitTest, LoadingWithoutASourceDoesNothing) {
    // The name in the field belongs to no file, and that alone has to stop the loading: no view
    // appears and no message is shown.
    frmStep1->edFile->setText(Path("missing.wav"));
    CutState.PlayerHandle = 0;
    frmStep1->LoadWaveform(true);
    EXPECT_FALSE(frmStep1->MMWaveEditX->isVisibleTo(frmStep1));
    EXPECT_TRUE(dialogs_.boxes.empty());
}

}  // namespace
