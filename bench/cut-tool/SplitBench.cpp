// Splits a generated 60-minute album (twelve 5-minute tracks of three voices over a noise floor,
// each ending in 2 s of near silence that the sheet makes the next track's pregap; every format
// with its encoder's defaults) into its 12 tracks by its cue sheet, in one run:
//   - varnek-cut --cue, without and with --verify;
//   - FLAC: shnsplit -o flac (which decodes and encodes again); MP3: mp3splt -c;
//   - every format: 12 calls of `ffmpeg -ss S -t L -i SRC -map 0:a -c copy OUT`, one after
//     another and all at once;
// then at its silences, varnek-cut --silence against mp3splt -s with the same threshold and
// minimum; and one cut of 5 minutes by varnek-cut against the engine alone (both as whole
// processes). Prints the wall times (median of 3 runs) and the ratios: peer / varnek-cut, above
// 1 where varnek-cut is faster; --verify's extra time against the engine's all-core decode of
// the source (varnek-cut --wav) and against the least a check of every sample can cost, two
// decodes of the audio on every core (the source's decode alone, with the check's decoder, in a
// range a core: cut-tool-decode-ranges).
//
//   cut-tool-split-bench [folder]   (default: /tmp/cut-tool-split-bench; sources are kept)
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
constexpr int kTracks = 12;
constexpr int kTrackSeconds = 300;
constexpr int kGapSeconds = 2;

const std::string kVarnek = std::string(VARNEK_HOST_DIR) + "/varnek-cut";
const std::string kEngine = std::string(VARNEK_BENCH_DIR) + "/cut-tool-engine-cut";
const std::string kDecodeRanges = std::string(VARNEK_BENCH_DIR) + "/cut-tool-decode-ranges";

std::vector<std::string> ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    return args;
}

bool makeAlbum(const fs::path& wav) {
    if (fs::exists(wav)) return true;
    std::printf("making %s (60 minutes) ...\n", wav.c_str());
    std::fflush(stdout);
    // Each track has its own pitches; its last 2 s hold only a noise floor 70 dB down.
    const std::string on = "lt(mod(t," + std::to_string(kTrackSeconds) + ")," +
                           std::to_string(kTrackSeconds - kGapSeconds) + ")";
    const std::string k = "floor(t/" + std::to_string(kTrackSeconds) + ")";
    const std::string voice = "0.22*sin(2*PI*(196+22*" + k + ")*t*(1+0.002*sin(0.7*t)))" +
                              "+0.12*sin(2*PI*(293+17*" + k + ")*t)*(0.6+0.4*sin(0.31*t))" +
                              "+0.05*sin(2*PI*(1250+40*" + k + ")*t)*(0.5+0.5*sin(1.3*t))";
    const std::string left = on + "*(" + voice + "+0.02*(2*random(0)-1))+0.0003*(2*random(1)-1)";
    const std::string right =
        on + "*(0.8*(" + voice + ")+0.02*(2*random(2)-1))+0.0003*(2*random(3)-1)";
    const fs::path partial = wav.string() + ".part.wav";
    if (!run(ffmpeg({"-f", "lavfi", "-i",
                     "aevalsrc=exprs='" + left + "|" + right + "'" +
                         ":d=" + std::to_string(kTracks * kTrackSeconds) + ":s=44100",
                     "-c:a", "pcm_s16le", partial.string()})))
        return false;
    fs::rename(partial, wav);
    return true;
}

bool encode(const fs::path& wav, const fs::path& out, const std::vector<std::string>& codec) {
    if (fs::exists(out)) return true;
    std::printf("making %s ...\n", out.c_str());
    std::fflush(stdout);
    const fs::path partial = out.parent_path() / ("part-" + out.filename().string());
    std::vector<std::string> args{"-i", wav.string()};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(partial.string());
    if (!run(ffmpeg(args))) return false;
    fs::rename(partial, out);
    return true;
}

std::string cueTime(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:00", seconds / 60, seconds % 60);
    return text;
}

void writeSheet(const fs::path& sheet, const std::string& file) {
    std::ofstream out(sheet);
    out << "PERFORMER \"The Bench Ensemble\"\nTITLE \"Sixty Minutes\"\nFILE \"" << file
        << "\" WAVE\n";
    for (int t = 0; t < kTracks; ++t) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", t + 1);
        out << "  TRACK " << number << " AUDIO\n    TITLE \"Movement " << t + 1 << "\"\n";
        if (t > 0) out << "    INDEX 00 " << cueTime(t * kTrackSeconds - kGapSeconds) << "\n";
        out << "    INDEX 01 " << cueTime(t * kTrackSeconds) << "\n";
    }
}

void clear(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

size_t filesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

void row(const char* what, double seconds, double varnek) {
    if (seconds < 0)
        std::printf("  %-46s   failed\n", what);
    else
        std::printf("  %-46s %8.3f   %6.2f\n", what, seconds, varnek > 0 ? seconds / varnek : 0);
}

// STREAMINFO's total of samples; -1 when path is no FLAC file.
int64_t flacTotal(const fs::path& path) {
    unsigned char b[26] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(b), sizeof b) || std::string(b, b + 4) != "fLaC")
        return -1;
    return int64_t{b[21] & 0x0F} << 32 | int64_t{b[22]} << 24 | b[23] << 16 | b[24] << 8 | b[25];
}

// How many of the folder's FLAC pieces whose names start with prefix pass libFLAC's test (which
// checks STREAMINFO's MD5 against the decoded samples), of how many, and their STREAMINFO totals.
void checkPieces(const char* what, const fs::path& folder, const std::string& prefix) {
    int passed = 0, pieces = 0;
    int64_t total = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        ++pieces;
        passed += run({"flac", "-t", "--totally-silent", e.path().string()});
        total += flacTotal(e.path());
    }
    std::printf("  %-24s pass flac -t: %2d of %2d; STREAMINFO totals add up to %lld samples\n",
                what, passed, pieces, static_cast<long long>(total));
}

struct Format {
    const char* ext;
    std::vector<std::string> codec;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/cut-tool-split-bench");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    const int cores = coreCount();
    std::printf("cores: %d\n", cores);
    const fs::path wav = folder / "album.wav";
    if (!makeAlbum(wav)) return 1;
    const std::vector<Format> formats{
        {"flac", {"-c:a", "flac"}},    {"mp3", {"-c:a", "libmp3lame"}},
        {"opus", {"-c:a", "libopus"}}, {"ogg", {"-c:a", "libvorbis"}},
        {"m4a", {"-c:a", "aac"}},      {"wav", {}},
    };
    std::printf(
        "\n12 tracks of a 60-minute album by its cue sheet (median of %d runs, wall "
        "seconds; ratio: the row's time / varnek-cut's)\n",
        kRuns);
    for (const Format& f : formats) {
        const fs::path source = folder / (std::string("album.") + f.ext);
        if (!encode(wav, source, f.codec)) return 1;
        const fs::path sheet = folder / (std::string("album-") + f.ext + ".cue");
        writeSheet(sheet, source.filename().string());
        const std::string pattern = (out / (std::string("v-%n.") + f.ext)).string();
        std::printf("%s\n", f.ext);
        const double varnek = timed(kRuns, [&] {
            clear(out);
            return run({kVarnek, "--cue", sheet.string(), "-o", pattern});
        });
        row("varnek-cut --cue", varnek, varnek);
        const double verify = timed(kRuns, [&] {
            clear(out);
            return run({kVarnek, "--cue", sheet.string(), "-o", pattern, "--verify"});
        });
        row("varnek-cut --cue --verify", verify, varnek);
        const double decode = timed(kRuns, [&] {
            clear(out);
            return run({kVarnek, source.string(), "--wav", "-o", (out / "all.wav").string()});
        });
        row("  the engine's all-core decode (--wav)", decode, varnek);
        if (decode > 0)
            std::printf("  --verify's extra time / one all-core decode: %.2f\n",
                        (verify - varnek) / decode);
        // The least a check of every sample can cost: two decodes of the audio (the source's and
        // the pieces') over every core; one is the source's decode alone, in a range a core.
        const double decodeOnly = timed(kRuns, [&] {
            return run({kDecodeRanges, source.string(), std::to_string(cores)});
        });
        row("  the source's decode only, on every core", decodeOnly, varnek);
        if (decodeOnly > 0)
            std::printf("  --verify's extra time / two decodes on every core (the floor): %.2f\n",
                        (verify - varnek) / (2 * decodeOnly));
        if (std::string(f.ext) == "flac")
            row("shnsplit -o flac",
                timed(kRuns,
                      [&] {
                          clear(out);
                          return run({"shnsplit", "-q", "-O", "always", "-o", "flac", "-d",
                                      out.string(), "-f", sheet.string(), source.string()});
                      }),
                varnek);
        if (std::string(f.ext) == "mp3")
            row("mp3splt -c",
                timed(kRuns,
                      [&] {
                          clear(out);
                          return run({"mp3splt", "-q", "-c", sheet.string(), "-d", out.string(),
                                      source.string()});
                      }),
                varnek);
        std::vector<std::vector<std::string>> calls;
        for (int t = 0; t < kTracks; ++t) {
            std::vector<std::string> args{"-ss", std::to_string(t * kTrackSeconds)};
            if (t + 1 < kTracks) args.insert(args.end(), {"-t", std::to_string(kTrackSeconds)});
            args.insert(args.end(), {"-i", source.string(), "-map", "0:a", "-c", "copy",
                                     (out / ("f-" + std::to_string(t) + "." + f.ext)).string()});
            calls.push_back(ffmpeg(args));
        }
        row("12 x ffmpeg -c copy, one after another",
            timed(kRuns,
                  [&] {
                      clear(out);
                      return runAll(calls, 1);
                  }),
            varnek);
        row("12 x ffmpeg -c copy, all at once",
            timed(kRuns,
                  [&] {
                      clear(out);
                      return runAll(calls, kTracks);
                  }),
            varnek);
        if (std::string(f.ext) == "flac") {
            // ffmpeg's pieces are left from the last run; varnek-cut's join them.
            run({kVarnek, "--cue", sheet.string(), "-o", pattern});
            std::printf("  the pieces (the album holds %lld samples):\n",
                        static_cast<long long>(flacTotal(source)));
            checkPieces("varnek-cut's", out, "v-");
            checkPieces("ffmpeg -c copy's", out, "f-");
        }
    }

    const fs::path mp3 = folder / "album.mp3";
    std::printf("\nat its silences (below -48 dB for 1 s), MP3\n");
    size_t ours = 0;
    size_t theirs = 0;
    const double silence = timed(kRuns, [&] {
        clear(out);
        const bool done = run({kVarnek, mp3.string(), "--silence", "--threshold", "-48",
                               "--min-silence", "1.0", "-o", (out / "s-%n.mp3").string()});
        ours = filesIn(out);
        return done;
    });
    row("varnek-cut --silence", silence, silence);
    row("mp3splt -s -p th=-48,min=1",
        timed(kRuns,
              [&] {
                  clear(out);
                  // mp3splt reads the silences of its last run back from its log in the
                  // current folder.
                  fs::remove("mp3splt.log");
                  const bool done = run({"mp3splt", "-q", "-s", "-p", "th=-48,min=1", "-d",
                                         out.string(), mp3.string()});
                  theirs = filesIn(out);
                  return done;
              }),
        silence);
    std::printf("  pieces: varnek-cut %zu, mp3splt %zu\n", ours, theirs);
    fs::remove("mp3splt.log");

    std::printf(
        "\none cut of 5 minutes (10:00 to 15:00), varnek-cut against the engine alone, "
        "whole processes (median of 9 runs)\n");
    for (const char* ext : {"mp3", "flac", "m4a"}) {
        const fs::path source = folder / (std::string("album.") + ext);
        const std::string target = (out / (std::string("one.") + ext)).string();
        clear(out);
        const double engine = timed(9, [&] {
            return run({kEngine, source.string(), "600000", "300000", target});
        });
        const double tool = timed(9, [&] {
            return run(
                {kVarnek, source.string(), "-s", "10:00", "-e", "15:00", "-o", target, "--force"});
        });
        std::printf(
            "  %-5s engine alone %7.3f   varnek-cut %7.3f   varnek-cut / engine %5.2f "
            "(+%.0f ms)\n",
            ext, engine, tool, engine > 0 ? tool / engine : 0, (tool - engine) * 1000);
    }
    return 0;
}
