// The quietest moment near a point, as --snap moves the point there: it stays within the radius
// of the point, however quiet the audio just outside it is.
#include <gtest/gtest.h>

#include "split/SilenceScan.h"

namespace varnek::cut::test {
namespace {

// A level profile of 10 s at -20 dB with quiet windows, each (its first ms, its level).
LevelProfile profileWith(std::initializer_list<std::pair<int64_t, float>> quiet) {
    LevelProfile levels;
    levels.db.assign(1000, -20.0f);
    for (const auto& [ms, db] : quiet) levels.db[static_cast<size_t>(ms / kLevelWindowMs)] = db;
    return levels;
}

TEST(SilenceScan, TheQuietestMomentIsWithinTheRadius) {
    const struct {
        const char* what;
        LevelProfile levels;
        int64_t point, radius, expected;
    } cases[] = {
        {"a quiet window inside", profileWith({{4600, -70}}), 4000, 1500, 4605},
        {"the last window whose middle is inside", profileWith({{5490, -70}}), 4000, 1500, 5495},
        {"the first window whose middle is inside", profileWith({{2500, -70}}), 4000, 1500, 2505},
        // Quieter audio in the window that starts at the radius's edge is past it.
        {"quieter just past the end", profileWith({{5500, -90}, {5000, -60}}), 4000, 1500, 5005},
        {"quieter just before the start", profileWith({{2490, -90}, {3000, -60}}), 4000, 1500,
         3005},
        {"of two as quiet, the nearer", profileWith({{3000, -70}, {4800, -70}}), 4000, 1500, 4805},
        {"nothing quieter: the point's own window", profileWith({}), 4000, 1500, 4005},
        {"near the start", profileWith({{0, -70}}), 200, 1500, 5},
        {"near the end", profileWith({{9990, -70}}), 9800, 1500, 9995},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t found = quietestNear(c.levels, c.point, c.radius);
        EXPECT_EQ(found, c.expected);
        EXPECT_LE(std::abs(found - c.point), c.radius);
    }
}

}  // namespace
}  // namespace varnek::cut::test
