// TfrmStep1: range selection. The begin and end markers on the track, the
// change reports of the two time editors, and the range put back on the
// track after a re-layout. The markers, the highlighted bar, the lines over
// the waveform, its selection, the editors and CutStartMs/CutEndMs agree
// after every handler.
#include <algorithm>

#include "common/Global.h"
#include "common/PageControls.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;

namespace {

// The highlighted bar runs from the centre of the start marker to the centre of the end marker.
void PlaceDuringBar(TfrmStep1& p) {
    p.imgDuring->setGeometry(p.imgBegin->x() + p.imgBegin->width() / 2, p.imgDuring->y(),
                             std::max(p.imgEnd->x() - p.imgBegin->x(), 0), p.imgDuring->height());
}

void ShowRangeLength(TfrmStep1& p) {
    p.lblLength->setCaption(MsToTimeText(CutState.CutEndMs - CutState.CutStartMs));
}

// Writes `value` into `editor` without running its change handler.
void WriteSilently(TNewDateTime& editor, int64_t value) {
    editor.SetNotify(false);
    editor.SetValue(value);
    vp::processMessages();
    editor.SetNotify(true);
}

}  // namespace

void StartTimeChanged(int64_t value) {
    TfrmStep1* page = frmStep1;
    TNewDateTime* editor = CutState.StartTimeEditor.get();
    if (page == nullptr || editor == nullptr || CutState.PlayerHandle == 0) return;
    TfrmStep1& p = *page;
    editor->SetNotify(false);
    if (value >= CutState.CutEndMs) {
        value = std::max<int64_t>(CutState.CutEndMs - 1, 0);
        editor->SetValue(value);
    }
    editor->SetNotify(true);
    CutState.CutStartMs = value;
    ShowRangeLength(p);

    const int32_t offset = CutState.MsToPixel(value);
    SetLeft(p.imgBegin, p.imgBack->x() + offset - p.imgBegin->width() / 2);
    PlaceDuringBar(p);
    if (p.btnStop->isEnabled())
        VideoPlayer_Seek_InMillisecond(CutState.PlayerHandle, CutState.CutStartMs, 0);
    else
        VideoPlayer_BrowerFileFrame_InMillisecond(CutState.PlayerHandle, CutState.CutStartMs, 1, 0,
                                                  0);
    // The slider's centre and the red line move to the new start.
    SetLeft(p.imgSlip, p.imgDuring->x() - p.imgSlip->width() / 2);
    SetLeft(p.panel_hit, p.imgSlip->x() + p.imgSlip->width() / 2 - p.imgBack->x());
    SetLeft(p.panel_start, offset);
    p.SetSelectedRect(p.panel_start->x(), p.panel_end->x());
}

void EndTimeChanged(int64_t value) {
    TfrmStep1* page = frmStep1;
    TNewDateTime* editor = CutState.EndTimeEditor.get();
    if (page == nullptr || editor == nullptr || CutState.PlayerHandle == 0) return;
    TfrmStep1& p = *page;
    editor->SetNotify(false);
    if (value <= CutState.CutStartMs + 1) {
        value = CutState.CutStartMs + 1;
        editor->SetValue(value);
    } else if (value > CutState.SourceDurationMs) {
        value = CutState.SourceDurationMs;
        editor->SetValue(value);
    }
    editor->SetNotify(true);
    CutState.CutEndMs = value;
    ShowRangeLength(p);

    const int32_t offset = CutState.MsToPixel(value);
    SetLeft(p.imgEnd, p.imgBack->x() - p.imgBegin->width() / 2 + offset);
    PlaceDuringBar(p);
    vp::processMessages();
    // During playback a new end does not move the player: the play timer stops there.
    if (!p.btnStop->isEnabled())
        VideoPlayer_BrowerFileFrame_InMillisecond(CutState.PlayerHandle, CutState.CutEndMs, 1, 0,
                                                  0);
    SetLeft(p.panel_end, offset);
    p.SetSelectedRect(p.panel_start->x(), p.panel_end->x());
}

void TfrmStep1::imgBeginMouseDown(vp::Image* marker, Qt::MouseButton, int x, int) {
    marker->loadFromFile(CutState.VideoImageDir + QStringLiteral("Cut_btnCut_Down.png"));
    vp::bringToFront(marker);
    if (CutState.PlayerHandle == 0) return;  // nothing to drag without an open preview
    MarkerDragging = true;
    DragAnchorX = x;
}

void TfrmStep1::imgBeginMouseEnter(vp::Image* marker) {
    marker->loadFromFile(CutState.VideoImageDir + QStringLiteral("Cut_btnCut_On.png"));
}

void TfrmStep1::imgBeginMouseLeave(vp::Image* marker) {
    marker->loadFromFile(CutState.VideoImageDir + QStringLiteral("Cut_btnCut_Normal.png"));
}

void TfrmStep1::imgBeginMouseMove(Qt::MouseButtons, int x, int) {
    if (!MarkerDragging) return;
    // The grabbed point stays under the mouse; the start marker stays on the
    // track and at least one pixel left of the end marker.
    int left = imgBegin->x() + x - DragAnchorX;
    if (left < MarkerMinLeft)
        left = MarkerMinLeft;
    else if (left > imgEnd->x() - 1)
        left = imgEnd->x() - 1;
    SetLeft(imgBegin, left);
    PlaceDuringBar(*this);
    vp::processMessages();

    // On a source shorter in ms than the track is wide in pixels, neighbouring
    // pixels can stand for the same time: the range keeps at least 1 ms.
    CutState.CutStartMs = std::clamp<int64_t>(CutState.PixelToMs(imgBegin->x() - MarkerMinLeft), 0,
                                              std::max<int64_t>(CutState.CutEndMs - 1, 0));
    SetLeft(panel_start, CutState.MsToPixel(CutState.CutStartMs));
    SetSelectedRect(panel_start->x(), panel_end->x());
    vp::processMessages();
    if (TNewDateTime* editor = CutState.StartTimeEditor.get())
        WriteSilently(*editor, CutState.CutStartMs);
    ShowRangeLength(*this);
    vp::processMessages();
}

void TfrmStep1::imgBeginMouseUp(Qt::MouseButton, int, int) {
    // Releasing the start marker while playback runs or is paused moves the player there.
    if (MarkerDragging && PlaybackActive) {
        CutState.PlayPositionMs = CutState.CutStartMs;
        VideoPlayer_Seek_InMillisecond(CutState.PlayerHandle, CutState.PlayPositionMs, 0);
    }
    MarkerDragging = false;
}

void TfrmStep1::imgEndMouseMove(Qt::MouseButtons, int x, int) {
    if (!MarkerDragging) return;
    int left = imgEnd->x() + x - DragAnchorX;
    if (left < imgBegin->x() + 1)
        left = imgBegin->x() + 1;
    else if (left > MarkerMaxLeft)
        left = MarkerMaxLeft;
    SetLeft(imgEnd, left);
    PlaceDuringBar(*this);
    vp::processMessages();

    CutState.CutEndMs = std::clamp<int64_t>(
        CutState.PixelToMs(imgEnd->x() - MarkerMinLeft), CutState.CutStartMs + 1,
        std::max(CutState.SourceDurationMs, CutState.CutStartMs + 1));
    SetLeft(panel_end, CutState.MsToPixel(CutState.CutEndMs));
    SetSelectedRect(panel_start->x(), panel_end->x());
    vp::processMessages();
    if (TNewDateTime* editor = CutState.EndTimeEditor.get())
        WriteSilently(*editor, CutState.CutEndMs);
    ShowRangeLength(*this);
    vp::processMessages();
}

void TfrmStep1::imgEndMouseUp(Qt::MouseButton, int, int) {
    // Releasing the end marker never touches the player.
    MarkerDragging = false;
}

void TfrmStep1::LayoutCutBarReapplyRange() {
    CutState.TrackScale =
        static_cast<double>(CutState.SourceDurationMs) / (imgBack->width() * 1000.0);
    if (CutState.CutEndMs == 0) CutState.CutEndMs = CutState.SourceDurationMs;
    // With notification on, the change handlers clamp the range to the source
    // and put the markers, the bar, the lines and the selection on it; the end
    // goes first, so that the start is clamped against the new end.
    CutState.EndTimeEditor->SetNotify(true);
    CutState.EndTimeEditor->SetValue(CutState.CutEndMs);
    CutState.StartTimeEditor->SetNotify(true);
    CutState.StartTimeEditor->SetValue(CutState.CutStartMs);
}
