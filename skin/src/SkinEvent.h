#pragma once
// The event that tells a skinned control to take the look of the skin that is
// on now (internal). The manager sends it to every live skinned control
// whenever the skin changes.

#include <QEvent>
#include <QWidget>

namespace varnek::skin::detail {

QEvent::Type skinChangedEventType();
// Sends the event to every live widget that carries a skin section.
void restyleAllSkinned();

}  // namespace varnek::skin::detail
