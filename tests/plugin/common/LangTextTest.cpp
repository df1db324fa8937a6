/*
 * Checks the lookup of the plug-in's texts by section and key against a language file in a
 * temporary host folder. The fixture points the host folder there, a test writes the file's
 * content, and LangText is then asked for single texts. A lookup that finds nothing gives "1.1",
 * which the tests use as the sign of a miss. One test copies in the shipped file and goes through
 * the whole key table; the others write small or damaged files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "common/LangText.h"
#include "varnek/platform/Paths.h"

namespace {

// Every (section, key) whose text the plug-in shows.
const std::vector<std::pair<const char*, const char*>> kKeyTable = {
    {"Information", "strAbortTip"},
    {"main", "Title"},
    {"main", "btn_Select"},
    {"main", "lbl_StartTime"},
    {"main", "lbl_EndTime"},
    {"main", "lbl_LengthTime"},
    {"main", "lbl_Brower"},
    {"main", "btn_Convert"},
    {"main", "strDefaultTip"},
    {"Information", "strSelectFolder"},
    {"Information", "Dlg_Select_Title"},
    {"Information", "Dlg_Select_Filter"},
    {"Information", "strAddFail"},
    {"Information", "Dlg_Brower_Title"},
    {"Information", "strOverwrite"},
    {"Information", "strOutputIsSource"},
    {"Main", "lblCutInfo"},
    {"Main", "lbTotalProgress"},
    {"Main", "btn_Stop"},
    {"Main", "btn_Return"},
    {"Main", "btnOpenOutFolder"},
    {"Information", "strStartCut"},
    {"Information", "strTimeSlot"},
    {"Information", "strFailed"},
    {"Information", "strAbortSuccess"},
    {"Information", "strCutFail"},
    {"Information", "strSuccess"},
    {"Information", "strCutSuccess"},
    {"frmLoadFile", "Title"},
    {"frmLoadFile", "lblCurrent_Tip"},
    {"frmLoadFile", "lbCurrentProgress"},
    {"frmLoadFile", "btnCancel"},
    {"frmLoadFile", "strAbort"},
    {"main", "btnOK"},
    {"frmConvertResult", "Title"},
    {"Information", "strNoFileManager"},
    {"Host", "StatusStep"},
    {"Tips", "btnAddFile"},
    {"Tips", "btnPlay"},
    {"Tips", "btnPause"},
    {"Tips", "btnStop"},
    {"Tips", "btnBrowse"},
    {"Tips", "btnFindTarget"},
    {"Tips", "btnStart"},
    {"Tips", "btnStartUp"},
    {"Tips", "btnStartDown"},
    {"Tips", "btnEndUp"},
    {"Tips", "btnEndDown"},
    {"Tips", "StartTime"},
    {"Tips", "EndTime"},
    {"Tips", "btnCutStop"},
    {"Tips", "btnReturn"},
    {"Tips", "btnOpenOutFolder"},
};

// The host folder override is global to the process, so TearDown has to clear it; later tests
// would otherwise look in a deleted folder. No language file exists until a test writes one.
class LangTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        varnek::platform::overrideHostExeFolder(dir_.path() + QLatin1Char('/'));
    }
    void TearDown() override { varnek::platform::overrideHostExeFolder({}); }
    void writeLangFile(const QByteArray& content) {
        // This folder has to match the one in kLangFile, because QFile::open does not create
        // missing folders.
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("lang/zh-cn")));
        QFile f(dir_.path() + QLatin1Char('/') + kLangFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The base folder comes from VARNEK_TEST_TMP; SetUp stops the test if the folder could not be
    // made there.
    QTemporaryDir dir_{QString::fromLocal8Bit(qgetenv("VARNEK_TEST_TMP")) + "/lang-XXXXXX"};
};

}  // namespace

TEST_F(LangTextTest, ShippedFileHasATextForEveryKey) {
    QFile shipped(QString::fromLocal8Bit(qgetenv("VARNEK_SOURCE_DIR")) +
                  QStringLiteral("/data/lang/zh-cn/Varnek.dll.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    writeLangFile(shipped.readAll());
    // The table mixes "main" and "Main", which works because section names are matched without
    // regard to case.
    for (const auto& [section, key] : kKeyTable) {
        const QString text = LangText(QLatin1String(section), QLatin1String(key));
        // The default in place of a text means that the shipped file lacks this key.
        EXPECT_NE(text, QStringLiteral("1.1")) << section << "/" << key;
        EXPECT_FALSE(text.isEmpty()) << section << "/" << key;
    }
    // The range row's pattern takes the start and the end, in this order, as "%s".
    const QString slot = LangText(QStringLiteral("Information"), QStringLiteral("strTimeSlot"));
    // A translation with one "%s" too few or too many would no longer match the two values put
    // into it.
    EXPECT_EQ(slot.count(QStringLiteral("%s")), 2) << slot.toStdString();
    EXPECT_FALSE(slot.contains(QStringLiteral("%1")));
}

// Three different misses, in order: no file at all, a file without the section, and a section
// without the key.
TEST_F(LangTextTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(LangText(QStringLiteral("main"), QStringLiteral("Title")), QStringLiteral("1.1"));
    writeLangFile("[main]\nTitle=T\n");
    EXPECT_EQ(LangText(QStringLiteral("Information"), QStringLiteral("strAddFail")),
              QStringLiteral("1.1"));
    EXPECT_EQ(LangText(QStringLiteral("main"), QStringLiteral("btnOK")), QStringLiteral("1.1"));
}

TEST_F(LangTextTest, SectionsAndKeysIgnoreCase) {
    writeLangFile("[MAIN]\nlblcutinfo=Info\nEmpty=\n");
    EXPECT_EQ(LangText(QStringLiteral("main"), QStringLiteral("lblCutInfo")),
              QStringLiteral("Info"));
    EXPECT_EQ(LangText(QStringLiteral("Main"), QStringLiteral("LBLCUTINFO")),
              QStringLiteral("Info"));
    // A key that is present with nothing after the "=" gives an empty text, not the default: only
    // a missing key counts as a miss.
    EXPECT_EQ(LangText(QStringLiteral("main"), QStringLiteral("Empty")), QString());
}

TEST_F(LangTextTest, DamagedFileGivesTheDefault) {
    // The length is passed explicitly because the content holds zero bytes, at the first of which
    // a plain C string would end.
    writeLangFile(QByteArray("\xff\xfe\x00\xd8garbage\x00\x00[", 14));
    EXPECT_EQ(LangText(QStringLiteral("main"), QStringLiteral("Title")), QStringLiteral("1.1"));
}
