// varnek-regsvr [/s] [/u] "path": loads a component file and lets it
// register (or with /u, unregister) itself. Silent: nothing is printed
// unless it fails, then one line on stderr. Exit codes: 0 done, 1 bad
// usage, 2 the file is missing or could not be (un)registered.
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <optional>

#include "varnek/platform/Component.h"

namespace {

constexpr int kDone = 0;
constexpr int kBadUsage = 1;
constexpr int kFailed = 2;

struct Request {
    QString file;
    bool unregister = false;
};

// The path may arrive enclosed in double quotes, as it does in a Windows
// parameter text; the quotes are not part of the name.
QString withoutQuotes(const QString& arg) {
    if (arg.size() >= 2 && arg.startsWith(QLatin1Char('"')) && arg.endsWith(QLatin1Char('"')))
        return arg.mid(1, arg.size() - 2);
    return arg;
}

std::optional<Request> parse(int argc, char** argv) {
    Request request;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.compare(QStringLiteral("/s"), Qt::CaseInsensitive) == 0) continue;
        if (arg.compare(QStringLiteral("/u"), Qt::CaseInsensitive) == 0) {
            request.unregister = true;
            continue;
        }
        if (haveFile) return std::nullopt;  // one file only
        request.file = withoutQuotes(arg);
        haveFile = true;
    }
    if (!haveFile || request.file.isEmpty()) return std::nullopt;
    return request;
}

void fail(QString line) {
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "varnek-regsvr: %s\n", qUtf8Printable(line));
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Request> request = parse(argc, argv);
    if (!request) {
        fail(QStringLiteral("usage: varnek-regsvr [/s] [/u] \"component file\""));
        return kBadUsage;
    }
    QCoreApplication app(argc, argv);
    QString error;
    if (!varnek::platform::registerComponentFile(request->file, request->unregister, &error)) {
        fail(error);
        return kFailed;
    }
    return kDone;
}
