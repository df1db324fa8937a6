// Splits of whole recordings by the built program: a cue sheet (a file in a legacy encoding, or
// embedded in the FLAC source), fixed lengths and equal parts, the points listed and read back,
// and the pieces of every exactly cut format rejoining as a player plays them one after another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "CutFixtures.h"
#include "CutProcess.h"
#include "EncodedText.h"

namespace varnek::cut::test {
namespace {

using qoravtool::test::makeMedia;
using qoravtool::test::runTool;

// What ffmpeg plays of a file: 32-bit float samples, interleaved.
std::string ffmpegFloats(const fs::path& media) {
    // Raw samples have no header, so the outputs of several pieces can be joined as strings and
    // compared byte by byte with the source's.
    return runTool(
               {"ffmpeg", "-v", "error", "-i", media.string(), "-map", "0:a", "-f", "f32le", "-"})
        .out;
}

std::string oggdecSamples(const fs::path& media) {
    // -R writes raw samples without a WAV header, which would otherwise stand between the joined
    // pieces.
    return runTool({"oggdec", "-Q", "-R", "-o", "-", media.string()}).out;
}

const char* kSheet =
    "REM DATE 2003\n"
    "PERFORMER \"周杰伦\"\n"
    "TITLE \"叶惠美\"\n"
    "FILE \"album.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"以父之名\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"懦夫: 晴天?\"\n"
    "    INDEX 00 00:03:50\n"
    "    INDEX 01 00:04:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"三年二班\"\n"
    "    INDEX 01 00:07:37\n";

// Takes one album through three carriers of the same sheet: a GBK file, a CUESHEET tag and a FLAC
// CUESHEET block. Each carrier is paired with another pregap mode, the default, prepend and drop,
// so a changed boundary shows in the expected times.
TEST(CutSplit, CueSheetInGbkSplitsTheAlbumItNames) {
    TempFolder folder("cut-cue");
    ASSERT_TRUE(makeMedia(folder / "album.flac", voicesOverNoise(10)));
    writeText(folder / "album.cue", encoded(kSheet, "GBK"));
    fs::create_directory(folder / "out");
    // No source is given: the program has to find album.flac through the sheet's FILE line.
    const CutRun run = runCut(
        {"--cue", "album.cue", "-o", "out/%n %p - %t.flac", "--verify", "--json"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Characters that FAT and NTFS refuse are replaced; the pregap stays with track 1.
    EXPECT_EQ(filesIn(folder / "out"),
              (std::vector<std::string>{"01 周杰伦 - 以父之名.flac", "02 周杰伦 - 懦夫_ 晴天_.flac",
                                        "03 周杰伦 - 三年二班.flac"}));
    // One JSON line for each of the three pieces, in track order, then one for the whole run,
    // which holds rejoin.
    const std::vector<QJsonObject> report = jsonLines(run.out);
    ASSERT_EQ(report.size(), 4u);
    // 4 s and 7 s + 37 frames (7493.333 ms, reported to the nearest millisecond).
    EXPECT_EQ(report[1]["start_ms"].toInteger(), 4000);
    EXPECT_EQ(report[1]["end_ms"].toInteger(), 7493);
    // The report keeps the title as the sheet has it; the replaced characters concern the file
    // name alone.
    EXPECT_EQ(report[1]["name"].toString(), QString::fromUtf8("懦夫: 晴天?"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(report[i]["verify"].toObject()["exact"].toBool()) << run.out;
    EXPECT_TRUE(report[3]["rejoin"].toBool()) << run.out;
    // Each piece has its own tags in place of the whole source's.
    const auto tags =
        qoravtool::test::probeFlat(folder / "out" / "02 周杰伦 - 懦夫_ 晴天_.flac", "format_tags");
    EXPECT_EQ(tags.at("format.tags.TITLE"), "懦夫: 晴天?");
    EXPECT_EQ(tags.at("format.tags.ARTIST"), "周杰伦");
    EXPECT_EQ(tags.at("format.tags.ALBUM"), "叶惠美");
    EXPECT_EQ(tags.at("format.tags.track"), "2");
    EXPECT_EQ(tags.at("format.tags.DATE"), "2003");

    // The same sheet, embedded as the source's CUESHEET tag, with a prepended pregap.
    ASSERT_TRUE(
        makeMedia(folder / "tagged.flac", {"-i", (folder / "album.flac").string(), "-c", "copy",
                                           "-metadata", std::string("CUESHEET=") + kSheet}));
    // Prepending gives the pregap to the track it precedes, so the first boundary is INDEX 00 at
    // 3.666666 s instead of INDEX 01 at 4 s. Listed times are cut off, not rounded, at the
    // microsecond: 3.6666667 s prints as 3.666666.
    const CutRun embedded = runCut(
        {"tagged.flac", "--cue", "tagged.flac", "--pregap", "prepend", "--list"}, folder.path());
    ASSERT_EQ(embedded.status, 0) << embedded.err;
    EXPECT_EQ(embedded.out,
              "0:00:00.000 0:00:03.666666 以父之名\n"
              "0:00:03.666666 0:00:07.493333 懦夫: 晴天?\n"
              "0:00:07.493333 0:00:10.000 三年二班\n");

    // A CUESHEET block, as metaflac imports one, with the dropped pregap.
    ASSERT_TRUE(makeMedia(folder / "block.flac", {"-i", (folder / "album.flac").string(), "-c",
                                                  "copy", "-map_metadata", "-1"}));
    // -map_metadata -1 has removed the tags, so the imported block is the only sheet in this file.
    // Such a block stores track positions but no titles, which is why the lines expected below end
    // after their times.
    writeText(folder / "block.cue", kSheet);
    ASSERT_EQ(runTool({"metaflac", "--import-cuesheet-from=" + (folder / "block.cue").string(),
                       (folder / "block.flac").string()})
                  .status,
              0);
    const CutRun block =
        runCut({"block.flac", "--cue", "block.flac", "--pregap", "drop", "--list"}, folder.path());
    ASSERT_EQ(block.status, 0) << block.err;
    // Dropping leaves 3.666666 s to 4 s in no piece: the first line ends at INDEX 00 and the
    // second starts at INDEX 01.
    EXPECT_EQ(block.out,
              "0:00:00.000 0:00:03.666666\n0:00:04.000 0:00:07.493333\n"
              "0:00:07.493333 0:00:10.000\n");
}

// Points on odd CD frames, which no millisecond reaches, cut on their frames' samples: each piece
// holds exactly its frames' 588 samples a frame, the pieces rejoin, and the listed points cut the
// same pieces when read back as ranges.
TEST(CutSplit, CuePointsOnOddFramesCutOnTheirSamples) {
    TempFolder folder("cut-cue-frames");
    for (const char* format : {"flac", "wav"}) {
        SCOPED_TRACE(format);
        const std::string ext = format;
        std::vector<std::string> args = voicesOverNoise(8);
        args.insert(args.end(), {"-c:a", ext == "wav" ? "pcm_s16le" : "flac"});
        const std::string source = "disc." + ext;
        ASSERT_TRUE(makeMedia(folder / source, args));
        // Frames 76, 262 and 449; the source's 8 s are 600 frames.
        writeText(folder / "disc.cue", "FILE \"" + source +
                                           "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    INDEX 01 00:01:01\n"
                                           "  TRACK 03 AUDIO\n    INDEX 01 00:03:37\n"
                                           "  TRACK 04 AUDIO\n    INDEX 01 00:05:74\n");
        // A time mm:ss:ff is (mm * 60 + ss) * 75 + ff frames, so 00:03:37 is 3 * 75 + 37 = 262.
        // The closing 600 is the source's end, so that piece i spans frames[i] to frames[i + 1].
        const std::vector<int64_t> frames{0, 76, 262, 449, 600};
        const CutRun run =
            runCut({"--cue", "disc.cue", "-o", "cue-%n." + ext, "--verify", "--json", "--force"},
                   folder.path());
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        const std::vector<QJsonObject> report = jsonLines(run.out);
        ASSERT_EQ(report.size(), 5u);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const QJsonObject verify = report[i]["verify"].toObject();
            // At 44100 Hz a frame is 44100 / 75 = 588 samples. The second piece has 262 - 76 = 186
            // frames, which make 109368 samples.
            EXPECT_EQ(verify["samples"].toInteger(), (frames[i + 1] - frames[i]) * 588) << run.out;
            EXPECT_TRUE(verify["exact"].toBool()) << run.out;
            // Two channels of 4-byte floats take 8 bytes a sample, so the second piece decodes to
            // 109368 * 8 = 874944 bytes.
            EXPECT_EQ(ffmpegFloats(folder / ("cue-0" + std::to_string(i + 1) + "." + ext)).size(),
                      static_cast<size_t>((frames[i + 1] - frames[i]) * 588 * 8));
        }
        // Frame 262 lies at 262 / 75 = 3.4933333 s, reported in whole microseconds.
        EXPECT_EQ(report[2]["start_us"].toInteger(), 3493333);
        EXPECT_TRUE(report[4]["rejoin"].toBool()) << run.out;

        const CutRun listed = runCut({"--cue", "disc.cue", "--list"}, folder.path());
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out,
                  "0:00:00.000 0:00:01.013333\n0:00:01.013333 0:00:03.493333\n"
                  "0:00:03.493333 0:00:05.986666\n0:00:05.986666 0:00:08.000\n");
        // The printed times fall just short of their samples: 1.013333 s is sample 44687.985,
        // while frame 76 starts at 44688. Reading them back has to land on 44688, or the
        // comparison below finds shifted samples.
        writeText(folder / "points.txt", listed.out);
        const CutRun ranges = runCut(
            {source, "--ranges", "points.txt", "-o", "ranges-%n." + ext, "--force"}, folder.path());
        ASSERT_EQ(ranges.status, 0) << ranges.err;
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            const std::string n = std::to_string(i);
            // The two runs number their outputs differently: %n has two digits for the cue sheet's
            // pieces and no padding for ranges. Comparing inside EXPECT_TRUE keeps a failure from
            // printing whole decodes.
            EXPECT_TRUE(ffmpegFloats(folder / ("cue-0" + n + "." + ext)) ==
                        ffmpegFloats(folder / ("ranges-" + n + "." + ext)))
                << "samples differ";
        }
    }
}

TEST(CutSplit, BrokenSheetIsReportedByLineAndNothingIsCut) {
    TempFolder folder("cut-cue-broken");
    ASSERT_TRUE(makeMedia(folder / "album.flac", voicesOverNoise(3)));
    std::string sheet = kSheet;
    // The replacement has the same eight characters' length and changes only the frame field, to
    // 99, where 74 is the highest. The rest of the sheet stays valid, so the error must come from
    // this line.
    sheet.replace(sheet.find("00:07:37"), 8, "00:07:99");
    writeText(folder / "album.cue", sheet);
    const CutRun run = runCut({"--cue", "album.cue", "-o", "%n.flac"}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "varnek-cut: album.cue: line 14: malformed time \"00:07:99\" (mm:ss:ff, ff below "
              "75)\n");
    // The fault is in the last track, so a program that cut while still reading the sheet would
    // leave 01.flac and 02.flac here.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"album.cue", "album.flac"}));
}

// Ten seconds in three parts puts the points at thirds of a second, which no decimal time states
// exactly. Cutting by the listing must still give the same audio as cutting by --parts directly.
TEST(CutSplit, ListedPointsAreReadBackAsRanges) {
    TempFolder folder("cut-list");
    makeToneSource(folder / "talk.mp3", 10, {"-c:a", "libmp3lame"});
    const CutRun listed = runCut({"talk.mp3", "--parts", "3", "--list"}, folder.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    writeText(folder / "points.txt", listed.out);
    const CutRun parts =
        runCut({"talk.mp3", "--parts", "3", "-o", "a%n.mp3", "--json"}, folder.path());
    const CutRun ranges =
        runCut({"talk.mp3", "--ranges", "points.txt", "-o", "b%n.mp3", "--json"}, folder.path());
    ASSERT_EQ(parts.status, 0) << parts.err;
    ASSERT_EQ(ranges.status, 0) << ranges.err;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        // Decoded samples are compared, not file bytes. The parts are named a01 to a03 and the
        // ranges b1 to b3, as only the former pad %n.
        EXPECT_EQ(ffmpegFloats(folder / ("a0" + n + ".mp3")),
                  ffmpegFloats(folder / ("b" + n + ".mp3")));
    }
    // The source, the list of points and two sets of three pieces; a leftover temporary file would
    // raise the count.
    EXPECT_EQ(filesIn(folder.path()).size(), 8u);
}

// One format of the rejoin test: name is both the file extension and the trace label, codec holds
// the encoder options for ffmpeg, and check chooses how the pieces are compared with the source.
struct RejoinCase {
    const char* name;
    std::vector<std::string> codec;
    // The first two name the decoder whose joined output must equal the source's exactly.
    // LengthAndAlignment is for AAC, where only the length and the best-matching offset can be
    // checked.
    enum { Ffmpeg, Oggdec, LengthAndAlignment } check;
};

// Cuts each format every 3.3 s and checks it twice: by the program's own --verify report, then
// with a decoder outside the program, so an error common to its cutter and its checker still
// shows.
TEST(CutSplit, PiecesRejoinAsTheSourcePlays) {
    TempFolder folder("cut-rejoin");
    const std::vector<RejoinCase> cases{
        {"wav", {"-c:a", "pcm_s16le"}, RejoinCase::Ffmpeg},
        {"flac", {"-c:a", "flac"}, RejoinCase::Ffmpeg},
        {"mp3", {"-c:a", "libmp3lame"}, RejoinCase::Ffmpeg},
        {"opus", {"-c:a", "libopus"}, RejoinCase::Ffmpeg},
        {"ogg", {"-c:a", "libvorbis"}, RejoinCase::Oggdec},
        {"m4a", {"-c:a", "aac"}, RejoinCase::LengthAndAlignment},
    };
    for (const RejoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ext = c.name;
        std::vector<std::string> args = voicesOverNoise(12);
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        const fs::path source = folder / ("source." + ext);
        ASSERT_TRUE(makeMedia(source, args));
        // Pieces of 3.3 s, the last one shorter.
        const CutRun run = runCut({source.filename().string(), "--every", "3.3", "-o",
                                   "piece-%n." + ext, "--verify", "--json"},
                                  folder.path());
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        const std::vector<QJsonObject> report = jsonLines(run.out);
        // Twelve seconds give boundaries at 3.3, 6.6 and 9.9 s, hence four pieces and the closing
        // line of the run.
        ASSERT_EQ(report.size(), 5u);
        EXPECT_TRUE(report[4]["rejoin"].toBool()) << run.out;
        EXPECT_EQ(report[3]["start_ms"].toInteger(), 9900);
        // The last piece has no end of its own; null stands for the end of the source.
        EXPECT_TRUE(report[3]["end_ms"].isNull());
        std::vector<fs::path> pieces;
        for (int i = 1; i <= 4; ++i)
            pieces.push_back(folder / ("piece-0" + std::to_string(i) + "." + ext));

        // An independent decoder plays the pieces one after another as it plays the source.
        if (c.check != RejoinCase::LengthAndAlignment) {
            // Both functions have the same signature, so the choice is a plain function pointer.
            // Source and pieces must go through the same decoder, as two decoders need not agree
            // bit for bit.
            const auto decode = c.check == RejoinCase::Ffmpeg ? ffmpegFloats : oggdecSamples;
            std::string joined;
            for (const fs::path& p : pieces) joined += decode(p);
            const std::string whole = decode(source);
            // The size is compared first so that a missing or extra stretch is reported as two
            // numbers, before the bare message about samples.
            EXPECT_EQ(joined.size(), whole.size());
            EXPECT_TRUE(joined == whole) << "samples differ";
            continue;
        }
        // AAC: each piece starts at its range's first sample and runs at most a frame longer.
        const std::string whole = ffmpegFloats(source);
        // The byte offsets below hold only while voicesOverNoise yields stereo at this rate.
        const int rate = 44100;
        for (size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(pieces[i]);
            const std::string kept = ffmpegFloats(pieces[i]);
            // Byte offset of the first sample at or after the range's start, rounding up to a
            // whole sample. For i = 1 that is 3300 * 44100 / 1000 = 145530 samples, or 1164240
            // bytes.
            const size_t first = (i * 3300 * rate + 999) / 1000 * 8;
            // The end uses the same formula as the next piece's start, so the ranges meet without
            // a gap; the last one ends with the source's decode.
            const size_t last =
                i + 1 < pieces.size() ? ((i + 1) * 3300 * rate + 999) / 1000 * 8 : whole.size();
            // This has to stop the test when it fails: the sizes are unsigned, and the subtraction
            // in the next check would wrap for a piece that is too short.
            ASSERT_GE(kept.size(), last - first);
            EXPECT_LT(kept.size() - (last - first), 1024u * 8);
            // Substituted noise decodes to other noise, so the samples only match best there.
            const auto distance = [&](int shift) {
                // Sums the absolute differences between the piece and the source read shift
                // samples away from the expected place. A smaller sum means a better match.
                double sum = 0;
                // Covers samples 1024 to 5119 of the piece, both channels. The first AAC frame is
                // left out, and starting past it also keeps a shift of -1 inside the source's
                // buffer.
                for (size_t at = 8 * 1024; at < 8 * 5120; at += 4) {
                    float a = 0;
                    float b = 0;
                    std::memcpy(&a, kept.data() + at, 4);
                    // A negative shift turns into a huge unsigned value, but the sum wraps back:
                    // for -1 the offset is 8 bytes less, one stereo sample earlier.
                    std::memcpy(&b, whole.data() + first + at + shift * 8, 4);
                    sum += std::fabs(a - b);
                }
                return sum;
            };
            // The expected place must match at least twice as well as either neighbour, so a piece
            // that starts a single sample early or late fails.
            EXPECT_LT(distance(0) * 2, distance(-1));
            EXPECT_LT(distance(0) * 2, distance(1));
        }
    }
}

}  // namespace
}  // namespace varnek::cut::test

namespace varnek::cut::test {
namespace {

// Split points of a listing, in milliseconds: the end of every line but the last.
std::vector<int64_t> listedPoints(const std::string& listing) {
    // Reads lines of start, end and an optional title. Ends suffice, as in the listings used here
    // each piece starts where the one before it ends.
    std::vector<int64_t> points;
    std::istringstream in(listing);
    std::string start;
    std::string end;
    while (in >> start >> end) {
        // Drops the rest of the line; otherwise the words of a title would be read as the next
        // pair of times.
        in.ignore(1 << 20, '\n');
        const auto colon = end.rfind(':');
        // Adding 0.5 rounds to the nearest millisecond: 0:00:07.493333 gives 7493. The two digits
        // after the first colon are the minutes. The hours are not read, so a listing must stay
        // below one hour.
        points.push_back(static_cast<int64_t>(std::stod(end.substr(colon + 1)) * 1000 + 0.5) +
                         std::stoll(end.substr(end.find(':') + 1, 2)) * 60000);
    }
    // The last end is the end of the source, not a split. A listing of one line therefore gives no
    // points, which the -80 case below expects.
    if (!points.empty()) points.pop_back();
    return points;
}

TEST(CutSplit, SilencesSplitAtTheirMiddles) {
    TempFolder folder("cut-silence");
    // Speech-like tones with silences (over a faint noise floor) at 5-7 s, 12-12.5 s and 15-17 s.
    ASSERT_TRUE(
        makeMedia(folder / "tape.flac",
                  {"-f", "lavfi", "-i",
                   "aevalsrc=exprs='if(between(t,5,7)+between(t,12,12.5)+between(t,15,17),0,"
                   "0.3*sin(2*PI*(200+80*sin(3*t))*t))':d=20:s=44100",
                   "-f", "lavfi", "-i", "anoisesrc=a=0.0005:d=20", "-filter_complex",
                   "[0][1]amix=inputs=2:normalize=0", "-ac", "2", "-c:a", "flac"}));
    // The middles are 6, 12.25 and 16 s. A minimum of 1.0 s passes over the half-second silence,
    // and 0.3 s takes it in. With --min-length 5.5, the piece from 6 to 12.25 s is long enough at
    // 6.25 s, but one from 12.25 to 16 s would last only 3.75 s.
    const struct {
        std::vector<std::string> options;
        std::vector<int64_t> points;
    } cases[] = {
        {{"--min-silence", "1.0"}, {6000, 16000}},
        {{"--min-silence", "0.3"}, {6000, 12250, 16000}},
        {{"--min-silence", "0.3", "--min-length", "5.5"}, {6000, 12250}},  // 16 s would leave 4 s
        {{"--min-silence", "1.0", "--threshold", "-80"}, {}},  // the noise floor is no silence
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"tape.flac", "--silence", "--list"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Indexes 3 and 4 are the first option and its value after the three fixed arguments, so a
        // case needs at least one such pair.
        SCOPED_TRACE(args[3] + " " + args[4]);
        const CutRun run = runCut(args, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<int64_t> points = listedPoints(run.out);
        // Stops on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(points.size(), c.points.size()) << run.out;
        for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], c.points[i], 20);
    }
    // Points every 4 s, each moved to the quietest moment within 1.5 s: into the silences.
    const CutRun snapped =
        runCut({"tape.flac", "--every", "4.0", "--snap", "1.5", "--list"}, folder.path());
    ASSERT_EQ(snapped.status, 0) << snapped.err;
    const std::vector<int64_t> points = listedPoints(snapped.out);
    ASSERT_EQ(points.size(), 4u) << snapped.out;
    // Each pair is the part of a silence that its point can reach. The point at 4 s may move
    // within 2.5 to 5.5 s, which meets the silence of 5 to 7 s in 5 to 5.5 s; the point at 8 s
    // reaches back to 6.5 s and meets the same silence from the other side.
    const std::pair<int64_t, int64_t> silences[] = {
        {5000, 5500}, {6500, 7000}, {12000, 12500}, {15000, 17000}};
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_GE(points[i], silences[i].first) << snapped.out;
        EXPECT_LE(points[i], silences[i].second) << snapped.out;
    }

    // The pieces themselves rejoin.
    const CutRun cut =
        runCut({"tape.flac", "--silence", "--min-silence", "1.0", "-o", "side-%n.flac", "--verify"},
               folder.path());
    ASSERT_EQ(cut.status, 0) << cut.err;
    // 20 s at 44100 Hz are 882000 samples, so the check must have covered the whole tape.
    EXPECT_NE(cut.out.find("rejoin: the pieces' decodes, one after another, are the source's "
                           "decode: 882000 samples"),
              std::string::npos)
        << cut.out;
    // The tape and three pieces, from the two splits at 6 and 16 s.
    EXPECT_EQ(filesIn(folder.path()).size(), 4u);
}

}  // namespace
}  // namespace varnek::cut::test

namespace varnek::cut::test {
namespace {

// Runs the same three chapters through MP4 and Matroska, checking that titles become file names
// and that chapter starts become cut points.
TEST(CutSplit, ChaptersBecomePiecesThatCarryNoChapterList) {
    TempFolder folder("cut-chapters");
    writeText(folder / "chapters.txt",
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Prologue\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=9500\ntitle=One: the road?\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=9500\nEND=12000\ntitle=Epilogue\n");
    const struct {
        const char* name;
        std::vector<std::string> codec;
    } cases[] = {{"book.m4b", {"-c:a", "aac", "-f", "mp4"}}, {"book.mka", {"-c:a", "flac"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = voicesOverNoise(12);
        // -map_chapters counts inputs from 0, so 2 is the chapter file only while voicesOverNoise
        // contributes exactly two inputs before it.
        args.insert(args.end(), {"-i", (folder / "chapters.txt").string(), "-map", "0:a",
                                 "-map_chapters", "2"});
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        ASSERT_TRUE(makeMedia(folder / c.name, args));
        const std::string ext = fs::path(c.name).extension();
        const CutRun run = runCut({c.name, "--chapters", "-o", "%n %t" + ext, "--json", "--verify"},
                                  folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<QJsonObject> report = jsonLines(run.out);
        ASSERT_EQ(report.size(), 4u);
        // The colon and the question mark of the second title each become an underscore, as in the
        // cue sheet's names.
        const std::vector<std::string> names{"01 Prologue" + ext, "02 One_ the road_" + ext,
                                             "03 Epilogue" + ext};
        const int64_t starts[] = {0, 4000, 9500};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(report[i]["path"].toString().toStdString(), names[i]);
            EXPECT_EQ(report[i]["start_ms"].toInteger(), starts[i]);
            EXPECT_TRUE(report[i]["verify"].toObject()["within_promise"].toBool());
            // No piece carries the source's list of chapters.
            EXPECT_EQ(runTool({"ffprobe", "-v", "error", "-show_chapters", "-of", "csv",
                               (folder / names[i]).string()})
                          .out,
                      "");
        }
        // The last chapter states an end of 12000 ms, the source's own length, and is reported as
        // open-ended.
        EXPECT_TRUE(report[2]["end_ms"].isNull());
        // The engine cuts AAC in MP4 at the range; it copies whole packets in Matroska, which
        // the check reports without a promise.
        EXPECT_EQ(report[3]["rejoin"].toBool(), ext == ".m4b") << run.out;
        for (const std::string& n : names) fs::remove(folder / n);
    }
}

}  // namespace
}  // namespace varnek::cut::test
