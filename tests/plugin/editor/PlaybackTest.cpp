// Preview playback on the editor page, through its buttons, its slider and
// its play timer, with the player engine on SDL's dummy driver (a real-time
// clock): what each state shows, where playback starts, resumes and stops,
// scrubbing, and a stop after the engine has ended by itself.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "SourceFixture.h"

namespace {

using namespace std::chrono_literals;
namespace vp = varnek::platform;

constexpr int kPageWidth = 672;  // a track of 632 pixels
constexpr int kPageHeight = 550;
constexpr int64_t kSourceMs = 3000;
// The engine's clock runs with the wall clock; it may lead by one device buffer (20 ms) and
// its rounding.
constexpr int64_t kDeviceBufferMs = 25;

enum class Shown { Ready, Playing, Paused };

class PlaybackTest : public SourceFixture {
protected:
    void SetUp() override {
        SourceFixture::SetUp();
        CreatePages(kPageWidth, kPageHeight);
        AddSource(kSourceMs);
    }

    // Writes a range as the page itself does, through the editors with their
    // change reports on: the end first, then the start.
    void SetRange(int64_t start, int64_t end) {
        Put(endEditor(), end);
        Put(startEditor(), start);
        ASSERT_EQ(CutState.CutStartMs, start);
        ASSERT_EQ(CutState.CutEndMs, end);
    }

    static void Click(vp::Button* b) {
        ASSERT_FALSE(b->isHidden()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    int64_t PlayerTime() { return VideoPlayer_GetCurrentTime_InMillisecond(CutState.PlayerHandle); }

    // The buttons, the slider, the red line and the timer of each state.
    void ExpectShown(Shown s) {
        TfrmStep1& p = page();
        const bool active = s != Shown::Ready;
        EXPECT_EQ(p.PlaybackActive != 0, active);
        EXPECT_EQ(p.btnPlay->isHidden(), s == Shown::Playing);
        if (s != Shown::Playing) {
            EXPECT_TRUE(p.btnPlay->isEnabled());
        }
        EXPECT_EQ(p.btnPause->isHidden(), s != Shown::Playing);
        if (s == Shown::Playing) {
            EXPECT_TRUE(p.btnPause->isEnabled());
        }
        EXPECT_EQ(p.btnStop->isEnabled(), active);
        EXPECT_EQ(p.imgSlip->isHidden(), !active);
        EXPECT_EQ(p.panel_hit->isHidden(), !active);
        EXPECT_EQ(p.Timer_Play->enabled(), s == Shown::Playing);
        const int32_t engine = VideoPlayer_QueryState();
        if (s == Shown::Playing) {
            EXPECT_EQ(engine, kPlayerPlaying);
        }
        if (s == Shown::Paused) {
            EXPECT_EQ(engine, kPlayerPaused);
        }
        if (s == Shown::Ready) {
            EXPECT_EQ(engine, kPlayerStopped);
        }
    }

    // The red line stands under the slider's centre, in the waveform panel's coordinates.
    void ExpectHitLineUnderSlider() {
        TfrmStep1& p = page();
        const int slipCentreOnPage = p.pnCutCtrl->x() + centre(p.imgSlip);
        EXPECT_EQ(p.pnWave->x() + p.panel_hit->x() + p.panel_hit->width() / 2, slipCentreOnPage);
    }
};

TEST_F(PlaybackTest, PlayStartsAtTheRangeStartAndTheRangeEndStopsIt) {
    TfrmStep1& p = page();
    SetRange(1000, 1600);
    Click(p.btnPlay);
    ExpectShown(Shown::Playing);
    EXPECT_EQ(centre(p.imgSlip), centre(p.imgBegin));
    const int64_t first = PlayerTime();
    EXPECT_GE(first, 1000);
    EXPECT_LT(first, 1300);

    // Every tick moves the slider along with the playback.
    int ticksSeen = 0;
    int lastSlip = p.imgSlip->x();
    ASSERT_TRUE(RunUntil([&] {
        if (p.PlaybackActive && p.imgSlip->x() != lastSlip) {
            ++ticksSeen;
            lastSlip = p.imgSlip->x();
            EXPECT_GE(centre(p.imgSlip), centre(p.imgBegin));
            EXPECT_LE(centre(p.imgSlip), centre(p.imgEnd) + 1);
            ExpectHitLineUnderSlider();
        }
        return !p.PlaybackActive;
    }));
    EXPECT_GE(ticksSeen, 2);
    ExpectShown(Shown::Ready);
    // The label keeps the time of the tick that reached the end.
    const QString shown = p.lblCurrentTime->caption();
    EXPECT_GE(shown, MsToTimeText(1600));
    EXPECT_LE(shown, MsToTimeText(1600 + 400));
    EXPECT_EQ(CutState.CutStartMs, 1000);
    EXPECT_EQ(CutState.CutEndMs, 1600);
}

TEST_F(PlaybackTest, PauseThenPlayResumesAndStopThenPlayStartsAgainAtTheRangeStart) {
    TfrmStep1& p = page();
    SetRange(500, 2900);
    Click(p.btnPlay);
    ASSERT_TRUE(RunUntil([&] { return PlayerTime() >= 900; }));
    Click(p.btnPause);
    ExpectShown(Shown::Paused);
    // The engine holds its clock while paused (the engine's own tests show it holds).
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerPaused);
    const int64_t paused = PlayerTime();
    const int slipWhilePaused = p.imgSlip->x();

    Click(p.btnPlay);
    ExpectShown(Shown::Playing);
    EXPECT_GE(PlayerTime(), paused);  // not from the range start
    EXPECT_EQ(p.imgSlip->x(), slipWhilePaused);

    // Stop while paused: the engine is resumed, then stopped.
    Click(p.btnPause);
    ExpectShown(Shown::Paused);
    Click(p.btnStop);
    ExpectShown(Shown::Ready);
    EXPECT_EQ(p.lblCurrentTime->caption(), kZeroTimeText);
    EXPECT_EQ(p.panel_hit->x(), p.MMWaveEditX->x());

    QElapsedTimer sincePlay;
    sincePlay.start();
    Click(p.btnPlay);
    ExpectShown(Shown::Playing);
    // From the range start: no further than the time since the click and one device buffer.
    const int64_t restarted = PlayerTime();
    EXPECT_GE(restarted, 500);
    EXPECT_LE(restarted, 500 + sincePlay.elapsed() + kDeviceBufferMs);
    Click(p.btnStop);
    ExpectShown(Shown::Ready);
}

TEST_F(PlaybackTest, TheSliderStaysBetweenTheMarkersAndItsReleaseSeeksAndResumes) {
    TfrmStep1& p = page();
    SetRange(500, 2500);
    Click(p.btnPlay);
    Click(p.btnPause);
    ExpectShown(Shown::Paused);

    // Scrubbing: the timer is off while the slider follows the mouse.
    const QPoint grab = p.imgSlip->rect().center();
    QTest::mousePress(p.imgSlip, Qt::LeftButton, {}, grab);
    EXPECT_TRUE(p.SlipDragging);
    EXPECT_FALSE(p.Timer_Play->enabled());
    QTest::mouseMove(p.imgSlip, grab + QPoint(2000, 0));
    EXPECT_EQ(centre(p.imgSlip), centre(p.imgEnd));
    QTest::mouseMove(p.imgSlip, grab + QPoint(-2000, 0));
    EXPECT_EQ(centre(p.imgSlip), centre(p.imgBegin));
    QTest::mouseMove(p.imgSlip, grab + QPoint(2000, 0));
    EXPECT_EQ(centre(p.imgSlip), centre(p.imgEnd));
    ExpectHitLineUnderSlider();
    const int64_t target = CutState.PixelToMs(centre(p.imgSlip) - p.imgBack->x());
    EXPECT_EQ(CutState.PlayPositionMs, target);
    EXPECT_NEAR(static_cast<double>(target), 2500.0, 5.0);
    EXPECT_EQ(p.lblCurrentTime->caption(), MsToTimeText(target));

    // Released while paused: the player moves there and plays on.
    QTest::mouseRelease(p.imgSlip, Qt::LeftButton, {}, grab);
    EXPECT_FALSE(p.SlipDragging);
    ExpectShown(Shown::Playing);
    EXPECT_GE(PlayerTime(), target);
    // Past the range end, the next tick stops the playback.
    ASSERT_TRUE(RunUntil([&] { return !p.PlaybackActive; }));
    ExpectShown(Shown::Ready);
}

TEST_F(PlaybackTest, ReleasingTheStartMarkerWhilePlayingOrPausedSeeksToIt) {
    TfrmStep1& p = page();
    SetRange(0, 2900);
    Click(p.btnPlay);
    QElapsedTimer sinceDrag;
    sinceDrag.start();
    Drag(p.imgBegin, 100, 5);
    EXPECT_EQ(CutState.CutStartMs, CutState.PixelToMs(100));
    EXPECT_EQ(CutState.PlayPositionMs, CutState.CutStartMs);
    // Moved to the marker: no further past it than the time since the drag began and one
    // device buffer.
    const int64_t moved = PlayerTime();
    EXPECT_GE(moved, CutState.CutStartMs);
    EXPECT_LE(moved, CutState.CutStartMs + sinceDrag.elapsed() + kDeviceBufferMs);
    ExpectShown(Shown::Playing);

    Click(p.btnPause);
    Drag(p.imgBegin, 100, 5);
    EXPECT_EQ(CutState.CutStartMs, CutState.PixelToMs(200));
    EXPECT_EQ(CutState.PlayPositionMs, CutState.CutStartMs);
    EXPECT_EQ(PlayerTime(), CutState.CutStartMs);
    ExpectShown(Shown::Paused);

    // The end marker's release never touches the player.
    Drag(p.imgEnd, -100, 5);
    EXPECT_EQ(PlayerTime(), CutState.CutStartMs);
    ExpectShown(Shown::Paused);
    Click(p.btnStop);
    ExpectShown(Shown::Ready);
}

TEST_F(PlaybackTest, AStopAfterTheEngineEndedByItselfReturnsAtOnce) {
    TfrmStep1& p = page();
    SetRange(2700, kSourceMs);
    Click(p.btnPlay);
    // No event runs here, so no tick notices the end of the file.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (VideoPlayer_QueryState() != kPlayerStopped && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    ASSERT_TRUE(p.PlaybackActive);

    Click(p.btnStop);  // returns: the page does not wait for a playback that has ended
    ExpectShown(Shown::Ready);
    EXPECT_EQ(p.lblCurrentTime->caption(), kZeroTimeText);
}

TEST_F(PlaybackTest, ATickThatSeesTheEngineStoppedResetsThePage) {
    TfrmStep1& p = page();
    SetRange(2700, kSourceMs);
    Click(p.btnPlay);
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (VideoPlayer_QueryState() != kPlayerStopped && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(RunUntil([&] { return !p.PlaybackActive; }));
    ExpectShown(Shown::Ready);
    EXPECT_EQ(p.lblCurrentTime->caption(), kZeroTimeText);
}

TEST_F(PlaybackTest, AResizeDuringPlaybackStopsItAndKeepsTheRange) {
    TfrmStep1& p = page();
    SetRange(800, 2400);
    Click(p.btnPlay);
    ASSERT_TRUE(RunUntil([&] { return PlayerTime() >= 1000; }));
    Resize(1280, 800);
    ExpectShown(Shown::Ready);
    EXPECT_NE(CutState.PlayerHandle, 0);  // the preview is open again
    EXPECT_EQ(CutState.CutStartMs, 800);
    EXPECT_EQ(CutState.CutEndMs, 2400);
    EXPECT_EQ(beginOffset(), CutState.MsToPixel(800));
    EXPECT_EQ(endOffset(), CutState.MsToPixel(2400));
    ExpectRangeShown();
    // And it plays again from the range start.
    Click(p.btnPlay);
    ExpectShown(Shown::Playing);
    EXPECT_GE(PlayerTime(), 800);
    Click(p.btnStop);
}

TEST_F(PlaybackTest, SliderPicturesFollowTheMouse) {
    TfrmStep1& p = page();
    Click(p.btnPlay);
    auto picture = [&](const char* file) {
        QPixmap pm;
        EXPECT_TRUE(pm.load(CutState.VideoImageDir + QString::fromLatin1(file)));
        return pm.toImage();
    };
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(p.imgSlip, &enter);
    EXPECT_EQ(p.imgSlip->picture().toImage(), picture("btnSlip_On.png"));
    QTest::mousePress(p.imgSlip, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(p.imgSlip->picture().toImage(), picture("btnSlip_Down.png"));
    QTest::mouseRelease(p.imgSlip, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(p.imgSlip->picture().toImage(), picture("btnSlip_Down.png"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p.imgSlip, &leave);
    EXPECT_EQ(p.imgSlip->picture().toImage(), picture("btnSlip_Normal.png"));
    Click(p.btnStop);
}

}  // namespace
