#include "varnek/platform/Profile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace varnek::platform {
namespace {

// Language files are small; anything beyond this is not one and reads as missing.
constexpr qint64 kMaxProfileBytes = 64 * 1024 * 1024;

// The reader's notion of white space includes Ctrl-Z, the old end-of-file mark.
bool isProfileSpace(QChar c) { return c.isSpace() || c == QChar(0x1A); }

QStringView trimmed(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isProfileSpace(s[begin])) ++begin;
    while (end > begin && isProfileSpace(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// UTF-16LE and UTF-16BE with BOM, UTF-8 with or without BOM.
std::optional<QString> readText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxProfileBytes) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    auto encoding = QStringConverter::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    QStringDecoder decode(encoding);  // drops a leading BOM
    return QString(decode(bytes));
}

// A value enclosed in matching single or double quotes loses them.
QStringView withoutQuotes(QStringView v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

QString capped(QStringView v) {
    qsizetype n = std::min<qsizetype>(v.size(), kProfileValueMax);
    // Never leave half of a surrogate pair at the cut.
    if (n < v.size() && n > 0 && v[n - 1].isHighSurrogate()) --n;
    return v.left(n).toString();
}

}  // namespace

// The file is a list of lines; surrounding white space is ignored on each.
// "[name]" opens a section (its name trimmed as well); "key = value" lines
// belong to the section above them, the key trimmed at its end and the value
// at both ends; lines starting with ";" are comments; other lines are
// ignored. Only the first section of a name is searched, and within it the
// first line of the key answers.
QString readProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& defaultValue) {
    const QStringView wantedSection = trimmed(section);
    const QStringView wantedKey = trimmed(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty()) return capped(defaultValue);
    const std::optional<QString> text = readText(file);
    if (!text) return capped(defaultValue);

    bool inWantedSection = false;
    const QStringView all(*text);
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype eol = all.indexOf(u'\n', pos);
        if (eol < 0) eol = all.size();
        const QStringView line = trimmed(all.mid(pos, eol - pos));
        pos = eol + 1;
        if (line.isEmpty() || line.front() == u';') continue;

        if (line.front() == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                if (inWantedSection) break;  // the first section of the name has ended
                inWantedSection = sameName(trimmed(line.mid(1, close - 1)), wantedSection);
                continue;
            }
        }
        if (!inWantedSection) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (sameName(trimmed(line.left(eq)), wantedKey))
            return capped(withoutQuotes(trimmed(line.mid(eq + 1))));
    }
    return capped(defaultValue);
}

}  // namespace varnek::platform
