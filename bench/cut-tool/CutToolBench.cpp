// Cuts a generated 60-minute MP3 (three tones over a noise floor, the encoder's defaults) into 60
// one-minute pieces, in one run:
//   - varnek-cut with a ranges file, on every core the process may use, and on one;
//   - 60 calls of `ffmpeg -ss S -t 60 -i SRC -map 0:a -c copy OUT`, one after another;
//   - the same 60 calls, as many at once as there are cores;
// and prints the wall times (median of 3 runs), the ratios and the core count.
//
//   cut-tool-bench [folder]     (default: /tmp/cut-tool-bench; the source is kept for reuse)
//   taskset -c 0-3 cut-tool-bench    for the figures with 4 cores
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcesses.h"

namespace {

using namespace varnek::cut::bench;
namespace fs = std::filesystem;
constexpr int kRuns = 3;
// Pieces times seconds must stay at 3600, the length that makeSource gives each of its inputs; the
// printed headings also spell out 60.
constexpr int kPieces = 60;
constexpr int kPieceSeconds = 60;

// A file left by an earlier run is taken as it is if it isn't empty, so after a change to the
// recipe below the old source has to be deleted by hand.
bool makeSource(const fs::path& path) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::printf("making %s (60 minutes) ...\n", path.c_str());
    std::fflush(stdout);
    // ffmpeg writes under this name first, so an interrupted run can't leave a half-made source
    // that the check above would accept next time. The name still ends in .mp3 because ffmpeg
    // picks the container from it.
    const fs::path partial = path.string() + ".part.mp3";
    const bool made = succeeded(start({"ffmpeg",
                                       "-nostdin",
                                       "-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=f=220:d=3600:r=44100",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=f=331:d=3600:r=44100",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=f=1250:d=3600:r=44100",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "anoisesrc=d=3600:a=0.03:r=44100",
                                       "-filter_complex",
                                       "amix=inputs=4,aformat=channel_layouts=stereo",
                                       "-c:a",
                                       "libmp3lame",
                                       partial.string()}));
    if (!made) return false;
    fs::rename(partial, path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/cut-tool-bench");
    const fs::path out = folder / "pieces";
    // Creates the parent folder as well, which the source and the ranges file need before they can
    // be written.
    fs::create_directories(out);
    // The one count serves as varnek-cut's --jobs and as the number of ffmpeg processes at once,
    // so both sides get the same parallelism. It follows the affinity mask: under taskset -c 0-3
    // it is at most 4.
    const int cores = coreCount();
    std::printf("cores: %d\n", cores);

    const fs::path source = folder / "source.mp3";
    if (!makeSource(source)) {
        std::fprintf(stderr, "cannot make %s\n", source.c_str());
        return 1;
    }
    const fs::path ranges = folder / "ranges.txt";
    {
        // The inner block closes the stream, so the ranges are on disk before varnek-cut opens
        // them. For i = 1 the line reads "60.0 120.0": each piece starts where the last one ended.
        std::ofstream file(ranges);
        for (int i = 0; i < kPieces; ++i)
            file << i * kPieceSeconds << ".0 " << (i + 1) * kPieceSeconds << ".0\n";
    }
    const std::string cut = std::string(VARNEK_HOST_DIR) + "/varnek-cut";
    const std::string pattern = (out / "varnek-%n.mp3").string();
    // Only the job count varies between the two varnek-cut timings; source, ranges and output
    // pattern stay the same.
    auto varnek = [&](const std::string& jobs) {
        return succeeded(start({cut, source.string(), "--ranges", ranges.string(), "-o", pattern,
                                "--jobs", jobs, "--force"}));
    };
    // The argument lists are built ahead, so the timings below hold no string work, only starting
    // the processes and waiting for them.
    std::vector<std::vector<std::string>> ffmpegCalls;
    for (int i = 0; i < kPieces; ++i) {
        // -ss and -t stand before -i and so apply to the input: ffmpeg seeks in the source and
        // reads 60 seconds from there. Call 2 gets -ss 120; the last, 59, gets -ss 3540 and ends
        // with the source.
        ffmpegCalls.push_back({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                               "-ss", std::to_string(i * kPieceSeconds), "-t",
                               std::to_string(kPieceSeconds), "-i", source.string(), "-map", "0:a",
                               "-c", "copy",
                               (out / ("ffmpeg-" + std::to_string(i) + ".mp3")).string()});
    }

    std::printf("\n60 one-minute pieces of a 60-minute MP3 (median of %d runs, wall seconds)\n",
                kRuns);
    // The four measurements follow one another, so none competes with another for the cores.
    const double ours = timed(kRuns, [&] { return varnek(std::to_string(cores)); });
    const double oursOne = timed(kRuns, [&] { return varnek("1"); });
    // With a limit of 1, runAll starts the next call only once the last has been reaped.
    const double sequential = timed(kRuns, [&] { return runAll(ffmpegCalls, 1); });
    const double parallel = timed(kRuns, [&] { return runAll(ffmpegCalls, cores); });
    // timed returns -1 for a failed run, and this also keeps zero out of the divisions below. All
    // four have been measured by then, so a failure in the first still costs the time of the
    // others.
    if (ours <= 0 || oursOne <= 0 || sequential <= 0 || parallel <= 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%-44s %8.3f\n", ("varnek-cut --jobs " + std::to_string(cores)).c_str(), ours);
    std::printf("%-44s %8.3f\n", "varnek-cut --jobs 1", oursOne);
    std::printf("%-44s %8.3f\n", "60 x ffmpeg -c copy, one after another", sequential);
    std::printf("%-44s %8.3f\n",
                ("60 x ffmpeg -c copy, " + std::to_string(cores) + " at once").c_str(), parallel);
    std::printf("\nratios (ffmpeg time / varnek-cut time; above 1: varnek-cut is faster)\n");
    // Peer time over varnek-cut time: 12 s against 0.5 s would print 24.00.
    std::printf("sequential ffmpeg / varnek-cut --jobs %d:  %6.2f\n", cores, sequential / ours);
    std::printf("parallel ffmpeg / varnek-cut --jobs %d:    %6.2f\n", cores, parallel / ours);
    // Sets one process at a time against one job, which leaves out the gain from using several
    // cores.
    std::printf("sequential ffmpeg / varnek-cut --jobs 1:   %6.2f\n", sequential / oursOne);
    return 0;
}
