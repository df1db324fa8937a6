// The open handles of the process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qoravtool {

class Conversion;

// Thread-safe. A conversion found here stays alive while its finder holds it, even if its
// handle is closed meanwhile.
class HandleTable {
public:
    static HandleTable& instance();

    // A new handle > 0 for a new conversion; 0 when no more can be made.
    int32_t open();
    std::shared_ptr<Conversion> find(int32_t handle) const;
    // Removes the handle and returns its conversion (null for a handle that is not open).
    std::shared_ptr<Conversion> close(int32_t handle);

private:
    HandleTable() = default;

    static constexpr size_t kMaxOpen = 4096;
    mutable std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Conversion>> open_;
    int32_t last_ = 0;
};

}  // namespace qoravtool
