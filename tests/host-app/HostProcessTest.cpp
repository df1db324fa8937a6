// The built host program, run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "ToneWav.h"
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

TEST(HostProcess, HelpAndVersionNeedNoDisplay) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hosthelp-XXXXXX");
    for (const char* option : {"--help", "--version", "-h"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A platform that cannot start here: the answer must come before it is asked for.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("VARNEK_REGISTRY"), tmp.path() + QStringLiteral("/reg.json"));
        p.setProcessEnvironment(env);
        p.start(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"),
                {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(30000)) << option;
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(p.exitCode(), 0) << option << p.readAllStandardError().toStdString();
        if (QByteArray(option) == "--version")
            EXPECT_TRUE(out.startsWith(QStringLiteral("varnek-host "))) << out.toStdString();
        else
            EXPECT_TRUE(out.contains(QStringLiteral("Usage: varnek-host"))) << out.toStdString();
    }
}

namespace {

// A host started with a file, in a runtime folder of the test's own.
class RunningHost {
public:
    RunningHost(const QString& runtime, const QString& registry, const QString& file) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("VARNEK_REGISTRY"), registry);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        process.setProcessEnvironment(env);
        process.start(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"), {file});
    }
    ~RunningHost() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished();
    }
    // This host's preview once its conversion has put it in place; empty when none came.
    QString waitForPreview(const QString& runtime) {
        const QString folder = QStringLiteral("varnek-%1-").arg(process.processId());
        for (int waited = 0; waited < 60000; waited += 20) {
            for (const QString& d : QDir(runtime).entryList({folder + "*"}, QDir::Dirs)) {
                const QString preview = runtime + QLatin1Char('/') + d + "/tavrin_AC.wav";
                if (QFileInfo::exists(preview)) return preview;
            }
            if (process.waitForFinished(20)) return {};  // it ended instead
        }
        return {};
    }
    QProcess process;
};

// Registers the waveform component in `registry`, as the host's first start would.
void registerComponent(const QString& registry) {
    const HostRun r = runHost(
        varnek::test::builtHostFolder() + QStringLiteral("varnek-regsvr"),
        {QStringLiteral("/s"), varnek::test::builtHostFolder() + QStringLiteral("MMWaveEditX.ocx")},
        registry);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

}  // namespace

TEST(HostProcess, ASignalEndsTheHostWithItsStatusAndRemovesThePreview) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostsignal-XXXXXX");
    const QString registry = tmp.path() + QStringLiteral("/registry.json");
    registerComponent(registry);
    const QString source = tmp.path() + QStringLiteral("/mono.wav");  // converted into a preview
    ASSERT_TRUE(WriteWav(source, 1));
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const QString runtime = tmp.path() + QStringLiteral("/run-%1").arg(c.signal);
        ASSERT_TRUE(QDir().mkdir(runtime));
        RunningHost host(runtime, registry, source);
        ASSERT_TRUE(host.process.waitForStarted());
        ASSERT_FALSE(host.waitForPreview(runtime).isEmpty())
            << host.process.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(pid_t(host.process.processId()), c.signal), 0);
        ASSERT_TRUE(host.process.waitForFinished(30000));
        EXPECT_EQ(host.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.process.exitCode(), c.status);
        EXPECT_TRUE(QDir(runtime).isEmpty()) << QDir(runtime).entryList().join(' ').toStdString();
    }
}

// Two windows at once, each with its own source: each keeps its own preview, and when both
// have ended nothing of theirs is left.
TEST(HostProcess, TwoHostsAtOnceKeepTheirOwnPreviews) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hosttwo-XXXXXX");
    const QString registry = tmp.path() + QStringLiteral("/registry.json");
    registerComponent(registry);
    const QString runtime = tmp.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkdir(runtime));
    const QString one = tmp.path() + QStringLiteral("/one.wav");
    const QString three = tmp.path() + QStringLiteral("/three.wav");
    ASSERT_TRUE(WriteWav(one, 1, 1));
    ASSERT_TRUE(WriteWav(three, 1, 3));
    // A 16-bit stereo 44.1 kHz preview: 176 400 bytes a second (its header and the view's
    // overview chunk add a little).
    const auto seconds = [](const QString& preview) {
        return double(QFileInfo(preview).size()) / 176400.0;
    };
    RunningHost first(runtime, registry, one);
    ASSERT_TRUE(first.process.waitForStarted());
    const QString firstPreview = first.waitForPreview(runtime);
    ASSERT_FALSE(firstPreview.isEmpty());
    RunningHost second(runtime, registry, three);
    ASSERT_TRUE(second.process.waitForStarted());
    const QString secondPreview = second.waitForPreview(runtime);
    ASSERT_FALSE(secondPreview.isEmpty());
    EXPECT_NE(firstPreview, secondPreview);
    EXPECT_NEAR(seconds(firstPreview), 1.0, 0.1);  // the second host's conversion left it alone
    EXPECT_NEAR(seconds(secondPreview), 3.0, 0.1);

    // The first ends; the second's preview stays.
    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(30000));
    EXPECT_EQ(first.process.exitCode(), 143);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(firstPreview).absolutePath()));
    EXPECT_NEAR(seconds(secondPreview), 3.0, 0.1);
    ::kill(pid_t(second.process.processId()), SIGTERM);
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 143);
    EXPECT_TRUE(QDir(runtime).isEmpty()) << QDir(runtime).entryList().join(' ').toStdString();
}
