#pragma once
// CutJob: the job page's current cut. It owns the engine run (handle, settings, progress, Stop,
// result) and the worker thread that runs the conversion. Made by StartCut, dropped by
// CutFinished or by the page's teardown; dropping it stops a conversion that still runs, joins
// the worker and closes the handle, so no thread outlives the job. UI thread, except the
// worker's routine.

#include <functional>
#include <thread>

#include "engines/EngineRun.h"

class CutJob : public EngineRun {
public:
    CutJob() = default;
    ~CutJob();

    // Runs `routine` on the job's worker thread.
    void start(std::function<void()> routine);
    // Waits for the worker to end; at once when none was started.
    void join();

private:
    std::thread worker_;
};
