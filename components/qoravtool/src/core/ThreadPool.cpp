/*
 * Runs queued tasks on threads started as needed, and lets a caller wait for a group of them.
 * ThreadPool::run() queues a task, then wakes an idle thread or starts a new one; work() takes
 * tasks in order until the queue is empty, then waits or ends. A thread that ends for want of work
 * moves its own list node to ended_, to be joined later. The pool's mutex_ guards its lists and
 * counters and is released while a task runs. TaskGroup keeps its own count of unfinished tasks,
 * whichever executor starts them.
 */
#include "core/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "core/BoundedTasks.h"

namespace qoravtool {

ThreadPool::ThreadPool(size_t keepIdle) : keepIdle_(keepIdle) {}

ThreadPool::~ThreadPool() {
    std::list<std::thread> threads;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        // Tasks still queued run before their threads leave.
        threads.splice(threads.end(), threads_);
        threads.splice(threads.end(), ended_);
    }
    // Joined without the lock, which the threads need to empty the queue.
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

size_t ThreadPool::coreCount() {
    static const size_t count = [] {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        // Counts the cores the calling thread may run on, which can be fewer than the machine has.
        const int n = ::sched_getaffinity(0, sizeof cores, &cores) == 0
                          ? CPU_COUNT(&cores)
                          : static_cast<int>(std::thread::hardware_concurrency());
        return static_cast<size_t>(std::max(1, n));
    }();
    return count;
}

ThreadPool& ThreadPool::decoding() {
    static ThreadPool pool(coreCount() + 1);
    return pool;
}

size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool ThreadPool::run(std::function<void()> task) {
    std::list<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
        // idle_ still counts threads that were notified but have not resumed, hence the comparison
        // with the whole queue: one idle thread and two queued tasks start a new thread.
        if (idle_ >= tasks_.size()) {
            wake_.notify_one();
        } else {
            try {
                threads_.emplace_back();
                const auto self = std::prev(threads_.end());
                *self = std::thread([this, self] { work(self); });
            } catch (const std::system_error&) {
                threads_.pop_back();
                tasks_.pop_back();
                return false;
            }
        }
    }
    for (std::thread& thread : ended) thread.join();
    return true;
}

void ThreadPool::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            // Tested before the splice below: once stopping, this thread's node may be in the
            // destructor's list and no longer in threads_.
            if (stopping_) return;
            if (idle_ >= keepIdle_) {
                // Enough threads wait already: this one ends, and a later run() joins it.
                ended_.splice(ended_.end(), threads_, self);
                return;
            }
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            continue;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the thread waits again
        lock.lock();
    }
}

TaskGroup::TaskGroup(ThreadPool& pool)
    : start_([&pool](std::function<void()> task) { return pool.run(std::move(task)); }) {}

TaskGroup::TaskGroup(BoundedTasks& tasks)
    : start_([&tasks](std::function<void()> task) { return tasks.run(std::move(task)); }) {}

bool TaskGroup::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the start, as the task may end before start_ returns.
        ++running_;
    }
    const bool started = start_([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        // Notified under the lock, so that wait() cannot return, and the group be destroyed, while
        // done_ is still in use.
        if (--running_ == 0) done_.notify_all();
    });
    if (!started) {
        std::lock_guard lock(mutex_);
        --running_;
    }
    return started;
}

void TaskGroup::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace qoravtool
