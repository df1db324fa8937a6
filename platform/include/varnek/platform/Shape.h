#pragma once
// A non-windowed rectangle shape with a fill and an outline colour.

#include <QColor>
#include <QWidget>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent, const QString& name = {});
    void setBrushColor(const QColor& c);
    void setPenColor(const QColor& c);
    QColor brushColor() const { return brush_; }
    QColor penColor() const { return pen_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor brush_{Qt::white};
    QColor pen_{Qt::black};
};

}  // namespace varnek::platform
