#pragma once
// The pages' shared look: the page font and the colours of the skin "17rd"
// that the layouts use. UI thread only (fonts).

#include <QFont>
#include <QString>

#include "common/PageColors.h"

// "Tahoma" with a character height of `px` pixels (the system's sans font stands in for it).
inline QFont PageFont(int px, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}
