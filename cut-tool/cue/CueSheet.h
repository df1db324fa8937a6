// Cue sheets: the text of a sheet read into its album fields, its FILE lines and its tracks,
// and the pieces a split by them gives. Times are CD frames of 1/75 s (588 samples at 44.1 kHz).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnek::cut {

inline constexpr int kCdFramesPerSecond = 75;

// A point in one of the sheet's files.
struct CuePoint {
    int file = 0;        // index into CueSheet::files
    int64_t frames = 0;  // CD frames from the start of that file
};

struct CueTrack {
    int number = 0;
    int line = 0;  // of its TRACK line
    std::string title, performer, songwriter, isrc;
    std::map<int, CuePoint> indexes;  // INDEX number to its point
};

struct CueFile {
    std::string name;  // as the sheet writes it
    int line = 0;
};

struct CueSheet {
    std::string title, performer, songwriter, catalog, genre, date, comment;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
};

struct CueParse {
    CueSheet sheet;
    std::vector<std::string> errors;  // "line N: reason" for every broken line
};

// Reads a sheet already turned into UTF-8.
CueParse parseCueSheet(std::string_view text);

// Where INDEX 00 (a track's pregap) goes: to the previous track, as a CD player plays it; to
// its own track; or nowhere.
enum class PregapPolicy { Append, Prepend, Drop };

// One piece of a split: a range of one source, and what names and tags it.
struct SplitPiece {
    int file = 0;  // which source, for a sheet of several files
    int64_t startUs = 0;
    std::optional<int64_t> endUs;        // empty: to the end of its source
    std::optional<int64_t> startFrames;  // the sheet's points, when it came from one
    std::optional<int64_t> endFrames;
    int number = 0;
    std::string startText;  // the start as the user wrote it; empty: formatTime(startUs)
    std::string title, performer, songwriter, isrc;
    std::optional<int64_t> pregapFrames;  // its INDEX 00, when in its file and before its start
    std::map<int, int64_t> extraIndexes;  // INDEX 02 and later, frames from the piece's file
};

// The album's fields every piece of a sheet carries.
struct AlbumFields {
    std::string title, performer, genre, date, catalog;
};

// The sample of a point of frames at rate Hz: the one nearest to frames / 75 s, which at 44.1 kHz
// is frames * 588 exactly.
int64_t frameSample(int64_t frames, int64_t rate);
// The time in microseconds that a cut at rate Hz takes as the point's sample.
int64_t framesToUs(int64_t frames, int64_t rate);

// The pieces of a sheet, one per track: a track starts at its INDEX 01 (or INDEX 00 when its
// pregap is prepended) and runs to the next track's start in the same file, else to its
// file's end. A pregap that cannot go where the policy says, because the track before it lies
// in another file, goes to the other side, so that no audio is lost except with Drop. With
// htoa, the audio before the first track's start in its file is a piece numbered 0.
// rates: the sample rate of each of the sheet's files, for the times of its points (44.1 kHz
// for a file it does not give).
std::vector<SplitPiece> cuePieces(const CueSheet& sheet, PregapPolicy pregap, bool htoa,
                                  const std::vector<int64_t>& rates = {});

// "mm:ss:ff" as a cue sheet writes frames.
std::string cueTime(int64_t frames);

}  // namespace varnek::cut
