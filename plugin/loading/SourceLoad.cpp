/*
 * Records whether the engine accepted the source, and passes a routine to the platform's
 * dispatching worker.
 */
#include "loading/SourceLoad.h"

#include "varnek/platform/Message.h"

bool SourceLoad::open(const QByteArray& path) {
    inputAccepted_ = handle() != 0 && setInput(path);
    return inputAccepted_;
}

int SourceLoad::runDispatching(std::function<int()> routine) {
    return varnek::platform::runWorkerDispatching(std::move(routine));
}
