// Tasks that never wait for each other, from every run in the process, run on a pool's threads
// at most so many at once: the decoding of twelve cuts at a time shares the cores instead of
// each cut taking all of them. Tasks start in the order given, across runs, so no run waits
// behind another's whole work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace qoravtool {

class ThreadPool;

class BoundedTasks {
public:
    // width: how many tasks run at once (at least 1).
    BoundedTasks(ThreadPool& pool, size_t width);
    // Waits until the tasks given have run.
    ~BoundedTasks();
    BoundedTasks(const BoundedTasks&) = delete;
    BoundedTasks& operator=(const BoundedTasks&) = delete;

    // Runs task on one of the pool's threads once fewer than width others run. False when no
    // thread could be started for it (the task is dropped).
    bool run(std::function<void()> task);

    // The decoding pool's, as wide as the process may use cores.
    static BoundedTasks& decoding();

    size_t width() const { return width_; }

private:
    // On a pool thread: runs queued tasks until none is left.
    void work();

    ThreadPool& pool_;
    const size_t width_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::pair<uint64_t, std::function<void()>>> queue_;
    uint64_t nextId_ = 0;
    size_t working_ = 0;  // threads in work()
};

}  // namespace qoravtool
