// The command line, case by case: what runs, what is refused as bad usage (exit 2) or as a cut
// that cannot be done (exit 1), and that a refusal names the file and the reason before anything
// is written.
#include <gtest/gtest.h>

#include <fstream>

#include "CutFixtures.h"
#include "CutProcess.h"

namespace varnek::cut::test {
namespace {

// The tests start the tool in one temporary folder and judge it by exit status, standard output
// and error, and the files left behind. The folder and its sources are made once for the whole
// suite and reached through a shared static pointer, so a test must remove what it writes and
// leave the sources as they were. Arguments name files relative to that folder, which keeps the
// expected messages free of its path. The table test covers single command lines; the tests after
// it cover ends near or past the source's end, the engine's log and the help text.
class CutArguments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder("cut-arguments");
        makeToneSource(*folder_ / "src.mp3", 10, {"-c:a", "libmp3lame"});
        // The name ends in .mp3, so the output's extension agrees with it and the refusal has to
        // come from the content.
        writeText(*folder_ / "notes.mp3", "not audio at all\n");
        // An MP3 without a frame count followed by zeros: its duration, estimated from its
        // size, is twice what it holds, so a range in the second half holds no packet.
        ASSERT_TRUE(qoravtool::test::makeMedia(
            *folder_ / "padded.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=10", "-c:a", "libmp3lame",
                                      "-write_xing", "0", "-id3v2_version", "0"}));
        // Append mode keeps the encoded frames in front of the zeros. The row with --start 12.0
        // needs this tail: 12 s lies within the estimated 20 s, so the start passes as usage, but
        // past the 10 s of audio, so the cut itself fails with exit 1.
        std::ofstream(*folder_ / "padded.mp3", std::ios::app | std::ios::binary)
            << std::string(80000, '\0');
        // A folder with an audio file's name, refused both as a source and, even with --force, as
        // an output.
        fs::create_directory(*folder_ / "sub.mp3");
        // The link leads back to the folder itself, so here/src.mp3 is the source under another
        // path. Comparing the path strings alone would not notice that the output is the source.
        fs::create_directory_symlink(".", *folder_ / "here");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // A pointer, because the folder is made in SetUpTestSuite and not during static
    // initialisation.
    static TempFolder* folder_;
};
TempFolder* CutArguments::folder_ = nullptr;

// A row either succeeds, with status 0, no message and an output, or is refused, with a nonzero
// status, a message and no output.
struct ArgumentCase {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // the start of stderr's text after "varnek-cut: "; "" for silence
    std::string output;   // the file a good run writes; "" when nothing may be written
};

TEST_F(CutArguments, GoodBadAndEdgeCommandLines) {
    // A whole number is in milliseconds and one with a point in seconds, so "1000" and "1.0" are
    // the same time. An end past the source is accepted, while a start at or past its end is bad
    // usage. The output's extension is compared without regard to case, as first.MP3 shows. After
    // "--" everything is a file name, so the "-o" there counts as a second source.
    const std::vector<ArgumentCase> cases{
        // Good ones.
        {{"src.mp3", "-s", "1000", "-e", "3000", "-o", "ms.mp3"}, 0, "", "ms.mp3"},
        {{"src.mp3", "--start=0:01", "--length", "1.5", "-o", "length.mp3"}, 0, "", "length.mp3"},
        {{"src.mp3", "--end", "2.0", "--output=from-start.mp3"}, 0, "", "from-start.mp3"},
        {{"src.mp3", "-s", "0:08", "-o", "to-end.mp3"}, 0, "", "to-end.mp3"},
        {{"src.mp3", "-s", "0:08", "-e", "99:00", "-o", "past-end.mp3"}, 0, "", "past-end.mp3"},
        {{"-o", "first.MP3", "src.mp3", "-j", "3"}, 0, "", "first.MP3"},
        {{"src.mp3", "--wav", "-o", "preview.wav"}, 0, "", "preview.wav"},
        {{"-o", "dashes.mp3", "--", "src.mp3"}, 0, "", "dashes.mp3"},
        {{"--", "src.mp3", "-o", "x.mp3"}, 2, "one source file only (\"-o\"", ""},
        // Bad usage: exit 2, nothing written.
        {{"src.mp3", "-s", "0:11", "-o", "x.mp3"},
         2,
         "--start 0:11 is at or past the end of src.mp3",
         ""},
        {{"src.mp3", "-s", "20.0", "-e", "30.0", "-o", "x.mp3"},
         2,
         "--start 20.0 is at or past the end of src.mp3",
         ""},
        {{"src.mp3", "-s", "0:05", "-e", "0:04", "-o", "x.mp3"},
         2,
         "--end 0:04 is not after the start 0:05",
         ""},
        {{"src.mp3", "-s", "5.0", "-e", "5.0", "-o", "x.mp3"},
         2,
         "--end 5.0 is not after the start 5.0",
         ""},
        {{"src.mp3", "-e", "0", "-o", "x.mp3"}, 2, "--end 0 is not after the start 0", ""},
        {{"src.mp3", "-s", "1:75", "-o", "x.mp3"}, 2, "--start: malformed time \"1:75\"", ""},
        {{"src.mp3", "-e", "abc", "-o", "x.mp3"}, 2, "--end: malformed time \"abc\"", ""},
        {{"src.mp3", "-l", "-5", "-o", "x.mp3"}, 2, "--length: malformed time \"-5\"", ""},
        {{"src.mp3", "--start=", "-o", "x.mp3"}, 2, "--start: malformed time \"\"", ""},
        {{"src.mp3", "-l", "0", "-o", "x.mp3"}, 2, "--length must be at least 1 ms", ""},
        {{"src.mp3", "-e", "5.0", "-l", "1.0", "-o", "x.mp3"},
         2,
         "--end and --length cannot be combined",
         ""},
        {{"src.mp3", "-o", "x.flac"},
         2,
         "x.flac: the output keeps the source's format, so it must end in .mp3",
         ""},
        {{"src.mp3", "-o", "x"}, 2, "x: the output keeps the source's format", ""},
        {{"src.mp3", "--wav", "-o", "x.mp3"}, 2, "x.mp3: a --wav output must end in .wav", ""},
        {{"src.mp3"}, 2, "no output given", ""},
        {{"-o", "x.mp3"}, 2, "no source file given", ""},
        {{"src.mp3", "notes.mp3", "-o", "x.mp3"}, 2, "one source file only", ""},
        {{"src.mp3", "--frobnicate", "-o", "x.mp3"}, 2, "unknown option --frobnicate", ""},
        {{"src.mp3", "-x", "-o", "x.mp3"}, 2, "unknown option -x", ""},
        {{"src.mp3", "-o"}, 2, "--output needs a value", ""},
        {{"src.mp3", "--json=yes", "-o", "x.mp3"}, 2, "--json takes no value", ""},
        {{"src.mp3", "-j", "0", "-o", "x.mp3"},
         2,
         "--jobs: \"0\" is not a number from 1 to 1024",
         ""},
        {{"src.mp3", "-j", "2x", "-o", "x.mp3"}, 2, "--jobs: \"2x\" is not a number", ""},
        {{"src.mp3", "-j", "5000", "-o", "x.mp3"}, 2, "--jobs: \"5000\" is not a number", ""},
        {{"src.mp3", "-r", "r.txt", "-s", "1.0", "-o", "x.mp3"},
         2,
         "--ranges cannot be combined with --start",
         ""},
        {{"src.mp3", "-r", "missing.txt", "-o", "x-%n.mp3"},
         2,
         "missing.txt: No such file or directory",
         ""},
        // Cuts that cannot be done: exit 1, nothing written.
        {{"missing.mp3", "-o", "x.mp3"}, 1, "missing.mp3: No such file or directory", ""},
        {{"sub.mp3", "-o", "x.mp3"}, 1, "sub.mp3: is a folder", ""},
        // The engine's reasons.
        {{"notes.mp3", "-o", "x.mp3"}, 1, "notes.mp3: not media with a decodable audio stream", ""},
        {{"src.mp3", "-o", "src.mp3", "--force"},
         1,
         "output path refused: src.mp3: is the source",
         ""},
        {{"src.mp3", "-o", "here/src.mp3", "--force"},
         1,
         "output path refused: here/src.mp3: is the source",
         ""},
        {{"src.mp3", "-o", "./src.mp3"}, 1, "output path refused: ./src.mp3: is the source", ""},
        {{"src.mp3", "-o", "no-folder/x.mp3"},
         1,
         "output path refused: no-folder/x.mp3: its folder no-folder: No such file or directory",
         ""},
        {{"src.mp3", "-o", "sub.mp3", "--force"},
         1,
         "output path refused: sub.mp3: exists and is not a regular file",
         ""},
        {{"padded.mp3", "-s", "12.0", "-o", "p.mp3"}, 1, "p.mp3: range outside the source", ""},
    };
    for (const ArgumentCase& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += " " + a;
        SCOPED_TRACE("varnek-cut" + line);
        // Listed anew for each row, so the comparison after a refusal concerns this run alone.
        const std::vector<std::string> before = filesIn(folder_->path());
        const CutRun run = runCut(c.arguments, folder_->path());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            // Only the start is compared, so a row may stop before the end of a long message, but
            // nothing may be printed ahead of it.
            EXPECT_TRUE(run.err.starts_with("varnek-cut: " + c.message)) << run.err;
        }
        // No row gets as far as a JSON report or the help text, so standard output stays empty for
        // good and bad rows alike.
        EXPECT_EQ(run.out, "");
        if (c.output.empty()) {
            if (c.status != 0) {
                EXPECT_EQ(filesIn(folder_->path()), before);
            }
            continue;
        }
        const fs::path written = *folder_ / c.output;
        EXPECT_TRUE(fs::is_regular_file(written));
        // Apart from the --wav row, the codec must still be the source's, also for first.MP3,
        // whose ending is not .wav.
        EXPECT_EQ(qoravtool::test::probe(written, "stream=codec_name"),
                  c.output.ends_with(".wav") ? "pcm_s16le" : "mp3");
        // Without this the output would show up in the listings of later rows.
        fs::remove(written);
    }
}

TEST_F(CutArguments, AnEndPastTheSourceRunsToItsEnd) {
    const CutRun run = runCut(
        {"src.mp3", "-s", "0:08", "-e", "1:00:00", "-o", "tail.mp3", "--json"}, folder_->path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<QJsonObject> report = jsonLines(run.out);
    ASSERT_EQ(report.size(), 1u);
    // 1:00:00 is 3600 s. The report repeats the end that was asked for, while the file holds only
    // the 2 s from 0:08 to the source's end at 10 s.
    EXPECT_EQ(report[0]["end_ms"].toInteger(), 3600000);  // as asked
    const double seconds = qoravtool::test::decodedSeconds(*folder_ / "tail.mp3");
    EXPECT_NEAR(seconds, 2.0, 0.1);
    fs::remove(*folder_ / "tail.mp3");
}

// A source of 10 s and 10 samples: an end in its last millisecond, as a listing in whole
// milliseconds ends its last piece, runs to the end; one before it is where the piece ends.
TEST_F(CutArguments, AnEndInTheSourcesLastMillisecondRunsToItsEnd) {
    const fs::path source = *folder_ / "odd.wav";
    ASSERT_TRUE(
        qoravtool::test::makeMedia(source, {"-f", "lavfi", "-i", "sine=f=440:r=44100", "-af",
                                            "atrim=end_sample=441010", "-c:a", "pcm_s16le"}));
    // 8 s are 352800 samples at 44100 Hz, and the source ends at 441010 samples, about 10.000227
    // s. An end of 0:10 would be sample 441000, but it falls in the last whole millisecond and so
    // takes the other 10 as well. 0:09.999977 is also less than 1 ms from the end, yet it lies
    // before 10.000 and stays exact: 9.999977 * 44100 rounds to 440999. In the same way 0:09.999
    // rounds to 440956.
    const struct {
        const char* end;
        int64_t samples;  // from 8 s
    } cases[] = {{"0:10", 441010 - 352800},
                 {"0:10.000226", 441010 - 352800},
                 {"0:09.999977", 441000 - 1 - 352800},
                 {"0:09.999", 440956 - 352800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // All four runs write the same target, so from the second on it exists already and has to
        // be replaced.
        const CutRun run = runCut(
            {"odd.wav", "-s", "0:08", "-e", c.end, "-o", "odd-tail.wav", "-f"}, folder_->path());
        ASSERT_EQ(run.status, 0) << run.err;
        // The source is mono with 16-bit samples, so two bytes make one sample.
        EXPECT_EQ(static_cast<int64_t>(
                      qoravtool::test::readWav(*folder_ / "odd-tail.wav").data.size() / 2),
                  c.samples);
    }
    fs::remove(*folder_ / "odd-tail.wav");
    fs::remove(source);
}

TEST_F(CutArguments, EngineLogOnRequest) {
    // Asked for, the engine's own lines come through beside the program's message.
    setenv("QORAVTOOL_LOG", "debug", 1);
    // A refused cut produces both kinds of line in one run: the engine's log of the call and the
    // program's own message.
    const CutRun run = runCut({"src.mp3", "-o", "src.mp3", "--force"}, folder_->path());
    // Cleared before the checks, so that it is gone even if they fail; later tests expect an empty
    // standard error.
    unsetenv("QORAVTOOL_LOG");
    EXPECT_EQ(run.status, 1);
    // Searched for anywhere in the text, since log lines may stand before or after the message.
    EXPECT_NE(run.err.find("QorAVTool: AV_SetOutputPath("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("varnek-cut: output path refused: src.mp3: is the source"),
              std::string::npos)
        << run.err;
}

TEST_F(CutArguments, HelpGoesToStandardOutput) {
    // Help needs neither a source nor an output, and asking for it is a success.
    const CutRun run = runCut({"--help"}, folder_->path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: varnek-cut SOURCE"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace varnek::cut::test
