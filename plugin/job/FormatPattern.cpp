/*
 * Walks the pattern once and appends arguments unscanned, so a "%s" inside an argument stays text.
 */
#include "job/FormatPattern.h"

QString FormatPattern(QStringView pattern, std::span<const QString> args) {
    QString out;
    out.reserve(pattern.size());
    size_t next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A final "%" is copied here, before the code reads the character after it.
        if (c != QLatin1Char('%') || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const QChar spec = pattern[i + 1];
        if (spec == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (spec == QLatin1Char('s')) {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            // Only the "%" is consumed; the next pass copies the "d" of "%d".
            out += c;  // the sequence is shown as it stands
        }
    }
    return out;
}
