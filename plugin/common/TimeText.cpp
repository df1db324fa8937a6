/*
 * Splits a millisecond count into hours, minutes, seconds and a remainder by integer division,
 * then pads each part with zeros.
 */
#include "common/TimeText.h"

namespace {

// At least two digits (hours grow past two; minutes and seconds are below 60).
QString twoDigits(int64_t v) {
    return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v);
}

}  // namespace

QString MsToTimeText(int64_t ms) {
    if (ms <= 0) return kZeroTimeText;
    const int64_t millis = ms % 1000;
    const int64_t s = ms / 1000;
    const int64_t hours = s / 3600;
    // For 3725042 ms, s is 3725 and hours 1; minutes are 62 - 60 = 2 and seconds 3725 - 3600 - 120
    // = 5, giving "01:02:05:042".
    const int64_t minutes = s / 60 - 60 * hours;
    const int64_t seconds = s - 3600 * hours - 60 * minutes;
    QString msText = QString::number(millis);
    if (millis < 10)
        msText.prepend(QStringLiteral("00"));
    else if (millis < 100)
        msText.prepend(QLatin1Char('0'));
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds) + QLatin1Char(':') + msText;
}
