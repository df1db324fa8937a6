/*
 * Checks the text form of a millisecond count, from negative values, shown as zero, to the largest
 * int64_t.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/TimeText.h"

TEST(MsToTimeText, FormatsEveryField) {
    // Hours have at least two digits and do not wrap into days, so 360000000 ms reads as 100
    // hours. The other fields are padded to fixed widths.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00:000"},
        {-1, "00:00:00:000"},
        {std::numeric_limits<int64_t>::min(), "00:00:00:000"},
        {5, "00:00:00:005"},
        {50, "00:00:00:050"},
        {999, "00:00:00:999"},
        {1000, "00:00:01:000"},
        {61001, "00:01:01:001"},
        {3599999, "00:59:59:999"},
        {3600000, "01:00:00:000"},
        {36000000, "10:00:00:000"},
        {360000000, "100:00:00:000"},
        // 9223372036854775807 ms = 2562047788015 h 12 min 55 s 807 ms.
        {std::numeric_limits<int64_t>::max(), "2562047788015:12:55:807"},
    };
    for (const auto& c : cases) EXPECT_EQ(MsToTimeText(c.ms).toStdString(), c.text) << c.ms;
}
