/*
 * Creates labels, skinned buttons and images on a parent widget with name, geometry and look
 * already set, and adjusts palettes and tab order for widgets that exist. Each factory returns the
 * new control so that the caller can go on configuring it.
 */
#include "common/PageControls.h"

#include <QPalette>

#include "common/PageColors.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

vp::Label* MakeLabel(QWidget* parent, const QString& name, QRect r, const QString& caption,
                     const QColor& color) {
    auto* l = new vp::Label(parent, name);
    l->setGeometry(r);
    l->setTransparent(true);
    l->setFontColor(color);
    l->setCaption(caption);
    return l;
}

vs::SkinButton* MakeButton(QWidget* parent, const QString& name, const QString& section, QRect r,
                           std::function<void()> onClick) {
    auto* b = new vs::SkinButton(parent, name, section);
    b->setGeometry(r);
    if (onClick) b->onClick = std::move(onClick);
    return b;
}

vp::Image* MakeImage(QWidget* parent, const QString& name, QRect r, const QPixmap& picture) {
    auto* img = new vp::Image(parent, name);
    img->setGeometry(r);
    img->setPicture(picture);
    return img;
}

QPixmap LayoutPicture(int width, int height, const QColor& color) {
    QPixmap p(width, height);
    p.fill(color);
    return p;
}

void SetWhiteBackground(QWidget* w) {
    // Changes a copy of the palette, so the widget's other colour roles stay as they are.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, kPageWhite);
    w->setPalette(p);
    // Qt fills a child widget with its Window colour only when this is on.
    w->setAutoFillBackground(true);
}

void SetTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

void SetTabOrder(std::initializer_list<QWidget*> chain) {
    QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        // Links neighbours pairwise: a, b, c gives the calls (a, b) and (b, c), in that order.
        if (previous != nullptr) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
