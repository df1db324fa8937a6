// TfrmStep1: preview playback. The player engine on the preview file: its
// opening and closing, Play, Pause and Stop, the play timer and the slider.
#include <chrono>
#include <thread>

#include "common/Global.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;

namespace {

constexpr auto kStatePollInterval = std::chrono::milliseconds(2);

}  // namespace

bool TfrmStep1::WaitForPlayerState(int32_t state, int boundMs) {
    // The engine changes state on its own thread within a few milliseconds;
    // a state that never comes (the player already stopped by itself, say)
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
    if (PlaybackActive != kFlagFalse || CutState.PlayerHandle != 0) ClosePreview();
    if (!vp::fileExists(CutState.PreviewWavPath)) return;
    MarkerDragging = kFlagFalse;
    SlipDragging = kFlagFalse;
    // A file the player cannot open leaves the controls as if it were open.
    CutState.PlayerHandle =
        VideoPlayer_OpenFile(vp::toEnginePath(CutState.PreviewWavPath).constData());
    if (CutState.CutEndMs == 0) CutState.CutEndMs = CutState.SourceDurationMs;
    VideoPlayer_BrowerFileFrame_InMillisecond(
        CutState.PlayerHandle, CutState.CutStartMs != 0 ? CutState.CutStartMs : 1, 0, 0, 0);
    CutState.TrackScale = static_cast<double>(CutState.SourceDurationMs) /
                          (static_cast<double>(imgBack->width()) * 1000.0);
    lblTotalTime->setCaption(MsToTimeText(CutState.SourceDurationMs));
    imgSlip->hide();
    btnStop->setEnabled(false);
    // The editors' change reports clamp the range and place the markers.
    CutState.EndTimeEditor->SetNotify(true);
    CutState.EndTimeEditor->SetValue(CutState.CutEndMs);
    CutState.StartTimeEditor->SetNotify(true);
    CutState.StartTimeEditor->SetValue(CutState.CutStartMs);
}

bool TfrmStep1::ClosePreview() {
    if (CutState.PlayerHandle == 0) {
        PlaybackActive = kFlagFalse;
        return true;
    }
    if (PlaybackActive != kFlagFalse) {
        // A paused player is resumed first, so that it stops from playing.
        if (VideoPlayer_QueryState() == kPlayerPaused) VideoPlayer_Continue(CutState.PlayerHandle);
        WaitForPlayerState(kPlayerPlaying);
        if (VideoPlayer_Stop(CutState.PlayerHandle) == 0) {
            PlaybackActive = kFlagFalse;
            return false;
        }
        WaitForPlayerState(kPlayerStopped);
    }
    VideoPlayer_CloseFile(CutState.PlayerHandle);
    PlaybackActive = kFlagFalse;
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

void TfrmStep1::btnPlayClick() {}
void TfrmStep1::btnPauseClick() {}
void TfrmStep1::btnStopClick() {}
void TfrmStep1::Timer_PlayTimer() {}
void TfrmStep1::imgSlipMouseDown(Qt::MouseButton, int, int) {}
void TfrmStep1::imgSlipMouseEnter() {}
void TfrmStep1::imgSlipMouseLeave() {}
void TfrmStep1::imgSlipMouseMove(Qt::MouseButtons, int, int) {}
void TfrmStep1::imgSlipMouseUp(Qt::MouseButton, int, int) {}
