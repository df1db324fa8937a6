// The user-interface thread's processor time while it waits for a worker and keeps dispatching
// events (runWorkerDispatching), against a plain join of the same worker, which sleeps in the
// kernel throughout. A wait that sleeps between events stays near the join's figure; one that
// polls shows up as a large share of the wall time.
//
//   platform-wait-bench [WORKER_MS] [RUNS]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "varnek/platform/Message.h"

namespace vp = varnek::platform;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figure {
    double cpuMs = 0;
    double wallMs = 0;
};

template <typename Wait>
Figure measure(int workerMs, Wait wait) {
    const double cpuBefore = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    wait([workerMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(workerMs));
        return 0;
    });
    return {threadCpuMs() - cpuBefore, double(wall.nsecsElapsed()) / 1e6};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int workerMs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::vector<double> dispatchingCpu, joinCpu, wall;
    for (int i = 0; i < runs; ++i) {
        const Figure d = measure(workerMs, [](auto work) { vp::runWorkerDispatching(work); });
        const Figure j = measure(workerMs, [](auto work) { std::thread(work).join(); });
        dispatchingCpu.push_back(d.cpuMs);
        joinCpu.push_back(j.cpuMs);
        wall.push_back(d.wallMs);
    }
    const double d = median(dispatchingCpu), j = median(joinCpu), w = median(wall);
    std::printf("worker of %d ms, median of %d runs\n", workerMs, runs);
    std::printf("  waiting while dispatching: %.3f ms of processor time in %.1f ms (%.2f %%)\n", d,
                w, 100.0 * d / w);
    std::printf("  plain join (reference):    %.3f ms of processor time\n", j);
    std::printf("  ratio: %.2f (processor time per wait, dispatching / join)\n",
                j > 0 ? d / j : 0.0);
    return 0;
}
