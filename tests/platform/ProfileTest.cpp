// The profile-string reader: case rules, defaults, the 2047 cap, encodings,
// white space and comments, as the language file relies on them.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "support/HostFolder.h"
#include "varnek/platform/Profile.h"

namespace vp = varnek::platform;

namespace {

// Profile files are written as raw bytes and read back through readProfileString, with a default
// that no test file holds as a value. Getting it back therefore means that nothing was found,
// while a key that is present but empty gives an empty string. write() puts each text into a file
// of its own and returns the path that read() then takes. One table drives the lookup rules and
// another repeats a single text in several encodings.
const QString kDefault = QStringLiteral("1.1");

class ProfileTest : public ::testing::Test {
protected:
    // Numbered names keep the files of one test apart. The checks are EXPECT because ASSERT
    // returns without a value and would not compile in a function that returns a QString.
    QString write(const QByteArray& bytes) {
        const QString path = dir_.path() + QStringLiteral("/lang%1.ini").arg(++count_);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QString read(const QString& file, const char* section, const char* key) {
        return vp::readProfileString(file, QString::fromUtf8(section), QString::fromUtf8(key),
                                     kDefault);
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("profile-XXXXXX");
    int count_ = 0;
};

TEST_F(ProfileTest, LookupRules) {
    // Lines here pair with rows of the table below, so changing one changes what its row proves.
    // CRLF and LF ends are mixed on purpose within one file.
    const QString file = write(
        "; a comment line\r\n"
        "top=before any section\r\n"
        "[MAIN]\r\n"
        "Title=Varnek\r\n"
        "  btn_Select   =   添加   \r\n"
        "Empty=\r\n"
        "title=second of the same key\r\n"
        "; Hidden=commented out\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Lonely=\"\r\n"
        "Equation=a=b\r\n"
        "no equals sign here\r\n"
        "[ Information ]\n"
        "strAddFail=失败\n"
        "[main]\n"
        "Later=in the second main section\n"
        "[frmLoadFile\n"
        "Tail=last line without a newline");
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    };
    // Blanks around key and value are dropped first, then one pair of matching quotes: Quoted
    // loses its marks but keeps two spaces on each side. The single mark of Lonely has no partner
    // and stays. A line splits at its first equals sign, so Equation gives a=b.
    const Case cases[] = {
        {"main", "Title", QStringLiteral("Varnek")},
        {"Main", "TITLE", QStringLiteral("Varnek")},  // the first line of the key wins
        {"main", "btn_select", QStringLiteral("添加")},
        {" main ", " btn_Select ", QStringLiteral("添加")},
        {"main", "Empty", QString()},
        {"main", "Hidden", kDefault},
        {"main", "; Hidden", kDefault},
        {"main", "Quoted", QStringLiteral("  spaced  ")},
        {"main", "Single", QStringLiteral("x")},
        {"main", "Lonely", QStringLiteral("\"")},
        {"main", "Equation", QStringLiteral("a=b")},
        {"main", "no equals sign here", kDefault},
        {"information", "strAddFail", QStringLiteral("失败")},
        {"Information", "Title", kDefault},  // keys belong to their own section
        {"main", "strAddFail", kDefault},
        {"main", "Later", kDefault},  // only the first section of a name is read
        {"main", "top", kDefault},
        {"Missing", "Title", kDefault},
        {"main", "Missing", kDefault},
        {"", "Title", kDefault},
        {"main", "", kDefault},
        // "[frmLoadFile" lacks its bracket, so no section starts there.
        {"frmLoadFile", "Tail", kDefault},
    };
    for (const Case& c : cases) {
        // All rows share one check, so the trace tells which of them failed.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(read(file, c.section, c.key), c.expected);
    }
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
    EXPECT_EQ(read(dir_.path() + QStringLiteral("/none.ini"), "main", "Title"), kDefault);
    EXPECT_EQ(read(dir_.path(), "main", "Title"), kDefault);  // a folder is no file
    // An empty default is handed back too. QString compares null and empty as equal, so this does
    // not tell which of the two comes back.
    EXPECT_EQ(vp::readProfileString(dir_.path() + QStringLiteral("/none.ini"),
                                    QStringLiteral("main"), QStringLiteral("Title"), QString()),
              QString());
}

TEST_F(ProfileTest, ValuesAreCutAt2047Units) {
    // exact fills the limit to its last unit and comes back whole; longer has three units more and
    // loses just those.
    const QString exact(vp::kProfileValueMax, QLatin1Char('a'));
    const QString longer = exact + QStringLiteral("bcd");
    const QString file =
        write("[s]\nexact=" + exact.toUtf8() + "\nlonger=" + longer.toUtf8() + "\n");
    EXPECT_EQ(read(file, "s", "exact"), exact);
    EXPECT_EQ(read(file, "s", "longer"), exact);

    // A character outside the BMP straddling the cut is dropped whole.
    const QString straddling = QString(vp::kProfileValueMax - 1, QLatin1Char('a')) +
                               QString::fromUcs4(U"\U0001F3B5") + QStringLiteral("z");
    // The note takes two UTF-16 units, here the 2047th and 2048th after 2046 letters. A plain cut
    // at 2047 would keep half of the pair, so the value ends at 2046. The z shows that nothing
    // behind the note moves up into the free place.
    const QString file2 = write("[s]\nk=" + straddling.toUtf8() + "\n");
    const QString cut = read(file2, "s", "k");
    EXPECT_EQ(cut, QString(vp::kProfileValueMax - 1, QLatin1Char('a')));
}

TEST_F(ProfileTest, EncodingsAndLineEnds) {
    const QString text = QStringLiteral("[Main]\r\nTitle=音频截取\r\nNext=ok\r\n");
    QStringEncoder utf16le(QStringConverter::Utf16LE);
    QStringEncoder utf16be(QStringConverter::Utf16BE);
    // One text in five forms: UTF-8 without and with a byte order mark, UTF-16 in both byte
    // orders, and UTF-8 with bare line feeds. The marks are added by hand because QStringEncoder
    // writes none by default.
    const QByteArray encodings[] = {
        text.toUtf8(),
        "\xEF\xBB\xBF" + text.toUtf8(),
        "\xFF\xFE" + QByteArray(utf16le(text)),
        "\xFE\xFF" + QByteArray(utf16be(text)),
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8(),
    };
    for (const QByteArray& bytes : encodings) {
        // Sixteen hex digits are eight bytes, enough to tell the forms apart: the two without a
        // mark differ at the seventh byte, 0d against 0a.
        SCOPED_TRACE(bytes.toHex().left(16).toStdString());
        const QString file = write(bytes);
        EXPECT_EQ(read(file, "main", "Title"), QStringLiteral("音频截取"));
        // Next stands on the following line, so it also shows that the line before ended in the
        // right place and that no carriage return clings to the value.
        EXPECT_EQ(read(file, "MAIN", "next"), QStringLiteral("ok"));
    }
}

}  // namespace
