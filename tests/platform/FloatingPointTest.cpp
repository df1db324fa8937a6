// The floating-point set-up and the rounding helpers' results for every
// kind of input.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "varnek/platform/FloatingPoint.h"

namespace vp = varnek::platform;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// One table row: the input, then the expected results in the order round64, trunc64, round32,
// trunc32.
struct Case {
    double in;
    int64_t round64, trunc64;
    int32_t round32, trunc32;
};

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values out of range stop at the
// nearest limit, and NaN gives 0. 0.49999999999999994 is the largest double below one half: adding
// 0.5 and cutting off would wrongly yield 1. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so the input is already 2^53 when the helpers see it.
const Case kCases[] = {
    {0.0, 0, 0, 0, 0},
    {-0.0, 0, 0, 0, 0},
    {0.5, 0, 0, 0, 0},
    {1.5, 2, 1, 2, 1},
    {2.5, 2, 2, 2, 2},
    {3.5, 4, 3, 4, 3},
    {-0.5, 0, 0, 0, 0},
    {-1.5, -2, -1, -2, -1},
    {-2.5, -2, -2, -2, -2},
    {0.49999999999999994, 0, 0, 0, 0},
    {2.5000000000000004, 3, 2, 3, 2},
    {-2.7, -3, -2, -3, -2},
    {4503599627370495.5, 4503599627370496, 4503599627370495, kMax32, kMax32},
    {9007199254740993.0, 9007199254740992, 9007199254740992, kMax32, kMax32},
    {2147483647.4, 2147483647, 2147483647, kMax32, kMax32},
    {2147483647.5, 2147483648, 2147483647, kMax32, kMax32},
    {-2147483648.5, -2147483648, -2147483648, kMin32, kMin32},
    {-2147483649.0, -2147483649, -2147483649, kMin32, kMin32},
    {9223372036854775807.0, kMax64, kMax64, kMax32, kMax32},  // 2^63, one beyond the range
    {-9223372036854775808.0, kMin64, kMin64, kMin32, kMin32},
    {9223372036854774784.0, 9223372036854774784, 9223372036854774784, kMax32, kMax32},
    {1e300, kMax64, kMax64, kMax32, kMax32},
    {-1e300, kMin64, kMin64, kMin32, kMin32},
    {kInf, kMax64, kMax64, kMax32, kMax32},
    {-kInf, kMin64, kMin64, kMin32, kMin32},
    {kNaN, 0, 0, 0, 0},
    {-kNaN, 0, 0, 0, 0},
    {std::numeric_limits<double>::denorm_min(), 0, 0, 0, 0},
};

// Shared by the tests that run it under different rounding modes. The trace names the input, as
// the four checks look the same for every row.
void expectTable() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "input " << c.in);
        EXPECT_EQ(vp::roundToInt64(c.in), c.round64);
        EXPECT_EQ(vp::truncToInt64(c.in), c.trunc64);
        EXPECT_EQ(vp::roundToInt32(c.in), c.round32);
        EXPECT_EQ(vp::truncToInt32(c.in), c.trunc32);
    }
}

TEST(FloatingPointTest, ConversionsAreDefinedForEveryInput) { expectTable(); }

TEST(FloatingPointTest, RoundingIgnoresTheThreadsRoundingMode) {
    const int saved = std::fegetround();
    // Under FE_UPWARD a conversion that follows the thread's mode would turn 2.5 into 3, while the
    // table still demands 2.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        expectTable();
    }
    // The mode belongs to the thread, so leaving it changed would affect the tests that run
    // afterwards.
    std::fesetround(saved);
}

TEST(FloatingPointTest, SetupMasksEveryExceptionAndRoundsToNearest) {
    // Saves the whole environment, trap settings included, because the lines below deliberately
    // spoil it. Starting from a wrong state makes sure the set-up has something to correct.
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::fesetround(FE_UPWARD);
#if defined(__GLIBC__)
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);  // a host that traps
#endif
    vp::setupFloatingPoint();

    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
#if defined(__GLIBC__)
    EXPECT_EQ(fegetexcept(), 0);
#endif
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw = 0;
    // The x87 control word is read directly, because on x86-64 double arithmetic normally uses SSE
    // and the calculations below would not show its state.
    asm volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x1F3F, 0x133F);  // bits 6, 7 and 13 to 15 are reserved
#endif
    // With the exceptions masked these give their IEEE results instead of a trap.
    volatile double zero = 0.0;
    // Volatile keeps the compiler from folding the calculations, so they run under the environment
    // that was just set up.
    volatile double one = 1.0;
    volatile double big = 1e308;
    EXPECT_EQ(one / zero, kInf);
    EXPECT_TRUE(std::isnan(zero / zero));
    EXPECT_EQ(big * 10.0, kInf);
    EXPECT_EQ(std::nearbyint(2.5), 2.0);  // round to nearest, ties to even

    // Brings back the rounding mode and traps the thread had before the test.
    std::fesetenv(&saved);
}

}  // namespace
