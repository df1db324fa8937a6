#pragma once
// Font and text-colour settings shared by the controls (internal).

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace varnek::platform::detail {

// Character height in pixels, the form library's font height of -px.
inline void setFontPixelSize(QWidget* w, int px) {
    if (px <= 0) return;
    QFont f = w->font();
    f.setPixelSize(px);
    w->setFont(f);
}

inline void setTextColor(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

// The character height a widget's font has, in pixels.
inline int fontPixelHeight(const QWidget* w) {
    const int px = w->font().pixelSize();
    return px > 0 ? px : QFontInfo(w->font()).pixelSize();
}

// Calls a copy of `f`, so a handler may replace or clear itself while it runs.
template <typename F, typename... Args>
void callHandler(const F& f, Args&&... args) {
    if (!f) return;
    F copy = f;
    copy(std::forward<Args>(args)...);
}

}  // namespace varnek::platform::detail
