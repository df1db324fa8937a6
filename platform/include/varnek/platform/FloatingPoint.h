#pragma once
// The floating-point set-up of the UI thread and the rounding helpers with
// defined results for every input.

#include <cstdint>

#include "varnek/platform/Export.h"

namespace varnek::platform {

// Sets the calling thread to round-to-nearest with every floating-point
// exception masked (x87 control word 0x133F where there is an x87 unit, the
// SSE control/status register likewise).
VARNEK_PLATFORM_EXPORT void setupFloatingPoint();

// Round half to even (round-to-nearest mode), and truncation toward zero.
// NaN gives 0; values beyond the target range, infinities included, give the
// nearest representable value (the range's minimum or maximum).
VARNEK_PLATFORM_EXPORT int64_t roundToInt64(double v);
VARNEK_PLATFORM_EXPORT int32_t roundToInt32(double v);
VARNEK_PLATFORM_EXPORT int64_t truncToInt64(double v);
VARNEK_PLATFORM_EXPORT int32_t truncToInt32(double v);

}  // namespace varnek::platform
