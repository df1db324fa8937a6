// The check of pieces against their source, in-process: a piece long enough to be checked in
// parts on several threads at once is reported as one, with its digest over all its samples,
// and a fault in it is found where it is.
#include <gtest/gtest.h>

#include <cstring>

#include "CutFixtures.h"
#include "verify/SplitVerifier.h"

namespace varnek::cut::test {
namespace {

using qoravtool::test::makeMedia;
using qoravtool::test::readBytes;
using qoravtool::test::runTool;
using qoravtool::test::writeBytes;

constexpr int64_t kRate = 44100;

// The MD5 of what ffmpeg plays of a file, as 32-bit float samples.
std::string decodedMd5(const fs::path& media) {
    const std::string out = runTool({"ffmpeg", "-v", "error", "-i", media.string(), "-map", "0:a",
                                     "-c:a", "pcm_f32le", "-f", "md5", "-"})
                                .out;
    return out.starts_with("MD5=") ? out.substr(4, 32) : out;
}

// The source's samples [first, last) as the file piece, encoded with codec.
void cutPiece(const fs::path& source, int64_t first, int64_t last, const fs::path& piece,
              const std::vector<std::string>& codec) {
    std::vector<std::string> args{
        "-i", source.string(), "-af",
        "atrim=start_sample=" + std::to_string(first) + ":end_sample=" + std::to_string(last)};
    args.insert(args.end(), codec.begin(), codec.end());
    ASSERT_TRUE(makeMedia(piece, args)) << piece;
}

TEST(SplitVerifier, LongPiecesAreCheckedSampleForSample) {
    TempFolder folder("split-verifier");
    const fs::path source = folder / "source.wav";
    ASSERT_TRUE(makeMedia(source, [] {
        std::vector<std::string> args = voicesOverNoise(60);
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
        return args;
    }()));
    // 46 s from 7 s on: several parts of the check in FLAC and in WAV.
    const int64_t first = 7 * kRate + 11;
    const int64_t last = first + 46 * kRate + 5;
    const int64_t altered = first + 41 * kRate + 321;  // in the piece's last part
    ASSERT_NO_FATAL_FAILURE(cutPiece(source, first, last, folder / "exact.flac", {"-c:a", "flac"}));
    ASSERT_NO_FATAL_FAILURE(
        cutPiece(source, first, last - 1000, folder / "short.flac", {"-c:a", "flac"}));
    // One sample of the left channel raised by 1000 steps of 16 bits.
    ASSERT_NO_FATAL_FAILURE(cutPiece(source, first, last, folder / "piece.raw", {"-f", "s16le"}));
    std::vector<uint8_t> raw = readBytes(folder / "piece.raw");
    const size_t at = static_cast<size_t>(altered - first) * 4;
    ASSERT_GT(raw.size(), at + 1);
    int16_t sample = 0;
    std::memcpy(&sample, &raw[at], 2);
    sample = static_cast<int16_t>(sample + (sample > 0 ? -1000 : 1000));
    std::memcpy(&raw[at], &sample, 2);
    writeBytes(folder / "piece.raw", raw);
    ASSERT_TRUE(
        makeMedia(folder / "altered.wav", {"-f", "s16le", "-ar", "44100", "-ac", "2", "-i",
                                           (folder / "piece.raw").string(), "-c:a", "pcm_s16le"}));

    const std::vector<PieceRange> pieces{{(folder / "exact.flac").string(), first, last},
                                         {(folder / "short.flac").string(), first, last},
                                         {(folder / "altered.wav").string(), first, last}};
    const std::vector<PieceCheck> checks = verifyPieces(source.string(), pieces, 4);
    ASSERT_EQ(checks.size(), 3u);
    const std::string rangeMd5 = decodedMd5(folder / "exact.flac");
    struct Expected {
        int64_t samples;
        int64_t firstDifference;
        double largestDifference;
        bool exact;
    };
    const Expected expected[] = {
        {last - first, -1, 0, true},
        {last - first - 1000, -1, 0, false},
        {last - first, altered - first, 1000 / 32768.0, false},
    };
    for (size_t i = 0; i < checks.size(); ++i) {
        const PieceCheck& c = checks[i];
        SCOPED_TRACE(pieces[i].output);
        ASSERT_TRUE(c.checked) << c.reason;
        EXPECT_EQ(c.samples, expected[i].samples);
        EXPECT_EQ(c.expected, last - first);
        EXPECT_EQ(c.startOffset, 0);
        EXPECT_EQ(c.endOffset, expected[i].samples - (last - first));
        EXPECT_EQ(c.firstDifference, expected[i].firstDifference);
        EXPECT_FLOAT_EQ(c.largestDifference, expected[i].largestDifference);
        EXPECT_EQ(c.exact, expected[i].exact);
        EXPECT_EQ(c.withinPromise, expected[i].exact);
        EXPECT_FALSE(c.reachesEnd);
        // The digests: the piece's over all its samples in order, the range's from the source.
        EXPECT_EQ(c.md5, decodedMd5(pieces[i].output));
        EXPECT_EQ(c.sourceMd5, rangeMd5);
    }
}

// Pieces rejoin only when they cover the source from its first sample to its last, each range
// once: a gap, an overlap or a piece past the one that reaches the end is named.
TEST(SplitVerifier, RejoinNamesTheGapOrTheOverlap) {
    const auto exact = [](int64_t first, int64_t last, bool reachesEnd) {
        PieceCheck c;
        c.checked = c.exact = c.withinPromise = true;
        c.last = last;
        c.samples = c.expected = last - first;
        c.reachesEnd = reachesEnd;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        int64_t sourceEnd;
        bool rejoins;
        const char* found;
    };
    const Case cases[] = {
        {"in order", {{0, 100}, {100, 250}, {250, 400}}, 400, true, "400 samples"},
        {"out of order", {{250, 400}, {0, 100}, {100, 250}}, 400, true, "400 samples"},
        {"a gap", {{0, 100}, {120, 250}, {250, 400}}, 400, false, "the samples 100 to 120"},
        {"an overlap", {{0, 100}, {90, 250}, {250, 400}}, 400, false, "p1 overlaps"},
        {"the same range twice", {{0, 400}, {0, 400}}, 400, false, "p1 overlaps"},
        {"short of the end", {{0, 100}, {100, 250}}, 400, false, "ends at sample 250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PieceRange> pieces;
        std::vector<PieceCheck> checks;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            const auto [first, last] = c.ranges[i];
            pieces.push_back({"p" + std::to_string(i), first, last});
            checks.push_back(exact(first, last, last == c.sourceEnd));
        }
        const RejoinCheck rejoin = checkRejoin(pieces, checks);
        EXPECT_EQ(rejoin.rejoins, c.rejoins) << rejoin.text;
        EXPECT_NE(rejoin.text.find(c.found), std::string::npos) << rejoin.text;
    }
}

}  // namespace
}  // namespace varnek::cut::test
