// The cue sheet embedded in a FLAC file: a CUESHEET tag among its Vorbis comments (the text of
// a sheet), else its CUESHEET metadata block, written out as the text of a sheet.
#pragma once

#include <optional>
#include <string>

namespace varnek::cut {

// Whether the file starts as a FLAC file does.
bool isFlacFile(const std::string& path);

// The embedded sheet's text; empty, with error set, when the file holds none or cannot be read.
std::optional<std::string> embeddedCueSheet(const std::string& path, std::string& error);

}  // namespace varnek::cut
