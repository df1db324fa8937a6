/*
 * Turns the text of a ranges file into ranges in microseconds, going on past a bad line so that
 * one run reports the errors of the whole file. parseRangeList() cuts the text into lines and
 * strips comments, then hands what is left to parseLine(). That takes words off the front of a
 * shrinking view, so start, end and name have to be taken in this order. A line that is not blank
 * gives either one range or one error.
 */
#include "split/RangeList.h"

#include "TextLine.h"
#include "TimeValue.h"

namespace varnek::cut {
namespace {

// The first blank-separated word of s, which loses it.
std::string_view takeWord(std::string_view& s) {
    s = trimmed(s);
    size_t n = 0;
    while (n < s.size() && !isBlank(s[n])) ++n;
    const std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
}

// The error of one line's fields, or "".
std::string parseLine(std::string_view content, RangeLine& range) {
    const std::string_view start = takeWord(content);
    const std::string_view end = takeWord(content);
    // A missing start leaves the end empty too, so this one test covers both.
    if (end.empty()) return "a start and an end are needed (START END [NAME])";
    range.startText = start;
    range.endText = end;
    range.name = trimmed(content);
    const auto startUs = parseTime(start);
    if (!startUs) return "malformed start \"" + range.startText + "\"";
    const auto endUs = parseTime(end);
    if (!endUs) return "malformed end \"" + range.endText + "\"";
    if (*endUs <= *startUs)
        return "the end " + range.endText + " is not after the start " + range.startText;
    // The length 2 is given because the set holds a NUL, at which a plain literal would end.
    if (range.name == "." || range.name == ".." ||
        range.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return "the name \"" + range.name + "\" cannot be a file name (no \"/\", \".\" or \"..\")";
    range.startUs = *startUs;
    range.endUs = *endUs;
    return {};
}

}  // namespace

RangeList parseRangeList(std::string_view text) {
    RangeList list;
    int number = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A newline at the very end starts no further line: "a\n" counts as one line, "a\n\nb" as
        // three.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // Counted before blank lines are skipped, so that error messages give the line an editor
        // shows.
        ++number;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        RangeLine range;
        range.line = number;
        const std::string error = parseLine(line, range);
        if (error.empty())
            list.ranges.push_back(std::move(range));
        else
            list.errors.push_back("line " + std::to_string(number) + ": " + error);
    }
    list.lineCount = number;
    return list;
}

}  // namespace varnek::cut
