/*
 * Maps integer handles to shared conversions under one mutex, which guards both the map and the
 * counter.
 */
#include "HandleTable.h"

#include "Conversion.h"

namespace qoravtool {

HandleTable& HandleTable::instance() {
    static HandleTable table;
    return table;
}

int32_t HandleTable::open() {
    // Made before the lock is taken, so other threads do not wait for the constructor.
    auto conversion = std::make_shared<Conversion>();
    std::lock_guard lock(mutex_);
    // Handles are never reused, so a stale handle cannot reach a later conversion.
    if (open_.size() >= kMaxOpen || last_ == INT32_MAX) return 0;
    // Counting up first makes 1 the first handle and leaves 0 to mean failure.
    open_.emplace(++last_, std::move(conversion));
    return last_;
}

std::shared_ptr<Conversion> HandleTable::find(int32_t handle) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
}

std::shared_ptr<Conversion> HandleTable::close(int32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return nullptr;
    // Moved out to the caller, so the conversion is not destroyed under the lock.
    std::shared_ptr<Conversion> conversion = std::move(it->second);
    open_.erase(it);
    return conversion;
}

}  // namespace qoravtool
