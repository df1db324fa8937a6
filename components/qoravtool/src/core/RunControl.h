// The state a running conversion shares with other threads: its progress, the stop request and
// the reason it failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/EngineError.h"

struct AVIOInterruptCB;

namespace qoravtool {

// Every member may be called from any thread at any time.
class RunControl {
public:
    RunControl() = default;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Once requested, a stop stays requested for the life of the object.
    void requestStop();
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }

    // Starts a run at 0 percent, with no reason recorded.
    void begin();
    // Reports done/total of a running conversion. Progress never falls back and stays below
    // 100 until complete() is called.
    void report(int64_t done, int64_t total);
    void complete() { progress_.store(100, std::memory_order_release); }
    int progress() const { return progress_.load(std::memory_order_acquire); }

    // Records why the run fails and returns false, for `return control.fail(...)`. The first
    // reason is kept: later ones are its consequences. Once a stop is requested every failure
    // is recorded as the stop, which is what caused it.
    bool fail(ErrorCode code, std::string what, int averror = 0);
    bool fail(const EngineError& error);
    bool failErrno(ErrorCode code, std::string what) {
        return fail(EngineError::fromErrno(code, std::move(what)));
    }
    // The reason recorded since begin(), or none.
    EngineError error() const;

    // FFmpeg's interrupt callback, which aborts blocking I/O once a stop is requested. The
    // callback refers to this object, which must outlive the contexts that use it.
    AVIOInterruptCB interruptCallback() const;

    // Makes requestStop() call wake, on the requesting thread, so that a run waiting on its
    // own condition variable sees the stop at once. One listener at a time; cleared by
    // passing an empty function.
    void setStopListener(std::function<void()> wake);

private:
    std::atomic<bool> stop_{false};
    std::mutex listenerMutex_;
    std::function<void()> listener_;
    std::atomic<int> progress_{0};
    mutable std::mutex errorMutex_;
    EngineError error_;
};

}  // namespace qoravtool
