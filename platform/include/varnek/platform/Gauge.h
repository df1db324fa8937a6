#pragma once
// A windowed progress gauge with a range and a position; no text drawn on it.

#include <QProgressBar>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Gauge : public QProgressBar {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent, const QString& name = {});
    void setProgress(int value);  // clamped to the range
    int progress() const { return value(); }
};

}  // namespace varnek::platform
