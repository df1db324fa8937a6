#pragma once
// A non-windowed, transparent text label. With auto-size on (the default) it
// sizes itself to its text, width and height, every time the caption or the
// font changes; with auto-size off (a fixed-size row) it keeps its geometry.
// An auto-sized label is as wide as its text and round(1.207 * N) pixels high
// per line for a character height of N pixels (13 for 11 px, 16 for 13 px), as
// on the original platform; with word wrap on it keeps its width and takes the
// height of its wrapped lines. An empty caption measures as one blank.

#include <QColor>
#include <QLabel>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent, const QString& name = {});

    void setCaption(const QString& text);
    QString caption() const { return text(); }
    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }
    // Character height in pixels (a font height of -N), and the text colour.
    void setFontPixelSize(int px);
    void setFontColor(const QColor& c);
    void setBold(bool on);
    // Opaque labels fill their rectangle with `c`; transparent ones (the default) do not.
    void setOpaqueColor(const QColor& c);
    void setTransparent(bool on);
    void setWordWrap(bool on);
    // Right-aligned auto-size labels keep their right edge when the text changes.
    void setAlignment(Qt::Alignment a);

protected:
    void changeEvent(QEvent* e) override;  // a new font re-sizes an auto-size label

private:
    void applyAutoSize();
    bool autoSize_ = true;
};

}  // namespace varnek::platform
