// The chapters of a file as libavformat reads them: MP4 and M4B chapter lists, Matroska
// chapters, Ogg's CHAPTERnnn comments and ID3's CHAP frames.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cue/CueSheet.h"

namespace varnek::cut {

// One piece per chapter, numbered from 1 and named by the chapter's title ("Chapter N" when it has
// none); the last runs to the end. Empty, with error set, when the file does not open or has no
// chapters.
std::optional<std::vector<SplitPiece>> chapterPieces(const std::string& path, std::string& error);

}  // namespace varnek::cut
