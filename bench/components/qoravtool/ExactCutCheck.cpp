// Checks cuts by stream copy against independent decoders: for random ranges of generated
// sources (tones over a noise floor), the engine's cut and `ffmpeg -ss S -t L -i SRC -map 0:a
// -c copy OUT` are decoded by the ffmpeg command line and, where they apply, by mpg123, oggdec
// and flac, and compared with the source's decode by the same decoder over the range. The range
// [start, start + length) in ms holds the samples from ceil(start * rate / 1000) up to, but not
// including, ceil((start + length) * rate / 1000).
//
// Prints per source, cutter and decoder: the share of ranges whose decode equals the source's
// decode of the range sample for sample, and the smallest and largest offset in samples of the
// cut's first and last sample against the range's (negative: early), and the largest
// difference of a sample within the range once the decode is aligned with the source's.
//
//   qoravtool-exact-check [folder] [ranges per source] [source name filter]
//   (default: /tmp/qoravtool-exact 50; sources are kept for reuse)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// checkSource derives the limits of its random ranges from this too. Sources already in the folder
// are reused whatever their length, so after a change here they have to be deleted first.
constexpr double kSourceSeconds = 20;

// Runs argv (no shell) and returns its standard output; empty when it fails, unless
// anyStatus.
std::optional<std::string> capture(const std::vector<std::string>& argv, bool anyStatus = false) {
    // The pointers refer to argv's own strings, which outlive the call. posix_spawnp wants an
    // array that ends in a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    // Several sources are checked at once, so another thread may spawn a program while this pipe
    // is open. O_CLOEXEC keeps the pipe out of that child; otherwise it would hold the write end,
    // and the read loop below would have to wait for it as well. The dup2 below gives our own
    // child a standard output that survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now, else read would never report the end of the output.
    // Everything is read before waitpid, since a child facing a full pipe would block and never
    // exit.
    std::string out;
    if (spawned == 0) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            out.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(pipeFds[0]);
    // anyStatus forgives a non-zero exit code, but not a failed spawn or death by a signal. A
    // program that succeeds without printing gives an empty string, not nullopt, so callers can
    // test has_value() for success.
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && !anyStatus))
        return std::nullopt;
    return out;
}

// Copies the stream in the source's own format. The chain of && stops at the first call that
// refuses, so AV_Convert runs only once every setting has been accepted.
bool engineCut(const fs::path& source, const fs::path& target, int64_t start, int64_t length) {
    const qoravtool::EngineHandle h;
    return h && AV_SetInputpath(h.get(), source.c_str()) &&
           AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE) &&
           AV_SetAudioAttr(h.get(), qoravtool::audioAttr("copy")) &&
           AV_SetCutTime_Millisecond(h.get(), start, length) &&
           AV_SetOutputPath(h.get(), target.c_str()) && AV_Convert(h.get());
}

bool ffmpegCut(const fs::path& source, const fs::path& target, int64_t start, int64_t length) {
    // Three decimals hold a whole number of milliseconds exactly: 1234 becomes 1.234. Standing
    // before -i, -ss and -t apply to the input.
    char ss[32], tt[32];
    std::snprintf(ss, sizeof ss, "%.3f", start / 1e3);
    std::snprintf(tt, sizeof tt, "%.3f", length / 1e3);
    return capture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", ss, "-t", tt, "-i",
                    source.string(), "-map", "0:a", "-c", "copy", target.string()})
        .has_value();
}

struct Decoded {
    int channels = 0;
    std::vector<float> samples;  // interleaved
    // Counts whole frames. The test for 0 channels avoids a division by zero in a Decoded that was
    // never filled.
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads raw as samples of T in the host's byte order and drops an incomplete one at the end.
// memcpy is used because the string's bytes need not be aligned for T. With a scale of 1.0 floats
// come through unchanged, which the sample-for-sample comparison depends on; with 1/32768 an
// int16_t of 16384 becomes 0.5.
template <typename T>
std::vector<float> toFloat(const std::string& raw, double scale) {
    std::vector<float> out(raw.size() / sizeof(T));
    for (size_t i = 0; i < out.size(); ++i) {
        T v;
        std::memcpy(&v, raw.data() + i * sizeof(T), sizeof(T));
        out[i] = static_cast<float>(v * scale);
    }
    return out;
}

enum class Decoder { Ffmpeg, Mpg123, Oggdec, Flac };

const char* decoderName(Decoder d) {
    switch (d) {
        case Decoder::Ffmpeg:
            return "ffmpeg";
        case Decoder::Mpg123:
            return "mpg123";
        case Decoder::Oggdec:
            return "oggdec";
        case Decoder::Flac:
            return "flac";
    }
    return "?";
}

// Has the decoder write headerless samples to its standard output: 32-bit floats from ffmpeg and
// mpg123, 16-bit integers from oggdec and flac. Returns nullopt when the program fails, except
// that flac's output is kept after a non-zero exit, even if it is empty; such an empty decode ends
// up as unaligned, not as failed.
std::optional<Decoded> decode(Decoder decoder, const fs::path& media, int channels) {
    Decoded out;
    out.channels = channels;
    std::optional<std::string> raw;
    switch (decoder) {
        case Decoder::Ffmpeg:
            raw = capture({"ffmpeg", "-nostdin", "-v", "error", "-i", media.string(), "-map",
                           "0:a:0", "-f", "f32le", "-c:a", "pcm_f32le", "-"});
            if (raw) out.samples = toFloat<float>(*raw, 1.0);
            break;
        case Decoder::Mpg123:
            raw = capture({"mpg123", "-q", "-e", "f32", "-s", media.string()});
            if (raw) out.samples = toFloat<float>(*raw, 1.0);
            break;
        case Decoder::Oggdec:
            raw = capture({"oggdec", "-Q", "-R", "-o", "-", media.string()});
            if (raw) out.samples = toFloat<int16_t>(*raw, 1.0 / 32768);
            break;
        case Decoder::Flac:
            // A wrong MD5 signature fails the decode; flac -t counts those apart.
            raw = capture({"flac", "-d", "-s", "-c", "-F", "--force-raw-format", "--endian=little",
                           "--sign=signed", media.string()},
                          true);
            if (raw) out.samples = toFloat<int16_t>(*raw, 1.0 / 32768);
            break;
    }
    if (!raw) return std::nullopt;
    return out;
}

// rate and channels must match what the decoders put out: ranges are turned into samples with
// rate, and the interleaved output is split by channels.
struct Source {
    std::string name;  // file name; its extension selects the container
    std::vector<std::string> codec;
    int rate;
    int channels;
    std::vector<Decoder> decoders;
};

bool makeSource(const fs::path& path, const Source& source) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    // Two voices with a slow vibrato over a noise floor, so alignment is unambiguous.
    char expr[512];
    // The | separates the channels' expressions in aevalsrc, so a mono source gets just the first
    // one.
    std::snprintf(expr, sizeof expr,
                  "aevalsrc=exprs=0.3*sin(2*PI*(220+40*sin(t/7))*t)+0.2*sin(2*PI*1375*t)*sin(t*3)"
                  "+0.05*random(0)%s:d=%g:s=%d",
                  source.channels == 2 ? "|0.3*sin(2*PI*330*t+sin(t))+0.05*random(1)" : "",
                  kSourceSeconds, source.rate);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y",
                                  "-f",     "lavfi",    "-i", expr};
    argv.insert(argv.end(), source.codec.begin(), source.codec.end());
    // ffmpeg writes under another name and the finished file is renamed into place, so an
    // interrupted run leaves nothing that the test at the top would take for a complete source.
    // The extension is repeated because ffmpeg picks the container by it: cbr128.mp3 starts as
    // cbr128.mp3.part.mp3.
    const fs::path partial = path.string() + ".part" + path.extension().string();
    argv.push_back(partial.string());
    if (!capture(argv)) return false;
    fs::rename(partial, path);
    return true;
}

// How one decode of a cut compares with the source's decode over [first, end).
struct Comparison {
    // The fields build on each other: without decoded the rest means nothing, identical implies
    // aligned with both offsets 0, and the offsets and the error count only when aligned.
    bool decoded = false;
    bool identical = false;
    bool aligned = false;
    int64_t startOffset = 0;  // the cut's first sample against first, in samples
    int64_t endOffset = 0;    // the cut's end against end
    double largestError = 0;  // the largest sample difference within the range, once aligned
};

// The shift d for which cut[m] best matches source[first + m + d] over a window in the cut's
// middle, searched within +-maxShift; empty when the cut is too short to tell.
std::optional<int64_t> align(const Decoded& source, const Decoded& cut, int64_t first,
                             int64_t maxShift) {
    const int ch = source.channels;
    const int64_t cutFrames = static_cast<int64_t>(cut.frames());
    // The window is 512 frames, or half of a cut shorter than 1024; for a cut below 64 frames it
    // drops under 32 and no shift is given. A cut of 44100 frames is probed from m = 21794.
    const int64_t window = std::min<int64_t>(512, cutFrames / 2);
    if (window < 32) return std::nullopt;
    const int64_t m = (cutFrames - window) / 2;
    double best = std::numeric_limits<double>::infinity();
    std::optional<int64_t> bestShift;
    // Sum of squared differences between the window and the source at shift d. It gives up once
    // the sum reaches bound, as the caller looks only for something smaller. A window reaching
    // outside the source costs infinity, which never beats best, so the result stays empty if no
    // shift fits.
    auto cost = [&](int64_t d, double bound) {
        const int64_t at = first + m + d;
        if (at < 0 || at + window > static_cast<int64_t>(source.frames()))
            return std::numeric_limits<double>::infinity();
        double sum = 0;
        const float* a = &cut.samples[static_cast<size_t>(m * ch)];
        const float* b = &source.samples[static_cast<size_t>(at * ch)];
        for (int64_t i = 0; i < window * ch; ++i) {
            const double diff = double{a[i]} - double{b[i]};
            sum += diff * diff;
            if (sum >= bound) break;
        }
        return sum;
    };
    // Stream-copied frames in the cut's middle usually decode exactly as in the source: look for
    // that anywhere first, then for the closest match near the range.
    const float* probe = &cut.samples[static_cast<size_t>(m * ch)];
    // This search covers the whole source, not just +-maxShift, and the first exact match wins.
    // With first 1000, m 200 and a match at 1176, the shift is 1176 - 200 - 1000 = -24: the cut
    // begins 24 frames early.
    for (int64_t at = 0; at + window <= static_cast<int64_t>(source.frames()); ++at) {
        const float* b = &source.samples[static_cast<size_t>(at * ch)];
        if (b[0] == probe[0] && std::equal(probe, probe + window * ch, b)) return at - m - first;
    }
    // Shifts are tried outward from 0 and only a strictly smaller cost replaces the best, so of
    // equal matches the one nearest the range wins. Step 0 is its own negative and needs one pass;
    // a cost of 0 cannot be beaten and ends the search.
    for (int64_t step = 0; step <= maxShift; ++step) {
        for (const int64_t d : {step, -step}) {
            const double c = cost(d, best);
            if (c < best) {
                best = c;
                bestShift = d;
            }
            if (step == 0) break;
        }
        if (best == 0) break;
    }
    return bestShift;
}

Comparison compare(const Decoded& source, const std::optional<Decoded>& cut, int64_t first,
                   int64_t end, int rate) {
    Comparison result;
    if (!cut) return result;
    result.decoded = true;
    const int ch = source.channels;
    // The range is limited to what the source's decode holds. This also keeps the index into the
    // source within bounds in the loop below.
    end = std::min<int64_t>(end, static_cast<int64_t>(source.frames()));
    const size_t from = static_cast<size_t>(first * ch);
    const size_t to = static_cast<size_t>(end * ch);
    // The sizes are compared first, so std::equal reads no further in the source than the range.
    result.identical =
        cut->samples.size() == to - from &&
        std::equal(cut->samples.begin(), cut->samples.end(), source.samples.begin() + from);
    if (result.identical) {
        result.aligned = true;
        return result;
    }
    // The closest-match search goes half a second either way, 22050 frames at 44100 Hz. A cut too
    // short to align returns here, decoded but not aligned.
    const std::optional<int64_t> shift = align(source, *cut, first, rate / 2);
    if (!shift) return result;
    result.aligned = true;
    result.startOffset = *shift;
    // With first 1000, end 5000, a shift of -24 and 4100 decoded frames this gives 1000 - 24 +
    // 4100 - 5000 = 76: the cut ends 76 frames late.
    result.endOffset = first + *shift + static_cast<int64_t>(cut->frames()) - end;
    for (int64_t m = 0; m < static_cast<int64_t>(cut->frames()); ++m) {
        const int64_t at = first + m + *shift;
        // Frames outside the range already show in the offsets and are left out of the error.
        if (at < first || at >= end) continue;
        for (int c = 0; c < ch; ++c) {
            const double diff = double{cut->samples[static_cast<size_t>(m * ch + c)]} -
                                double{source.samples[static_cast<size_t>(at * ch + c)]};
            result.largestError = std::max(result.largestError, std::fabs(diff));
        }
    }
    return result;
}

struct Tally {
    int ranges = 0;
    int failed = 0;  // the cut or its decode failed
    int identical = 0;
    int unaligned = 0;
    int64_t startMin = 0, startMax = 0, endMin = 0, endMax = 0;
    double largestError = 0;

    void add(const Comparison& c) {
        // Failed comparisons count as ranges too, so they lower the share of identical cuts.
        // Offsets and the error are taken from aligned ones only.
        ++ranges;
        if (!c.decoded) {
            ++failed;
            return;
        }
        if (c.identical) ++identical;
        if (!c.aligned) {
            ++unaligned;
            return;
        }
        startMin = std::min(startMin, c.startOffset);
        startMax = std::max(startMax, c.startOffset);
        endMin = std::min(endMin, c.endOffset);
        endMax = std::max(endMax, c.endOffset);
        largestError = std::max(largestError, c.largestError);
    }
};

// Rows are collected as text and printed by main, since several sources run at once and their
// output would mix.
struct Report {
    std::string lines;
};

// Decodes the source once per decoder, then cuts each random range with both cutters and compares
// the decodes. It runs on a thread of its own and writes only files named after its source.
Report checkSource(const fs::path& folder, const Source& source, int ranges) {
    Report report;
    const fs::path path = folder / source.name;
    if (!makeSource(path, source)) {
        report.lines = source.name + ": cannot make the source\n";
        return report;
    }
    std::map<Decoder, Decoded> sourceDecodes;
    for (Decoder d : source.decoders) {
        std::optional<Decoded> decoded = decode(d, path, source.channels);
        if (!decoded) {
            report.lines += source.name + ": " + decoderName(d) + " cannot decode the source\n";
            return report;
        }
        sourceDecodes[d] = std::move(*decoded);
    }
    const std::string ext = path.extension().string();
    const fs::path ours = folder / (path.stem().string() + ".engine-cut" + ext);
    const fs::path theirs = folder / (path.stem().string() + ".ffmpeg-cut" + ext);
    // Seeded from the name, so with the same standard library a source gets the same ranges on
    // each run, whichever filter is given.
    std::mt19937_64 random(std::hash<std::string>{}(source.name));
    const int64_t durationMs = static_cast<int64_t>(kSourceSeconds * 1000);
    std::map<std::pair<int, Decoder>, Tally> tallies;
    int flacMd5Ok[2] = {0, 0};
    for (int r = 0; r < ranges; ++r) {
        // Starts reach from 0 to 18500 ms, and ranges end at least 100 ms before the source does.
        // A start of 18500 still leaves lengths of 200 to 1400 ms, so the distribution's limits
        // never cross.
        const int64_t start = std::uniform_int_distribution<int64_t>(0, durationMs - 1500)(random);
        const int64_t length =
            std::uniform_int_distribution<int64_t>(200, durationMs - start - 100)(random);
        // Adding 999 before the division rounds up. At 44100 Hz, 1 ms is 44.1 samples and gives
        // 45, while 10 ms is exactly 441 and stays so. The end is rounded from start + length, not
        // from the length alone, so adjoining ranges neither overlap nor leave a gap.
        const int64_t first = (start * source.rate + 999) / 1000;
        const int64_t end = ((start + length) * source.rate + 999) / 1000;
        for (int cutter = 0; cutter < 2; ++cutter) {
            const fs::path& target = cutter == 0 ? ours : theirs;
            // Without this, a cutter that reported success but wrote nothing would be judged by
            // the previous range's file.
            fs::remove(target);
            const bool cut = cutter == 0 ? engineCut(path, target, start, length)
                                         : ffmpegCut(path, target, start, length);
            for (Decoder d : source.decoders) {
                std::optional<Decoded> decoded;
                // After a failed cut decoded stays empty, and the range counts as failed for each
                // of the source's decoders.
                if (cut) decoded = decode(d, target, source.channels);
                tallies[{cutter, d}].add(
                    compare(sourceDecodes[d], decoded, first, end, source.rate));
            }
            // A wrong signature counts here, as decode accepts flac's output whatever its exit
            // code.
            if (cut && ext == ".flac" && capture({"flac", "-t", "-s", target.string()}))
                ++flacMd5Ok[cutter];
        }
    }
    fs::remove(ours);
    fs::remove(theirs);
    // The map is ordered by cutter, then decoder, so the engine's rows come before ffmpeg's.
    for (const auto& [key, t] : tallies) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "%-14s %-7s %-7s %4d/%-4d %6.1f%%  start %+6lld..%+6lld  end %+6lld..%+6lld"
                      "  failed %d unaligned %d  error %.1e\n",
                      source.name.c_str(), key.first == 0 ? "engine" : "ffmpeg",
                      decoderName(key.second), t.identical, t.ranges,
                      t.ranges ? 100.0 * t.identical / t.ranges : 0.0,
                      static_cast<long long>(t.startMin), static_cast<long long>(t.startMax),
                      static_cast<long long>(t.endMin), static_cast<long long>(t.endMax), t.failed,
                      t.unaligned, t.largestError);
        report.lines += line;
    }
    if (ext == ".flac") {
        char line[128];
        std::snprintf(line, sizeof line, "%-14s flac -t (MD5): engine %d/%d, ffmpeg %d/%d\n",
                      source.name.c_str(), flacMd5Ok[0], ranges, flacMd5Ok[1], ranges);
        report.lines += line;
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/qoravtool-exact");
    const int ranges = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    // Matched as a plain substring of the file name: opus picks both celt.opus and hybrid.opus.
    const std::string filter = argc > 3 ? argv[3] : "";
    fs::create_directories(folder);

    using D = Decoder;
    // Opus is listed at 48000 Hz because ffmpeg decodes it to that rate, and the range arithmetic
    // needs the decoded rate. FLAC is held to 16-bit samples because decode reads flac's output as
    // int16_t.
    const std::vector<Source> sources{
        {"pcm.wav", {"-c:a", "pcm_s16le"}, 44100, 2, {D::Ffmpeg}},
        {"msadpcm.wav", {"-c:a", "adpcm_ms"}, 44100, 2, {D::Ffmpeg}},
        {"imaadpcm.wav", {"-c:a", "adpcm_ima_wav"}, 44100, 2, {D::Ffmpeg}},
        {"cbr32.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 44100, 2, {D::Ffmpeg, D::Mpg123}},
        {"cbr128.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 2, {D::Ffmpeg, D::Mpg123}},
        {"cbr320.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}, 44100, 2, {D::Ffmpeg, D::Mpg123}},
        {"vbr-v2.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, 44100, 2, {D::Ffmpeg, D::Mpg123}},
        {"mono.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 44100, 1, {D::Ffmpeg, D::Mpg123}},
        {"lsf16k.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 16000, 2, {D::Ffmpeg, D::Mpg123}},
        {"untagged.mp3",
         {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"},
         44100,
         2,
         {D::Ffmpeg, D::Mpg123}},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 2, {D::Ffmpeg}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}, 44100, 2, {D::Ffmpeg, D::Oggdec}},
        {"celt.opus", {"-c:a", "libopus", "-b:a", "128k"}, 48000, 2, {D::Ffmpeg}},
        {"hybrid.opus", {"-c:a", "libopus", "-b:a", "24k"}, 48000, 2, {D::Ffmpeg}},
        {"flac.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 44100, 2, {D::Ffmpeg, D::Flac}},
    };
    std::printf("%d ranges per source of %g s; offsets in samples, negative: early\n", ranges,
                kSourceSeconds);
    std::printf("%-14s %-7s %-7s %9s %7s\n", "source", "cutter", "decoder", "identical", "share");
    std::vector<std::future<Report>> reports;
    for (const Source& source : sources) {
        if (!filter.empty() && source.name.find(filter) == std::string::npos) continue;
        // Starts a thread per source right away. folder and ranges are captured by reference and
        // outlive the tasks, which are waited for below; source is copied.
        reports.push_back(std::async(std::launch::async,
                                     [&, source] { return checkSource(folder, source, ranges); }));
    }
    // get() waits for the reports in list order, so a slow source holds back the rows after it.
    // The exit code is 0 whatever the figures say.
    for (auto& report : reports) std::fputs(report.get().lines.c_str(), stdout);
    return 0;
}
