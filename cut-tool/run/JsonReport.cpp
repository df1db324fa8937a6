/*
 * Turns the outcome of one cut, and of its optional check, into a line of JSON or of plain words.
 * The JSON is concatenated by hand: every string value goes through jsonString, which does the
 * quoting and escaping, while numbers, booleans and null are appended bare. Optional members bring
 * their own leading comma, so leaving one out keeps the object well formed. The functions hold no
 * state and only read what they are given.
 */
#include "run/JsonReport.h"

#include <cstdio>

#include "cue/TextCharset.h"

namespace varnek::cut {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const size_t n = utf8Length(text);
        if (n == 0) {
            // One bad byte becomes one replacement character and the scan resumes at the next
            // byte, so valid text after it survives.
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (n > 1) {
            out.append(text.substr(0, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
        text.remove_prefix(n);
    }
    return out + "\"";
}

std::string jsonReport(const CutTask& task, const PieceCheck* check) {
    const CutJob& job = task.job();
    std::string out = "{\"path\":" + jsonString(job.output);
    if (job.line > 0) out += ",\"line\":" + std::to_string(job.line);
    if (!job.name.empty()) out += ",\"name\":" + jsonString(job.name);
    // In ms to the nearest, and exactly.
    const auto ms = [](int64_t us) { return std::to_string((us + 500) / 1000); };
    // Adding 500 before the division rounds a half up: 1234567 us gives 1235067 / 1000, so 1235
    // ms.
    out += ",\"start_ms\":" + ms(job.startUs);
    out += ",\"end_ms\":" + (job.endUs ? ms(*job.endUs) : std::string("null"));
    out += ",\"start_us\":" + std::to_string(job.startUs);
    out += ",\"end_us\":" + (job.endUs ? std::to_string(*job.endUs) : std::string("null"));
    // Only a finished cut is asked for its duration; every other result writes null.
    const auto duration = task.result() == CutResult::Done ? task.durationUs() : std::nullopt;
    out += ",\"duration_us\":" + (duration ? std::to_string(*duration) : std::string("null"));
    out += ",\"result\":" + jsonString(resultName(task.result()));
    if (task.result() != CutResult::Done) out += ",\"reason\":" + jsonString(task.reason());
    if (check) {
        const PieceCheck& c = *check;
        if (!c.checked) {
            out += ",\"verify\":{\"reason\":" + jsonString(c.reason) + "}";
        } else {
            // Nine significant digits, in exponent form when small, which JSON accepts as a
            // number: 0.000030517578125 becomes 3.05175781e-05.
            char difference[32];
            std::snprintf(difference, sizeof difference, "%.9g", c.largestDifference);
            out += ",\"verify\":{\"samples\":" + std::to_string(c.samples) +
                   ",\"expected\":" + std::to_string(c.expected) +
                   ",\"start_offset\":" + std::to_string(c.startOffset) +
                   ",\"end_offset\":" + std::to_string(c.endOffset) +
                   ",\"largest_difference\":" + difference + ",\"first_difference\":" +
                   (c.firstDifference < 0 ? "null" : std::to_string(c.firstDifference)) +
                   ",\"md5\":" + jsonString(c.md5) + ",\"source_md5\":" + jsonString(c.sourceMd5) +
                   ",\"exact\":" + (c.exact ? "true" : "false") +
                   ",\"within_promise\":" + (c.withinPromise ? "true" : "false") +
                   ",\"promise\":" + jsonString(c.promise) + "}";
        }
    }
    return out + "}";
}

// The std::string around the first literal makes the + a string concatenation; two bare character
// pointers cannot be added.
std::string jsonRejoin(const RejoinCheck& rejoin) {
    return std::string("{\"rejoin\":") + (rejoin.rejoins ? "true" : "false") +
           ",\"text\":" + jsonString(rejoin.text) + "}";
}

// exact wins over withinPromise, and the promise is then not named. A negative firstDifference
// means that no sample differed and drops the "first at sample" part.
std::string checkText(const PieceCheck& c) {
    if (!c.checked) return "not verified: " + c.reason;
    char difference[32];
    std::snprintf(difference, sizeof difference, "%.3g", c.largestDifference);
    return std::to_string(c.samples) + " samples of " + std::to_string(c.expected) +
           ", start offset " + std::to_string(c.startOffset) + ", end offset " +
           std::to_string(c.endOffset) + ", largest difference " + difference +
           (c.firstDifference < 0
                ? ""
                : " (first at sample " + std::to_string(c.firstDifference) + ")") +
           ", md5 " + c.md5 +
           (c.exact           ? ": exact"
            : c.withinPromise ? ": as its format promises (" + c.promise + ")"
                              : ": OUTSIDE its format's promise (" + c.promise + ")");
}

}  // namespace varnek::cut
