// Measures the preview conversion (format 40: 2 channels, 44.1 kHz, 16-bit WAV) of generated
// 60-minute music-like sources (several tones over a noise floor, each encoder with its
// defaults; AAC with its default noise substitution) and prints, in one run, for MP3, AAC,
// Vorbis, FLAC and Opus:
//   - the engine with one decoder and with every core the process may use, each run as a
//     process of its own, with its wall time and peak resident memory;
//   - `ffmpeg -i SRC -ac 2 -ar 44100 -c:a pcm_s16le OUT`;
//   - the lower bound max(one decoder / cores, a `cp` of the result);
//   - the ratios: CLI / all cores and all cores / lower bound.
// and for PCM sources in WAV and AIFF (some already 16-bit stereo at 44.1 kHz, some 24-bit at
// 48 kHz or mono): the engine as it runs against the decoding conversion with one decoder and
// with every core (QORAVTOOL_DIRECT_CUT=0) and against a `cp` of the result.
//
//   qoravtool-preview-bench [folder [formats]]   (default /tmp/qoravtool-preview-bench, where
//                                   sources are kept; formats: some of the names, e.g. AAC,Opus
//                                   or WAV,AIFF,WAV48k,WAVmono)
//   taskset -c 0-3 qoravtool-preview-bench      for the figures with 4 cores
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSources.h"
#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 3;

struct Measure {
    double seconds = -1;  // negative when the run failed
    double peakMb = 0;    // the child's peak resident memory
};

// Runs argv as a child process and measures it; env entries are added to the environment.
Measure measureProcess(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText(env);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Measure measure;
    if (spawned != 0) return measure;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return measure;
    measure.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    measure.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return measure;
}

// The median time of kRuns runs and the largest peak. output is removed before each run: the
// time to free the pages of a previous result is no part of a conversion.
Measure median(const fs::path& output, const std::vector<std::string>& argv,
               const std::vector<std::string>& env = {}) {
    std::vector<double> times;
    Measure result;
    for (int i = 0; i < kRuns; ++i) {
        fs::remove(output);
        const Measure m = measureProcess(argv, env);
        if (m.seconds < 0) return m;
        times.push_back(m.seconds);
        result.peakMb = std::max(result.peakMb, m.peakMb);
    }
    std::sort(times.begin(), times.end());
    result.seconds = times[times.size() / 2];
    return result;
}

// The child's side: one preview conversion through the engine's C interface.
int convert(const char* source, const char* target) {
    const qoravtool::EngineHandle h;
    const bool ok = AV_SetInputpath(h.get(), source) &&
                    AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV) &&
                    AV_SetAudioAttr(h.get(), qoravtool::audioAttr("pcm_s16le", 2, 44100)) &&
                    AV_SetOutputPath(h.get(), target) && AV_Convert(h.get());
    return ok ? 0 : 1;
}

int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

// PCM sources: the engine as it runs (a copy of the samples where they already are the
// preview's) against the decoding conversion with one decoder and with every core, and against
// a `cp` of the result.
void measurePcm(const fs::path& folder, const std::string& self,
                const std::vector<qoravtool::bench::SourceKind>& kinds, const fs::path& ours,
                const fs::path& copy) {
    std::printf(
        "\npreview conversion of 60 minutes of PCM to WAV, whole processes (median of %d runs, "
        "wall seconds)\n",
        kRuns);
    std::printf("%-8s %8s %8s %8s %8s %10s %10s %8s\n", "format", "engine", "1 dec", "all dec",
                "cp", "eng/1 dec", "eng/cp", "MB eng");
    for (const auto& kind : kinds) {
        const fs::path in = folder / kind.file;
        const std::vector<std::string> engine{self, "--convert", in.string(), ours.string()};
        const Measure used = median(ours, engine);
        const Measure one = median(ours, engine, {"QORAVTOOL_DIRECT_CUT=0", "QORAVTOOL_THREADS=1"});
        const Measure all = median(ours, engine, {"QORAVTOOL_DIRECT_CUT=0"});
        const Measure cp = median(copy, {"cp", ours.string(), copy.string()});
        std::printf("%-8s %8.3f %8.3f %8.3f %8.3f %10.2f %10.2f %8.0f\n", kind.name, used.seconds,
                    one.seconds, all.seconds, cp.seconds, used.seconds / one.seconds,
                    used.seconds / cp.seconds, used.peakMb);
        std::fflush(stdout);
        fs::remove(ours);
        fs::remove(copy);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--convert") == 0) return convert(argv[2], argv[3]);

    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/qoravtool-preview-bench");
    fs::create_directories(folder);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const int cores = usableCores();
    std::printf("cores: %d\n", cores);

    std::vector<qoravtool::bench::SourceKind> kinds = qoravtool::bench::previewSources();
    std::vector<qoravtool::bench::SourceKind> pcmKinds = qoravtool::bench::pcmPreviewSources();
    if (argc > 2) {
        const std::string wanted = "," + std::string(argv[2]) + ",";
        const auto unwanted = [&](const auto& kind) {
            return wanted.find("," + std::string(kind.name) + ",") == std::string::npos;
        };
        std::erase_if(kinds, unwanted);
        std::erase_if(pcmKinds, unwanted);
    }
    for (const auto& kind : pcmKinds) {
        if (!qoravtool::bench::makeSource(folder / kind.file, kind, 3600)) {
            std::fprintf(stderr, "cannot make %s\n", kind.file);
            return 1;
        }
    }
    for (const auto& kind : kinds) {
        if (!qoravtool::bench::makeSource(folder / kind.file, kind, 3600)) {
            std::fprintf(stderr, "cannot make %s\n", kind.file);
            return 1;
        }
    }

    const fs::path ours = folder / "preview-engine.wav";
    const fs::path theirs = folder / "preview-ffmpeg.wav";
    const fs::path copy = folder / "preview-cp.wav";
    if (!pcmKinds.empty()) measurePcm(folder, self, pcmKinds, ours, copy);
    if (kinds.empty()) return 0;

    std::printf(
        "\npreview conversion of 60 minutes to WAV, whole processes (median of %d runs, wall "
        "seconds; peak resident MB)\n",
        kRuns);
    std::printf("%-7s %8s %8s %8s %8s %8s %10s %10s %8s %8s\n", "format", "1 dec", "all", "ffmpeg",
                "cp", "bound", "ffmpeg/all", "all/bound", "MB 1", "MB all");
    for (const auto& kind : kinds) {
        const fs::path in = folder / kind.file;
        const std::vector<std::string> engine{self, "--convert", in.string(), ours.string()};
        const Measure one = median(ours, engine, {"QORAVTOOL_THREADS=1"});
        const Measure all = median(ours, engine);
        const Measure cp = median(copy, {"cp", ours.string(), copy.string()});
        const Measure cli =
            median(theirs, {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in.string(),
                            "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", theirs.string()});
        const double bound = std::max(one.seconds / cores, cp.seconds);
        std::printf("%-7s %8.3f %8.3f %8.3f %8.3f %8.3f %10.2f %10.2f %8.0f %8.0f\n", kind.name,
                    one.seconds, all.seconds, cli.seconds, cp.seconds, bound,
                    cli.seconds / all.seconds, all.seconds / bound, one.peakMb, all.peakMb);
        std::fflush(stdout);
        fs::remove(ours);
        fs::remove(theirs);
        fs::remove(copy);
    }
    return 0;
}
