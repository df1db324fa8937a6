// How long a stop takes: a preview conversion of a 30-minute FLAC source is stopped once it has
// begun, and the time from AV_Stop to AV_Convert's return is printed against the time the same
// conversion takes to its end. The engine reads QORAVTOOL_THREADS once, so one decoder is
// measured in a run of its own (QORAVTOOL_THREADS=1).
//
//   qoravtool-stop-bench DIR [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSources.h"
#include "qoravtool/EngineHandle.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Run {
    double stopMs = 0;     // AV_Stop to AV_Convert's return
    bool stopped = false;  // AV_Convert returned 0
};

bool configure(const qoravtool::EngineHandle& h, const fs::path& source, const fs::path& target) {
    return AV_SetInputpath(h.get(), source.c_str()) != 0 &&
           AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV) != 0 &&
           AV_SetAudioAttr(h.get(), qoravtool::audioAttr("pcm_s16le", 2, 44100, 16000)) != 0 &&
           AV_SetOutputPath(h.get(), target.c_str()) != 0;
}

// The whole conversion, in seconds; negative when it fails.
double wholeConversion(const fs::path& source, const fs::path& target) {
    qoravtool::EngineHandle h;
    if (!h || !configure(h, source, target)) return -1;
    const auto start = Clock::now();
    const bool ok = AV_Convert(h.get()) != 0;
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

Run stoppedConversion(const fs::path& source, const fs::path& target) {
    Run run;
    qoravtool::EngineHandle h;
    if (!h || !configure(h, source, target)) return run;
    int32_t result = 1;
    Clock::time_point returned;
    std::thread worker([&] {
        result = AV_Convert(h.get());
        returned = Clock::now();
    });
    // The progress is only polled; nothing here waits for the conversion but the join.
    while (AV_GetProgress(h.get()) < 2) std::this_thread::sleep_for(1ms);
    const auto stopped = Clock::now();
    AV_Stop(h.get());
    worker.join();
    run.stopped = result == 0;
    run.stopMs = std::chrono::duration<double, std::milli>(returned - stopped).count();
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    fs::create_directories(dir);
    const fs::path source = dir / "stop-source.flac";
    const auto kinds = qoravtool::bench::previewSources();
    const auto flac = std::find_if(kinds.begin(), kinds.end(),
                                   [](const auto& k) { return std::string(k.name) == "FLAC"; });
    if (flac == kinds.end() || !qoravtool::bench::makeSource(source, *flac, 1800)) {
        std::fprintf(stderr, "could not make %s\n", source.c_str());
        return 1;
    }
    const char* threads = std::getenv("QORAVTOOL_THREADS");
    const fs::path target = dir / "stop-preview.wav";
    const double whole = wholeConversion(source, target);
    if (whole < 0) {
        std::fprintf(stderr, "the conversion of %s failed\n", source.c_str());
        return 1;
    }
    std::vector<double> stops;
    for (int i = 0; i < runs; ++i) {
        const Run run = stoppedConversion(source, target);
        if (!run.stopped) {
            std::fprintf(stderr, "a conversion ended before its stop\n");
            return 1;
        }
        stops.push_back(run.stopMs);
    }
    fs::remove(target);
    const double stopMs = median(stops);
    std::printf("decoding threads: %s\n", threads ? threads : "every core");
    std::printf("stop to return, median of %d: %.1f ms\n", runs, stopMs);
    std::printf("the whole conversion: %.3f s\n", whole);
    std::printf("ratio: %.4f\n", stopMs / (whole * 1000));
    return 0;
}
