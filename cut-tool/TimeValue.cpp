/*
 * Turns typed times into microseconds and back, and microseconds into sample numbers and back.
 * parseTime() answers bad text with an empty result, checking each field before it enters the sum.
 * The two sample conversions round in opposite directions, up to a sample and down to a
 * microsecond, so that a sample survives the trip through a time; changing one alone would break
 * that.
 */
#include "TimeValue.h"

#include <cstdio>
#include <vector>

namespace varnek::cut {
namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits as a number; empty for more than 12 digits, which no accepted time needs.
std::optional<int64_t> number(std::string_view digits) {
    if (!allDigits(digits) || digits.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<int64_t> parseTime(std::string_view text) {
    // Without a colon or a dot the text counts milliseconds, so "90" is 0.09 s while "90.0" is 90
    // s.
    if (text.find_first_of(":.") == std::string_view::npos) {
        const std::optional<int64_t> ms = number(text);
        if (!ms || *ms > kMaxTimeUs / 1000) return std::nullopt;
        return *ms * 1000;
    }

    int64_t fractionUs = 0;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (!allDigits(fraction) || fraction.size() > 6) return std::nullopt;
        fractionUs = *number(fraction);
        // Pads the fraction to six digits: "25" is multiplied four times and becomes 250000.
        for (size_t i = fraction.size(); i < 6; ++i) fractionUs *= 10;
        text = text.substr(0, dot);
    }

    std::vector<std::string_view> fields;
    for (;;) {
        const auto colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) break;
        text = text.substr(colon + 1);
    }
    if (fields.size() > 3) return std::nullopt;

    int64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::optional<int64_t> value = number(fields[i]);
        if (!value || (i > 0 && *value >= 60)) return std::nullopt;
        seconds = seconds * 60 + *value;
        // Checked after each field, so that the next multiplication by 60 cannot overflow.
        if (seconds > kMaxTimeUs / 1000000) return std::nullopt;
    }
    const int64_t us = seconds * 1000000 + fractionUs;
    if (us > kMaxTimeUs) return std::nullopt;
    return us;
}

std::string formatTime(int64_t us) {
    const int64_t seconds = us / 1000000;
    const int64_t fraction = us % 1000000;
    const bool wholeMs = fraction % 1000 == 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%0*lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), wholeMs ? 3 : 6,
                  static_cast<long long>(wholeMs ? fraction / 1000 : fraction));
    return text;
}

// In 128 bits: a time of kMaxTimeUs at any rate overflows 64.
int64_t sampleAt(int64_t us, int64_t rate) {
    if (us <= 0 || rate <= 0) return 0;
    // Adding 999999 before the division rounds up: 13333333 us at 44100 Hz is 587999.9853 samples,
    // which gives 588000.
    return static_cast<int64_t>((static_cast<__int128>(us) * rate + 999999) / 1000000);
}

int64_t timeOfSample(int64_t sample, int64_t rate) {
    if (sample <= 0 || rate <= 0) return 0;
    // Sample 588000 at 44100 Hz gives 13333333 us. Up to 1 MHz the dropped fraction is worth less
    // than one sample, so sampleAt() rounds it back up.
    return static_cast<int64_t>(static_cast<__int128>(sample) * 1000000 / rate);
}

}  // namespace varnek::cut
