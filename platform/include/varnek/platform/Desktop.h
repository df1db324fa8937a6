#pragma once
// Window regions, the primary screen, the beep, the foreground and the drag
// "move" command of borderless dialogs.

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "varnek/platform/Export.h"

namespace varnek::platform {

// Gives `w` a window region: the rectangle from (0, 0) to `size` (exclusive
// right and bottom) with corners that are quarters of an ellipse `ellipseW`
// wide and `ellipseH` high.
VARNEK_PLATFORM_EXPORT void setRoundRectRegion(QWidget* w, QSize size, int ellipseW, int ellipseH);
VARNEK_PLATFORM_EXPORT QRect primaryScreenGeometry();
VARNEK_PLATFORM_EXPORT QPoint clientToScreen(const QWidget* w, QPoint p);
VARNEK_PLATFORM_EXPORT void beep();
VARNEK_PLATFORM_EXPORT void bringToForeground(QWidget* w);
// Starts dragging the top-level window of `w` with the mouse (the "move"
// system command). Where the window system refuses (offscreen), the window
// follows the mouse itself until the button is released.
VARNEK_PLATFORM_EXPORT void startWindowDrag(QWidget* w);

}  // namespace varnek::platform
