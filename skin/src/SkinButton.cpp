/*
 * Draws a push button with a picture chosen by its state. Setters and hover events only ask for a
 * repaint; paintEvent then picks the picture and either leaves the whole drawing to the base
 * button or draws face, picture and caption itself.
 */
#include "varnek/skin/SkinButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "varnek/skin/SkinManager.h"

namespace varnek::skin {

SkinButton::SkinButton(QWidget* parent, const QString& name, const QString& skinSection)
    : Skinned(parent, name, skinSection) {}

bool SkinButton::event(QEvent* e) {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return Skinned::event(e);
}

void SkinButton::setImages(SkinImageList* list, int normal, int hot, int pressed) {
    // Without this, a replaced list would go on repainting the button.
    if (images_ != nullptr) disconnect(images_, nullptr, this, nullptr);
    images_ = list;
    normal_ = normal;
    hot_ = hot;
    pressed_ = pressed;
    if (list != nullptr) connect(list, &SkinImageList::changed, this, [this] { update(); });
    update();
}

void SkinButton::setImageMargins(int left, int top) {
    marginLeft_ = left;
    marginTop_ = top;
    update();
}

// A pressed or hot index below 0 falls through to the next choice, ending at the normal picture.
int SkinButton::stateImageIndex() const {
    if (!isEnabled()) return normal_;
    if (isDown() && pressed_ >= 0) return pressed_;
    if (underMouse() && hot_ >= 0) return hot_;
    return normal_;
}

void SkinButton::paintEvent(QPaintEvent* e) {
    const QPixmap picture = images_ != nullptr ? images_->at(stateImageIndex()) : QPixmap();
    if (picture.isNull()) {
        Button::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the face alone; caption and picture follow at their own places.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);  // the skin's (or the plain) face
    // With height 40, top margin 4 and a picture 16 high, y is 4 + 20 / 2 = 14.
    const int y = marginTop_ + (height() - marginTop_ - picture.height()) / 2;
    p.drawPixmap(marginLeft_, y, picture);
    const QRect textRect(marginLeft_ + picture.width(), 0, width() - marginLeft_ - picture.width(),
                         height());
    p.drawItemText(textRect, Qt::AlignCenter, palette(), isEnabled(), text(), QPalette::ButtonText);
}

}  // namespace varnek::skin
