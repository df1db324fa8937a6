// Times as the command line and the ranges file write them: milliseconds ("1500"), or clock
// text "[[hh:]mm:]ss[.mmm]" ("1:30", "0:01:30.250", "90.5").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnek::cut {

// The largest time accepted: 100000 hours, far beyond any source, and safe to add to another.
inline constexpr int64_t kMaxTimeMs = int64_t{100000} * 3600 * 1000;

// The time in milliseconds; empty when text is neither form, or beyond kMaxTimeMs. In clock
// text the fields after the first are below 60, and the fraction has one to three digits.
std::optional<int64_t> parseTime(std::string_view text);

// The time as clock text, "h:mm:ss.mmm" ("0:01:30.250").
std::string formatTime(int64_t ms);

}  // namespace varnek::cut
