// The signals that stop a run (SIGINT, SIGTERM and SIGHUP), read from a descriptor instead of a
// handler. Create it first in main, before any thread: the signals are blocked in the creating
// thread, and every thread started afterwards (the engine's included) inherits that, so none of
// them is ended by the signal while the run can still stop cleanly.
#pragma once

#include <csignal>

#include "varnek/UniqueFd.h"

namespace varnek::cut {

class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable (poll) once a stop signal is pending; -1 when none could be set up.
    int fd() const { return fd_.get(); }
    // Takes a pending stop signal without waiting; 0 when none is pending.
    int take();
    // Sleeps until done is readable or a stop signal comes: takes and returns the signal, or 0
    // once done is readable.
    int waitFor(int done);

private:
    varnek::UniqueFd fd_;
};

}  // namespace varnek::cut
