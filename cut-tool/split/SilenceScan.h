// The loudness of a source over time, decoded in parallel segments, and the split points it
// gives: the middles of its silences, or the quietest moment near a point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnek::cut {

inline constexpr int64_t kLevelWindowMs = 10;

// The level in dBFS (RMS over every channel) of each 10 ms of the source, from its start.
struct LevelProfile {
    std::vector<float> db;
    int64_t durationMs() const { return static_cast<int64_t>(db.size()) * kLevelWindowMs; }
};

// Decodes the source in up to jobs segments at once, each from a second before its start so
// that its decoder has settled; durationMs is the source's duration as the engine knows it.
// Empty, with error set, when it does not decode.
std::optional<LevelProfile> scanLevels(const std::string& path, int64_t durationMs, int jobs,
                                       std::string& error);

struct SilenceOptions {
    double thresholdDb = -45;
    int64_t minSilenceMs = 1500;
    int64_t minLengthMs = 0;
    int64_t maxLengthMs = 0;  // 0: no limit
};

// The split points at the middle of every silence at least minSilenceMs long (below the
// threshold all the time), leaving out those that would make a piece shorter than
// minLengthMs, and adding the quietest moments where a piece would be longer than maxLengthMs.
// Silences at the very start or end are no split points.
std::vector<int64_t> silencePoints(const LevelProfile& levels, const SilenceOptions& options,
                                   int64_t durationMs);

// The middle of the quietest 10 ms within radiusMs of ms.
int64_t quietestNear(const LevelProfile& levels, int64_t ms, int64_t radiusMs);

}  // namespace varnek::cut
