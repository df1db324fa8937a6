/*
 * Turns both millisecond values into time texts and hands them, start first, to the pattern
 * formatter as its arguments.
 */
#include "job/TimeSlotText.h"

#include <array>

#include "common/LangText.h"
#include "common/TimeText.h"
#include "job/FormatPattern.h"

QString TimeSlotText(int64_t startMs, int64_t endMs) {
    const std::array<QString, 2> times{MsToTimeText(startMs), MsToTimeText(endMs)};
    return FormatPattern(LangText(QStringLiteral("Information"), QStringLiteral("strTimeSlot")),
                         times);
}
