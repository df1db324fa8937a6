#pragma once
// The two-layer z-order of child controls.
//
// Non-windowed controls (labels, images, shapes) always paint beneath their
// windowed siblings (edits, buttons, panels, list views, gauges, components).
// Bringing a control to the front or sending it to the back orders it only
// among the controls of its own layer. Every control of this layer sets its
// layer in its constructor and takes its place at the front of that layer;
// a QWidget without a layer counts as windowed.

#include <QWidget>

#include "varnek/platform/Export.h"

namespace varnek::platform {

enum class Layer { NonWindowed, Windowed };

VARNEK_PLATFORM_EXPORT void setLayer(QWidget* w, Layer layer);
VARNEK_PLATFORM_EXPORT Layer layerOf(const QWidget* w);
VARNEK_PLATFORM_EXPORT void bringToFront(QWidget* w);
VARNEK_PLATFORM_EXPORT void sendToBack(QWidget* w);

}  // namespace varnek::platform
