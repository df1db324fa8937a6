/*
 * Runs jobs from other threads on the UI thread through one shared mailbox. sendToUiThread appends
 * a job to a mutex-guarded queue and writes to an eventfd, whose notifier then has drain run the
 * queued jobs in order. ensureUiMailbox must have created the mailbox first; without one,
 * sendToUiThread returns false and the job is not run.
 */
#include "UiMailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <deque>
#include <mutex>

#include "varnek/UniqueFd.h"

namespace varnek::platform::detail {

namespace {

// Owned by the application object; lives on the UI thread.
class UiMailbox : public QObject {
public:
    explicit UiMailbox(UniqueFd fd)
        : QObject(QCoreApplication::instance()),
          fd_(std::move(fd)),
          notifier_(fd_.get(), QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, &UiMailbox::drain);
    }
    ~UiMailbox() override;

    void queue(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
    }

private:
    void drain() {
        // Reading resets the counter to 0 and must precede the swap: a job queued after the swap
        // then leaves the descriptor readable and causes another drain.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd_.get(), &count, sizeof count);
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        // Runs with mutex_ released, so a job may itself queue another, which waits for the next
        // drain.
        for (auto& job : jobs) job();
    }

    UniqueFd fd_;
    QSocketNotifier notifier_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
UiMailbox*& instance() {
    static UiMailbox* box = nullptr;
    return box;
}

UiMailbox::~UiMailbox() {
    std::lock_guard lock(instanceMutex());
    instance() = nullptr;
}

}  // namespace

void ensureUiMailbox() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    std::lock_guard lock(instanceMutex());
    if (instance() != nullptr) return;
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.valid()) return;
    instance() = new UiMailbox(std::move(fd));  // owned by the application object
}

bool sendToUiThread(std::function<void()> job) {
    // Held through queue(), so the destructor, which takes the same mutex, cannot destroy the box
    // meanwhile.
    std::lock_guard lock(instanceMutex());
    if (instance() == nullptr) return false;
    instance()->queue(std::move(job));
    return true;
}

}  // namespace varnek::platform::detail
