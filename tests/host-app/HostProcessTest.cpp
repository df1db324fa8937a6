// The built host program, run as a user runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "support/HostFolder.h"

namespace {

struct HostRun {
    int exitCode;
    QString err;
};

HostRun runHost(const QString& program, const QStringList& args, const QString& registry) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VARNEK_REGISTRY"), registry);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

TEST(HostProcess, ScreenshotOfTheStartedHost) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostproc-XXXXXX");
    const QString artifacts = QString::fromLocal8Bit(qgetenv("VARNEK_ARTIFACTS"));
    QDir().mkpath(artifacts);
    const QString registry = tmp.path() + QStringLiteral("/registry.json");
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the waveform component is registered here, so that the host does
    // not start the registration tool itself. Qt starts children with clone(CLONE_VM |
    // CLONE_VFORK), and ThreadSanitizer's clone interceptor undoes its pre-fork bookkeeping
    // twice, once in the child that shares the host's memory and thread state: the host's main
    // thread is left with its interceptors switched off, its locks go unseen and the read-ahead
    // thread's wait on the lock it shares with the engine is reported as a race at exit. The
    // normal and ASan runs keep covering the host's own first-start registration.
    const HostRun registered = runHost(
        varnek::test::builtHostFolder() + QStringLiteral("varnek-regsvr"),
        {QStringLiteral("/s"), varnek::test::builtHostFolder() + QStringLiteral("MMWaveEditX.ocx")},
        registry);
    ASSERT_EQ(registered.exitCode, 0) << registered.err.toStdString();
#endif
    for (const QSize size : {QSize(720, 550), QSize(1280, 800)}) {
        const QString shot =
            artifacts + QStringLiteral("/host-%1x%2.png").arg(size.width()).arg(size.height());
        QFile::remove(shot);
        const HostRun r = runHost(
            varnek::test::builtHostFolder() + QStringLiteral("varnek-host"),
            {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
             QStringLiteral("--screenshot"), shot},
            registry);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QImage image(shot);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), size.width());
        EXPECT_GT(image.height(), size.height());  // the pages plus the host's status bar
    }
}

TEST(HostProcess, MissingPluginIsAClearErrorAndANonZeroExit) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostalone-XXXXXX");
    const QString alone = tmp.path() + QStringLiteral("/varnek-host");
    ASSERT_TRUE(
        QFile::copy(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"), alone));
    const HostRun r = runHost(alone, {}, tmp.path() + QStringLiteral("/registry.json"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Varnek.so"))) << r.err.toStdString();
}

TEST(HostProcess, MissingComponentMakesLoadFormFail) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostnocomp-XXXXXX");
    const QString bin = varnek::test::builtHostFolder();
    // A host folder with the host and the plug-in's libraries but no waveform component.
    for (const QString& name : QDir(bin).entryList(QDir::Files)) {
        if (name == QStringLiteral("MMWaveEditX.ocx")) continue;
        ASSERT_TRUE(QFile::copy(bin + name, tmp.path() + QLatin1Char('/') + name));
    }
    QFile::setPermissions(tmp.path() + QStringLiteral("/varnek-host"),
                          QFile::permissions(bin + QStringLiteral("varnek-host")));
    const HostRun r = runHost(tmp.path() + QStringLiteral("/varnek-host"), {},
                              tmp.path() + QStringLiteral("/registry.json"));
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
}
