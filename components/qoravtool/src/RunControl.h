// The state a running conversion shares with other threads: its progress and the stop request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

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

    // Starts a run at 0 percent.
    void begin() { progress_.store(0, std::memory_order_release); }
    // Reports done/total of a running conversion. Progress never falls back and stays below
    // 100 until complete() is called.
    void report(int64_t done, int64_t total);
    void complete() { progress_.store(100, std::memory_order_release); }
    int progress() const { return progress_.load(std::memory_order_acquire); }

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
};

}  // namespace qoravtool
