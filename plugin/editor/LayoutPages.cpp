/*
 * Works out the editor page from the add button at the top left and the start button at the bottom
 * right: the output row, the control bar, the frame and the waveform panel are stacked upwards
 * from the start button. The control bar is laid out after the panels because it reads their new
 * sizes. That step also renews the marker limits, which depend on the track's place and width, and
 * moves the time editors held in CutState, if they exist. The job page lays itself out last.
 */
#include "editor/LayoutPages.h"

#include "common/PageControls.h"
#include "editor/DateTime.h"
#include "editor/Step1.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"

namespace vp = varnek::platform;

namespace {

void LayoutEditorPage(TfrmStep1& p) {
    const int W = p.width();
    const int H = p.height();
    SetLeft(p.edFile, Right(p.btnAddFile) + 10);
    SetTop(p.edFile, p.btnAddFile->y() + (p.btnAddFile->height() - p.edFile->height()) / 2);
    // The right margin equals the add button's left one: with W 720, edFile at 123 and the button
    // at 10, the width is 587 and the field ends at 710.
    SetWidth(p.edFile, W - p.edFile->x() - p.btnAddFile->x());
    p.btnStart->move(W - p.btnStart->width() - 25, H - p.btnStart->height() - 10);
    SetTop(p.edOutput, p.btnStart->y() - p.edOutput->height() - 10);
    p.lblOutput_Tip->move(
        p.btnAddFile->x(),
        p.edOutput->y() + (p.edOutput->height() - p.lblOutput_Tip->height()) / 2 + 1);
    p.edOutput->setGeometry(p.edFile->x(), p.edOutput->y(), p.edFile->width(),
                            p.edOutput->height());
    SetTop(p.btnBrowse, p.edOutput->y() + (p.edOutput->height() - p.btnBrowse->height()) / 2 + 1);
    SetTop(p.btnFindTarget,
           p.btnBrowse->y() + (p.btnBrowse->height() - p.btnFindTarget->height()) / 2);
    SetLeft(p.btnFindTarget, Right(p.edOutput) - p.btnFindTarget->width() - 2);
    SetLeft(p.btnBrowse, p.btnFindTarget->x() - p.btnBrowse->width());
    p.pnCutCtrl->move(10, p.edOutput->y() - p.pnCutCtrl->height() - 10);
    SetWidth(p.pnCutCtrl, W - 20);
    p.Shape1->move(p.pnCutCtrl->x(), Bottom(p.btnAddFile) + 12);
    SetWidth(p.Shape1, p.pnCutCtrl->width());
    // One pixel more than the gap, so the frame's bottom row falls on the bar's top row: a frame
    // top of 60 and a bar at 330 give 271.
    SetHeight(p.Shape1, p.pnCutCtrl->y() + 1 - p.Shape1->y());
    SetHeight(p.pnWave, p.Shape1->height() - 20);
    SetWidth(p.pnWave, p.Shape1->width() - 20);
    p.pnWave->move(p.Shape1->x() + 10, p.Shape1->y() + 10);
    p.LayoutCutBar();
}

}  // namespace

void LayoutPages() {
    if (frmStep1 == nullptr) return;
    LayoutEditorPage(*frmStep1);
    if (frmStep2 != nullptr) frmStep2->LayoutPage();
}

void TfrmStep1::LayoutCutBar() {
    // 1. Pause shares Play's place; Stop is centred on Play.
    btnPause->move(btnPlay->pos());
    SetTop(btnStop, btnPlay->y() + (btnPlay->height() - btnStop->height()) / 2);
    // 2.-4. The track, the two time labels above it, the highlighted bar over it.
    SetLeft(imgBack, 10);
    SetWidth(imgBack, pnCutCtrl->width() - 2 * imgBack->x());
    lblCurrentTime->move(imgBack->x(), 8);
    lblTotalTime->move(Right(imgBack) - lblTotalTime->width(), lblCurrentTime->y());
    imgDuring->setGeometry(imgBack->x(), imgBack->y(), imgBack->width(), imgDuring->height());
    // Raised here, before the markers and the slider are raised at the end; after them it would
    // cover them.
    vp::bringToFront(imgDuring);
    // 5.-7. The time editors beside their labels, the length centred between them.
    TNewDateTime* start = CutState.StartTimeEditor.get();
    TNewDateTime* end = CutState.EndTimeEditor.get();
    const int endWidth = end != nullptr ? end->TotalWidth() : 0;
    SetLeft(lbStartTime, Right(btnStop) + 50);
    if (start != nullptr)
        start->MoveTo(Right(lbStartTime) + kEditorGapInLayout,
                      lbStartTime->y() + (lbStartTime->height() - kTimeEditorHeight) / 2);
    // Worked out from the right so that the end editor finishes at the track's edge: an edge at
    // 690, an editor of 100, a label of 52 and the gap of 6 put the label at 532.
    SetLeft(lbEndTime, Right(imgBack) - endWidth - lbEndTime->width() - kEditorGapInLayout);
    if (end != nullptr)
        end->MoveTo(Right(lbEndTime) + kEditorGapInLayout,
                    lbEndTime->y() + (lbEndTime->height() - kTimeEditorHeight) / 2);
    // The span runs from the start label to the end editor and the small gaps are not counted:
    // from 100 to 684, with labels of 52 and 66, the left is 100 + 466 / 2 = 333.
    SetLeft(lbDuration, lbStartTime->x() + (Right(lbEndTime) + endWidth - lbStartTime->x() -
                                            lbDuration->width() - lblLength->width()) /
                                               2);
    SetLeft(lblLength, Right(lbDuration) + 6);
    // 8. Marker geometry.
    MarkerHalfWidth = imgBegin->width() / 2;
    // A marker's left lies half its width before the point it marks: a track at 10, 680 wide, and
    // markers of 10 give limits 5 and 685, with the centres on 10 and 690.
    MarkerMinLeft = imgBack->x() - MarkerHalfWidth;
    MarkerMaxLeft = MarkerMinLeft + imgBack->width();
    SlipHalfWidth = imgSlip->width() / 2;
    // 9. Markers and slider centred vertically on the track.
    SetTop(imgBegin, imgBack->y() + (imgBack->height() - imgBegin->height()) / 2);
    SetTop(imgEnd, imgBegin->y());
    SetTop(imgSlip, imgBack->y() - (imgSlip->height() - imgBack->height()) / 2);
    // 10. The lines over the waveform.
    panel_start->setGeometry(panel_start->x(), 15, panel_start->width(),
                             std::max(pnWave->height() - 15, 0));
    panel_end->setGeometry(panel_end->x(), panel_start->y(), panel_end->width(),
                           panel_start->height());
    panel_hit->setGeometry(panel_hit->x(), panel_start->y(), panel_hit->width(),
                           panel_start->height());
    // 11. The waveform at the view's new size.
    LayoutCutBarReloadWaveform();
    // 12. With a file open the range goes back on the track; 13. otherwise the
    // markers stand at the two ends of the track.
    if (CutState.PlayerHandle != 0 && CutState.SourceDurationMs != 0) {
        LayoutCutBarReapplyRange();
    } else {
        SetLeft(imgBegin, MarkerMinLeft);
        SetLeft(imgEnd, imgBack->width() + MarkerMinLeft);
        SetLeft(imgSlip, imgBack->x() - imgSlip->width() / 2);
        // Without a source edFile holds a prompt, so the whole waveform is selected only when the
        // field names an existing file.
        if (vp::fileExists(edFile->text())) SetSelectedRect(0, MMWaveEditX->width());
    }
    // 14. The slider ends on top, then the start marker.
    vp::bringToFront(imgEnd);
    vp::bringToFront(imgBegin);
    vp::bringToFront(imgSlip);
}
