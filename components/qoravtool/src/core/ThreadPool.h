// Threads that outlive the runs they serve. A task runs at once on an idle thread, or on a new
// one when every thread is busy, so tasks that wait for each other never wait for a thread.
// Threads that stay idle are kept, up to a limit, for the next run: a new thread for every run
// would leave the allocator's per-thread arenas of earlier runs behind.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace qoravtool {

class BoundedTasks;

class ThreadPool {
public:
    // keepIdle: how many idle threads are kept; more idle ones end.
    explicit ThreadPool(size_t keepIdle);
    // Waits for the running tasks and ends every thread.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs task on another thread. False when no thread could be started (the task is
    // dropped).
    bool run(std::function<void()> task);

    // The engine's pool for decoding, which keeps as many threads as the process may use
    // cores, and a reader.
    static ThreadPool& decoding();
    // The cores the process may use.
    static size_t coreCount();

    size_t threadCount() const;

private:
    void work(std::list<std::thread>::iterator self);
    void joinEnded();

    size_t keepIdle_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::list<std::thread> ended_;  // threads that have left work(), to be joined
    size_t idle_ = 0;
    bool stopping_ = false;
};

// Counts the tasks of one run and waits for the last of them.
class TaskGroup {
public:
    explicit TaskGroup(ThreadPool& pool);
    // Its tasks share the pool's threads with other runs' as tasks does.
    explicit TaskGroup(BoundedTasks& tasks);
    // Waits for every task that was started.
    ~TaskGroup() { wait(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    bool run(std::function<void()> task);
    void wait();

private:
    std::function<bool(std::function<void()>)> start_;
    std::mutex mutex_;
    std::condition_variable done_;
    size_t running_ = 0;
};

}  // namespace qoravtool
