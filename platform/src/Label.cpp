/*
 * Displays plain text in a label that can fit itself to its caption. Changes to text, font,
 * wrapping or alignment end in applyAutoSize, which computes the geometry and does nothing while
 * autoSize_ is off. The height comes from the font's pixel height and a fixed factor, while Qt's
 * font metrics supply the width and the number of wrapped lines.
 */
#include "varnek/platform/Label.h"

#include <QEvent>
#include <QFontMetrics>
#include <cmath>

#include "WidgetFont.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

namespace {
// Line height of a label per pixel of character height on the original platform.
constexpr double kLineHeightPerPixel = 1.207;
}  // namespace

Label::Label(QWidget* parent, const QString& name) : QLabel(parent) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setLayer(this, Layer::NonWindowed);
    bringToFront(this);
    applyAutoSize();
}

void Label::setCaption(const QString& text) {
    setText(text);
    applyAutoSize();
}

void Label::setAutoSize(bool on) {
    autoSize_ = on;
    applyAutoSize();
}

void Label::setFontPixelSize(int px) {
    detail::setFontPixelSize(this, px);
    applyAutoSize();
}

void Label::setFontColor(const QColor& c) { detail::setTextColor(this, QPalette::WindowText, c); }

void Label::setBold(bool on) {
    QFont f = font();
    f.setBold(on);
    setFont(f);
    applyAutoSize();
}

void Label::setOpaqueColor(const QColor& c) {
    detail::setTextColor(this, QPalette::Window, c);
    setAutoFillBackground(true);
}

// Only the filling is switched here; the colour is left alone.
void Label::setTransparent(bool on) { setAutoFillBackground(!on); }

void Label::setWordWrap(bool on) {
    QLabel::setWordWrap(on);
    applyAutoSize();
}

void Label::setAlignment(Qt::Alignment a) {
    // Without a vertical part the text stands at the top, as on the original platform.
    if ((a & Qt::AlignVertical_Mask) == 0) a |= Qt::AlignTop;
    QLabel::setAlignment(a);
    applyAutoSize();
}

void Label::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    // Also catches a font inherited from the parent, which passes through none of the setters.
    if (e->type() == QEvent::FontChange) applyAutoSize();
}

void Label::applyAutoSize() {
    if (!autoSize_) return;
    const QFontMetrics fm(font());
    // Rounded per line before multiplying: a pixel height of 13 gives 15.691, so 16, and three
    // lines take 48 pixels.
    const int lineHeight =
        static_cast<int>(std::lround(detail::fontPixelHeight(this) * kLineHeightPerPixel));
    // An empty caption is measured as a space, so the label keeps the height of one line.
    const QString shown = text().isEmpty() ? QStringLiteral(" ") : text();
    int w = 0;
    int lines = 0;
    if (wordWrap()) {
        // Wrapped text keeps the current width and only the height follows, so the width should be
        // set first.
        w = width();
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, w), 1 << 20),
                                        Qt::TextWordWrap | Qt::AlignLeft, shown);
        // Rounds up to whole lines: a height of 40 with a spacing of 16 gives 55 / 16, so 3.
        lines = std::max(1, (r.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
    } else {
        for (const QString& line : shown.split(QLatin1Char('\n'))) {
            w = std::max(w, fm.horizontalAdvance(line.isEmpty() ? QStringLiteral(" ") : line));
            ++lines;
        }
    }
    const int h = lineHeight * lines;
    int x = this->x();
    // QRect::right() is x + width - 1, hence the + 1. A label at x 100 and 50 wide ends at 150;
    // shrunk to 30 it moves to x 120.
    if ((alignment() & Qt::AlignRight) != 0)
        x = geometry().right() + 1 - w;  // keeps the right edge
    if (x != this->x() || w != width() || h != height()) setGeometry(x, y(), w, h);
}

}  // namespace varnek::platform
