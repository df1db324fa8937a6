/*
 * Converts between time text and milliseconds. A ":" or "." anywhere selects the clock form, so
 * "90" is 90 milliseconds but "90.0" is 90 seconds.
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
    // Twelve digits stay far below the int64_t limit, so the loop cannot overflow.
    if (!allDigits(digits) || digits.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<int64_t> parseTime(std::string_view text) {
    if (text.find_first_of(":.") == std::string_view::npos) {
        const std::optional<int64_t> ms = number(text);
        if (!ms || *ms > kMaxTimeMs) return std::nullopt;
        return ms;
    }

    int64_t fractionMs = 0;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (!allDigits(fraction) || fraction.size() > 3) return std::nullopt;
        fractionMs = *number(fraction);
        // Scales short fractions to milliseconds: ".5" becomes 500 and ".25" becomes 250.
        for (size_t i = fraction.size(); i < 3; ++i) fractionMs *= 10;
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
        // The first field may pass 59, so "90:00" is accepted as 5400 seconds.
        if (!value || (i > 0 && *value >= 60)) return std::nullopt;
        // "1:02:03" runs through 1, 62 and 3723. Checking the limit after each field keeps the
        // next multiplication small.
        seconds = seconds * 60 + *value;
        if (seconds > kMaxTimeMs / 1000) return std::nullopt;
    }
    const int64_t ms = seconds * 1000 + fractionMs;
    // The fraction can still cross the limit that the whole seconds just met, as in
    // "100000:00:00.001".
    if (ms > kMaxTimeMs) return std::nullopt;
    return ms;
}

std::string formatTime(int64_t ms) {
    char text[48];
    // Hours are not reduced by a modulo, so long times keep counting past 24.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace varnek::cut
