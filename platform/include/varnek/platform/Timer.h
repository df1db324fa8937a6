#pragma once
// An interval timer with an enabled switch and one tick handler. Ticks are
// ordinary events of the owning (UI) thread, so they also run inside another
// handler that dispatches events. An interval under a second never ends early.

#include <QObject>
#include <QTimer>
#include <functional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Timer : public QObject {
    Q_OBJECT
public:
    // Created disabled. `parent` owns the timer.
    Timer(QObject* parent, int intervalMs, std::function<void()> onTimer = {});

    void setInterval(int ms);
    int interval() const;
    // Switching an enabled timer on again restarts its interval.
    void setEnabled(bool on);
    bool enabled() const;
    void setOnTimer(std::function<void()> onTimer);

private:
    QTimer timer_;
    std::function<void()> onTimer_;
};

}  // namespace varnek::platform
