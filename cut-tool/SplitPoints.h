// The pieces of fixed-length splits, and the two texts a split's points are written as: a
// ranges file that --ranges reads back, and a cue sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CueSheet.h"

namespace varnek::cut {

// Pieces of everyMs each, the last one shorter, over a source of durationMs.
std::vector<SplitPiece> everyPieces(int64_t durationMs, int64_t everyMs);
// count pieces of equal length.
std::vector<SplitPiece> equalParts(int64_t durationMs, int count);
// Pieces from one point to the next: points are the inner split points, in order.
std::vector<SplitPiece> piecesBetween(const std::vector<int64_t>& points);

// A ranges file of the pieces: "START END NAME" a line, a piece that runs to the end ending at
// durationMs. Names lose what a ranges file cannot hold ("/", "#").
std::string rangesText(const std::vector<SplitPiece>& pieces, int64_t durationMs);

// A cue sheet of the pieces of one source, named fileName in its FILE line. A point that is not
// on a CD frame stands at the nearest frame, and a REM line above it says so.
std::string cueSheetText(const std::vector<SplitPiece>& pieces, const std::string& fileName,
                         const AlbumFields& album);

}  // namespace varnek::cut
