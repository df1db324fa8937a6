/*
 * Wraps the engine's conversion and stop calls so a test can hold a conversion at its start and
 * later read how it ended. The wrappers and the engine_gate functions share counters and flags
 * under one mutex.
 */
#include "EngineGate.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

std::mutex m;
std::condition_variable changed;
bool closed = false;
int held = 0;
int returned = 0;
int lastResult = 0;
int running = 0;
bool stoppedRunning = false;
bool lastStopped = false;

template <typename F>
F engineFunction(const char* name) {
    // RTLD_NEXT skips this program's own definition; finding that one would make the wrapper call
    // itself.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace engine_gate {

void Close() {
    std::lock_guard lock(m);
    closed = true;
}

void Open() {
    std::lock_guard lock(m);
    closed = false;
    changed.notify_all();
}

bool Held() {
    std::lock_guard lock(m);
    return held > 0;
}

int Returned() {
    std::lock_guard lock(m);
    return returned;
}

int LastResult() {
    std::lock_guard lock(m);
    return lastResult;
}

bool StoppedBeforeReturn() {
    std::lock_guard lock(m);
    return lastStopped;
}

}  // namespace engine_gate

extern "C" int32_t AV_Stop(int32_t h) {
    static const auto real = engineFunction<int32_t (*)(int32_t)>("AV_Stop");
    // Stops the engine before the gate opens, so a held conversion can't start unstopped.
    const int32_t r = real(h);
    {
        std::lock_guard lock(m);
        if (running > 0) stoppedRunning = true;
    }
    engine_gate::Open();
    return r;
}

extern "C" int32_t AV_Convert(int32_t h) {
    static const auto real = engineFunction<int32_t (*)(int32_t)>("AV_Convert");
    {
        std::unique_lock lock(m);
        ++running;
        stoppedRunning = false;
        ++held;
        changed.notify_all();
        // With the gate open this returns without releasing the lock, so Held() never sees the
        // count.
        changed.wait(lock, [] { return !closed; });
        --held;
    }
    // Runs unlocked, so AV_Stop can take the mutex meanwhile.
    const int32_t r = real(h);
    std::lock_guard lock(m);
    --running;
    ++returned;
    lastResult = r;
    lastStopped = stoppedRunning;
    return r;
}
