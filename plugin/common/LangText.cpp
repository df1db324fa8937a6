/*
 * Reads display texts from a profile file below the host's folder, and keeps the application title
 * in a single variable that is empty until set.
 */
#include "common/LangText.h"

#include "common/Folders.h"
#include "varnek/platform/Profile.h"

namespace {

const QString kDefaultText = QStringLiteral("1.1");
QString applicationTitle;

}  // namespace

QString LangText(const QString& file, const QString& section, const QString& key) {
    return varnek::platform::readProfileString(HostExeFolder() + file, section, key, kDefaultText);
}

QString ApplicationTitle() { return applicationTitle; }

void SetApplicationTitle(const QString& title) { applicationTitle = title; }
