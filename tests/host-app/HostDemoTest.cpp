// The host's demo run as the run script runs it without a display: one whole
// cut through the pages, with its steps, screenshots and output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include "support/HostFolder.h"
#include "varnek/MediaGen.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Profile.h"
#include "varnek/platform/Shell.h"

namespace vp = varnek::platform;

TEST(HostDemo, OneWholeCutThroughThePages) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostdemo-XXXXXX");
    const QString folder = tmp.path() + QStringLiteral("/demo");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VARNEK_REGISTRY"), tmp.path() + QStringLiteral("/registry.json"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    p.setProcessEnvironment(env);
    p.start(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"),
            {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), folder});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    for (const char* step : {"1. source", "2. add", "3. range", "4. start", "5. result dialog",
                             "6. OK", "7. return", "demo: every step succeeded"})
        EXPECT_TRUE(out.contains(QLatin1String(step))) << step;
    EXPECT_TRUE(
        out.contains(QStringLiteral("output: ") + folder + QStringLiteral("/demo-cut.mp3")));
    // The host's status bar in the language of the language file.
    const QString step = varnek::platform::readProfileString(
        varnek::test::builtHostFolder() + QStringLiteral("lang/zh-cn/Varnek.dll.ini"),
        QStringLiteral("Host"), QStringLiteral("StatusStep"), {});
    ASSERT_TRUE(step.contains(QStringLiteral("%1")));
    for (const int n : {2, 1})
        EXPECT_TRUE(out.contains(QStringLiteral("the host says \"%1\"").arg(QString(step).arg(n))))
            << n;
    for (const char* shot : {"demo-editor.png", "demo-job.png", "demo-result.png"})
        EXPECT_FALSE(QImage(folder + QLatin1Char('/') + QLatin1String(shot)).isNull()) << shot;
    EXPECT_EQ(QImage(folder + QStringLiteral("/demo-result.png")).size(), QSize(423, 176));
}

TEST(HostDemo, AMissingSourceIsAFailedStepAndANonZeroExit) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostdemo-XXXXXX");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VARNEK_REGISTRY"), tmp.path() + QStringLiteral("/registry.json"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    p.setProcessEnvironment(env);
    p.start(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"),
            {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), tmp.path(),
             tmp.path() + QStringLiteral("/no-such.mp3")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_NE(p.exitCode(), 0);
    // The printed word ties the non-zero exit to a failed step rather than to some earlier trouble
    // in starting.
    EXPECT_TRUE(out.contains(QStringLiteral("FAILED"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("every step succeeded")));
}

// The command line's bytes reach the pages unchanged: a source and a demo folder whose names
// are not UTF-8 (Latin-1, a lone 0xFF and 0xFE) are added, cut into and written to as they are.
TEST(HostDemo, NamesThatAreNotUtf8FromTheCommandLine) {
    QTemporaryDir tmp = varnek::test::makeTempDir("hostdemo-XXXXXX");
    const QByteArray base = vp::toEnginePath(tmp.path());
    const QByteArray folder = base + "/demo \xfe";
    const QByteArray source = base + "/caf\xe9 \xff.mp3";
    varnek::mediagen::SourceSpec spec;
    std::string why;
    ASSERT_TRUE(varnek::mediagen::writeVoicesOverNoise(source.toStdString(), spec, &why)) << why;
    const QByteArray savedRegistry = qgetenv("VARNEK_REGISTRY");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("VARNEK_REGISTRY", base + "/registry.json");
    qputenv("TMPDIR", base);
    int exitCode = -1;
    // The platform's shell hands each argument's bytes to the program as they are.
    const bool started =
        vp::shell().startProgram(varnek::test::builtHostFolder() + QStringLiteral("varnek-host"),
                                 {QStringLiteral("--demo"), QStringLiteral("--demo-dir"),
                                  vp::fromEnginePath(folder), vp::fromEnginePath(source)},
                                 true, &exitCode);
    qputenv("VARNEK_REGISTRY", savedRegistry);
    qputenv("TMPDIR", savedTmp);
    ASSERT_TRUE(started);
    EXPECT_EQ(exitCode, 0);
    const char* const written[] = {"demo-cut.mp3", "demo-editor.png", "demo-job.png",
                                   "demo-result.png"};
    for (const char* name : written)
        EXPECT_EQ(::access((folder + '/' + name).constData(), F_OK), 0) << name;
    // Qt's own removal of the folder would not find these names.
    for (const char* name : written) ::unlink((folder + '/' + name).constData());
    ::rmdir(folder.constData());
    ::unlink(source.constData());
}
