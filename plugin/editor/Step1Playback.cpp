// TfrmStep1: preview playback. The player engine on the preview file: its
// opening and closing, Play, Pause and Stop, the play timer that follows the
// playback and stops it at the range end, and scrubbing with the slider and
// the red line over the waveform.
#include <chrono>
#include <thread>

#include "common/Global.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Timer.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;

namespace {

// Stops a running or paused playback: a paused player is resumed first, then
// stopped. A player that has already stopped by itself (8, which never turns
// into 5) is not waited for; every wait ends at its bound, and the stop goes
// on from the state reached. Returns the result of VideoPlayer_Stop (0: the
// stop failed).
int32_t StopPlayer(int32_t handle) {
    if (VideoPlayer_QueryState() == kPlayerPaused) VideoPlayer_Continue(handle);
    if (VideoPlayer_QueryState() != kPlayerStopped) TfrmStep1::WaitForPlayerState(kPlayerPlaying);
    const int32_t stopped = VideoPlayer_Stop(handle);
    if (stopped != 0) TfrmStep1::WaitForPlayerState(kPlayerStopped);
    return stopped;
}

QByteArray EnginePath(const QString& path) { return vp::toEnginePath(path); }

void ShowPlayButton(TfrmStep1& p) {
    p.btnPause->hide();
    p.btnPlay->show();
    p.btnPlay->setEnabled(true);
}

void ShowPauseButton(TfrmStep1& p) {
    p.btnPlay->hide();
    p.btnPause->show();
    p.btnPause->setEnabled(true);
}

// The page after a stop, by the user or at the end of the file: the file
// stays open in the player and the page is ready to play again.
void ShowPlaybackStopped(TfrmStep1& p) {
    p.Timer_Play->setEnabled(false);
    p.PlaybackActive = false;
    p.imgSlip->hide();
    p.panel_hit->hide();
    p.panel_hit->move(p.MMWaveEditX->x(), p.panel_hit->y());
    p.btnStop->setEnabled(false);
    ShowPlayButton(p);
    p.lblCurrentTime->setCaption(kZeroTimeText);
}

// The red line under the slider's centre: the slider's x on the control bar
// turned into the same x on the waveform panel.
void PlaceHitLine(TfrmStep1& p) {
    p.panel_hit->move(p.imgSlip->x() + (p.imgSlip->width() - p.panel_hit->width()) / 2 -
                          (p.pnWave->x() - p.pnCutCtrl->x()),
                      p.panel_hit->y());
}

// Between two queries of a wait for the player's state.
constexpr auto kStatePollInterval = std::chrono::milliseconds(2);

}  // namespace

bool TfrmStep1::WaitForPlayerState(int32_t state, int boundMs) {
    // The engine changes state within its calls; a state that never comes
    // ends the wait at the bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (VideoPlayer_QueryState() == state) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

void TfrmStep1::InitPlayer() {
    VideoPlayer_Init(reinterpret_cast<intptr_t>(static_cast<QWidget*>(panel_view)), 0, 0,
                     panel_view->width(), panel_view->height());
}

void TfrmStep1::OpenPreview() {
    if (PlaybackActive || CutState.PlayerHandle != 0) ClosePreview();
    if (!vp::fileExists(CutState.PreviewWavPath)) return;
    MarkerDragging = false;
    SlipDragging = false;
    CutState.PlayerHandle = VideoPlayer_OpenFile(EnginePath(CutState.PreviewWavPath).constData());
    VideoPlayer_BrowerFileFrame_InMillisecond(
        CutState.PlayerHandle, CutState.CutStartMs == 0 ? 1 : CutState.CutStartMs, 1, 0, 0);
    lblTotalTime->setCaption(MsToTimeText(CutState.SourceDurationMs));
    imgSlip->hide();
    btnStop->setEnabled(false);
    // The range goes onto the new source: the kept one when it fits, else
    // (and for the first source) the whole length.
    LayoutCutBarReapplyRange();
}

bool TfrmStep1::ClosePreview() {
    if (CutState.PlayerHandle == 0) {
        PlaybackActive = false;
        return true;
    }
    if (PlaybackActive && StopPlayer(CutState.PlayerHandle) == 0) {
        // The engine refused to stop: the file stays open, the controls as they are.
        PlaybackActive = false;
        return false;
    }
    VideoPlayer_CloseFile(CutState.PlayerHandle);
    PlaybackActive = false;
    Timer_Play->setEnabled(false);
    btnPlay->setEnabled(true);
    btnPause->setEnabled(false);
    btnStop->setEnabled(false);
    imgSlip->hide();
    lblCurrentTime->setCaption(kZeroTimeText);
    lblTotalTime->setCaption(kZeroTimeText);
    CutState.PlayerHandle = 0;
    return true;
}

void TfrmStep1::btnPlayClick() {
    if (VideoPlayer_QueryState() == kPlayerPaused) {
        // Resume where the pause left off.
        VideoPlayer_Continue(CutState.PlayerHandle);
        ShowPauseButton(*this);
        Timer_Play->setEnabled(true);
        return;
    }
    if (CutState.PlayerHandle == 0)
        CutState.PlayerHandle =
            VideoPlayer_OpenFile(EnginePath(CutState.PreviewWavPath).constData());
    // The whole file is played from the range start: the device is never
    // handed the samples before the start.
    VideoPlayer_Play_InMillisecond(CutState.PlayerHandle, CutState.CutStartMs,
                                   CutState.SourceDurationMs, 0, 0);
    VideoPlayer_Seek_InMillisecond(CutState.PlayerHandle, CutState.CutStartMs, 0);
    PlaybackActive = true;
    Timer_Play->setEnabled(true);
    imgSlip->move(imgBegin->x() + (imgBegin->width() - imgSlip->width()) / 2, imgSlip->y());
    imgSlip->show();
    panel_hit->show();  // stays where it is until the first tick
    btnStop->setEnabled(true);
    ShowPauseButton(*this);
    vp::processMessages();
}

void TfrmStep1::btnPauseClick() {
    if (CutState.PlayerHandle == 0) return;
    VideoPlayer_Pause(CutState.PlayerHandle);
    ShowPlayButton(*this);
    Timer_Play->setEnabled(false);
}

void TfrmStep1::btnStopClick() {
    if (CutState.PlayerHandle == 0 || !PlaybackActive) return;
    StopPlayer(CutState.PlayerHandle);
    ShowPlaybackStopped(*this);
}

void TfrmStep1::Timer_PlayTimer() {
    const int64_t t = VideoPlayer_GetCurrentTime_InMillisecond(CutState.PlayerHandle);
    if (t > CutState.SourceDurationMs) return;  // not a time of this source
    const int32_t state = VideoPlayer_QueryState();
    if (state == kPlayerPaused) return;
    if (state == kPlayerStopped) {
        // The playback ran to the end of the file by itself.
        ShowPlaybackStopped(*this);
        return;
    }
    if (CutState.EndTimeEditor && t >= CutState.EndTimeEditor->GetValue()) btnStop->click();
    // After a stop at the range end the label keeps the time of this tick.
    lblCurrentTime->setCaption(MsToTimeText(t));
    if (CutState.SourceDurationMs != 0 && t != CutState.PlayPositionMs) {
        imgSlip->move(
            imgBack->x() + CutState.PlayTimeToSlipOffset(t, imgBack->width()) - SlipHalfWidth,
            imgSlip->y());
        PlaceHitLine(*this);
        vp::processMessages();
    }
}

void TfrmStep1::imgSlipMouseDown(Qt::MouseButton, int x, int) {
    imgSlip->loadFromFile(CutState.VideoImageDir + QStringLiteral("btnSlip_Down.png"));
    vp::bringToFront(imgSlip);
    if (CutState.PlayerHandle == 0) return;
    SlipDragging = true;
    Timer_Play->setEnabled(false);  // the ticks do not move the slider under the mouse
    DragAnchorX = x;
}

void TfrmStep1::imgSlipMouseEnter() {
    imgSlip->loadFromFile(CutState.VideoImageDir + QStringLiteral("btnSlip_On.png"));
}

void TfrmStep1::imgSlipMouseLeave() {
    imgSlip->loadFromFile(CutState.VideoImageDir + QStringLiteral("btnSlip_Normal.png"));
}

void TfrmStep1::imgSlipMouseMove(Qt::MouseButtons, int x, int) {
    if (!SlipDragging) return;
    // The slider's centre stays between the centres of the two markers.
    const int lower = imgBegin->x() + MarkerHalfWidth - SlipHalfWidth;
    const int upper = imgEnd->x() + MarkerHalfWidth - SlipHalfWidth;
    int left = imgSlip->x() + x - DragAnchorX;
    if (left < lower)
        left = lower;
    else if (left > upper)
        left = upper;
    imgSlip->move(left, imgSlip->y());
    PlaceHitLine(*this);
    CutState.PlayPositionMs = CutState.PixelToMs(left + SlipHalfWidth - imgBack->x());
    lblCurrentTime->setCaption(MsToTimeText(CutState.PlayPositionMs));
    vp::processMessages();
}

void TfrmStep1::imgSlipMouseUp(Qt::MouseButton, int, int) {
    if (SlipDragging) {
        if (CutState.PlayPositionMs >= 0) {
            VideoPlayer_Seek_InMillisecond(CutState.PlayerHandle, CutState.PlayPositionMs, 0);
            if (VideoPlayer_QueryState() == kPlayerPaused) btnPlayClick();  // resumes
            Timer_Play->setEnabled(true);
        }
    }
    SlipDragging = false;
}
