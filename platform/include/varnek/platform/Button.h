#pragma once
// A windowed push button with one click handler.

#include <QColor>
#include <QPushButton>
#include <functional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent, const QString& name = {});
    // Character height in pixels (a font height of -N), and the caption colour.
    void setFontPixelSize(int px);
    void setFontColor(const QColor& c);

    std::function<void()> onClick;
    // Runs the click handler as a user's click would (only when enabled).
    void click();
};

}  // namespace varnek::platform
