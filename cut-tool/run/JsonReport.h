// The --json report: one JSON object a line for every output, e.g.
//   {"path":"out/02-intro.mp3","line":2,"name":"intro","start_ms":0,"end_ms":60000,
//    "duration_us":60002000,"result":"done"}
// "line" and "name" appear for a ranges file's outputs; "end_ms" is null for a range that runs
// to the end; "duration_us" is the output's duration as the engine's analysis reports it, null
// unless the cut is done; "reason" appears unless it is. With --verify, "verify" holds the
// check: {"samples","expected","start_offset","end_offset","largest_difference",
// "first_difference" (the piece's first sample that differs, null when none),"md5",
// "source_md5","exact","within_promise","promise"}, or {"reason"} when nothing was checked.
#pragma once

#include <string>
#include <string_view>

#include "run/CutTask.h"
#include "verify/SplitVerifier.h"

namespace varnek::cut {

// With check, the object also holds "verify": the check of the output against the source.
std::string jsonReport(const CutTask& task, const PieceCheck* check = nullptr);

// The rejoin check of a whole split: {"rejoin":true|false,"text":"..."}.
std::string jsonRejoin(const RejoinCheck& rejoin);

// A check in words, for the text output.
std::string checkText(const PieceCheck& check);

// text as a JSON string, quotes included. A byte sequence that is not UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace varnek::cut
