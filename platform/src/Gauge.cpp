#include "varnek/platform/Gauge.h"

#include <algorithm>

#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

Gauge::Gauge(QWidget* parent, const QString& name) : QProgressBar(parent) {
    setObjectName(name);
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setLayer(this, Layer::Windowed);
    bringToFront(this);
}

void Gauge::setProgress(int v) {
    // QProgressBar ignores values outside its range; the gauge clamps them.
    setValue(std::clamp(v, minimum(), std::max(minimum(), maximum())));
}

}  // namespace varnek::platform
