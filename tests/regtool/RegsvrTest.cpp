// The registration tool as a program: registers and unregisters the test
// component silently, and fails with one line and a non-zero exit code.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/HostFolder.h"
#include "varnek/platform/Registry.h"

namespace vp = varnek::platform;

namespace {

// Runs varnek-regsvr as a child process and judges it by its exit code, its output and what it
// leaves in a registry file. The helper run() names that file in VARNEK_REGISTRY, so the tool
// works on a registry in a temporary folder, which the tests then read through the platform's
// Registry class. The component comes from VARNEK_TEST_COMPONENT; if that is empty, the tests are
// skipped. This class id is the one the component is expected to register.
const QString kClassId = QStringLiteral("{5A1F0C3E-7B2D-4E9A-8C61-0D4B3E2F1A90}");

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class RegsvrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on
        // component_ being set.
        if (component_.isEmpty())
            GTEST_SKIP()
                << "the test component is not built (tests/platform is not part of the build)";
        ASSERT_TRUE(QFileInfo(tool_).isExecutable()) << qPrintable(tool_);
    }

    // Runs the tool to its end and collects what it left. An empty registryFile stands for the
    // fixture's own registry.
    ToolRun run(const QStringList& args, const QString& registryFile = {}) {
        QProcess p;
        // Starts from a copy of the system environment, because setProcessEnvironment replaces the
        // child's whole environment and not just the variable added here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARNEK_REGISTRY"),
                   registryFile.isEmpty() ? registry_.file() : registryFile);
        p.setProcessEnvironment(env);
        p.start(tool_, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        ToolRun r;
        // exitCode() is only valid after a normal exit. A crash becomes -1, which the failure test
        // tells apart from an orderly error by asking for a code above 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Opens the registry file anew on each call. A missing value becomes an empty string, so an
    // empty result means "not registered".
    QString serverFile() const {
        return vp::Registry(registry_.file())
            .value(vp::inprocServerKey(kClassId))
            .value_or(QString());
    }

    QString tool_ = varnek::test::builtHostFolder() + QStringLiteral("varnek-regsvr");
    QString component_ = QString::fromLocal8Bit(qgetenv("VARNEK_TEST_COMPONENT"));
    QTemporaryDir dir_ = varnek::test::makeTempDir("regsvr-XXXXXX");
    // Has to stay below dir_: members are initialised in the order of their declaration, and this
    // path is built from dir_.
    vp::Registry registry_{dir_.path() + QStringLiteral("/registry.json")};
};

TEST_F(RegsvrTest, RegistersAndUnregistersSilently) {
    ToolRun r = run({QStringLiteral("/s"), component_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_EQ(serverFile(), QFileInfo(component_).absoluteFilePath());

    r = run({QStringLiteral("/u"), component_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_FALSE(registry_.keyExists(vp::classKey(kClassId)));

    // The path in quotes, as a Windows parameter text carries it; /s /u unregisters.
    const QString quoted = QLatin1Char('"') + component_ + QLatin1Char('"');
    // QProcess starts the tool without a shell, so the quotes arrive as part of the argument and
    // the tool has to strip them itself. The capital /S must count as /s.
    r = run({QStringLiteral("/S"), quoted});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(serverFile().isEmpty());
    r = run({QStringLiteral("/s"), QStringLiteral("/u"), quoted});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(registry_.keyExists(vp::classKey(kClassId)));
}

TEST_F(RegsvrTest, FailuresExitNonZeroWithOneLine) {
    const QString garbage = dir_.path() + QStringLiteral("/garbage.ocx");
    {
        // The inner block closes the file, so its bytes are written out before the tool tries to
        // load it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a shared object");
    }
    // A plain file where the registry path below needs a folder. Creating "plain/registry.json"
    // then fails for any user, even one whom file permissions would not stop.
    QFile plain(dir_.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const QString unwritable = dir_.path() + QStringLiteral("/plain/registry.json");
    // A real shared library, unlike the garbage file, so these cases get past the loading and fail
    // for want of the entry point.
    const QString noEntryPoint =
        varnek::test::builtHostFolder() + QStringLiteral("libvarnek-platform.so");

    struct Case {
        const char* what;
        QStringList args;
        QString registry;
    };
    const Case cases[] = {
        {"no arguments", {}, {}},
        {"only switches", {QStringLiteral("/s"), QStringLiteral("/u")}, {}},
        {"two files", {QStringLiteral("/s"), component_, component_}, {}},
        {"empty quotes", {QStringLiteral("/s"), QStringLiteral("\"\"")}, {}},
        {"missing file", {QStringLiteral("/s"), dir_.path() + QStringLiteral("/missing.ocx")}, {}},
        {"not loadable", {QStringLiteral("/s"), garbage}, {}},
        {"no entry point", {QStringLiteral("/s"), noEntryPoint}, {}},
        {"no unregister entry point", {QStringLiteral("/u"), noEntryPoint}, {}},
        {"registration refused", {QStringLiteral("/s"), component_}, unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args, c.registry);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_GT(r.exitCode, 0);  // an orderly exit, not a crash
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.endsWith('\n'));
    }
    // The failed runs may not leave the class key behind in the fixture's registry either.
    EXPECT_FALSE(registry_.keyExists(vp::classKey(kClassId)));
}

}  // namespace
