#pragma once
// The pages' shared look: the page font and the colours of the skin "17rd"
// that the layouts use. UI thread only (fonts).

#include <QColor>
#include <QFont>
#include <QString>

inline const QColor kPageWhite(0xFF, 0xFF, 0xFF);
inline const QColor kPageBlue(0x00, 0x76, 0xD2);
inline const QColor kPageMidBlue(0x49, 0x8F, 0xC4);
inline const QColor kPageLightBlue(0x91, 0xE1, 0xFE);
inline const QColor kPageFrameGrey(0xBE, 0xBE, 0xBE);

// "Tahoma" with a character height of `px` pixels (the system's sans font stands in for it).
inline QFont PageFont(int px, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}
