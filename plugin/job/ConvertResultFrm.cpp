#include "job/ConvertResultFrm.h"

#include <QKeyEvent>
#include <QPalette>

#include "common/CutState.h"
#include "common/LangText.h"
#include "common/PageControls.h"
#include "common/PageStyle.h"
#include "common/Popup.h"
#include "varnek/platform/Desktop.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

namespace {

constexpr int kCornerSize = 12;

}  // namespace

TfrmConvertResult::TfrmConvertResult(QWidget* editorPage)
    : vp::Form(nullptr), editorPage_(editorPage) {
    setObjectName(QStringLiteral("frmConvertResult"));
    resize(423, 176);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PageFont(11));

    // The picture overlaps the form by 2 pixels on every side: 427 wide from -2 ends at 425, past
    // the form's 423.
    Image1 = MakeImage(this, QStringLiteral("Image1"), {-2, -2, 427, 180},
                       LayoutPicture(427, 180, kPageWhite));
    Image1->setAutoSize(true);
    Image1->onMouseDown = [this](Qt::MouseButton b, int x, int y) { Image1MouseDown(b, x, y); };

    lblTitle = MakeLabel(this, QStringLiteral("lblTitle"), {16, 16, 99, 16},
                         QStringLiteral("Advanced Setting"), kPageBlue);
    lblTitle->setFontPixelSize(13);

    lblInfo = MakeLabel(this, QStringLiteral("lblInfo"), {8, 64, 408, 24},
                        QStringLiteral("Successful to convert files!"), kPageBlue);
    lblInfo->setAutoSize(false);
    lblInfo->setGeometry(8, 64, 408, 24);
    lblInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblInfo->setWordWrap(true);
    lblInfo->setFontPixelSize(20);

    btnOk = MakeButton(this, QStringLiteral("btnOk"), QStringLiteral("BUTTON_HUGE"),
                       {165, 121, 95, 34}, [this] { btnOkClick(); });
    btnOk->setText(QStringLiteral("确定"));
    btnOk->setFont(PageFont(11));

    onShow = [this] { FormShow(); };
    FormCreate();
}

TfrmConvertResult::~TfrmConvertResult() = default;

void TfrmConvertResult::FormCreate() {
    RoundCorners(this, kCornerSize);
    // A missing picture file leaves the layout's picture.
    Image1->loadFromFile(CutState.CommonImageDir + QStringLiteral("LoadFile.png"));
}

void TfrmConvertResult::FormShow() {
    if (editorPage_ != nullptr) CenterOverEditor(editorPage_, this);
    btnOk->setText(LangText(QStringLiteral("main"), QStringLiteral("btnOK")));
    lblTitle->setCaption(LangText(QStringLiteral("frmConvertResult"), QStringLiteral("Title")));
    vp::beep();
    vp::bringToForeground(this);
    btnOk->setFocus();
}

void TfrmConvertResult::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && btnOk->isEnabled()) {
        btnOk->click();
        return;
    }
    vp::Form::keyPressEvent(e);
}

void TfrmConvertResult::btnOkClick() { closeForm(); }

// With no title bar to hold, a press of any button on the picture moves the dialog.
void TfrmConvertResult::Image1MouseDown(Qt::MouseButton, int, int) { vp::startWindowDrag(this); }
