#include "job/CutJob.h"

CutJob::~CutJob() {
    if (worker_.joinable()) {
        stop();
        worker_.join();
    }
}

void CutJob::start(std::function<void()> routine) { worker_ = std::thread(std::move(routine)); }

void CutJob::join() {
    if (worker_.joinable()) worker_.join();
}
