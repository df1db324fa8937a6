#pragma once
// A printf-style pattern from the language file, filled with string
// arguments. Any thread.

#include <QString>
#include <QStringView>
#include <span>

// Fills `pattern` as translators write it: each "%s" takes the next argument,
// in order, and "%%" is one "%". The pattern comes from outside: a "%s" with
// no argument left is left out, arguments beyond the last "%s" are not shown,
// and any other "%" sequence ("%d", "%n", "%1", a "%" at the end) is shown as
// it stands. Nothing is read beyond `args`.
QString FormatPattern(QStringView pattern, std::span<const QString> args);
