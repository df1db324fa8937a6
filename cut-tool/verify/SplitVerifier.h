// The proof of a split: every piece decoded as FFmpeg plays it and compared with the source's
// decode over the piece's range, and the pieces, one after another, against the whole source.
// Each format promises what its cut holds (README, "the exact-cut table"); a piece outside that
// promise fails the check.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnek::cut {

// A piece to check: its output and the source samples its range holds, [first, last).
struct PieceRange {
    std::string output;
    int64_t first = 0;
    std::optional<int64_t> last;  // empty: to the source's end
};

struct PieceCheck {
    bool checked = false;  // false: the piece or the source did not decode (reason)
    std::string reason;
    int64_t samples = 0;      // decoded, per channel
    int64_t expected = 0;     // the range's samples
    int64_t last = 0;         // the range's end, resolved against the source's end
    bool reachesEnd = false;  // the range runs to the source's last sample
    int64_t startOffset = 0;  // of the piece's first sample against the range's (negative: early)
    int64_t endOffset = 0;    // of its end against the range's end
    double largestDifference = 0;  // between aligned samples, full scale 1.0
    int64_t firstDifference = -1;  // the piece's first sample that differs (-1: none)
    std::string md5;               // of the piece's decoded samples (32-bit float, interleaved)
    std::string sourceMd5;         // of the source's decoded samples of the range
    bool exact = false;            // the same samples as the range
    bool withinPromise = false;
    bool samplesPromised = true;  // false: only the length and the alignment are (AAC)
    std::string promise;          // what the format promises, in words
};

struct RejoinCheck {
    bool rejoins = false;
    std::string text;  // what was found, in words
};

// Checks every piece against the source, on up to jobs threads; one check per piece. A long
// piece in a format that seeks exactly is checked in parts at once. A stop through stop ends
// the checks early; those not finished then have a reason and are not checked.
std::vector<PieceCheck> verifyPieces(const std::string& source,
                                     const std::vector<PieceRange>& pieces, int jobs,
                                     std::stop_token stop = {});

// Whether the pieces, in order, cover the source from its first to its last sample, each with
// exactly the range's samples: then their decodes, one after another, are the source's decode.
RejoinCheck checkRejoin(const std::vector<PieceRange>& pieces,
                        const std::vector<PieceCheck>& checks);

}  // namespace varnek::cut
