/*
 * Reads the engine's switches from the environment once per process and works out how many threads
 * decoding gets.
 */
#include "core/EngineOptions.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "varnek/EngineLog.h"

namespace qoravtool {
namespace {

constexpr int kMaxThreads = 256;

EngineOptions readEnvironment() {
    EngineOptions options;
    if (const char* value = std::getenv("QORAVTOOL_DIRECT_CUT"))
        options.directCuts = std::string_view(value) != "0";
    // atoi gives 0 for text that is no number, so "abc" and "-3" both mean every core, and "1000"
    // becomes 256.
    if (const char* value = std::getenv("QORAVTOOL_THREADS"))
        options.threads = std::clamp(std::atoi(value), 0, kMaxThreads);
    options.logFailures = varnek::EngineLog::levelOf(std::getenv("QORAVTOOL_LOG")) ==
                          varnek::EngineLog::Level::kDebug;
    return options;
}

}  // namespace

const EngineOptions& EngineOptions::fromEnvironment() {
    static const EngineOptions options = readEnvironment();
    return options;
}

int EngineOptions::decodingThreads() const {
    // Capped again, because a count set directly has not passed the clamp in readEnvironment().
    if (threads > 0) return std::min(threads, kMaxThreads);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qoravtool
