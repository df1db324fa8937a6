// varnek-host: a host program for the Varnek plug-in. It loads Varnek.so from
// its own folder and shows the plug-in's pages in its window; a FILE given
// is added as if it had been chosen in the open dialog.
//
//   varnek-host [--size WxH] [--screenshot FILE] [FILE]
//   varnek-host --demo [--demo-dir DIR] [SOURCE]    one whole cut through the pages
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include "HostDemo.h"
#include "HostWindow.h"
#include "PluginLibrary.h"

namespace {

constexpr QSize kDefaultPageSize{720, 550};
constexpr int kScreenshotDelayMs = 500;

bool parseSize(const QString& text, QSize* size) {
    const QStringList parts = text.toLower().split(QLatin1Char('x'));
    if (parts.size() != 2) return false;
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
    if (!okW || !okH || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    *size = QSize(w, h);
    return true;
}

void fail(const QString& message) {
    std::fprintf(stderr, "varnek-host: %s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnek-host"));
    // The desktop entry the window belongs to (its icon and name in the shell).
    QGuiApplication::setDesktopFileName(QStringLiteral("varnek"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the Varnek audio cutter."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Size of the plug-in's pages."),
                                        QStringLiteral("WxH"));
    const QCommandLineOption shotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a PNG of the window after start-up, then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Run one whole cut through the pages as a user would (of SOURCE, or of a "
                       "generated 20-second source), print each step, then exit."));
    const QCommandLineOption demoDirOption(
        QStringLiteral("demo-dir"),
        QStringLiteral("Folder for the demo's source, output and screenshots."),
        QStringLiteral("DIR"), QStringLiteral("varnek-demo"));
    parser.addOption(sizeOption);
    parser.addOption(shotOption);
    parser.addOption(demoOption);
    parser.addOption(demoDirOption);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("An audio or video file to open; with --demo, the demo's source."),
        QStringLiteral("[FILE]"));
    // The arguments as Latin-1, one character per byte (Qt has taken its own options out of
    // argv): FILE's bytes come back unchanged by toLatin1(), whatever its name is.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLatin1(argv[i]));
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        fail(QStringLiteral("takes one file to open"));
        return 2;
    }

    QSize pageSize = kDefaultPageSize;
    if (parser.isSet(sizeOption) && !parseSize(parser.value(sizeOption), &pageSize)) {
        fail(QStringLiteral("--size takes WIDTHxHEIGHT, such as 720x550"));
        return 2;
    }

    varnek::host::PluginLibrary plugin;
    const QString pluginPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Varnek.so");
    if (!plugin.load(pluginPath)) {
        fail(QStringLiteral("cannot load the plug-in %1: %2").arg(pluginPath, plugin.error()));
        return 3;
    }

    // The icon theme's icon when installed, else the pictures of the host folder.
    QIcon ownIcon;
    for (const int px : {48, 128, 256})
        ownIcon.addFile(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/Images/Icons/hicolor/%1x%1/apps/varnek.png").arg(px));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("varnek"), ownIcon));

    varnek::host::HostWindow window(plugin, pageSize);
    window.show();
    QCoreApplication::processEvents();
    // With --demo the file is the demo's source, which the demo adds itself.
    const bool demo = parser.isSet(demoOption);
    if (!window.start(demo || files.isEmpty()
                          ? QByteArray()
                          : varnek::host::HostWindow::fileArgument(files.first().toLatin1()))) {
        fail(
            QStringLiteral("the plug-in could not create its pages (is MMWaveEditX.ocx beside "
                           "the host and registered?)"));
        return 4;
    }

    if (demo) {
        // SOURCE and DIR are made absolute as FILE is, and stay bytes.
        const QByteArray source =
            files.isEmpty() ? QByteArray()
                            : varnek::host::HostWindow::fileArgument(files.first().toLatin1());
        const int status = varnek::host::RunDemo(
            &window, window.parentWindow(), source,
            varnek::host::HostWindow::fileArgument(parser.value(demoDirOption).toLatin1()));
        window.close();
        return status;
    }
    if (parser.isSet(shotOption)) {
        const QString file = QFile::decodeName(parser.value(shotOption).toLatin1());
        QTimer::singleShot(kScreenshotDelayMs, &window, [&window, file] {
            const bool saved = window.grab().save(file, "PNG");
            if (!saved) fail(QStringLiteral("cannot write the screenshot %1").arg(file));
            QCoreApplication::exit(saved ? 0 : 5);
        });
    }
    return app.exec();
}
