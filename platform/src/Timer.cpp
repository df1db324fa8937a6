#include "varnek/platform/Timer.h"

#include "WidgetFont.h"

namespace varnek::platform {
namespace {

// Delays under a second are kept to the millisecond: Qt's coarse timers may end them up to 5%
// early or late (a 100 ms start delay came at 95 or at 105 ms).
Qt::TimerType typeFor(int ms) { return ms < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer; }

}  // namespace

Timer::Timer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QObject(parent), onTimer_(std::move(onTimer)) {
    timer_.setTimerType(typeFor(intervalMs));
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { detail::callHandler(onTimer_); });
}

void Timer::setInterval(int ms) {
    // QTimer restarts a running timer when its interval changes, as the form library does;
    // the restart takes the new type.
    timer_.setTimerType(typeFor(ms));
    timer_.setInterval(ms);
}

int Timer::interval() const { return timer_.interval(); }

void Timer::setEnabled(bool on) {
    if (on) {
        timer_.start();  // restarts a running timer
    } else {
        timer_.stop();
    }
}

bool Timer::enabled() const { return timer_.isActive(); }

void Timer::setOnTimer(std::function<void()> onTimer) { onTimer_ = std::move(onTimer); }

}  // namespace varnek::platform
