// A cue sheet as varnek-cut reads it: from its file or embedded in a FLAC file, in its text's
// encoding, with the audio files its FILE lines name found beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cue/CueSheet.h"

namespace varnek::cut {

struct CueInput {
    CueSheet sheet;
    std::vector<std::string> sources;  // one per FILE line, in order
    std::string charset;               // the encoding its text was read in
};

// Reads sheetPath (a sheet, or a FLAC file with one embedded). With source, the sheet must
// name one file, and source is that file; without, its FILE lines name paths relative to the
// sheet's folder. Empty after a message for every problem, as "FILE: line N: reason" for the
// sheet's lines.
std::optional<CueInput> readCueInput(const std::string& sheetPath, const std::string& source,
                                     const std::string& charset);

}  // namespace varnek::cut
