// Cue sheets in-process: the pieces of each track layout under each pregap policy, broken lines
// reported by number, legacy encodings detected, the texts of --list and --export-cue.
#include <gtest/gtest.h>

#include "EncodedText.h"
#include "cue/CueSheet.h"
#include "cue/TextCharset.h"
#include "split/RangeList.h"
#include "split/SplitPoints.h"

using namespace varnek::cut;
using varnek::cut::test::encoded;

namespace {

// A piece as "file:start-end" in frames ("-" for an end that is the file's), with its number.
std::string spans(const std::vector<SplitPiece>& pieces) {
    std::string out;
    for (const SplitPiece& p : pieces) {
        if (!out.empty()) out += " ";
        // An unset start prints as -1, so it cannot pass for a start at frame 0.
        out += std::to_string(p.number) + "@" + std::to_string(p.file) + ":" +
               std::to_string(p.startFrames.value_or(-1)) + "-" +
               (p.endFrames ? std::to_string(*p.endFrames) : "end");
    }
    return out;
}

// The frame numbers expected below come from these times at 75 frames a second. Track 1 starts at
// 2 s (150), track 2 has its pregap at 60 s (4500), its start at 63 s (4725) and INDEX 02 at 90 s
// (6750), and track 3 starts at 120 s (9000) with no pregap. A changed time here changes the
// expected numbers in several tests.
const char* kAlbum =
    "REM GENRE Jazz\n"
    "REM DATE 2001\n"
    "PERFORMER \"The Trio\"\n"
    "TITLE \"Live\"\n"
    "FILE \"live.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Intro\"\n"
    "    INDEX 00 00:00:00\n"
    "    INDEX 01 00:02:00\n"  // a hidden track of two seconds
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Blue\"\n"
    "    PERFORMER \"Guest\"\n"
    "    ISRC USABC0100001\n"
    "    INDEX 00 01:00:00\n"
    "    INDEX 01 01:03:00\n"
    "    INDEX 02 01:30:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Red\"\n"
    "    INDEX 01 02:00:00\n";

}  // namespace

// Parses each sheet, cuts it under one policy and compares the layout as the text spans() makes of
// it. The later parts check what the layout leaves out: the fields carried onto the pieces, and
// how frames become samples and microseconds at several rates.
TEST(CutCue, TrackLayoutsUnderEachPregapPolicy) {
    const struct {
        const char* what;
        const char* sheet;
        PregapPolicy pregap;
        // When set, the audio before track 1's INDEX 01 becomes a piece of its own, numbered 0.
        // When not set, Append and Drop leave those 150 frames out of the pieces, while Prepend
        // gives them to track 1.
        bool htoa;
        // The file in each span counts from 0 in the order of the FILE lines, so "2@1:0-750" is
        // track 2 in the second file, and 750 is 10 s.
        const char* pieces;
    } cases[] = {
        // 1 s = 75 frames: track 2's pregap is 4500-4725, track 1's hidden audio 0-150.
        {"append", kAlbum, PregapPolicy::Append, false, "1@0:150-4725 2@0:4725-9000 3@0:9000-end"},
        {"prepend", kAlbum, PregapPolicy::Prepend, false, "1@0:0-4500 2@0:4500-9000 3@0:9000-end"},
        {"drop", kAlbum, PregapPolicy::Drop, false, "1@0:150-4500 2@0:4725-9000 3@0:9000-end"},
        {"hidden track", kAlbum, PregapPolicy::Append, true,
         "0@0:0-150 1@0:150-4725 2@0:4725-9000 3@0:9000-end"},
        {"one track", "FILE a.wav WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n", PregapPolicy::Append,
         false, "1@0:0-end"},
        {"several files, each track to its file's end",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         "FILE \"b.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n"
         "  INDEX 01 00:10:00\n",
         PregapPolicy::Append, false, "1@0:0-end 2@1:0-750 3@1:750-end"},
        {"a pregap at the end of the file before stays with the track before it",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
         "  INDEX 00 00:20:00\nFILE \"b.wav\" WAVE\n  INDEX 01 00:00:00\n",
         PregapPolicy::Prepend, false, "1@0:0-end 2@1:0-end"},
        {"dropped, it ends the track before",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
         "  INDEX 00 00:20:00\nFILE \"b.wav\" WAVE\n  INDEX 01 00:00:00\n",
         PregapPolicy::Drop, false, "1@0:0-1500 2@1:0-end"},
        {"a pregap at the start of its own file goes with its track",
         "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE \"b.wav\" WAVE\n"
         " TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
         PregapPolicy::Append, false, "1@0:0-end 2@1:0-end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CueParse parsed = parseCueSheet(c.sheet);
        // The message is evaluated only when the assertion fails, so front() is not called on an
        // empty list.
        ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front();
        EXPECT_EQ(spans(cuePieces(parsed.sheet, c.pregap, c.htoa)), c.pieces);
    }
    // INDEX 02 stays inside its track; the fields go onto the pieces.
    const CueParse album = parseCueSheet(kAlbum);
    const std::vector<SplitPiece> pieces = cuePieces(album.sheet, PregapPolicy::Append, false);
    // Fatal, because the lines below index into the pieces. With no hidden piece, track n sits at
    // index n - 1.
    ASSERT_EQ(pieces.size(), 3u);
    // The extra index counts from the start of the file, not of the piece: 01:30:00 is 90 * 75 =
    // 6750, although the piece starts at 4725.
    EXPECT_EQ(pieces[1].extraIndexes, (std::map<int, int64_t>{{2, 6750}}));
    EXPECT_EQ(pieces[1].title, "Blue");
    EXPECT_EQ(pieces[1].performer, "Guest");
    EXPECT_EQ(pieces[1].isrc, "USABC0100001");
    // Track 3 names no performer, so its piece takes the one given above the first FILE.
    EXPECT_EQ(pieces[2].performer, "The Trio");
    EXPECT_EQ(album.sheet.genre, "Jazz");
    EXPECT_EQ(album.sheet.date, "2001");
    // 4725 frames are 63 s.
    EXPECT_EQ(pieces[1].startUs, 63000000);
    // A frame is 588 samples at 44.1 kHz; at other rates a point is the sample nearest to it.
    const struct {
        // The time comes from the rounded sample and is cut down to whole microseconds. One frame
        // at 32 kHz is 426.67 samples, so sample 427, and 427 / 32000 s is 13343.75 us, giving
        // 13343. Taken straight from the frame it would be 13333.
        int64_t frames, rate, sample, us;
    } points[] = {{1, 44100, 588, 13333}, {2, 44100, 1176, 26666}, {4725, 44100, 2778300, 63000000},
                  {1, 48000, 640, 13333}, {1, 32000, 427, 13343},  {2, 22050, 588, 26666}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.frames) + " at " + std::to_string(p.rate));
        EXPECT_EQ(frameSample(p.frames, p.rate), p.sample);
        EXPECT_EQ(framesToUs(p.frames, p.rate), p.us);
    }
    // The times follow the rate of each file, 44.1 kHz where none is given.
    const CueParse two = parseCueSheet(
        "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\nFILE b.wav WAVE\nTRACK 02 AUDIO\n"
        "INDEX 01 00:00:01\nTRACK 03 AUDIO\nINDEX 01 00:00:02\n");
    ASSERT_TRUE(two.errors.empty()) << two.errors.front();
    // The list of rates goes by file index. It holds one entry, so a.wav is at 32 kHz and b.wav
    // falls back to 44.1 kHz.
    const std::vector<SplitPiece> rated =
        cuePieces(two.sheet, PregapPolicy::Append, false, {32000});
    ASSERT_EQ(rated.size(), 3u);
    // The same frame 1 gives two times: sample 427 at 32 kHz here, and sample 588 at 44.1 kHz for
    // the next piece.
    EXPECT_EQ(rated[0].startUs, 13343);
    EXPECT_EQ(rated[1].startUs, 13333);
    // Track 2 ends where track 3 starts, at frame 2 of the same file: 1176 / 44100 s.
    EXPECT_EQ(rated[1].endUs, 26666);
}

TEST(CutCue, BrokenLinesAreReportedByNumber) {
    const struct {
        const char* sheet;
        const char* error;
    } cases[] = {
        {"TRACK 01 AUDIO\n", "line 1: TRACK before the first FILE"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n",
         "line 3: malformed time \"00:61:00\" (mm:ss:ff, ff below 75)"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:01:75\n",
         "line 3: malformed time \"00:01:75\" (mm:ss:ff, ff below 75)"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\n  TITLE \"open\n  INDEX 01 00:00:00\n",
         "line 3: a quoted text is not closed"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", "line 2: track 1 has no INDEX 01"},
        {"FILE a.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:05:00\n",
         "line 4: track 1 after track 2"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n",
         "line 5: INDEX 01 at 00:04:00 lies before the index above it"},
        {"FILE a.wav WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "line 2: track 1 is MODE1/2352, not AUDIO"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nBOGUS 1\n",
         "line 4: unknown command \"BOGUS\""},
        {"REM nothing\n", "line 1: the sheet has no TRACK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        const CueParse parsed = parseCueSheet(c.sheet);
        // Fatal, because front() on an empty list is undefined. Only the first error is compared,
        // so further ones would not fail the test.
        ASSERT_FALSE(parsed.errors.empty());
        EXPECT_EQ(parsed.errors.front(), c.error);
    }
}

TEST(CutCue, EncodingsAreDetectedOrNamed) {
    // The sample texts are held in UTF-8. encoded() makes the legacy bytes from them, and the same
    // string then serves as the expected result.
    const std::string chinese = "TITLE \"夜曲 月光下的告别\"\nPERFORMER \"周杰伦乐队\"\n";
    const std::string traditional =
        "TITLE \"夜曲 月光下的告別\"\nPERFORMER \"周傑倫樂隊與朋友們\"\n";
    const std::string japanese = "TITLE \"さくら さくら\"\nPERFORMER \"ゆずとかぐや姫\"\n";
    const std::string russian = "TITLE \"Песня о встречном ветре\"\nPERFORMER \"Кино\"\n";
    const struct {
        std::string bytes;
        const char* charset;
        // The expected text is UTF-8 whatever the input was. The case that starts with a
        // byte-order mark expects the text without it.
        std::string text;
    } cases[] = {
        {chinese, "UTF-8", chinese},
        {"\xEF\xBB\xBF" + chinese, "UTF-8", chinese},
        {encoded(chinese, "GBK"), "GBK", chinese},
        {encoded(traditional, "BIG5"), "BIG5", traditional},
        {encoded(japanese, "SHIFT_JIS"), "SHIFT_JIS", japanese},
        {encoded(russian, "CP1251"), "CP1251", russian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        std::string error;
        const std::optional<DecodedText> decoded = decodeText(c.bytes, "", error);
        // A failed decoding gives an empty optional, so this must hold before the result is
        // dereferenced.
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->charset, c.charset);
        EXPECT_EQ(decoded->text, c.text);
    }
    // A named encoding overrides the guess; one iconv does not know, or a text not in it, fails.
    std::string error;
    const auto named = decodeText(encoded(russian, "KOI8-R"), "KOI8-R", error);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text, russian);
    EXPECT_FALSE(decodeText("abc", "NO-SUCH-CHARSET", error));
    EXPECT_EQ(error, "unknown character set \"NO-SUCH-CHARSET\"");
    // The byte 0xFF never occurs in UTF-8, so the named encoding cannot fit and the call has to
    // fail instead of guessing another.
    EXPECT_FALSE(decodeText("\xff\xfe\xfd", "UTF-8", error));
}

// Follows cut points out to text and back, first as a list of ranges and then as a cue sheet.
// Ranges carry microseconds, but a cue sheet has only whole frames, so a point between frames
// needs a remark beside its INDEX.
TEST(CutCue, ListedPointsReadBackAndExportedSheetsSayWhatIsOffAFrame) {
    const std::vector<SplitPiece> parts = equalParts(10000000, 3);
    const std::string text = rangesText(parts, 10000000);
    EXPECT_EQ(text,
              "0:00:00.000 0:00:03.333333\n0:00:03.333333 0:00:06.666666\n"
              "0:00:06.666666 0:00:10.000\n");
    const RangeList list = parseRangeList(text);
    ASSERT_TRUE(list.errors.empty());
    ASSERT_EQ(list.ranges.size(), 3u);
    // The six decimals matter: written with three, this point would read back as 3333000, which is
    // no longer on frame 250.
    EXPECT_EQ(list.ranges[1].startUs, 3333333);
    EXPECT_EQ(list.ranges[2].endUs, 10000000);
    const std::vector<SplitPiece> every = everyPieces(10000000, 4000000);
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[1].startUs, 4000000);
    EXPECT_EQ(every[1].endUs, 8000000);
    EXPECT_EQ(every[2].startUs, 8000000);
    EXPECT_EQ(every[2].endUs, std::nullopt);  // the last one is shorter, to the end
    // A length that divides evenly gives no empty piece at its end.
    EXPECT_EQ(everyPieces(8000000, 4000000).size(), 2u);

    // A sheet's own frames come back as they were. 10/3 s is cut at frame 250's sample, so the
    // parts' points are on frames; 3.333 s is not.
    const std::string sheet = cueSheetText(parts, "talk.flac", {"Talk", "Host", "", "", ""});
    EXPECT_NE(sheet.find("PERFORMER \"Host\"\nTITLE \"Talk\"\nFILE \"talk.flac\" WAVE\n"),
              std::string::npos)
        << sheet;
    EXPECT_EQ(sheet.find("REM"), std::string::npos) << sheet;
    // Frame 250 is 3 * 75 + 25, hence 00:03:25. Its sample is 250 * 588 = 147000, which at 44.1
    // kHz is 3333333 us, the very point equalParts() chose.
    EXPECT_NE(sheet.find("  TRACK 02 AUDIO\n    INDEX 01 00:03:25\n"), std::string::npos) << sheet;
    // 3.333 s is 249.975 frames. The nearest is 250 again, so the INDEX is the same as above and
    // only the remark tells the two apart.
    const std::string off = cueSheetText(piecesBetween({3333000}), "talk.flac", {});
    EXPECT_NE(off.find("    REM VARNEK_EXACT_TIME 0:00:03.333 is not on a CD frame; INDEX 01 "
                       "is the nearest frame\n    INDEX 01 00:03:25\n"),
              std::string::npos)
        << off;
    // A frame's time at 32 kHz is on that frame there, and off it at 44.1 kHz.
    const std::vector<SplitPiece> atFrame = piecesBetween({framesToUs(1, 32000)});
    const std::string at32 = cueSheetText(atFrame, "a.wav", {}, 32000);
    EXPECT_EQ(at32.find("REM"), std::string::npos) << at32;
    EXPECT_NE(at32.find("INDEX 01 00:00:01\n"), std::string::npos) << at32;
    // At 44.1 kHz frame 1 lies at 13333 us, so the point at 13343 us is off it and gets the
    // remark.
    EXPECT_NE(cueSheetText(atFrame, "a.wav", {}, 44100).find("REM VARNEK"), std::string::npos);
    EXPECT_NE(sheet.find("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"), std::string::npos);
    const CueParse album = parseCueSheet(kAlbum);
    // The hidden track is asked for here and again when rereading, so piece 0 has to survive the
    // round trip as well.
    const std::string again =
        cueSheetText(cuePieces(album.sheet, PregapPolicy::Append, true), "live.flac", {});
    EXPECT_EQ(again.find("REM VARNEK"), std::string::npos) << again;
    const CueParse reread = parseCueSheet(again);
    ASSERT_TRUE(reread.errors.empty()) << reread.errors.front();
    // spans() covers numbers, files and bounds only; titles and extra indexes are not compared
    // here.
    EXPECT_EQ(spans(cuePieces(reread.sheet, PregapPolicy::Append, true)),
              spans(cuePieces(album.sheet, PregapPolicy::Append, true)));
}
