#pragma once

#include <QString>

// The language file, relative to the host executable's folder.
inline const QString kLangFile = QStringLiteral("lang/zh-cn/Varnek.dll.ini");

// The text of `key` in `section` of the language file `file` (relative to the
// host executable's folder); "1.1" when the file, section or key is missing.
// Opens the file anew at every call. UI thread.
QString LangText(const QString& file, const QString& section, const QString& key);

// LangText on the plug-in's language file.
inline QString LangText(const QString& section, const QString& key) {
    return LangText(kLangFile, section, key);
}

// The application title (section "main", key "Title"), set by the editor
// page's LoadTexts; the caption of every message box of the plug-in.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
