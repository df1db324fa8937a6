// TfrmStep2: the job page's artwork, first-show styling and layout. The
// editor page's LoadArtwork, SetupControls and LayoutPages call these, after
// their own part, so both pages are styled and laid out in one pass.
#include <algorithm>

#include "common/PageControls.h"
#include "common/PageStyle.h"
#include "job/Step2.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;

void TfrmStep2::LoadArtwork(const QString& commonImageDir) {
    // A missing picture file leaves the layout's picture.
    imgSplit1_Step2->loadFromFile(commonImageDir + QStringLiteral("imgSplit_Common.png"));
}

void TfrmStep2::SetupControls() {
    SetWhiteBackground(this);
    Shape2->setBrushColor(kPageWhite);
    Shape2->setPenColor(kPageFrameGrey);
    vp::sendToBack(Shape2);
    Shape2->move(8, 8);
    lbTotalProgress->move(50, 40);
    pbTotal->move(50, 80);
    lblTotalPbHint->move(lblTotalPbHint->x(), 40);
    lblCutInfo->move(50, 150);
    imgSplit1_Step2->move(lblCutInfo->x(), 180);
    lvConvertInfo->move(pbTotal->x(), 200);
}

void TfrmStep2::LayoutPage() {
    const int W2 = width();
    const int H2 = height();
    move(0, 0);
    SetWidth(pbTotal, W2 - 2 * pbTotal->x());
    SetLeft(lblTotalPbHint, Right(pbTotal) - lblTotalPbHint->width());
    SetTop(btnStop, H2 - btnStop->height() - 15);
    SetTop(btnReturn, btnStop->y());
    SetTop(btnOpenOutFolder, btnStop->y());
    SetWidth(imgSplit1_Step2, pbTotal->width());
    SetWidth(Shape2, W2 - 2 * Shape2->x());
    SetHeight(Shape2, btnStop->y() - 28);
    SetLeft(btnStop, Right(Shape2) - btnStop->width());
    SetLeft(btnReturn, btnStop->x());
    SetLeft(btnOpenOutFolder, Shape2->x());
    SetHeight(lvConvertInfo, Bottom(Shape2) - 10 - lvConvertInfo->y());
    SetWidth(lvConvertInfo, pbTotal->width());
    const int column0 = (2 * lvConvertInfo->width()) / 3;
    lvConvertInfo->setColumnWidthPx(0, column0);
    lvConvertInfo->setColumnWidthPx(1, std::max(lvConvertInfo->width() - column0 - 20, 0));
    lvConvertInfo->viewport()->update();
}
