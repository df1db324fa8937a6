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

    // The latest time a range may start or end at, in microseconds: about 292 years. Any later
    // time is this one, so that it stays within 64 bits in samples at any rate, and so does a
    // time in ms clamped to kLatestUs / 1000 once multiplied by 1000.
    static constexpr int64_t kLatestUs = INT64_MAX / 1000000 * 1000;
    // us as a range's time: never negative, and never past kLatestUs.
    static int64_t rangeTime(int64_t us) { return us < 0 ? 0 : us > kLatestUs ? kLatestUs : us; }

    int32_t format = kFormatUnset;
    std::string codec;  // "pcm_s16le" for WAV, "copy" for the source's format
    int channels = 0;   // WAV only; 0 keeps the source's
    int sampleRate = 0;
    // The range, in microseconds. A time t stands for the first sample at or after it in a
    // copy, ceil(t * rate / 1000000), and for the nearest sample in a conversion to WAV (at the
    // output's rate); the range holds the samples from its start's up to, not including, its
    // end's.
    int64_t startUs = 0;   // rangeTime()
    int64_t lengthUs = 0;  // 0 or less: to the end; else at most kLatestUs
    std::string outputPath;
    // Tags of a copy, by name, over the source's: an empty value leaves the source's out.
    std::vector<std::pair<std::string, std::string>> tags;
    EngineOptions options;  // the engine's, not the handle's: given to every run

    // The end of the range in microseconds, or -1 for "to the end".
    int64_t endUs() const {
        if (lengthUs <= 0 || lengthUs > INT64_MAX - startUs) return -1;
        return startUs + lengthUs;
    }
    // The end of the range in microseconds, or -1 when it lies more than a millisecond past the
    // end of a source of that many microseconds: the range then runs to the source's end.
    int64_t endWithin(int64_t durationUs) const {
        const int64_t end = endUs();
        if (end < 0 || (durationUs > 0 && end > durationUs + 1000)) return -1;
        return end;
    }
};

}  // namespace qoravtool
