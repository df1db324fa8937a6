// The time-slot pattern: "%s" filled in order, "%%" a percent sign, and
// anything else a translator may write shown as it stands.
#include <gtest/gtest.h>

#include <QString>
#include <array>

#include "job/FormatPattern.h"

namespace {

// Runs FormatPattern over a table of UTF-16 patterns with two fixed time texts as arguments and
// compares each result with the expected text. The table covers patterns with fewer and more slots
// than arguments, doubled percent signs and letters other than "s". A second test passes arguments
// that look like patterns themselves.
struct PatternCase {
    const char16_t* pattern;
    const char16_t* expected;
};

TEST(FormatPatternTest, PatternsOfEveryShapeAreFilledSafely) {
    const std::array<QString, 2> args{QStringLiteral("00:00:01:000"),
                                      QStringLiteral("00:00:02:500")};
    const PatternCase cases[] = {
        {u"截取时间段：%s - %s", u"截取时间段：00:00:01:000 - 00:00:02:500"},
        {u"from %s", u"from 00:00:01:000"},
        {u"no placeholder", u"no placeholder"},
        {u"%s %s %s", u"00:00:01:000 00:00:02:500 "},  // no third argument: left out
        {u"%d and %s", u"%d and 00:00:01:000"},
        {u"%n%n%s%n", u"%n%n00:00:01:000%n"},
        {u"100%% %s", u"100% 00:00:01:000"},
        {u"%%s is %s", u"%s is 00:00:01:000"},
        {u"%1 - %2", u"%1 - %2"},
        {u"end %", u"end %"},
        {u"%", u"%"},
        {u"%%%s%%", u"%00:00:01:000%"},
        {u"", u""},
        {u"%S %ls %s", u"%S %ls 00:00:01:000"},
    };
    for (const PatternCase& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(FormatPattern(pattern, args), QString::fromUtf16(c.expected))
            << pattern.toStdString();
    }
}

TEST(FormatPatternTest, ArgumentsAreNeverReadAsPatterns) {
    const std::array<QString, 2> args{QStringLiteral("%s%%"), QStringLiteral("%d")};
    // The first argument comes out as "%s%%", untouched: if the filled text were scanned again,
    // its "%s" would take another argument. The third slot finds none left, so nothing follows the
    // last bar.
    EXPECT_EQ(FormatPattern(u"%s|%s|%s", args), QStringLiteral("%s%%|%d|"));
    EXPECT_EQ(FormatPattern(u"%s", std::span<const QString>()), QString());
}

}  // namespace
