#pragma once
// The range row's text: a printf-style pattern from the language file filled
// with the range's start and end. Any thread.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <span>

// Fills `pattern` as translators write it: each "%s" takes the next argument,
// in order, and "%%" is one "%". The pattern comes from outside: a "%s" with
// no argument left is left out, arguments beyond the last "%s" are not shown,
// and any other "%" sequence ("%d", "%n", "%1", a "%" at the end) is shown as
// it stands. Nothing is read beyond `args`.
QString FormatPattern(QStringView pattern, std::span<const QString> args);

// The range row: "Information" / "strTimeSlot" filled with the time texts of
// `startMs` and `endMs`, in this order.
QString TimeSlotText(int64_t startMs, int64_t endMs);
