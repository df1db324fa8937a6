#include "core/BoundedTasks.h"

#include <algorithm>

#include "core/ThreadPool.h"

namespace qoravtool {

BoundedTasks::BoundedTasks(ThreadPool& pool, size_t width)
    : pool_(pool), width_(std::max<size_t>(width, 1)) {}

BoundedTasks::~BoundedTasks() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return working_ == 0; });
}

BoundedTasks& BoundedTasks::decoding() {
    // The pool keeps a thread more than the cores, for a reader.
    static BoundedTasks tasks(ThreadPool::decoding(), ThreadPool::coreCount());
    return tasks;
}

bool BoundedTasks::run(std::function<void()> task) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queue_.emplace_back(id, std::move(task));
        if (working_ >= width_) return true;  // a working thread takes it
        ++working_;
    }
    if (pool_.run([this] { work(); })) return true;
    std::lock_guard lock(mutex_);
    --working_;
    idle_.notify_all();
    // Not taken by another thread yet: it is handed back.
    const auto own = std::find_if(queue_.begin(), queue_.end(),
                                  [id](const auto& queued) { return queued.first == id; });
    if (own == queue_.end()) return true;
    queue_.erase(own);
    return false;
}

void BoundedTasks::work() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        std::function<void()> task = std::move(queue_.front().second);
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the next one runs
        lock.lock();
    }
    --working_;
    idle_.notify_all();
}

}  // namespace qoravtool
