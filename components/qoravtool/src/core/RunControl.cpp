/*
 * Keeps progress and the stop flag in atomics, and the error and the stop listener each under its
 * own mutex. requestStop() sets the flag that fail() and FFmpeg's callback then read; begin()
 * resets progress and error but not that flag.
 */
#include "core/RunControl.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <algorithm>

namespace qoravtool {

void RunControl::requestStop() {
    // Set before the listener runs, so that a thread it wakes already sees the stop.
    stop_.store(true, std::memory_order_release);
    std::lock_guard lock(listenerMutex_);
    // Runs with listenerMutex_ held, so a listener must not call setStopListener(), which would
    // wait for the same mutex.
    if (listener_) listener_();
}

void RunControl::begin() {
    progress_.store(0, std::memory_order_release);
    std::lock_guard lock(errorMutex_);
    error_ = EngineError();
}

bool RunControl::fail(ErrorCode code, std::string what, int averror) {
    return fail(EngineError(code, std::move(what), averror));
}

bool RunControl::fail(const EngineError& error) {
    std::lock_guard lock(errorMutex_);
    if (!error_.failed()) error_ = stopRequested() ? EngineError(ErrorCode::kStopped, "") : error;
    return false;
}

EngineError RunControl::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void RunControl::setStopListener(std::function<void()> wake) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(wake);
}

void RunControl::report(int64_t done, int64_t total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 99));
    int current = progress_.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once another thread has stored as much
    // or more.
    while (percent > current &&
           !progress_.compare_exchange_weak(current, percent, std::memory_order_acq_rel)) {
    }
}

AVIOInterruptCB RunControl::interruptCallback() const {
    AVIOInterruptCB callback{};
    callback.callback = [](void* opaque) -> int {
        return static_cast<const RunControl*>(opaque)->stopRequested() ? 1 : 0;
    };
    callback.opaque = const_cast<RunControl*>(this);
    return callback;
}

}  // namespace qoravtool
