/*
 * Carries signals to Qt through a non-blocking pipe: onSignal writes one byte, and readPipe later
 * drains the pipe until a read fails, emitting each number. The handler reaches the pipe through
 * writeEnd, shared by the whole process.
 */
#include "ExitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnek::host {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
int writeEnd = -1;  // the pipe of the one live object

void onSignal(int signal) {
    // write() can change errno, which the interrupted code may still have to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that the event loop will see.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    if (writeEnd >= 0 || ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd = fds_[1];
    for (int i = 0; i < 3; ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
        if (!installed_[i]) return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ExitSignals::readPipe);
}

ExitSignals::~ExitSignals() {
    notifier_.reset();
    // The old dispositions return before the pipe closes, so that onSignal does not write to a
    // closed descriptor.
    for (int i = 0; i < 3; ++i)
        if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    // An object refused because another was live has -1 here and leaves the other's writeEnd
    // alone.
    if (fds_[1] >= 0 && writeEnd == fds_[1]) writeEnd = -1;
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void ExitSignals::readPipe() {
    unsigned char number = 0;
    while (::read(fds_[0], &number, 1) == 1) emit received(number);
}

}  // namespace varnek::host
