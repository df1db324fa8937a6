// What a handle is configured to do; copied by value into each run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineOptions.h"

namespace qoravtool {

struct ConversionSettings {
    // The output format codes of the C interface.
    static constexpr int32_t kFormatUnset = 0;
    static constexpr int32_t kFormatWav = 40;              // codec "pcm_s16le"
    static constexpr int32_t kFormatSameAsSource = 65535;  // codec "copy"

    // The latest time a range may start or end at, in ms: about 292 years. Any later time is
    // this one, so that it stays one in microseconds and in samples at any rate.
    static constexpr int64_t kLatestMs = INT64_MAX / 1000000;
    // ms as a range's time: never negative, and never past kLatestMs.
    static int64_t rangeTime(int64_t ms) { return ms < 0 ? 0 : ms > kLatestMs ? kLatestMs : ms; }

    int32_t format = kFormatUnset;
    std::string codec;  // "pcm_s16le" for WAV, "copy" for the source's format
    int channels = 0;   // WAV only; 0 keeps the source's
    int sampleRate = 0;
    int64_t startMs = 0;   // rangeTime()
    int64_t lengthMs = 0;  // 0 or less: to the end; else at most kLatestMs
    std::string outputPath;
    // Tags of a copy, by name, over the source's: an empty value leaves the source's out.
    std::vector<std::pair<std::string, std::string>> tags;
    EngineOptions options;  // the engine's, not the handle's: given to every run

    // The end of the range in ms, or -1 for "to the end".
    int64_t endMs() const {
        if (lengthMs <= 0 || lengthMs > INT64_MAX - startMs) return -1;
        return startMs + lengthMs;
    }
    // The end of the range in ms, or -1 when the range runs to the end of a source of that
    // many microseconds (or past it).
    int64_t endWithin(int64_t durationUs) const {
        const int64_t end = endMs();
        if (end < 0 || (durationUs > 0 && end > durationUs / 1000 + 1)) return -1;
        return end;
    }
};

}  // namespace qoravtool
