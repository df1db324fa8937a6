#pragma once
// A process-wide, replaceable service: the default implementation until
// another one is installed. Installing null goes back to the default. The
// previous service is destroyed outside the lock.

#include <memory>
#include <mutex>
#include <utility>

namespace varnek::platform {

template <class Service, class Default>
class ServiceSlot {
public:
    Service& get() {
        std::lock_guard lock(mutex_);
        if (!current_) current_ = std::make_unique<Default>();
        return *current_;
    }

    void set(std::unique_ptr<Service> service) {
        std::unique_ptr<Service> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(current_, std::move(service));
        }
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Service> current_;
};

}  // namespace varnek::platform
