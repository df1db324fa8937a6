#include "varnek/platform/FloatingPoint.h"

#include <cfenv>
#include <cmath>
#include <limits>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VARNEK_HAS_X87 1
#endif

namespace varnek::platform {
namespace {

#ifdef VARNEK_HAS_X87
// All six exceptions masked, 64-bit precision, round to nearest, affine infinity.
constexpr uint16_t kX87ControlWord = 0x133F;
// All six exceptions masked, round to nearest, no flush-to-zero, flags clear.
constexpr unsigned kMxcsr = 0x1F80;
#endif

// `integral` holds an integer value (or an infinity); the result is it, or
// the nearest end of Int's range.
template <class Int>
Int clampIntegral(double integral) {
    // Both bounds are powers of two, exactly representable as doubles.
    constexpr double kMin = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double kMaxPlusOne = -kMin;
    if (integral >= kMaxPlusOne) return std::numeric_limits<Int>::max();
    if (integral <= kMin) return std::numeric_limits<Int>::min();
    return static_cast<Int>(integral);
}

// Round half to even, whatever the thread's rounding mode: floor() and the
// fractional part below are exact for every finite double.
double roundHalfEven(double v) {
    const double down = std::floor(v);
    const double fraction = v - down;
    if (fraction < 0.5) return down;
    if (fraction > 0.5) return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

template <class Int>
Int roundTo(double v) {
    if (std::isnan(v)) return 0;
    if (std::isinf(v)) return clampIntegral<Int>(v);
    return clampIntegral<Int>(roundHalfEven(v));
}

template <class Int>
Int truncTo(double v) {
    if (std::isnan(v)) return 0;
    return clampIntegral<Int>(std::trunc(v));
}

}  // namespace

void setupFloatingPoint() {
#ifdef VARNEK_HAS_X87
    const uint16_t cw = kX87ControlWord;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
    _mm_setcsr(kMxcsr);
#else
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
#endif
}

int64_t roundToInt64(double v) { return roundTo<int64_t>(v); }
int32_t roundToInt32(double v) { return roundTo<int32_t>(v); }
int64_t truncToInt64(double v) { return truncTo<int64_t>(v); }
int32_t truncToInt32(double v) { return truncTo<int32_t>(v); }

}  // namespace varnek::platform
