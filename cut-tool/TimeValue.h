// Times as the command line and the ranges file write them: milliseconds ("1500"), or clock
// text "[[hh:]mm:]ss[.ffffff]" ("1:30", "0:01:30.250", "90.5", "0:00:13.333333"), held in
// microseconds; and the samples a time stands for in a cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnek::cut {

// The largest time accepted, in microseconds: 100000 hours, far beyond any source, and safe to
// add to another.
inline constexpr int64_t kMaxTimeUs = int64_t{100000} * 3600 * 1000000;

// The time in microseconds; empty when text is neither form, or beyond kMaxTimeUs. In clock
// text the fields after the first are below 60, and the fraction has one to six digits.
std::optional<int64_t> parseTime(std::string_view text);

// The time as clock text, "h:mm:ss.mmm" for a whole millisecond ("0:01:30.250"), else
// "h:mm:ss.uuuuuu" ("0:00:13.333333"); parseTime() reads either back as it was.
std::string formatTime(int64_t us);

// The sample a cut at us starts or ends on at rate Hz, as the conversion engine cuts a copy:
// the first at or after it, ceil(us * rate / 1000000).
int64_t sampleAt(int64_t us, int64_t rate);
// The time that stands for sample at rate Hz, floor(sample * 1000000 / rate): sampleAt() of it
// is sample again.
int64_t timeOfSample(int64_t sample, int64_t rate);

}  // namespace varnek::cut
