// Measures the engine and its references in one run, on the same generated 60-minute stereo
// 44.1 kHz sources, and prints the ratios:
//   - cutting 30 of 60 minutes by stream copy (MP3, M4A, FLAC of 24 and of 16 bits, WAV) against
//     `ffmpeg -ss S -t L -i SRC -map 0:a -c copy OUT` and a plain `cp` of the output;
//   - the preview conversion to WAV of MP3 and M4A against `ffmpeg -i SRC -ac 2 -ar 44100
//     -c:a pcm_s16le OUT`.
//
//   qoravtool-bench [folder]     (default: /tmp/qoravtool-bench; sources are kept for reuse)
//   taskset -c 0-3 qoravtool-bench    for the figure with 4 cores
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qoravtool/QorAVTool.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 3;
constexpr int64_t kCutStartMs = 15 * 60 * 1000;
constexpr int64_t kCutLengthMs = 30 * 60 * 1000;

bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The median wall time of kRuns runs, in seconds; negative when a run fails.
double timed(const std::function<bool()>& action) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (!action()) return -1;
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TAVAudioAttr attr(const char* codec, int channels, int rate) {
    TAVAudioAttr a;
    std::memset(&a, 0, sizeof a);
    std::strncpy(a.Codec, codec, sizeof a.Codec - 1);
    a.Channels = channels;
    a.SampleRate = rate;
    return a;
}

bool engine(const fs::path& source, const fs::path& target, int32_t format, int64_t start,
            int64_t length) {
    const int32_t h = AV_Open();
    bool ok = AV_SetInputpath(h, source.c_str()) && AV_SetOutputFormatEx(h, format) &&
              AV_SetAudioAttr(
                  h, format == AV_FORMAT_WAV ? attr("pcm_s16le", 2, 44100) : attr("copy", 0, 0)) &&
              AV_SetCutTime_Millisecond(h, start, length) && AV_SetOutputPath(h, target.c_str()) &&
              AV_Convert(h);
    AV_Close(h);
    return ok;
}

bool makeSource(const fs::path& path, const std::vector<std::string>& codec) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    std::vector<std::string> argv{"ffmpeg",
                                  "-nostdin",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "aevalsrc=exprs=0.3*sin(2*PI*(220+40*sin(t/7))*t)+0.05*random(0)|"
                                  "0.3*sin(2*PI*330*t+sin(t))+0.05*random(1):d=3600:s=44100"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    const fs::path partial = path.string() + ".part" + path.extension().string();
    argv.push_back(partial.string());
    return run(argv) && (fs::rename(partial, path), true);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/qoravtool-bench");
    fs::create_directories(folder);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("cores: %d\n", CPU_COUNT(&cores));

    struct Source {
        const char* name;
        std::vector<std::string> codec;
        bool preview;
    };
    const std::vector<Source> sources{
        {"source.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, true},
        {"source.m4a", {"-c:a", "aac", "-b:a", "128k"}, true},
        {"source.flac", {"-c:a", "flac"}, false},  // 24-bit: the source's samples are doubles
        // 16-bit, as from a CD: two thirds of the MD5's bytes of the 24-bit one.
        {"source16.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, false},
        {"source.wav", {"-c:a", "pcm_s16le"}, false},
    };
    for (const Source& source : sources) {
        if (!makeSource(folder / source.name, source.codec)) {
            std::fprintf(stderr, "cannot make %s\n", source.name);
            return 1;
        }
    }

    std::printf("\ncut of 30 of 60 minutes by stream copy (median of %d runs, wall seconds)\n",
                kRuns);
    std::printf("%-6s %10s %10s %10s %12s %12s\n", "format", "engine", "ffmpeg", "cp", "ffmpeg/eng",
                "eng/cp");
    for (const Source& source : sources) {
        const fs::path in = folder / source.name;
        const std::string ext = fs::path(source.name).extension();
        // source.flac and source16.flac: their rows are named by the file.
        const std::string stem = fs::path(source.name).stem();
        const std::string row = stem == "source" ? ext.substr(1) : ext.substr(1) + stem.substr(6);
        const fs::path ours = folder / ("cut-engine-" + row + ext);
        const fs::path theirs = folder / ("cut-ffmpeg-" + row + ext);
        const fs::path copy = folder / ("cut-cp-" + row + ext);
        const double e = timed(
            [&] { return engine(in, ours, AV_FORMAT_SAME_AS_SOURCE, kCutStartMs, kCutLengthMs); });
        const double f = timed([&] {
            return run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-ss", "900", "-t",
                        "1800", "-i", in.string(), "-map", "0:a", "-c", "copy", theirs.string()});
        });
        const double c = timed([&] { return run({"cp", ours.string(), copy.string()}); });
        std::printf("%-6s %10.3f %10.3f %10.3f %12.2f %12.2f\n", row.c_str(), e, f, c, f / e,
                    e / c);
        fs::remove(copy);
    }

    std::printf("\npreview conversion of 60 minutes to WAV (median of %d runs, wall seconds)\n",
                kRuns);
    std::printf("%-6s %10s %10s %12s\n", "format", "engine", "ffmpeg", "ffmpeg/eng");
    for (const Source& source : sources) {
        if (!source.preview) continue;
        const fs::path in = folder / source.name;
        const std::string ext = fs::path(source.name).extension();
        const fs::path ours = folder / "preview-engine.wav";
        const fs::path theirs = folder / "preview-ffmpeg.wav";
        const double e = timed([&] { return engine(in, ours, AV_FORMAT_WAV, 0, 0); });
        const double f = timed([&] {
            return run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in.string(), "-ac",
                        "2", "-ar", "44100", "-c:a", "pcm_s16le", theirs.string()});
        });
        std::printf("%-6s %10.3f %10.3f %12.2f\n", ext.c_str() + 1, e, f, f / e);
        fs::remove(ours);
        fs::remove(theirs);
    }
    return 0;
}
