/*
 * Fills a widget with one flat colour: a real change of colour schedules a repaint, which covers
 * just the exposed rectangle. Construction puts it on top of its siblings' windowed layer.
 */
#include "varnek/platform/Panel.h"

#include <QPaintEvent>
#include <QPainter>

#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

Panel::Panel(QWidget* parent, const QString& name) : Window(parent) {
    setObjectName(name);
    setLayer(this, Layer::Windowed);
    bringToFront(this);
}

void Panel::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    update();
}

QColor Panel::color() const { return color_; }

void Panel::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), color_);
}

}  // namespace varnek::platform
