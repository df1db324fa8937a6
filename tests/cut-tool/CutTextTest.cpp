// The texts varnek-cut reads and writes, in-process: times, ranges files, output patterns and
// the JSON strings of its report.
#include <gtest/gtest.h>

#include <optional>

#include "TimeValue.h"
#include "run/JsonReport.h"
#include "split/OutputPattern.h"
#include "split/RangeList.h"

using namespace varnek::cut;

// Checks the pure text functions against fixed inputs, comparing whole results where the wording
// matters. Times are 64-bit microseconds throughout: parseTime and formatTime are held to each
// other, timeOfSample and sampleAt tie those times to sample numbers, and parseRangeList returns
// the same unit for each range. Refused input shows up as an empty optional, an entry in the
// list's errors, or a false pattern with its message in error.
TEST(CutText, TimesInMillisecondsAndClockText) {
    const struct {
        const char* text;
        // Empty where the text must be refused. A decimal point turns a bare number from
        // milliseconds into seconds: "90" is 90000 but "90.5" is 90500000.
        std::optional<int64_t> us;
    } cases[] = {
        {"0", 0},
        {"1500", 1500000},
        {"90", 90000},  // a bare number is milliseconds
        {"90.5", 90500000},
        {"5.05", 5050000},
        {"5.005", 5005000},
        {"1:30", 90000000},
        {"01:02:03.004", 3723004000},
        {"0:00:00.001", 1000},
        {"90:00", 5400000000},  // the first field may exceed 59
        {"100000:00:00", kMaxTimeUs},
        {"100000:00:00.000001", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1:60", std::nullopt},
        {"1:75", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1.2345", 1234500},
        {"0:00:13.333333", 13333333},  // to the microsecond
        {"10:00.013333", 600013333},
        {"0.000001", 1},
        {"1.2345678", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {":30", std::nullopt},
        {"1::30", std::nullopt},
        {"1:30.5.1", std::nullopt},
        {"1 30", std::nullopt},
        {"12e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseTime(c.text), c.us) << '"' << c.text << '"';
    // Whole milliseconds as they always were, anything finer to the microsecond; read back as
    // written.
    const struct {
        int64_t us;
        const char* text;
    } written[] = {{3723004000, "1:02:03.004"},
                   {0, "0:00:00.000"},
                   {13333, "0:00:00.013333"},
                   {600013333, "0:10:00.013333"},
                   {kMaxTimeUs - 1, "99999:59:59.999999"}};
    // Three decimals are written when the value is a multiple of 1000, otherwise six. The last
    // row, one microsecond below the limit, must not round up to 100000 hours.
    for (const auto& w : written) {
        EXPECT_EQ(formatTime(w.us), w.text);
        EXPECT_EQ(parseTime(formatTime(w.us)), w.us);
    }
}

// The time of a sample is cut at that sample, at any rate and however late, as the engine maps
// a time to the first sample at or after it.
TEST(CutText, TimesOfSamplesAreCutAtThoseSamples) {
    for (const int64_t rate : {8000, 22050, 44100, 48000, 96000, 192000, 768000}) {
        SCOPED_TRACE(rate);
        // Dividing first keeps the product within 64 bits: 3.6e14 times 768000 would be about
        // 2.8e20.
        const int64_t late = kMaxTimeUs / 1000000 * rate;  // the sample at kMaxTimeUs
        for (const int64_t sample : {int64_t{0}, int64_t{1}, int64_t{587}, int64_t{588},
                                     int64_t{151 * 588}, int64_t{123456789}, late - 1, late}) {
            // The time has to be rounded down. Sample 1 at 44100 Hz starts at 22.68 us: 22 maps
            // back to sample 1, while 23 is already past it and gives sample 2.
            const int64_t us = timeOfSample(sample, rate);
            EXPECT_EQ(sampleAt(us, rate), sample) << sample;
            // A microsecond later is past the sample's start (rates up to 1 MHz).
            if (sample > 0) {
                EXPECT_EQ(sampleAt(us + 1, rate), sample + 1) << sample;
            }
        }
        EXPECT_EQ(sampleAt(kMaxTimeUs, rate), late);
    }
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
    // Blank and comment lines count, as does the last line without a newline, so reported numbers
    // match the file.
    EXPECT_EQ(list.lineCount, 11);
    EXPECT_EQ(list.ranges[0].line, 2);
    EXPECT_EQ(list.ranges[0].startUs, 0);
    EXPECT_EQ(list.ranges[0].endUs, 60000000);
    EXPECT_EQ(list.ranges[0].name, "intro");
    EXPECT_EQ(list.ranges[1].line, 4);
    EXPECT_EQ(list.ranges[1].startUs, 60000000);
    EXPECT_EQ(list.ranges[1].endUs, 150500000);
    // Inner spaces stay; the padding, the trailing comment and the carriage return go.
    EXPECT_EQ(list.ranges[1].name, "the interview part");
    EXPECT_EQ(list.ranges[2].line, 11);
    EXPECT_EQ(list.ranges[2].name, "");

    ASSERT_EQ(list.errors.size(), 5u);
    // The times are quoted as typed, not in formatTime's form.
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
    // The number is zero-padded to the digits of the total: 7 of 9 stays "7", 7 of 10 becomes
    // "07".
    EXPECT_EQ(pattern->expand(7, 9, "intro"), "out/7-intro (100%).mp3");
    EXPECT_EQ(pattern->expand(7, 10, "intro"), "out/07-intro (100%).mp3");
    EXPECT_EQ(pattern->expand(42, 120, "b"), "out/042-b (100%).mp3");
    EXPECT_EQ(pattern->expand(120, 120, ""), "out/120- (100%).mp3");

    const auto plain = OutputPattern::parse("piece-%n.flac", error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->usesName());
    EXPECT_EQ(plain->expand(3, 20, "ignored"), "piece-03.flac");

    for (const char* bad : {"cut-%d.mp3", "cut-%.mp3", "cut-%"}) {
        // Without this, the message for "cut-%.mp3" would satisfy the search for "cut-%" in the
        // next round.
        error.clear();
        EXPECT_FALSE(OutputPattern::parse(bad, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(CutText, JsonStringsEscapeControlsAndReplaceBytesThatAreNotUtf8) {
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("tab\there\nnew"), "\"tab\\u0009here\\u000anew\"");
    EXPECT_EQ(jsonString("Müsik/音乐.mp3"), "\"Müsik/音乐.mp3\"");
    // Each offending byte gets its own replacement, written as the six-character escape.
    EXPECT_EQ(jsonString("bad\xff\xc3"), "\"bad\\ufffd\\ufffd\"");
    EXPECT_EQ(jsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a lone surrogate
    EXPECT_EQ(jsonString("\xc0\xaf"), "\"\\ufffd\\ufffd\"");             // an overlong "/"
}
