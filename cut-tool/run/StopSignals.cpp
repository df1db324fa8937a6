#include "run/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace varnek::cut {

// The mask is never lifted again: the process ends with the signals still blocked, so a signal
// that arrives late is simply not read.
StopSignals::StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return;
    fd_.reset(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    // Without the descriptor the signals keep their default action rather than being lost.
    if (!fd_) pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int StopSignals::take() {
    signalfd_siginfo info;
    if (!fd_ || ::read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

int StopSignals::waitFor(int done) {
    for (;;) {
        pollfd fds[2] = {{done, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
        if (::poll(fds, fd_ ? 2 : 1, -1) < 0 && errno != EINTR) return 0;
        if (fds[1].revents & POLLIN) {
            if (const int signal = take()) return signal;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) return 0;
    }
}

}  // namespace varnek::cut
