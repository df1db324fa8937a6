// TfrmStep1: the waveform view. Loading the preview into MMWaveEditX, fitting
// it to the view's width, and drawing the range as the view's selection.
#include "common/Global.h"
#include "editor/Step1.h"
#include "engines/GlobalPlayer.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/skin/SkinEdit.h"

namespace vp = varnek::platform;
using QORMMWAVEEDITXLib_TLB::EOleException;
using QORMMWAVEEDITXLib_TLB::FinestZoomStep;

void TfrmStep1::LoadWaveform(bool selectAll) {
    if (!vp::fileExists(edFile->text())) return;
    btnStopClick();
    const bool playerWasOpen = CutState.PlayerHandle != 0;
    if (playerWasOpen) VideoPlayer_CloseFile(CutState.PlayerHandle);
    CutState.PlayerHandle = 0;
    try {
        MMWaveEditX->OpenWaveFile(CutState.PreviewWavPath);
    } catch (const EOleException&) {
        // The page goes on with whatever the view shows.
        vp::dialogs().messageBox(this, ApplicationTitle(), QStringLiteral("Except"),
                                 vp::MessageIcon::Information, vp::MessageButtons::Ok);
    }
    MMWaveEditX->show();
    AdjustWidth();
    if (selectAll) SetSelectedRect(0, MMWaveEditX->width());
    MMWaveEditX->setEnabled(false);  // the user works on the markers, never in the view
    MMWaveEditX->update();
    panel_start->show();
    panel_end->show();
    if (playerWasOpen && vp::fileExists(CutState.PreviewWavPath))
        CutState.PlayerHandle =
            VideoPlayer_OpenFile(vp::toEnginePath(CutState.PreviewWavPath).constData());
}

void TfrmStep1::AdjustWidth() {
    // Down one step at a time until the waveform is wider than the view, then
    // up again until it fits: the finest step at which the whole source fits.
    // The descent ends at the view's finest step, where a short source that
    // fits even there stays.
    uint32_t n = static_cast<uint32_t>(MMWaveEditX->GetZoomStep());
    int32_t a = 0;
    int32_t b = 0;
    bool wider = false;
    while (n > FinestZoomStep) {
        --n;
        MMWaveEditX->ZoomInTo(static_cast<float>(n));
        MMWaveEditX->GetScrollRange(a, b);
        if (b > 0) {
            wider = true;
            break;
        }
    }
    if (!wider) {
        MMWaveEditX->GetScrollRange(a, b);
        if (b <= 0) return;
    }
    ++n;
    MMWaveEditX->ZoomOutTo(static_cast<float>(n));
    for (;;) {
        MMWaveEditX->GetScrollRange(a, b);
        if (b <= 0) break;
        // The view's coarsest step ends the ascent for a source that never fits.
        if (static_cast<uint32_t>(MMWaveEditX->GetZoomStep()) < n) break;
        ++n;
        MMWaveEditX->ZoomOutTo(static_cast<float>(n));
    }
}

void TfrmStep1::SetSelectedRect(int32_t x1, int32_t x2) {
    const int32_t right = std::min(x2, MMWaveEditX->width() - 1);
    QWidget* control = MMWaveEditX->ControlWindow();
    // A press at x1 and a move to the right end with the button held select
    // the span; sent straight to the view's window, they reach it disabled too.
    vp::sendMessage(control, vp::WM_LBUTTONDOWN, vp::MK_LBUTTON, vp::makeLParam(x1, 0));
    vp::sendMessage(control, vp::WM_MOUSEMOVE, vp::MK_LBUTTON, vp::makeLParam(right, 0));
    // The view repaints the columns whose side of the selection changed; the
    // rest of it stays as it is, so that a marker drag repaints a few columns.
    vp::processMessages();
}

void TfrmStep1::LayoutCutBarReloadWaveform() { LoadWaveform(false); }
