#pragma once
// The range row's text of the job list. UI thread (it reads the language file).

#include <QString>
#include <cstdint>

// "Information" / "strTimeSlot" as a printf-style pattern (FormatPattern)
// filled with the time texts of `startMs` and `endMs`, in this order.
QString TimeSlotText(int64_t startMs, int64_t endMs);
