// Measures the engine and its references in one run, on the same generated 60-minute stereo
// 44.1 kHz (Opus: 48 kHz) music-like sources, and prints the ratios:
//   - cutting 30 of 60 minutes by stream copy, in every format the engine cuts exactly (MP3,
//     AAC in M4A, Vorbis and Opus in Ogg, FLAC, PCM WAV and AIFF, MS and IMA ADPCM WAV),
//     each run as a whole process like the command line beside it: the engine through its C
//     interface in a child process of this program, and varnek-cut; against
//     `ffmpeg -ss S -t L -i SRC -map 0:a -c copy OUT` and a plain `cp` of the output;
//   - the preview conversion to WAV of MP3 and M4A against `ffmpeg -i SRC -ac 2 -ar 44100
//     -c:a pcm_s16le OUT`.
// The runs of the cutters alternate, so that a change in the machine's load touches each alike;
// before each, its last output is written out to the disk and removed.
//
//   qoravtool-bench [folder] [format...]   (default: /tmp/qoravtool-bench, every format; the
//                                           sources are kept for reuse)
//   taskset -c 0-3 qoravtool-bench    for the figure with 4 cores
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSources.h"
#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

namespace {

namespace fs = std::filesystem;
using qoravtool::bench::runProgram;
using qoravtool::bench::SourceKind;

constexpr int kRuns = 5;
constexpr int kSourceSeconds = 3600;
constexpr int64_t kCutStartMs = 15 * 60 * 1000;
constexpr int64_t kCutLengthMs = 30 * 60 * 1000;

// The wall time of one run in seconds; negative when it fails. Its output is removed first, so
// that every run writes a new file, as a cut usually does, and none pays for freeing the last.
double timeOnce(const fs::path& output, const std::function<bool()>& action) {
    // The last run's data is written out first, so that its writeback does not fall into this
    // run.
    if (const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    fs::remove(output);
    const auto begin = std::chrono::steady_clock::now();
    if (!action()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> times) {
    if (times.empty() || *std::min_element(times.begin(), times.end()) < 0) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The child's side: one cut or preview conversion through the engine's C interface.
int convert(const char* source, const char* target, int32_t format, int64_t start, int64_t length) {
    const qoravtool::EngineHandle h;
    const bool ok = AV_SetInputpath(h.get(), source) && AV_SetOutputFormatEx(h.get(), format) &&
                    AV_SetAudioAttr(h.get(), format == AV_FORMAT_WAV
                                                 ? qoravtool::audioAttr("pcm_s16le", 2, 44100)
                                                 : qoravtool::audioAttr("copy")) &&
                    AV_SetCutTime_Millisecond(h.get(), start, length) &&
                    AV_SetOutputPath(h.get(), target) && AV_Convert(h.get());
    return ok ? 0 : 1;
}

// The formats of the exact cut, each from one source with its encoder's defaults.
std::vector<SourceKind> cutSources() {
    return {
        {"mp3", "cut-source.mp3", {"-c:a", "libmp3lame"}},
        {"m4a", "cut-source.m4a", {"-c:a", "aac"}},
        {"vorbis", "cut-source.ogg", {"-c:a", "libvorbis"}},
        {"opus", "cut-source.opus", {"-c:a", "libopus"}},
        // 24-bit (the generated samples are doubles), and 16-bit as from a CD: the MD5 of the
        // cut's samples hashes two thirds of the bytes there.
        {"flac", "cut-source.flac", {"-c:a", "flac"}},
        {"flac16", "cut-source16.flac", {"-c:a", "flac", "-sample_fmt", "s16"}},
        {"wav", "cut-source.wav", {"-c:a", "pcm_s16le"}},
        {"aiff", "cut-source.aiff", {"-c:a", "pcm_s16be"}},
        {"msadpcm", "cut-source-msadpcm.wav", {"-c:a", "adpcm_ms"}},
        {"imaadpcm", "cut-source-imaadpcm.wav", {"-c:a", "adpcm_ima_wav"}},
    };
}

std::string seconds(int64_t ms) { return std::to_string(ms / 1000); }

std::string clock(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

void printRatio(double a, double b) {
    if (a > 0 && b > 0)
        std::printf(" %9.2f", a / b);
    else
        std::printf(" %9s", "-");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--convert") == 0)
        return convert(argv[2], argv[3], std::atoi(argv[4]), std::atoll(argv[5]),
                       std::atoll(argv[6]));

    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/qoravtool-bench");
    std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    fs::create_directories(folder);
    const std::string self = fs::canonical("/proc/self/exe").string();
#ifdef VARNEK_CUT_PROGRAM
    const std::string cutProgram = fs::exists(VARNEK_CUT_PROGRAM) ? VARNEK_CUT_PROGRAM : "";
#else
    const std::string cutProgram;
#endif
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("cores: %d\n", CPU_COUNT(&cores));

    std::vector<SourceKind> sources;
    for (const SourceKind& kind : cutSources()) {
        if (!only.empty() && std::find(only.begin(), only.end(), kind.name) == only.end()) continue;
        if (!qoravtool::bench::makeSource(folder / kind.file, kind, kSourceSeconds)) {
            std::fprintf(stderr, "cannot make %s\n", kind.file);
            return 1;
        }
        sources.push_back(kind);
    }

    std::printf(
        "\ncut of 30 of 60 minutes by stream copy (median of %d runs, wall seconds of whole "
        "processes)\n"
        "engine: this program's child through the C interface; varnek-cut: the command line "
        "cutter%s\n",
        kRuns, cutProgram.empty() ? " (not built)" : "");
    std::printf("%-9s %8s %10s %8s %8s %9s %9s %9s\n", "format", "engine", "varnek-cut", "ffmpeg",
                "cp", "eng/ff", "cut/ff", "eng/cp");
    for (const SourceKind& kind : sources) {
        const fs::path in = folder / kind.file;
        const std::string ext = fs::path(kind.file).extension();
        const fs::path ours = folder / ("cut-engine-" + std::string(kind.name) + ext);
        const fs::path tool = folder / ("cut-tool-" + std::string(kind.name) + ext);
        const fs::path theirs = folder / ("cut-ffmpeg-" + std::string(kind.name) + ext);
        const fs::path copy = folder / ("cut-cp-" + std::string(kind.name) + ext);
        std::vector<double> e, t, f, c;
        for (int run = 0; run < kRuns; ++run) {
            e.push_back(timeOnce(ours, [&] {
                return runProgram({self, "--convert", in.string(), ours.string(),
                                   std::to_string(AV_FORMAT_SAME_AS_SOURCE),
                                   std::to_string(kCutStartMs), std::to_string(kCutLengthMs)});
            }));
            if (!cutProgram.empty()) {
                t.push_back(timeOnce(tool, [&] {
                    return runProgram({cutProgram, in.string(), "--start", clock(kCutStartMs),
                                       "--length", clock(kCutLengthMs), "-o", tool.string(),
                                       "--force"});
                }));
            }
            f.push_back(timeOnce(theirs, [&] {
                return runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-ss",
                                   seconds(kCutStartMs), "-t", seconds(kCutLengthMs), "-i",
                                   in.string(), "-map", "0:a", "-c", "copy", theirs.string()});
            }));
            c.push_back(timeOnce(copy, [&] {
                return runProgram({"cp", ours.string(), copy.string()});
            }));
        }
        const double me = median(e), mt = median(t), mf = median(f), mc = median(c);
        std::printf("%-9s %8.3f %10.3f %8.3f %8.3f", kind.name, me, mt, mf, mc);
        printRatio(me, mf);
        printRatio(mt, mf);
        printRatio(me, mc);
        std::printf("\n");
        std::fflush(stdout);
        fs::remove(copy);
        fs::remove(tool);
    }

    std::printf("\npreview conversion of 60 minutes to WAV (median of %d runs, wall seconds)\n",
                kRuns);
    std::printf("%-9s %8s %8s %9s\n", "format", "engine", "ffmpeg", "ff/eng");
    for (const SourceKind& kind : sources) {
        if (std::strcmp(kind.name, "mp3") != 0 && std::strcmp(kind.name, "m4a") != 0) continue;
        const fs::path in = folder / kind.file;
        const fs::path ours = folder / "preview-engine.wav";
        const fs::path theirs = folder / "preview-ffmpeg.wav";
        std::vector<double> e, f;
        for (int run = 0; run < kRuns; ++run) {
            e.push_back(timeOnce(ours, [&] {
                return runProgram({self, "--convert", in.string(), ours.string(),
                                   std::to_string(AV_FORMAT_WAV), "0", "0"});
            }));
            f.push_back(timeOnce(theirs, [&] {
                return runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                   in.string(), "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le",
                                   theirs.string()});
            }));
        }
        const double me = median(e), mf = median(f);
        std::printf("%-9s %8.3f %8.3f", kind.name, me, mf);
        printRatio(mf, me);
        std::printf("\n");
        fs::remove(ours);
        fs::remove(theirs);
    }
    return 0;
}
