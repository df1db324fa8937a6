// Fuzzes the pattern formatter with a pattern and up to three arguments. The
// first byte gives the number of arguments; the rest is UTF-8, the pattern
// first, the arguments after it, separated by NUL bytes. The result never
// holds more than the pattern and the arguments, and a pattern without "%"
// comes back unchanged.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "job/FormatPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t argCount = data[0] % 4;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    const QList<QByteArray> parts = rest.split('\0');
    const QString pattern = QString::fromUtf8(parts[0]);
    std::vector<QString> args;
    qsizetype argChars = 0;
    for (size_t i = 0; i < argCount; ++i) {
        args.push_back(i + 1 < static_cast<size_t>(parts.size()) ? QString::fromUtf8(parts[i + 1])
                                                                 : QString());
        argChars += args.back().size();
    }
    const QString out = FormatPattern(pattern, args);
    if (out.size() > pattern.size() + argChars) std::abort();
    if (!pattern.contains(QLatin1Char('%')) && out != pattern) std::abort();
    return 0;
}
