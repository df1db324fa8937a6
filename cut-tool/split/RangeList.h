// The ranges file: one range a line, "START END [NAME]"; "#" starts a comment and a blank line
// is skipped. NAME is the rest of the line, inner spaces included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnek::cut {

struct RangeLine {
    int line = 0;  // 1-based line number in the file
    int64_t startUs = 0;
    int64_t endUs = 0;
    std::string startText;
    std::string endText;
    std::string name;  // empty when the line names none
};

struct RangeList {
    std::vector<RangeLine> ranges;
    int lineCount = 0;                // lines in the file, for the width of %n
    std::vector<std::string> errors;  // "line N: ..." for every bad line
};

RangeList parseRangeList(std::string_view text);

}  // namespace varnek::cut
