#pragma once

#include <QString>
#include <cstdint>

// Milliseconds as "hh:mm:ss:mmm"; hours have at least two digits and no upper
// limit; 0 and negative values give "00:00:00:000". Any thread.
QString MsToTimeText(int64_t ms);

inline const QString kZeroTimeText = QStringLiteral("00:00:00:000");
