#include "varnek/platform/Shape.h"

#include <QPainter>

#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

Shape::Shape(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    setLayer(this, Layer::NonWindowed);
    bringToFront(this);
}

void Shape::setBrushColor(const QColor& c) {
    brush_ = c;
    update();
}

void Shape::setPenColor(const QColor& c) {
    pen_ = c;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    // A one-pixel outline on the rectangle's outermost rows and columns, the fill inside.
    QPainter p(this);
    p.fillRect(rect(), brush_);
    if (width() <= 0 || height() <= 0) return;
    p.setPen(QPen(pen_, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

}  // namespace varnek::platform
