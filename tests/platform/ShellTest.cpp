// Starting programs: the argument vector reaches the program unchanged, the
// search path is never used, exit codes come back; the shell is replaceable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/HostFolder.h"
#include "varnek/platform/Shell.h"

namespace vp = varnek::platform;

namespace {

// Programs are started through vp::shell() and judged by what they leave behind: an output file, a
// mark, bytes in a pipe or an exit code. The result of startProgram tells whether the program
// started, and the exit code of one that was waited for tells how it ended, so a program that
// crashes still counts as started. Short scripts for /bin/sh play most of the programs. The last
// test swaps in a recording shell and then restores the built-in one.
const QString kSh = QStringLiteral("/bin/sh");

class ShellTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    static QByteArray contents(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("shell-XXXXXX");
};

TEST_F(ShellTest, ArgumentsReachTheProgramUnchanged) {
    const QString out = path(QStringLiteral("args.txt"));
    // Each of these would change if a shell or a command-line splitter handled it on the way:
    // quotes would be stripped, $HOME expanded, the backticks run and the empty argument lost.
    const QStringList args{
        QStringLiteral("/s"),
        QStringLiteral("\"/opt/with space/MMWaveEditX.ocx\""),
        QStringLiteral("it's; rm -rf ~ && echo $HOME `id` \\n"),
        QString(),
        QStringLiteral("音频 file.wav"),
    };
    // The script writes each argument on a line of its own, then exits 3.
    QStringList shArgs{
        QStringLiteral("-c"),
        QStringLiteral("out=\"$1\"; shift; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                       "done > \"$out\"; exit 3"),
        QStringLiteral("sh"), out};
    // After the script, sh takes the next word as $0 and the rest from $1 on. $1 is the output
    // path, which shift drops, so the loop sees only args.
    shArgs += args;
    int exitCode = 0;
    ASSERT_TRUE(vp::shell().startProgram(kSh, shArgs, true, &exitCode));
    EXPECT_EQ(exitCode, 3);
    // Five arguments give five lines, and the empty one shows as a bare line end.
    EXPECT_EQ(QString::fromUtf8(contents(out)), args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST_F(ShellTest, RelativeProgramsAreNeverSearched) {
    // A program on the search path that would leave a mark if it ran.
    const QString program = path(QStringLiteral("leave-mark"));
    const QString mark = path(QStringLiteral("mark"));
    {
        // The block closes the file before it is run: the text is flushed, and Linux refuses to
        // execute a file that is open for writing.
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
    }
    ASSERT_TRUE(
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    const QString savedCwd = QDir::currentPath();
    // The folder becomes both the search path and the current folder, so a lookup by either would
    // find the program.
    qputenv("PATH", QFile::encodeName(dir_.path()));
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));

    int exitCode = 77;
    EXPECT_FALSE(vp::shell().startProgram(QStringLiteral("leave-mark"), {}, true, &exitCode));
    EXPECT_FALSE(vp::shell().startProgram(QStringLiteral("./leave-mark"), {}, true, &exitCode));
    EXPECT_FALSE(vp::shell().startProgram(QStringLiteral("leave-mark"), {}, false));
    EXPECT_FALSE(vp::shell().startProgram(QString(), {}, true, &exitCode));
    EXPECT_EQ(exitCode, 77);  // untouched when nothing ran
    // The run below needs the old value, because the script finds touch through PATH.
    qputenv("PATH", savedPath);
    ASSERT_TRUE(QDir::setCurrent(savedCwd));
    EXPECT_FALSE(QFile::exists(mark));

    // The same program by its absolute path runs.
    ASSERT_TRUE(vp::shell().startProgram(program, {}, true, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(QFile::exists(mark));
}

TEST_F(ShellTest, FailuresAndCrashes) {
    int exitCode = 0;
    EXPECT_FALSE(vp::shell().startProgram(path(QStringLiteral("missing")), {}, true, &exitCode));
    EXPECT_FALSE(vp::shell().startProgram(dir_.path(), {}, true, &exitCode));  // a folder
    // There is no exit code without waiting, so the call itself has to report that the start
    // failed.
    EXPECT_FALSE(vp::shell().startProgram(path(QStringLiteral("missing")), {}, false));
    // $$ is the shell's own process id, so it kills itself. A death by signal has no exit code of
    // its own and is given as -1.
    ASSERT_TRUE(vp::shell().startProgram(
        kSh, {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, true, &exitCode));
    EXPECT_EQ(exitCode, -1);
    // The program reads an empty input rather than waiting for one.
    ASSERT_TRUE(vp::shell().startProgram(
        kSh, {QStringLiteral("-c"), QStringLiteral("read x; exit 5")}, true, &exitCode));
    // At the end of input read fails at once and the script goes on to its exit.
    EXPECT_EQ(exitCode, 5);
}

TEST_F(ShellTest, StartWithoutWaitingRuns) {
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, which this same thread starts only
    // afterwards, hence O_NONBLOCK.
    const int fd = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(vp::shell().startProgram(
        kSh, {QStringLiteral("-c"), QStringLiteral("printf started > \"$0\""), fifo}, false));
    // A read on this descriptor does not wait, so poll gives the program up to 20 seconds to
    // write.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the program did not start";
    // Zero filling leaves a terminator behind the seven bytes, which EXPECT_STREQ needs.
    char buffer[16] = {};
    EXPECT_EQ(read(fd, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "started");
    close(fd);
}

// Keeps the last path it was asked to show. Its destruction is reported through a flag outside the
// object, which must outlive it.
struct Recorder : vp::Shell {
    explicit Recorder(bool* destroyed) : destroyed(destroyed) {}
    ~Recorder() override { *destroyed = true; }
    bool showItemInFolder(const QString& file) override {
        shown = file;
        return true;
    }
    bool* destroyed;
    QString shown;
};

TEST_F(ShellTest, ReplacedShellAnswersUntilRestored) {
    bool destroyed = false;
    auto recorder = std::make_unique<Recorder>(&destroyed);
    // The raw pointer is taken before the move empties recorder.
    Recorder* watch = recorder.get();
    vp::setShell(std::move(recorder));
    EXPECT_TRUE(vp::shell().showItemInFolder(QStringLiteral("/music/out.mp3")));
    EXPECT_EQ(watch->shown, QStringLiteral("/music/out.mp3"));
    EXPECT_EQ(&vp::shell(), watch);
    // setShell owns the replacement, so passing null destroys it as well as restoring the built-in
    // shell. After that watch points to nothing, and the last check goes by type.
    vp::setShell(nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(dynamic_cast<Recorder*>(&vp::shell()), nullptr);
}

}  // namespace
