/*
 * Measures the level of a source window by window and picks split points from those levels.
 * scanLevels() shares the windows out among segments, and scanSegment() fills each with a decoder
 * of its own, so the parallel calls write to no common data. The segments are then joined in order
 * into one profile, where the index of a level is its window's number. silencePoints() works on
 * that finished profile and turns to quietestNear() where a piece would grow too long.
 */
#include "split/SilenceScan.h"

#include <algorithm>
#include <cmath>

#include "decode/PcmDecoder.h"
#include "run/BatchRunner.h"

namespace varnek::cut {
namespace {

// Segments shorter than this cost more in settling than they gain.
constexpr int64_t kMinSegmentMs = 30000;

struct Segment {
    int64_t firstWindow = 0;
    int64_t endWindow = 0;
    std::vector<double> energy;    // sum of squares per window
    std::vector<int64_t> counted;  // samples per window
    std::string error;
};

// Sums by the decoder's position rather than a count of its own, so a seek that lands early does
// no harm. When the source does not open, only error is set; when the decode ends early, the
// windows left keep a count of 0.
void scanSegment(const std::string& path, Segment& s) {
    PcmDecoder decoder(path);
    if (!decoder.valid()) {
        s.error = decoder.error();
        return;
    }
    const int64_t rate = decoder.sampleRate();
    const int channels = decoder.channels();
    const int64_t windowSamples = rate * kLevelWindowMs / 1000;
    const int64_t from = s.firstWindow * windowSamples;
    const int64_t to = s.endWindow * windowSamples;
    if (from > 0) decoder.seekBefore(std::max<int64_t>(0, from - rate));
    s.energy.assign(static_cast<size_t>(s.endWindow - s.firstWindow), 0);
    s.counted.assign(s.energy.size(), 0);
    std::vector<float> chunk;
    while (decoder.position() < to) {
        chunk.clear();
        if (!decoder.read(chunk, 16384)) break;
        const int64_t frames = static_cast<int64_t>(chunk.size()) / channels;
        // The position is already past the chunk just read, so its first frame lies that many
        // frames back.
        const int64_t at = decoder.position() - frames;
        // Skips the frames decoded only to settle: with from at 1000 and a chunk at 600, i starts
        // at 400.
        for (int64_t i = std::max<int64_t>(0, from - at); i < frames && at + i < to; ++i) {
            double sum = 0;
            for (int c = 0; c < channels; ++c) {
                const double v = chunk[static_cast<size_t>(i * channels + c)];
                sum += v * v;
            }
            const auto w = static_cast<size_t>((at + i) / windowSamples - s.firstWindow);
            s.energy[w] += sum / channels;
            ++s.counted[w];
        }
    }
}

}  // namespace

std::optional<LevelProfile> scanLevels(const std::string& path, int64_t durationMs, int jobs,
                                       std::string& error) {
    // Rounded up so that a partial window at the end counts: 1001 ms gives 101 windows, and 0 ms
    // still gives one.
    const int64_t windows =
        std::max<int64_t>(1, (durationMs + kLevelWindowMs - 1) / kLevelWindowMs);
    // One segment for each full 30 s, up to jobs: 95000 ms with 8 jobs gives 3.
    const int64_t segments = std::clamp<int64_t>(durationMs / kMinSegmentMs, 1, std::max(jobs, 1));
    std::vector<Segment> parts(static_cast<size_t>(segments));
    for (int64_t k = 0; k < segments; ++k) {
        // Neighbours compute their common bound alike, so no window is lost or scanned twice: 10
        // windows in 3 segments are 0-3, 3-6 and 6-10, ends excluded.
        parts[static_cast<size_t>(k)].firstWindow = windows * k / segments;
        parts[static_cast<size_t>(k)].endWindow = windows * (k + 1) / segments;
    }
    BatchRunner::forEach(parts.size(), jobs, [&](size_t k) { scanSegment(path, parts[k]); });
    LevelProfile profile;
    profile.db.reserve(static_cast<size_t>(windows));
    for (const Segment& s : parts) {
        if (!s.error.empty()) {
            error = s.error;
            return std::nullopt;
        }
        for (size_t w = 0; w < s.energy.size(); ++w) {
            // A window no sample reached (past the decoded end) counts as silent.
            const double mean = s.counted[w] ? s.energy[w] / static_cast<double>(s.counted[w]) : 0;
            // The factor is 10, not 20, because the mean is of squares: 0.01 gives -20 dB. Zero
            // has no logarithm and gets a fixed floor.
            profile.db.push_back(mean > 0 ? static_cast<float>(10 * std::log10(mean)) : -200.0f);
        }
    }
    return profile;
}

int64_t quietestNear(const LevelProfile& levels, int64_t ms, int64_t radiusMs) {
    if (levels.db.empty()) return ms;
    const int64_t last = static_cast<int64_t>(levels.db.size()) - 1;
    // The windows whose middles lie within the radius: the point returned is a window's middle.
    const int64_t half = kLevelWindowMs / 2;
    // For ms 1000 and radius 50 the windows are 95 to 104, with middles from 955 to 1045.
    const int64_t low = ms - radiusMs - half;
    const int64_t from =
        std::clamp<int64_t>(low <= 0 ? 0 : (low + kLevelWindowMs - 1) / kLevelWindowMs, 0, last);
    const int64_t to = std::clamp<int64_t>((ms + radiusMs - half) / kLevelWindowMs, 0, last);
    const int64_t centre = std::clamp<int64_t>(ms / kLevelWindowMs, 0, last);
    // Starting from the point's own window gives an answer even when no middle lies within the
    // radius and the loop does not run.
    int64_t best = centre;
    for (int64_t w = from; w <= to; ++w) {
        const float level = levels.db[static_cast<size_t>(w)];
        const float bestLevel = levels.db[static_cast<size_t>(best)];
        // Of equally quiet moments, the one nearest the point.
        if (level < bestLevel ||
            (level == bestLevel && std::abs(w - centre) < std::abs(best - centre)))
            best = w;
    }
    return best * kLevelWindowMs + kLevelWindowMs / 2;
}

std::vector<int64_t> silencePoints(const LevelProfile& levels, const SilenceOptions& o,
                                   int64_t durationMs) {
    std::vector<int64_t> middles;
    const auto count = static_cast<int64_t>(levels.db.size());
    for (int64_t w = 0; w < count;) {
        if (levels.db[static_cast<size_t>(w)] >= o.thresholdDb) {
            ++w;
            continue;
        }
        const int64_t start = w;
        while (w < count && levels.db[static_cast<size_t>(w)] < o.thresholdDb) ++w;
        const int64_t startMs = start * kLevelWindowMs;
        const int64_t endMs = std::min(w * kLevelWindowMs, durationMs);
        // A run of windows 200 to 349 spans 2000 to 3500 ms and gives 2750.
        if (start > 0 && w < count && endMs - startMs >= o.minSilenceMs)
            middles.push_back((startMs + endMs) / 2);
    }
    std::vector<int64_t> points;
    int64_t last = 0;
    const auto add = [&](int64_t point) {
        // Longer pieces than maxLengthMs are split at their quietest moments first.
        while (o.maxLengthMs > 0 && point - last > o.maxLengthMs) {
            // With a limit of 60000 and last at 0, this searches 30000 to 60000, so a forced piece
            // is about half the limit or longer.
            const int64_t p = quietestNear(levels, last + o.maxLengthMs * 3 / 4, o.maxLengthMs / 4);
            // Each pass has to move last forward within the limit, or the loop would not end.
            if (p <= last || p - last > o.maxLengthMs) break;
            points.push_back(p);
            last = p;
        }
        // The minimum of 1 keeps a point equal to the last one out when minLengthMs is 0.
        if (point - last >= std::max<int64_t>(o.minLengthMs, 1) &&
            durationMs - point >= o.minLengthMs) {
            points.push_back(point);
            last = point;
        }
    };
    for (const int64_t m : middles) add(m);
    add(durationMs);  // only splits the last piece when it is too long
    // With minLengthMs 0 the source's end passes both tests in add(), yet it splits nothing.
    if (!points.empty() && points.back() == durationMs) points.pop_back();
    return points;
}

}  // namespace varnek::cut
