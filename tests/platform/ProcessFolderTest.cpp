// A folder of the process's own: where it is made, its mode, its removal, and
// the reclaiming of folders that processes now gone left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/HostFolder.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/ProcessFolder.h"

namespace vp = varnek::platform;

namespace {

// Makes process folders in a temporary base and checks their name, mode, removal and the clean-up
// of old ones. A folder's name joins the prefix, the process number and that process's start time,
// so a number used again by a later process can be told apart. makeProcessFolder also does the
// reclaiming: the tests first lay out folders, links and files with such names, then call it and
// look at what is left.
const QString kPrefix = QStringLiteral("varnek-");

// Field 22 of /proc/PID/stat, as text.
QString startTimeOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    // The command name in field 2 may itself hold spaces or parentheses, so splitting starts after
    // the last ')'. The first piece is then field 3, which puts field 22 at index 19 (22 - 3).
    // Without simplified() the leading space would add an empty piece and shift the index.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() < 20 ? QString() : QString::fromLatin1(fields[19]);
}

// The number of a process that has ended and been waited for.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stream buffers that the child inherited from the test
    // program.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Waiting has reaped the child; as a zombie it would still hold its number and its /proc
    // entry.
    return pid;
}

class ProcessFolderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    static void writeFile(const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
    }
    static void link(const QString& target, const QString& at) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("procfolder-XXXXXX");
};

TEST_F(ProcessFolderTest, IsOwnedByThisProcessWithMode0700AndGoesWithWhatItHolds) {
    const mode_t saved = ::umask(0);  // the mode does not depend on the umask
    const QString folder = vp::makeProcessFolder(dir_.path(), kPrefix);
    ::umask(saved);
    // The umask is already restored here, so a failed ASSERT cannot leave the process running with
    // umask 0.
    ASSERT_FALSE(folder.isEmpty());
    // Process 4321 with start time 987 would get "varnek-4321-987/", including the closing slash.
    EXPECT_EQ(folder, path(kPrefix + QString::number(::getpid()) + QLatin1Char('-') +
                           startTimeOf(::getpid()) + QLatin1Char('/')));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 includes the set-id and sticky bits, so those must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A file and a link inside go; the link's target stays.
    writeFile(folder + QStringLiteral("tavrin_AC.wav"));
    const QString outside = path(QStringLiteral("outside.wav"));
    writeFile(outside);
    link(outside, folder + QStringLiteral("link.wav"));
    EXPECT_TRUE(vp::removeProcessFolder(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(vp::removeProcessFolder(folder));  // nothing there: nothing to do

    // Made twice in one process: the second folder is fresh and empty.
    const QString first = vp::makeProcessFolder(dir_.path(), kPrefix);
    writeFile(first + QStringLiteral("old.wav"));
    // The number and start time have not changed, so the name is the same and the earlier content
    // has to be cleared first.
    const QString second = vp::makeProcessFolder(dir_.path(), kPrefix);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(QDir(second).isEmpty());
}

TEST_F(ProcessFolderTest, ReclaimsOnlyRealFoldersOfOursWhoseProcessIsGone) {
    const QString gone = path(kPrefix + QString::number(endedProcess()) + QStringLiteral("-123"));
    // Our own number with another start time: a process before this one that had the number.
    const QString reused = path(kPrefix + QString::number(::getpid()) + QStringLiteral("-1"));
    // The parent process is still running and its real start time is used, so both parts of the
    // name match a live process.
    const QString live =
        path(kPrefix + QString::number(::getppid()) + QLatin1Char('-') + startTimeOf(::getppid()));
    // The process is gone, but the folder holds another folder, and that is enough for it to be
    // kept.
    const QString withSubFolder =
        path(kPrefix + QString::number(endedProcess()) + QStringLiteral("-7"));
    const QString linkToFolder =
        path(kPrefix + QString::number(endedProcess()) + QStringLiteral("-8"));
    const QString fileOfThatName =
        path(kPrefix + QString::number(endedProcess()) + QStringLiteral("-9"));
    const QString otherName = path(kPrefix + QStringLiteral("notes"));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    // Each folder gets a file, so lost content shows even where the folder itself remains. The
    // link and the plain file are made separately below, as their names must not belong to real
    // folders.
    for (const QString& f : {gone, reused, live, withSubFolder, otherName, elsewhere}) {
        ASSERT_TRUE(QDir().mkdir(f)) << f.toStdString();
        writeFile(f + QStringLiteral("/tavrin_AC.wav"));
    }
    ASSERT_TRUE(QDir().mkdir(withSubFolder + QStringLiteral("/inner")));
    // Reclaiming must remove this link itself; if it were followed, the file in "elsewhere" would
    // be lost and a check below would fail.
    link(elsewhere + QStringLiteral("/tavrin_AC.wav"), gone + QStringLiteral("/planted.wav"));
    link(elsewhere, linkToFolder);
    writeFile(fileOfThatName);

    // Making this process's own folder is what triggers the reclaiming.
    ASSERT_FALSE(vp::makeProcessFolder(dir_.path(), kPrefix).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(reused));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/tavrin_AC.wav")));
    EXPECT_TRUE(QFileInfo::exists(withSubFolder + QStringLiteral("/inner")));
    EXPECT_TRUE(QFileInfo(linkToFolder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/tavrin_AC.wav")));
    EXPECT_TRUE(QFileInfo::exists(fileOfThatName));
    EXPECT_TRUE(QFileInfo::exists(otherName + QStringLiteral("/tavrin_AC.wav")));
}

TEST_F(ProcessFolderTest, TheRuntimeFolderIsXdgRuntimeDirWhenItNamesAFolder) {
    struct Case {
        const char* value;  // null: unset
        bool isRuntime;
    };
    // Both byte arrays must outlive the loop, as the cases only point into them.
    const QByteArray here = QFile::encodeName(dir_.path());
    const QByteArray missing = here + "/missing";
    for (const Case c : {Case{here.constData(), true}, Case{missing.constData(), false},
                         Case{"relative/folder", false}, Case{"", false}, Case{nullptr, false}}) {
        const QString value = QString::fromLocal8Bit(c.value);
        // The value is set anew for each case. The null pointer keeps "unset" distinct from the
        // empty string, which is a case of its own.
        varnek::test::ScopedEnv env("XDG_RUNTIME_DIR", c.value != nullptr ? &value : nullptr);
        // A missing folder, a relative path, an empty value and an unset variable all fall back to
        // the temporary folder.
        EXPECT_EQ(vp::runtimeFolder(),
                  c.isRuntime ? dir_.path() + QLatin1Char('/') : vp::tempFolder())
            << (c.value ? c.value : "(unset)");
    }
}

TEST_F(ProcessFolderTest, RefusesAMissingBaseAndAPrefixWithASlash) {
    // A missing base is not created, and the failure is reported as an empty string.
    EXPECT_TRUE(vp::makeProcessFolder(path(QStringLiteral("missing")), kPrefix).isEmpty());
    EXPECT_TRUE(vp::makeProcessFolder(dir_.path(), QStringLiteral("a/b-")).isEmpty());
    // An empty prefix is refused as well.
    EXPECT_TRUE(vp::makeProcessFolder(dir_.path(), {}).isEmpty());
}

}  // namespace
