// The pieces of fixed-length splits, and the two texts a split's points are written as: a
// ranges file that --ranges reads back, and a cue sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cue/CueSheet.h"

namespace varnek::cut {

// Times are in microseconds.
// Pieces of every each, the last one shorter, over a source of duration.
std::vector<SplitPiece> everyPieces(int64_t duration, int64_t every);
// count pieces of equal length.
std::vector<SplitPiece> equalParts(int64_t duration, int count);
// Pieces from one point to the next: points are the inner split points, in order.
std::vector<SplitPiece> piecesBetween(const std::vector<int64_t>& points);

// A ranges file of the pieces: "START END NAME" a line, a piece that runs to the end ending at
// duration. Names lose what a ranges file cannot hold ("/", "#").
std::string rangesText(const std::vector<SplitPiece>& pieces, int64_t duration);

// A cue sheet of the pieces of one source of rate Hz, named fileName in its FILE line. A point
// is on a CD frame when the sample it is cut at is the frame's (frameSample()); one that is not
// stands at the nearest frame, and a REM line above it says so.
std::string cueSheetText(const std::vector<SplitPiece>& pieces, const std::string& fileName,
                         const AlbumFields& album, int64_t rate = 44100);

}  // namespace varnek::cut
