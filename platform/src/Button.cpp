/*
 * User clicks and click() both arrive through Qt's clicked signal, which runs onClick.
 */
#include "varnek/platform/Button.h"

#include "WidgetFont.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

Button::Button(QWidget* parent, const QString& name) : QPushButton(parent) {
    setObjectName(name);
    // With auto-default off, Enter does not press the focused button.
    setAutoDefault(false);
    setLayer(this, Layer::Windowed);
    bringToFront(this);
    // Reads onClick at click time, so it can be assigned or replaced after construction.
    connect(this, &QPushButton::clicked, this, [this] { detail::callHandler(onClick); });
}

void Button::click() {
    // QAbstractButton::click does nothing while the button is disabled.
    QPushButton::click();
}

void Button::setFontPixelSize(int px) { detail::setFontPixelSize(this, px); }

void Button::setFontColor(const QColor& c) { detail::setTextColor(this, QPalette::ButtonText, c); }

}  // namespace varnek::platform
