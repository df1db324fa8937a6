// Batches from a ranges file: every output where the pattern puts it with the range it was asked
// for, the JSON report of each, bad lines refused by number before anything is cut, and existing
// targets kept without --force.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "CutFixtures.h"
#include "CutProcess.h"

namespace varnek::cut::test {
namespace {

using qoravtool::test::decodedSeconds;

// Each test writes a ranges file, or pipes one in, runs the tool once or more in the fixture's
// folder and compares the files under out/ with the JSON lines and messages. The source has to
// outlast the last of the twenty ranges, which ends at 38.95 s, and to end before 50 s, where one
// bad line starts. Line numbers tie everything together: %n in a pattern, "line" in the report and
// the number in a refusal all count the lines of the ranges file, comments and blank lines
// included.
class CutBatch : public SourceFolderTest {
protected:
    CutBatch() : SourceFolderTest("cut-batch", "talk.mp3", 42, Place::Copy) {}
};

TEST_F(CutBatch, TwentyRangesOnFourJobsWithTheirReport) {
    // A heading comment, so the ranges sit on lines 2 to 21 and %n has two digits.
    std::string ranges = "# start end name\n";
    for (int i = 0; i < 20; ++i) {
        const int start = i * 2000;
        // Starts are written in seconds and ends in milliseconds, so both notations meet on one
        // line; for i = 3 it reads "6.0 7750 part 3". The lengths shrink by 50 ms each, so a
        // mix-up between ranges shows in the duration. The name is the rest of the line, spaces
        // included.
        ranges += std::to_string(start / 1000) + ".0 " + std::to_string(start + 1900 - 50 * i) +
                  " part " + std::to_string(i) + "\n";
    }
    writeText(folder_ / "ranges.txt", ranges);
    const CutRun run = runCut(
        {"talk.mp3", "--ranges", "ranges.txt", "-o", "out/%n-%name.mp3", "--jobs", "4", "--json"},
        folder_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "out/%02d-part %d.mp3", i + 2, i);
        expected.push_back(name);
    }
    std::vector<std::string> files = filesIn(folder_ / "out");
    for (std::string& f : files) f = "out/" + f;
    // Compared as sets, because only the names matter here and not the order of the listing.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              std::set<std::string>(expected.begin(), expected.end()));

    const std::vector<QJsonObject> report = jsonLines(run.out);
    ASSERT_EQ(report.size(), 20u);
    std::set<int> lines;
    for (const QJsonObject& o : report) {
        const int line = o["line"].toInt();
        // Four jobs may finish in any order, so a report is matched to its range by line number
        // and not by position.
        const int i = line - 2;
        // These checks must stop the test, because i is used as an index into expected right after
        // them.
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 20);
        SCOPED_TRACE(expected[i]);
        lines.insert(line);
        EXPECT_EQ(o["path"].toString().toStdString(), expected[i]);
        EXPECT_EQ(o["name"].toString().toStdString(), "part " + std::to_string(i));
        EXPECT_EQ(o["start_ms"].toInteger(), i * 2000);
        EXPECT_EQ(o["end_ms"].toInteger(), i * 2000 + 1900 - 50 * i);
        EXPECT_EQ(o["result"].toString(), QStringLiteral("done"));
        // What plays is the range, and the report states its length.
        const double seconds = decodedSeconds(folder_ / expected[i]);
        // One sample of tolerance, about 23 microseconds. An MP3 frame lasts about 26 ms, so a cut
        // that plays from frame to frame would fail here.
        EXPECT_NEAR(seconds, (1900 - 50 * i) / 1000.0, 1.0 / 44100);
        EXPECT_NEAR(o["duration_us"].toDouble() / 1e6, seconds, 1.0 / 44100);
        EXPECT_EQ(qoravtool::test::probe(folder_ / expected[i], "stream=codec_name"), "mp3");
    }
    // Twenty reports with twenty different lines: no range is missing or reported twice.
    EXPECT_EQ(lines.size(), 20u);
}

TEST_F(CutBatch, RangesFromStandardInput) {
    const CutRun run = runCut({"talk.mp3", "--ranges", "-", "-o", "out/%n-%name.mp3", "--json"},
                              folder_.path(), "# from a pipe\n1.0 2.5 a\n3.0 4.0 b\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesIn(folder_ / "out"), (std::vector<std::string>{"2-a.mp3", "3-b.mp3"}));
    EXPECT_EQ(jsonLines(run.out).size(), 2u);
    EXPECT_NEAR(decodedSeconds(folder_ / "out/2-a.mp3"), 1.5, 0.06);
}

TEST_F(CutBatch, BadLinesAreReportedByNumberAndNothingIsCut) {
    const struct {
        std::string ranges;
        std::string pattern;
        std::vector<std::string> messages;
    } cases[] = {
        {"0 1.0 a\n1.0 2.0 b\n\n# c\n3.0 2.0 c\n4.0 x d\n5.0\n",
         "out/%n.mp3",
         {"ranges.txt: line 5: the end 2.0 is not after the start 3.0",
          "ranges.txt: line 6: malformed end \"x\"", "ranges.txt: line 7: a start and an end"}},
        {"0 1.0\n50.0 51.0\n",
         "out/%n.mp3",
         {"ranges.txt: line 2: the start 50.0 is at or past the end of talk.mp3"}},
        {"0 1.0 a\n1.0 2.0\n",
         "out/%name.mp3",
         {"ranges.txt: line 2: the pattern uses %name, and the line names no range"}},
        {"0 1.0 a\n1.0 2.0 b\n2.0 3.0 a\n",
         "out/%name.mp3",
         {"ranges.txt: line 3: its output out/a.mp3 is also the output of line 1"}},
        {"0 1.0\n1.0 2.0\n",
         "out/same.mp3",
         {"ranges.txt: line 2: its output out/same.mp3 is also the output of line 1"}},
        {"0 1.0 ../../escape\n",
         "out/%name.mp3",
         {"ranges.txt: line 1: the name \"../../escape\" cannot be"}},
        {"# nothing\n\n", "out/%n.mp3", {"ranges.txt: holds no range"}},
        {"0 1.0\n", "out/%d.mp3", {"the pattern \"out/%d.mp3\" has a % that is not"}},
        {"0 1.0\n", "out/%n.flac", {"out/%n.flac: the output keeps the source's format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges + " -> " + c.pattern);
        writeText(folder_ / "ranges.txt", c.ranges);
        const CutRun run =
            runCut({"talk.mp3", "-r", "ranges.txt", "-o", c.pattern, "--json"}, folder_.path());
        EXPECT_EQ(run.status, 2);
        // Each message is looked for anywhere in the text, since several may be printed in one
        // run.
        for (const std::string& m : c.messages)
            EXPECT_NE(run.err.find("varnek-cut: " + m), std::string::npos) << run.err;
        // Bad usage gives no report even with --json, unlike an existing target, which is reported
        // for each range.
        EXPECT_EQ(run.out, "");
        // Several cases begin with good lines, so this also shows that those were not cut before
        // the bad one was found.
        EXPECT_TRUE(filesIn(folder_ / "out").empty());
    }
}

TEST_F(CutBatch, ExistingTargetIsKeptWithoutForceAndNothingElseIsCut) {
    writeText(folder_ / "out/single.mp3", "someone's file\n");
    // The time stamp would betray a rewrite that left the same text behind.
    const auto stamp = fs::last_write_time(folder_ / "out/single.mp3");
    const CutRun single = runCut({"talk.mp3", "-e", "1.0", "-o", "out/single.mp3"}, folder_.path());
    // The command line itself is well formed, so this is a cut that cannot be done and not bad
    // usage.
    EXPECT_EQ(single.status, 1);
    EXPECT_NE(single.err.find("varnek-cut: out/single.mp3: it exists; --force replaces it"),
              std::string::npos)
        << single.err;
    EXPECT_EQ(fileText(folder_ / "out/single.mp3"), "someone's file\n");
    EXPECT_EQ(fs::last_write_time(folder_ / "out/single.mp3"), stamp);

    // In a batch, one existing target keeps every range from being cut.
    writeText(folder_ / "ranges.txt", "0 1.0\n1.0 2.0\n2.0 3.0\n");
    // The middle one of three targets, so the test sees that neither the range before it nor the
    // one after it is cut.
    writeText(folder_ / "out/2.mp3", "mine\n");
    const CutRun batch =
        runCut({"talk.mp3", "-r", "ranges.txt", "-o", "out/%n.mp3", "--json"}, folder_.path());
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("varnek-cut: out/2.mp3: it exists"), std::string::npos) << batch.err;
    EXPECT_EQ(fileText(folder_ / "out/2.mp3"), "mine\n");
    // single.mp3 is still there from the first half of the test; nothing new may stand beside the
    // two.
    EXPECT_EQ(filesIn(folder_ / "out"), (std::vector<std::string>{"2.mp3", "single.mp3"}));
    // Keyed by path, so the order of the report does not matter.
    std::map<std::string, std::string> results;
    for (const QJsonObject& o : jsonLines(batch.out))
        results[o["path"].toString().toStdString()] = o["result"].toString().toStdString();
    EXPECT_EQ(results,
              (std::map<std::string, std::string>{
                  {"out/1.mp3", "not run"}, {"out/2.mp3", "refused"}, {"out/3.mp3", "not run"}}));

    // --force replaces it with the cut.
    const CutRun forced =
        runCut({"talk.mp3", "-r", "ranges.txt", "-o", "out/%n.mp3", "--force"}, folder_.path());
    ASSERT_EQ(forced.status, 0) << forced.err;
    // The text "mine" could not be decoded; one second of audio means that range 1.0 to 2.0 took
    // its place.
    EXPECT_NEAR(decodedSeconds(folder_ / "out/2.mp3"), 1.0, 0.06);
}

}  // namespace
}  // namespace varnek::cut::test
