// Runs prepared cuts on up to N worker threads while the calling thread waits for three things
// at once, sleeping in between: a stop signal, a finished cut and, with a progress bar, the next
// redraw.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "run/CutTask.h"
#include "run/ProgressBar.h"
#include "run/StopSignals.h"

namespace varnek::cut {

class BatchRunner {
public:
    // The tasks must outlive the runner. finished is called on the calling thread, once for
    // every task that ran, in the order they ended.
    BatchRunner(const std::vector<std::unique_ptr<CutTask>>& tasks, int jobs,
                std::function<void(const CutTask&)> finished);
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // Calls action(0) to action(count - 1) on up to jobs threads, and returns when all returned.
    static void forEach(size_t count, int jobs, const std::function<void(size_t)>& action);

    // Runs every task and returns once none runs any more. A stop signal stops every running
    // cut and keeps the rest from starting; the result is then the signal's number, else 0.
    int run(StopSignals& signals, ProgressBar& bar);

private:
    void work(int wakeFd);
    void stopAll();
    int percentDone() const;

    const std::vector<std::unique_ptr<CutTask>>& tasks_;
    int jobs_;
    std::function<void(const CutTask&)> finished_;

    mutable std::mutex mutex_;  // guards everything below
    size_t next_ = 0;
    bool stopping_ = false;
    std::vector<bool> running_;
    std::vector<size_t> ended_;  // finished tasks not reported yet
};

}  // namespace varnek::cut
