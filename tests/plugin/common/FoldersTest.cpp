/*
 * Runs the folder helpers against real folders: checking a path before creating it, telling
 * folders from files, creating missing parents and finding the executable's folder. The fixture
 * gives each test a fresh temporary folder below the one named by VARNEK_TEST_TMP, and the cases
 * build their paths inside it. The last test needs no fixture, since it only looks beside the
 * running executable.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/Folders.h"

namespace {

class FoldersTest : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
    QTemporaryDir dir_{QString::fromLocal8Bit(qgetenv("VARNEK_TEST_TMP")) + "/folders-XXXXXX"};
};

}  // namespace

TEST_F(FoldersTest, ValidateRefusesBadNamesBeforeCreatingAnything) {
    const struct {
        QString rel;
        bool accepted;
    } cases[] = {
        {"new/deep/folder", true},  {"ends-with-dot.", true},  // the last character is not examined
        {"with.dot/inside", false},                            // a point anywhere but last
        {"star*/x", false},         {"question?/x", false},       {"colon:/x", false},
        {"back\\slash/x", false},   {"double//separator", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateOrCreateFolder(path(c.rel)), c.accepted) << c.rel.toStdString();
        // The disk must agree with the result: a refused path leaves no folder behind, and an
        // accepted one exists afterwards.
        EXPECT_EQ(QDir(path(c.rel)).exists(), c.accepted) << c.rel.toStdString();
    }
    EXPECT_FALSE(ValidateOrCreateFolder(QStringLiteral("relative/folder")));
    // A relative path would have been created under the working directory, so that is where this
    // looks.
    EXPECT_FALSE(QDir(QStringLiteral("relative")).exists());
    EXPECT_TRUE(ValidateOrCreateFolder(QStringLiteral("/")));  // the root: only the folder test
}

TEST_F(FoldersTest, FolderExistsTellsFoldersFromFiles) {
    QFile f(path("file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(FolderExists(dir_.path()));
    EXPECT_TRUE(FolderExists(dir_.path() + QLatin1Char('/')));
    EXPECT_FALSE(FolderExists(path("file")));
    EXPECT_FALSE(FolderExists(path("missing")));
}

TEST_F(FoldersTest, ForceFolderCreatesEveryMissingParent) {
    EXPECT_TRUE(ForceFolder(path("a/b/c/")));
    EXPECT_TRUE(QDir(path("a/b/c")).exists());
    // The earlier call had a trailing separator and this one has none; both name the same folder.
    EXPECT_TRUE(ForceFolder(path("a/b/c")));  // existing: nothing to do
    EXPECT_TRUE(ForceFolder(QStringLiteral("/")));

    QFile f(path("blocker"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(ForceFolder(path("blocker/sub")));  // a file stands where a folder must go
}

TEST(HostExeFolder, IsTheExecutablesFolderWithTrailingSeparator) {
    const QString folder = HostExeFolder();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    // Looks for a file named plugin_common in the reported folder.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("plugin_common")));
}
