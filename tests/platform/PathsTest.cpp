// Folders and files: exclusive creation and deletion that never go through a
// planted link, folder tests, the special folders and path encodings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/HostFolder.h"
#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

namespace {

// Each test works in a temporary folder and calls the path helpers on real files, then looks at
// the disk through Qt or access(), since a return value alone would not show that a link's target
// was spared. GoogleTest builds a new fixture for each test, so files made by one are not seen by
// the next. The last two tests also change state of the whole process, the host folder override
// and two environment variables, which would otherwise reach later tests.
class PathsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // A file that cannot be opened gives a marker, so a lost file is not mistaken for an empty
    // one.
    static QByteArray contents(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // ASSERT macros return from the function they stand in, so this must return void, and a
    // failure here does not end the calling test.
    static void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("paths-XXXXXX");
};

TEST_F(PathsTest, ExclusiveCreateRefusesWhatExists) {
    const QString fresh = path(QStringLiteral("tavrin_AC.wav"));
    ASSERT_TRUE(vp::createFileExclusive(fresh));
    EXPECT_TRUE(vp::fileExists(fresh));
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    EXPECT_FALSE(vp::createFileExclusive(fresh));  // a second creation fails

    // A link planted at the name, to an existing file or to a missing one,
    // makes the creation fail and its target stays as it was.
    const QString target = path(QStringLiteral("victim"));
    writeFile(target, "keep me");
    const QString link = path(QStringLiteral("planted.wav"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(vp::createFileExclusive(link));
    EXPECT_EQ(contents(target), QByteArray("keep me"));

    const QString missingTarget = path(QStringLiteral("not-yet"));
    const QString dangling = path(QStringLiteral("dangling.wav"));
    // An existence check follows the link and would call this name free, so checking first and
    // creating afterwards would make the missing target.
    ASSERT_TRUE(QFile::link(missingTarget, dangling));
    EXPECT_FALSE(vp::createFileExclusive(dangling));
    EXPECT_FALSE(QFileInfo::exists(missingTarget));

    EXPECT_FALSE(vp::createFileExclusive(path(QStringLiteral("no-folder/x.wav"))));
    EXPECT_FALSE(vp::createFileExclusive(QString()));
}

TEST_F(PathsTest, DeleteRemovesALinkNotItsTarget) {
    const QString target = path(QStringLiteral("victim"));
    writeFile(target, "keep me");
    const QString link = path(QStringLiteral("tavrin_AC.wav"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(vp::deleteFileNoFollow(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), QByteArray("keep me"));

    // The same call does remove a regular file, so the target survived above because of the link.
    EXPECT_TRUE(vp::deleteFileNoFollow(target));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(vp::deleteFileNoFollow(target));  // nothing left: success

    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(vp::makeFolder(folder));
    EXPECT_FALSE(vp::deleteFileNoFollow(folder));  // a folder is left alone and reported
    EXPECT_TRUE(vp::isFolder(folder));
}

TEST_F(PathsTest, FolderAndFileTests) {
    const QString folder = path(QStringLiteral("a"));
    EXPECT_FALSE(vp::isFolder(folder));
    EXPECT_TRUE(vp::makeFolder(folder));
    EXPECT_TRUE(vp::makeFolder(folder));  // exists afterwards: true
    EXPECT_TRUE(vp::isFolder(folder));
    EXPECT_FALSE(vp::fileExists(folder));
    // Only one level is made: b is absent, so b/c fails.
    EXPECT_FALSE(vp::makeFolder(path(QStringLiteral("b/c"))));  // the parent is missing

    const QString file = path(QStringLiteral("f"));
    writeFile(file, "x");
    EXPECT_TRUE(vp::fileExists(file));
    EXPECT_FALSE(vp::isFolder(file));
    EXPECT_FALSE(vp::makeFolder(file));  // a file is in the way
    EXPECT_FALSE(vp::isFolder(QString()));
    EXPECT_FALSE(vp::fileExists(QString()));
}

TEST_F(PathsTest, NonAsciiNamesSurviveTheEngineEncoding) {
    // The name holds characters of two, three and four UTF-8 bytes, and the last one is a
    // surrogate pair in a QString.
    const QString name = path(QStringLiteral("音频 Ünïcødé – 🎵.wav"));
    const QByteArray engine = vp::toEnginePath(name);
    EXPECT_EQ(vp::fromEnginePath(engine), name);
    ASSERT_TRUE(vp::createFileExclusive(name));
    // The 8-bit path names the same file for the C library.
    EXPECT_EQ(access(engine.constData(), F_OK), 0);
    EXPECT_TRUE(vp::fileExists(name));
    EXPECT_TRUE(vp::deleteFileNoFollow(name));
    EXPECT_NE(access(engine.constData(), F_OK), 0);
}

TEST_F(PathsTest, SpecialFolders) {
    const QString host = vp::hostExeFolder();
    ASSERT_TRUE(host.endsWith(QLatin1Char('/')));
    // This ties the test to its binary: renaming the build target breaks it.
    EXPECT_TRUE(QFileInfo::exists(host + QStringLiteral("platform_PathsTest")));

    // The override is given without a slash and read back with one. An empty string ends it and
    // brings back the folder found at the start.
    vp::overrideHostExeFolder(dir_.path());
    EXPECT_EQ(vp::hostExeFolder(), dir_.path() + QLatin1Char('/'));
    vp::overrideHostExeFolder(QString());
    EXPECT_EQ(vp::hostExeFolder(), host);

    EXPECT_TRUE(vp::tempFolder().endsWith(QLatin1Char('/')));
    EXPECT_EQ(vp::tempFolder(), QDir::tempPath() + QLatin1Char('/'));
}

TEST_F(PathsTest, MusicFolderIsCreatedWhenMissing) {
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // A home without user-dirs.dirs: the music folder is ~/Music.
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // musicFolder() creates what it names, so the test stops here unless the path lies inside the
    // temporary folder and not in a real home.
    ASSERT_TRUE(expected.startsWith(dir_.path()));
    EXPECT_FALSE(vp::isFolder(expected));
    EXPECT_EQ(vp::musicFolder(), expected + QLatin1Char('/'));
    EXPECT_TRUE(vp::isFolder(expected));
    qputenv("HOME", savedHome);
    // qgetenv gives a null array for a variable that was not set. Writing that back would leave
    // the variable set but empty, so it is unset instead.
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

}  // namespace
