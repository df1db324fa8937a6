// Whole cut jobs on the job page: the cut of each kind of source, Stop, the
// host's close during a cut, a target that must survive a failure, a source
// gone after loading, a refused output, the pages freed during a cut, and a
// second job.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <string>

#include "CutFolderFixture.h"
#include "common/TimeText.h"
#include "job/TimeSlotText.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinGauge.h"

namespace mt = qoravtool::test;

namespace {

// One source format with what a whole cut of it should yield. The frame length sets how far the
// cut may overshoot: an MP3 frame is 1152 / 44100, about 0.026 s, and a FLAC frame 4608 / 44100,
// about 0.104 s. For WAV it is simply a tolerance of 1 ms.
struct SourceKind {
    const char* ext;
    std::vector<std::string> encoder;  // ffmpeg's output options
    const char* codec;                 // what ffprobe reports
    double frameSeconds;               // one frame of the codec at 44.1 kHz
};

// Tests below pick entries by index (0 mp3, 1 wav, 2 flac, 3 m4a) and write matching file names by
// hand, so a new kind belongs at the end.
const SourceKind kKinds[] = {
    {"mp3", {"-c:a", "libmp3lame"}, "mp3", 1152.0 / 44100},
    {"wav", {"-c:a", "pcm_s16le"}, "pcm_s16le", 0.001},
    {"flac", {"-c:a", "flac"}, "flac", 4608.0 / 44100},
    {"m4a", {"-c:a", "aac"}, "aac", 1024.0 / 44100},
};

class CutJobTest : public CutFolderFixture {
protected:
    CutJobTest() : CutFolderFixture("cutjob") {}

    // A source of `seconds` of the kind, named `name` with the kind's extension.
    QString MakeSource(const SourceKind& kind, double seconds, const std::string& name = "src") {
        return CutFolderFixture::MakeSource(name + "." + kind.ext, seconds, kind.encoder);
    }

    QString Out(const std::string& name) { return Path(name); }
};

class WholeCutTest : public CutJobTest, public ::testing::WithParamInterface<SourceKind> {};

TEST_P(WholeCutTest, TheRangeIsCutIntoTheOutputAndReported) {
    const SourceKind& kind = GetParam();
    const QString source = MakeSource(kind, 10);
    // Through the pages, as a user does it.
    ASSERT_TRUE(AddSource(source));
    TypeRange(2500, 7250);
    EXPECT_EQ(CutState.CutStartMs, 2500);
    EXPECT_EQ(CutState.CutEndMs, 7250);
    ClickStart(Out("cut"));
    const QString output = Out(std::string("cut.") + kind.ext);
    EXPECT_EQ(frmStep1->edOutput->text(), output);
    EXPECT_TRUE(frmStep2->isVisible());
    EXPECT_EQ(cell_, 2);
    ASSERT_TRUE(FinishJob());
    EXPECT_TRUE(asked_.empty());

    const mt::fs::path out = output.toStdString();
    ASSERT_TRUE(mt::fs::exists(out));
    EXPECT_EQ(mt::probe(out, "stream=codec_name"), kind.codec);
    // The copied frames cover the range, each end within one frame of the codec.
    const double seconds = mt::decodedSeconds(out);
    EXPECT_GE(seconds, 4.75 - 0.001) << kind.ext;
    EXPECT_LE(seconds, 4.75 + 2 * kind.frameSeconds) << kind.ext;
    EXPECT_EQ(Rows(), (std::vector<QString>{
                          Info("strStartCut") + " | ",
                          TimeSlotText(2500, 7250) + " | " + Info("strSuccess"),
                          Info("strCutSuccess") + " | ",
                      }));
    EXPECT_TRUE(TimeSlotText(2500, 7250).contains(QStringLiteral("00:00:02:500")));
    EXPECT_TRUE(TimeSlotText(2500, 7250).contains(QStringLiteral("00:00:07:250")));
    EXPECT_EQ(resultText_, Info("strCutSuccess"));
    EXPECT_EQ(resultTitle_, LangText(QStringLiteral("frmConvertResult"), QStringLiteral("Title")));
    EXPECT_EQ(frmStep2->pbTotal->progress(), 100);
    EXPECT_EQ(frmStep2->lblTotalPbHint->caption(), "100%");
    EXPECT_FALSE(frmStep2->btnStop->isVisible());
    EXPECT_TRUE(frmStep2->btnReturn->isEnabled());
    EXPECT_TRUE(frmStep2->btnOpenOutFolder->isVisible());
    EXPECT_FALSE(frmStep2->CutEngineOpen());
    EXPECT_EQ(CutState.JobRunning, kFlagFalse);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeCutTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.ext); });

TEST_F(CutJobTest, StopAnsweredNoGoesOnAndYesStopsWithoutOutput) {
    const QString source = MakeSource(kKinds[2], 6);
    const QString output = Out("stopped.flac");

    // No: the job goes on to its end.
    engine_gate::Close();
    StartJob(source, output, 1000, 5000);
    // Only when the worker is known to be inside AV_Convert does the click surely fall into a
    // running cut; without this wait the test would depend on timing.
    ASSERT_TRUE(WaitFor(engine_gate::Held));
    script_ = {varnek::platform::MessageAnswer::No};
    frmStep2->btnStop->click();
    // The question is asked and answered within click() itself, so its effects can be checked on
    // the next lines without waiting.
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], CutState.TextAbortTip);
    EXPECT_TRUE(frmStep2->btnStop->isEnabled());
    EXPECT_FALSE(CutState.AbortFlag);
    engine_gate::Open();
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutSuccess"));
    EXPECT_TRUE(QFile::exists(output));
    // The first job's output is removed so that a file found at the end could only come from the
    // stopped one.
    ASSERT_TRUE(QFile::remove(output));

    // Yes: the gauge drops to 0, the rows say so, no output is left.
    frmStep2->hide();
    engine_gate::Close();
    StartJob(source, output, 1000, 5000);
    ASSERT_TRUE(WaitFor(engine_gate::Held));
    // The gauge needs a value above 0 first, or the check that stopping brings it down to 0 would
    // prove nothing.
    frmStep2->ShowProgress(1, 30);  // as a tick would have shown it
    script_ = {varnek::platform::MessageAnswer::Yes};
    frmStep2->btnStop->click();
    // No Open() follows the click: stopping the job reaches AV_Stop, which opens the gate. The
    // flag stays set until the job has ended and is false again afterwards.
    EXPECT_TRUE(CutState.AbortFlag);
    EXPECT_FALSE(frmStep2->btnStop->isEnabled());
    EXPECT_TRUE(frmStep2->btnStop->isVisible());
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strAbortSuccess"));
    EXPECT_EQ(frmStep2->pbTotal->progress(), 0);
    EXPECT_EQ(frmStep2->lblTotalPbHint->caption(), "0%");
    EXPECT_EQ(Rows(), (std::vector<QString>{
                          Info("strStartCut") + " | ",
                          TimeSlotText(1000, 5000) + " | " + Info("strFailed"),
                          Info("strAbortSuccess") + " | ",
                      }));
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_FALSE(CutState.AbortFlag);
    EXPECT_EQ(mt::fs::path(output.toStdString()).parent_path(), folder_.path());
    // The source is the only file left, so a stopped cut leaves no temporary file beside the
    // output either.
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"src.flac"});
}

TEST_F(CutJobTest, AStopBeforeTheStartTickCutsNothing) {
    const QString source = MakeSource(kKinds[0], 4);
    const QString output = Out("early.mp3");
    StartJob(source, output, 500, 2500);
    ASSERT_TRUE(frmStep2->Timer_Start->enabled());
    script_ = {varnek::platform::MessageAnswer::Yes};
    frmStep2->btnStop->click();
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strAbortSuccess"));
    EXPECT_EQ(Rows(), (std::vector<QString>{
                          Info("strStartCut") + " | ",
                          Info("strAbortSuccess") + " | ",
                      }));
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_FALSE(CutState.AbortFlag);
    EXPECT_EQ(CutState.JobRunning, kFlagFalse);

    // The next job runs as usual.
    frmStep2->hide();
    StartJob(source, output, 500, 2500);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutSuccess"));
    EXPECT_TRUE(QFile::exists(output));
}

TEST_F(CutJobTest, ATargetThatWasThereSurvivesAStopAndAFailure) {
    const QString source = MakeSource(kKinds[0], 5);
    const QString output = Out("kept.mp3");
    {
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is plain filler rather than audio, so even a partial write by the cut would
        // change the checksum.
        f.write(QByteArray(4096, 'k'));
    }
    const QByteArray before = Checksum(output);

    engine_gate::Close();
    StartJob(source, output, 0, 4000);
    ASSERT_TRUE(WaitFor(engine_gate::Held));
    script_ = {varnek::platform::MessageAnswer::Yes};
    frmStep2->btnStop->click();
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strAbortSuccess"));
    EXPECT_EQ(Checksum(output), before);

    // The source is gone after it was loaded: the engine refuses it.
    frmStep2->hide();
    ASSERT_TRUE(QFile::remove(source));
    StartJob(source, output, 0, 4000);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    // There is no range row here: the engine refuses the source before the range is reached,
    // unlike a refused output, which fails on the range row itself.
    EXPECT_EQ(Rows(),
              (std::vector<QString>{Info("strStartCut") + " | ", Info("strCutFail") + " | "}));
    EXPECT_TRUE(frmStep2->OutputPath.isEmpty());
    EXPECT_EQ(Checksum(output), before);
}

TEST_F(CutJobTest, ARefusedOutputFailsTheRangeRow) {
    const QString source = MakeSource(kKinds[1], 3);
    // The output folder was removed after it was chosen.
    StartJob(source, Out("gone/cut.wav"), 500, 2500);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    // The source loads, so the job gets as far as the range, and that row carries the failure
    // before the closing one.
    EXPECT_EQ(Rows(), (std::vector<QString>{
                          Info("strStartCut") + " | ",
                          TimeSlotText(500, 2500) + " | " + Info("strFailed"),
                          Info("strCutFail") + " | ",
                      }));
    EXPECT_EQ(frmStep2->pbTotal->progress(), 0);
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(QFile::exists(Out("gone")));
}

TEST_F(CutJobTest, ARefusedSettingEndsTheJobAtThatCall) {
    const QString source = MakeSource(kKinds[1], 2);
    const QString output = Out("refused.wav");
    const int returned = engine_gate::Returned();
    StartJob(source, output, 500, 1500);
    CutState.SourceInfo.SampleRate = -1;  // the engine refuses a negative rate
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    // Nothing after the refused call was asked of the engine: no range row, no output path,
    // no conversion.
    EXPECT_EQ(Rows(),
              (std::vector<QString>{Info("strStartCut") + " | ", Info("strCutFail") + " | "}));
    EXPECT_TRUE(frmStep2->OutputPath.isEmpty());
    EXPECT_EQ(engine_gate::Returned(), returned);
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(CutJobTest, AHostCloseDuringACutWaitsForItsEnd) {
    const QString source = MakeSource(kKinds[3], 4);
    const QString output = Out("closed.m4a");
    engine_gate::Close();
    StartJob(source, output, 0, 3000);
    ASSERT_TRUE(WaitFor(engine_gate::Held));

    script_ = {varnek::platform::MessageAnswer::No, varnek::platform::MessageAnswer::Yes};
    EXPECT_FALSE(varnek::plugin::IfCanClose());
    EXPECT_EQ(CutState.JobRunning, kFlagTrue);
    EXPECT_EQ(CutState.CloseAfterAbort, kFlagFalse);
    EXPECT_FALSE(varnek::plugin::IfCanClose());  // answered Yes: the engine still holds the cut
    EXPECT_EQ(asked_.size(), 2u);
    ASSERT_NE(frmStep2, nullptr);

    ASSERT_TRUE(WaitFor([&] { return closeWatch_.closes > 0; }));
    // The job has ended (its end posted the close); what it posted besides has arrived too:
    // no dialog came, and no second close.
    EXPECT_EQ(CutState.JobRunning, kFlagFalse);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialogsShown_, 0);
    EXPECT_EQ(closeWatch_.closes, 1);
    EXPECT_EQ(CutState.JobRunning, kFlagFalse);
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(varnek::plugin::IfCanClose());
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_EQ(frmStep1, nullptr);
    EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(CutJobTest, FreeingThePagesDuringACutStopsAndJoinsTheWorker) {
    const QString source = MakeSource(kKinds[1], 3);
    const QString output = Out("freed.wav");
    engine_gate::Close();
    StartJob(source, output, 0, 2000);
    ASSERT_TRUE(WaitFor(engine_gate::Held));
    const int returned = engine_gate::Returned();
    FreePages();
    // The worker returned before the page went, from a conversion the teardown stopped: a
    // released gate alone would have let the cut run to its end and write the output.
    EXPECT_EQ(engine_gate::Returned(), returned + 1);
    EXPECT_TRUE(engine_gate::StoppedBeforeReturn());
    EXPECT_EQ(engine_gate::LastResult(), 0);
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_EQ(CutState.JobRunning, kFlagFalse);
    // What the worker posted went nowhere: the queue is dispatched without a crash.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"src.wav"});
}

TEST_F(CutJobTest, FreeingThePagesWhileTheResultIsShownClosesTheDialog) {
    const QString source = MakeSource(kKinds[1], 2);
    bool freed = false;
    onResultDialog = [&](TfrmConvertResult*) {
        FreePages();  // the host tears the plug-in down under the dialog
        freed = true;
    };
    StartJob(source, Out("shown.wav"), 0, 1000);
    ASSERT_TRUE(WaitFor([&] { return freed; }));
    EXPECT_TRUE(WaitFor([] { return ShownResultDialog() == nullptr; }));
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_TRUE(QFile::exists(Out("shown.wav")));
}

TEST_F(CutJobTest, ASecondJobStartsFromZeroWithOnlyItsOwnRows) {
    const QString source = MakeSource(kKinds[1], 3);
    StartJob(source, Out("first.wav"), 0, 1000);
    ASSERT_TRUE(FinishJob());
    frmStep2->btnReturn->click();
    EXPECT_EQ(cell_, 1);
    // A marker text: if starting the second job loaded the captions again, it would be
    // overwritten, and the check at the end would fail.
    frmStep2->btnStop->setText(QStringLiteral("not reloaded"));

    StartJob(source, Out("second.wav"), 1000, 2000);
    // Read before the job is finished: the first job left the gauge at 100, so the 0 has to come
    // from the start of this one.
    EXPECT_EQ(frmStep2->lblTotalPbHint->caption(), "0%");
    EXPECT_EQ(frmStep2->pbTotal->progress(), 0);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(frmStep2->btnStop->text(), QStringLiteral("not reloaded"));
    EXPECT_EQ(Rows(), (std::vector<QString>{
                          Info("strStartCut") + " | ",
                          TimeSlotText(1000, 2000) + " | " + Info("strSuccess"),
                          Info("strCutSuccess") + " | ",
                      }));
}

TEST_F(CutJobTest, AnEmptyRangeHasNoRangeRow) {
    const QString source = MakeSource(kKinds[1], 2);
    StartJob(source, Out("empty.wav"), 0, 0);
    ASSERT_TRUE(FinishJob());
    ASSERT_EQ(frmStep2->lvConvertInfo->rowCount(), 2);
    EXPECT_EQ(frmStep2->lvConvertInfo->rowText(0), Info("strStartCut"));
    // The test does not fix whether an empty range succeeds or fails; it requires only that the
    // last row and the dialog give the same text.
    EXPECT_EQ(frmStep2->lvConvertInfo->rowText(1), resultText_);
}

}  // namespace
