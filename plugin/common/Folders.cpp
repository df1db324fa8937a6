#include "common/Folders.h"

#include <QFileInfo>

#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

QString HostExeFolder() { return vp::hostExeFolder(); }

QString DefaultOutputFolder() { return vp::musicFolder(); }

// The folder name must be absolute. Between the root and the last character
// no ".", "*", "?", ":" or "\" may appear, nor two "/" in a row; the last
// character is not examined.
bool ValidateOrCreateFolder(const QString& path) {
    const qsizetype n = path.size();
    if (n < 1 || path[0] != QLatin1Char('/')) return false;
    int separatorsInRow = 0;
    for (qsizetype i = 1; i < n - 1; ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('.') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char(':') || c == QLatin1Char('\\'))
            return false;
        separatorsInRow = (c == QLatin1Char('/')) ? separatorsInRow + 1 : 0;
        if (separatorsInRow >= 2) return false;
    }
    if (vp::isFolder(path)) return true;
    // By the name's bytes, as every folder the pages create.
    return ForceFolder(path) && vp::isFolder(path);
}

bool FolderExists(const QString& path) { return vp::isFolder(path); }

bool ForceFolder(const QString& path) {
    QString p = path;
    if (p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (p.isEmpty() || vp::isFolder(p)) return true;
    const QString parent = QFileInfo(p).path();
    if (parent == p) return true;
    return ForceFolder(parent) && vp::makeFolder(p);
}
