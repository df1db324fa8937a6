#pragma once
// A windowed panel: a plain coloured rectangle without bevel, parent of other controls.

#include <QColor>

#include "varnek/platform/Window.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Panel : public Window {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent, const QString& name = {});
    void setColor(const QColor& c);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_{Qt::white};
};

}  // namespace varnek::platform
