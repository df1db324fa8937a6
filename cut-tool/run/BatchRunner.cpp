/*
 * Shares tasks among worker threads by a common index, while the calling thread reports, redraws
 * and listens for signals. A worker takes the next index, runs that task, puts the index in ended_
 * and writes to an eventfd, which wakes the poll in run(). next_, running_, ended_ and stopping_
 * change only under mutex_, and the finished callback is called outside it.
 */
#include "run/BatchRunner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "varnek/UniqueFd.h"

namespace varnek::cut {
namespace {

constexpr int kRedrawMs = 100;

}  // namespace

BatchRunner::BatchRunner(const std::vector<std::unique_ptr<CutTask>>& tasks, int jobs,
                         std::function<void(const CutTask&)> finished)
    : tasks_(tasks),
      jobs_(std::clamp(jobs, 1, static_cast<int>(std::max<size_t>(tasks.size(), 1)))),
      finished_(std::move(finished)),
      running_(tasks.size(), false) {}

// The threads draw indexes from one counter, so a slow action does not hold up the others. The
// calling thread works too: four jobs for ten actions start three more threads, and a single
// action starts none. The workers join when the vector is destroyed, before the counter they use.
void BatchRunner::forEach(size_t count, int jobs, const std::function<void(size_t)>& action) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++) action(i);
    };
    std::vector<std::jthread> workers;
    for (int i = 1; i < jobs && static_cast<size_t>(i) < count; ++i) workers.emplace_back(work);
    work();
}

void BatchRunner::work(int wakeFd) {
    for (;;) {
        size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || next_ == tasks_.size()) return;
            index = next_++;
            // Marked under the same lock that hands out the index, so stopAll() finds a task
            // either not taken or running, never in between.
            running_[index] = true;
        }
        // A stop that comes between here and the conversion's start still counts: the engine
        // refuses to start a conversion on a stopped handle.
        tasks_[index]->run();
        {
            std::lock_guard lock(mutex_);
            // Both changes are made under one lock and before the wake-up, so whoever sees the
            // task no longer running also finds it in ended_.
            running_[index] = false;
            ended_.push_back(index);
        }
        const uint64_t one = 1;
        if (wakeFd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }
}

void BatchRunner::stopAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (running_[i]) tasks_[i]->stop();
}

// Ended tasks count 100, running ones their own progress and those not begun nothing. Of four
// tasks with one ended, one at 50 and two waiting, it is 150 / 4 = 37.
int BatchRunner::percentDone() const {
    if (tasks_.empty()) return 100;
    int64_t sum = 0;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < tasks_.size(); ++i) {
        if (running_[i])
            sum += tasks_[i]->progress();
        else if (i < next_)
            sum += 100;
    }
    return static_cast<int>(sum / static_cast<int64_t>(tasks_.size()));
}

int BatchRunner::run(StopSignals& signals, ProgressBar& bar) {
    // Declared outside the block below, so that it stays open until the workers that write to it
    // have joined.
    const varnek::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int signal = 0;
    size_t reported = 0;
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < jobs_; ++i) workers.emplace_back([this, &wake] { work(wake.get()); });

        for (;;) {
            std::vector<size_t> ended;
            bool idle = false;
            {
                std::lock_guard lock(mutex_);
                ended.swap(ended_);
                // Judged under the same lock as the swap: when nothing runs and nothing more will
                // start, ended already holds the last tasks, and they are reported before the loop
                // breaks.
                idle = std::none_of(running_.begin(), running_.end(), [](bool r) { return r; }) &&
                       (stopping_ || next_ == tasks_.size());
            }
            if (!ended.empty()) {
                bar.clear();
                for (size_t index : ended) finished_(*tasks_[index]);
                reported += ended.size();
            }
            if (idle) break;
            bar.draw(percentDone(), reported, tasks_.size());

            pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            // Without the wake-up descriptor (none could be made) the loop looks every
            // kRedrawMs instead.
            if (::poll(fds, 2, bar.active() || !wake ? kRedrawMs : -1) < 0) continue;
            if (fds[0].revents & POLLIN) {
                if (const int taken = signals.take()) {
                    // The first signal is the one returned; later ones only repeat the stop.
                    if (!signal) signal = taken;
                    stopAll();
                }
            }
            if (fds[1].revents & POLLIN) {
                // Reading sets the eventfd back to zero, or poll would return at once each time.
                // Several wake-ups may merge into one read; nothing is lost, as ended_ keeps the
                // list.
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake.get(), &count, sizeof count);
            }
        }
    }  // the workers are joined here
    bar.clear();
    return signal;
}

}  // namespace varnek::cut
