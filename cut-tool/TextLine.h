// The words of a line of a ranges file or a cue sheet: blanks are spaces, tabs and the other
// ASCII white space but the line end.
#pragma once

#include <string_view>

namespace varnek::cut {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// s without the blanks at its ends.
inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace varnek::cut
