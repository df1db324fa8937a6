#pragma once
// Handles for the C interface: positive int32 numbers, each naming one entry until it is removed.
// A removed handle is not given out again before the counter wraps past INT32_MAX. Not
// synchronised: the engine guards it.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace avplayer {

template <typename T>
class HandleTable {
public:
    // Stores `value` under a new handle (> 0); 0 when every handle is in use.
    int32_t add(T value) {
        if (entries_.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            return 0;
        }
        do {
            last_ = last_ == std::numeric_limits<int32_t>::max() ? 1 : last_ + 1;
        } while (entries_.contains(last_));
        entries_.emplace(last_, std::move(value));
        return last_;
    }

    // The entry of `handle`, or null. Valid until the entry is removed.
    T* find(int32_t handle) {
        const auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // Removes and returns the entry of `handle`.
    std::optional<T> take(int32_t handle) {
        const auto it = entries_.find(handle);
        if (it == entries_.end()) return std::nullopt;
        std::optional<T> value(std::move(it->second));
        entries_.erase(it);
        return value;
    }

private:
    std::map<int32_t, T> entries_;
    int32_t last_ = 0;
};

}  // namespace avplayer
