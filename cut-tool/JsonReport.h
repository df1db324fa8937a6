// The --json report: one JSON object a line for every output, e.g.
//   {"path":"out/02-intro.mp3","line":2,"name":"intro","start_ms":0,"end_ms":60000,
//    "duration_us":60002000,"result":"done"}
// "line" and "name" appear for a ranges file's outputs; "end_ms" is null for a range that runs
// to the end; "duration_us" is the output's duration as the engine's analysis reports it, null
// unless the cut is done; "reason" appears unless it is.
#pragma once

#include <string>
#include <string_view>

#include "CutTask.h"

namespace varnek::cut {

std::string jsonReport(const CutTask& task);

// text as a JSON string, quotes included. A byte sequence that is not UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace varnek::cut
