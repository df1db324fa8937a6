// The texts varnek-cut reads and writes, in-process: times, ranges files, output patterns and
// the JSON strings of its report.
#include <gtest/gtest.h>

#include <optional>

#include "JsonReport.h"
#include "OutputPattern.h"
#include "RangeList.h"
#include "TimeValue.h"

using namespace varnek::cut;

// Feeds literal texts to the parsers and formatters of the tool and compares exact results,
// without starting a process or touching a file. A time becomes milliseconds or nothing, a ranges
// text becomes ranges plus error messages, a pattern becomes an object that expands to file names
// or an error text, and raw bytes become a quoted JSON string. The tests share no state and can
// run in any order.
TEST(CutText, TimesInMillisecondsAndClockText) {
    const struct {
        const char* text;
        // Empty where the text must be refused, which keeps a refusal apart from the valid time 0.
        std::optional<int64_t> ms;
    } cases[] = {
        {"0", 0},
        {"1500", 1500},
        {"90", 90},  // a bare number is milliseconds
        {"90.5", 90500},
        {"5.05", 5050},
        {"5.005", 5005},
        {"1:30", 90000},
        {"01:02:03.004", 3723004},
        {"0:00:00.001", 1},
        {"90:00", 5400000},  // the first field may exceed 59
        {"100000:00:00", kMaxTimeMs},
        {"100000:00:00.001", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1:60", std::nullopt},
        {"1:75", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1.2345", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {":30", std::nullopt},
        {"1::30", std::nullopt},
        {"1:30.5.1", std::nullopt},
        {"1 30", std::nullopt},
        {"12e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // The fraction counts as decimal digits of a second, three at most: "5.05" is 5000 + 50 and
    // "5.005" is 5000 + 5. "90:00" is 90 * 60000 = 5400000, while "1:60" is refused because a
    // later field stops at 59.
    for (const auto& c : cases) EXPECT_EQ(parseTime(c.text), c.ms) << '"' << c.text << '"';
    EXPECT_EQ(formatTime(3723004), "1:02:03.004");
    EXPECT_EQ(formatTime(0), "0:00:00.000");
}

TEST(CutText, RangesFileLinesCommentsNamesAndBadLinesByNumber) {
    const RangeList list = parseRangeList(
        "# podcast, episode 12\n"
        "0 1:00 intro\n"
        "\n"
        "1:00\t2:30.5   the interview part  # trimmed later\r\n"
        "   \t\n"
        "2:30 2:00 backwards\n"
        "3:00\n"
        "x 4:00\n"
        "4:00 5:00 a/b\n"
        "5:00 6:00 ..\n"
        "6:00 7:00");
    ASSERT_EQ(list.ranges.size(), 3u);
    EXPECT_EQ(list.lineCount, 11);
    EXPECT_EQ(list.ranges[0].line, 2);
    EXPECT_EQ(list.ranges[0].startMs, 0);
    EXPECT_EQ(list.ranges[0].endMs, 60000);
    EXPECT_EQ(list.ranges[0].name, "intro");
    EXPECT_EQ(list.ranges[1].line, 4);
    EXPECT_EQ(list.ranges[1].startMs, 60000);
    EXPECT_EQ(list.ranges[1].endMs, 150500);
    EXPECT_EQ(list.ranges[1].name, "the interview part");
    EXPECT_EQ(list.ranges[2].line, 11);
    EXPECT_EQ(list.ranges[2].name, "");

    ASSERT_EQ(list.errors.size(), 5u);
    EXPECT_EQ(list.errors[0], "line 6: the end 2:00 is not after the start 2:30");
    EXPECT_EQ(list.errors[1], "line 7: a start and an end are needed (START END [NAME])");
    EXPECT_EQ(list.errors[2], "line 8: malformed start \"x\"");
    EXPECT_TRUE(list.errors[3].starts_with("line 9: the name \"a/b\"")) << list.errors[3];
    EXPECT_TRUE(list.errors[4].starts_with("line 10: the name \"..\"")) << list.errors[4];
}

TEST(CutText, OutputPatternNumbersNamesAndPercent) {
    std::string error;
    const auto pattern = OutputPattern::parse("out/%n-%name (100%%).mp3", error);
    ASSERT_TRUE(pattern) << error;
    EXPECT_TRUE(pattern->usesName());
    // %n is padded to the number of digits in the total, so 7 of 9 gives 7, 7 of 10 gives 07 and
    // 42 of 120 gives 042.
    EXPECT_EQ(pattern->expand(7, 9, "intro"), "out/7-intro (100%).mp3");
    EXPECT_EQ(pattern->expand(7, 10, "intro"), "out/07-intro (100%).mp3");
    EXPECT_EQ(pattern->expand(42, 120, "b"), "out/042-b (100%).mp3");
    EXPECT_EQ(pattern->expand(120, 120, ""), "out/120- (100%).mp3");

    const auto plain = OutputPattern::parse("piece-%n.flac", error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->usesName());
    EXPECT_EQ(plain->expand(3, 20, "ignored"), "piece-03.flac");

    for (const char* bad : {"cut-%d.mp3", "cut-%.mp3", "cut-%"}) {
        // Emptied for each pattern, so that the text checked below comes from this parse and not
        // from the one before.
        error.clear();
        EXPECT_FALSE(OutputPattern::parse(bad, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(CutText, JsonStringsEscapeControlsAndReplaceBytesThatAreNotUtf8) {
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("tab\there\nnew"), "\"tab\\u0009here\\u000anew\"");
    EXPECT_EQ(jsonString("Müsik/音乐.mp3"), "\"Müsik/音乐.mp3\"");
    // Each byte outside a valid sequence gets its own replacement: 0xff can never occur in UTF-8,
    // and 0xc3 lacks the byte that should follow it.
    EXPECT_EQ(jsonString("bad\xff\xc3"), "\"bad\\ufffd\\ufffd\"");
    EXPECT_EQ(jsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a lone surrogate
    EXPECT_EQ(jsonString("\xc0\xaf"), "\"\\ufffd\\ufffd\"");             // an overlong "/"
}
