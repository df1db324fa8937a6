// varnek-host: a host program for the Varnek plug-in. It loads Varnek.so from
// its own folder and shows the plug-in's pages in its window; a FILE given
// is added as if it had been chosen in the open dialog.
//
//   varnek-host [--size WxH] [--screenshot FILE] [FILE]
//   varnek-host --demo [--demo-dir DIR] [SOURCE]    one whole cut through the pages
//   varnek-host --help | --version                  without a display
//
// SIGTERM, SIGINT and SIGHUP stop a running cut (no partial output, an existing
// target kept), free the pages, which removes the preview, and end the host
// with 128 + the signal's number.
#include <malloc.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "ExitSignals.h"
#include "HostDemo.h"
#include "HostWindow.h"
#include "PluginLibrary.h"

#ifndef VARNEK_VERSION
#define VARNEK_VERSION "0"
#endif

namespace {

// The conversion engine decodes on one thread per core, and glibc would keep
// one arena per thread that ever allocated: the resident memory after many
// previews would stay at a multiple of the first. A few arenas serve them.
constexpr int kMallocArenas = 2;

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
    mallopt(M_ARENA_MAX, kMallocArenas);
    QCoreApplication::setApplicationName(QStringLiteral("varnek-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the Varnek audio cutter."));
    parser.addHelpOption();
    parser.addVersionOption();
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
    // --help and --version are answered before the application connects to a
    // display, so they work without one; everything else is read after Qt has
    // taken its own options (-platform, -display...) out of argv.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all") {
            QString text = parser.helpText();
            text.replace(QStringLiteral("<executable_name>"),
                         QFileInfo(QFile::decodeName(argv[0])).fileName());
            std::fputs(qPrintable(text), stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("varnek-host %s\n", VARNEK_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    // The desktop entry the window belongs to (its icon and name in the shell).
    QGuiApplication::setDesktopFileName(QStringLiteral("varnek"));
    varnek::host::ExitSignals exitSignals;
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
    if (!parser.isSet(sizeOption)) {
        // The first size fits the screen (a scaled screen has fewer pixels of the pages' size).
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize fitted =
                varnek::host::HostWindow::fitPageSize(pageSize, screen->availableGeometry().size(),
                                                      window.statusBar()->sizeHint().height());
            window.resize(fitted.width(),
                          fitted.height() + window.statusBar()->sizeHint().height());
        }
    }
    QObject::connect(&exitSignals, &varnek::host::ExitSignals::received, &window,
                     [&window](int signal) {
                         window.quitOnSignal(varnek::host::ExitSignals::exitStatusFor(signal));
                     });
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
