// `cpack -G DEB`: the package's control fields and dependencies, its files,
// and the host unpacked from it into a throwaway root and started there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "InstalledHost.h"
#include "support/HostFolder.h"

namespace vt = varnek::test;

namespace {

// Builds the package once with cpack and examines the resulting .deb in two ways: by the control
// fields dpkg-deb prints, and by unpacking it and starting the host from the unpacked tree. The
// suite setup only stores its results in static members; SetUp() then asserts them, so a failed
// build fails each test with cpack's output. The environment must name the build folder and the
// cpack program, and the dpkg tools must be present. Unpacking goes to a temporary folder and
// installs nothing on the system.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/varnek-deb-XXXXXX"));
        const QString build = QString::fromLocal8Bit(qgetenv("VARNEK_BUILD_DIR"));
        cpack_ =
            vt::runProgram(QString::fromLocal8Bit(qgetenv("VARNEK_CPACK")),
                           {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                            build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                            tmp_->path() + QStringLiteral("/out")});
        const QStringList debs = QDir(tmp_->path() + QStringLiteral("/out"))
                                     .entryList({QStringLiteral("*.deb")}, QDir::Files);
        // With no package or more than one, deb_ stays empty and SetUp() reports it, instead of
        // testing an arbitrary file.
        if (debs.size() == 1) deb_ = tmp_->path() + QStringLiteral("/out/") + debs.first();
    }
    // Destroying the object removes the folder with the package and the unpacked root. Doing it
    // here keeps that from waiting until the program's static objects are destroyed.
    static void TearDownTestSuite() { tmp_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(tmp_->isValid());
        ASSERT_EQ(cpack_.exitCode, 0) << (cpack_.out + cpack_.err).toStdString();
        ASSERT_FALSE(deb_.isEmpty()) << "cpack made no single .deb: " << cpack_.out.toStdString();
    }

    // A control field of the package.
    static QString field(const QString& name) {
        // Given a single field name, dpkg-deb prints the bare value and a line feed, which is
        // trimmed. A field the package lacks comes back as an empty string.
        return vt::runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, name})
            .out.trimmed();
    }

    static std::unique_ptr<QTemporaryDir> tmp_;
    static vt::ProgramRun cpack_;
    static QString deb_;
};

std::unique_ptr<QTemporaryDir> DebianPackage::tmp_;
vt::ProgramRun DebianPackage::cpack_;
QString DebianPackage::deb_;

}  // namespace

TEST_F(DebianPackage, ControlFieldsAndDependenciesFromShlibdeps) {
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("varnek"));
    EXPECT_EQ(field(QStringLiteral("Architecture")),
              vt::runProgram(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")})
                  .out.trimmed());
    EXPECT_FALSE(field(QStringLiteral("Maintainer")).isEmpty());
    EXPECT_FALSE(field(QStringLiteral("Description")).isEmpty());

    // "name (>= version), ..." as dpkg-shlibdeps writes it (a library without symbol versions
    // gets no bound), and the CJK font as "one | or another".
    const QStringList depends =
        field(QStringLiteral("Depends")).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    static const QRegularExpression entry(QStringLiteral("^([a-z0-9.+-]+)( \\(>= [^)]+\\))?$"));
    QStringList names;
    QStringList alternatives;
    for (const QString& d : depends) {
        if (d.contains(QStringLiteral(" | "))) alternatives << d;
        for (const QString& one : d.split(QStringLiteral(" | "))) {
            const QRegularExpressionMatch m = entry.match(one);
            EXPECT_TRUE(m.hasMatch()) << d.toStdString();
            names << m.captured(1);
        }
    }
    // Without a CJK font every label of the pages is drawn as boxes: one is a dependency.
    ASSERT_EQ(alternatives.size(), 1) << depends.join(", ").toStdString();
    EXPECT_TRUE(alternatives.front().startsWith(QStringLiteral("fonts-noto-cjk | ")));
    EXPECT_FALSE(field(QStringLiteral("Recommends")).contains(QStringLiteral("fonts-")));
    // The demo drives the pages without Qt Test.
    EXPECT_FALSE(names.contains(QStringLiteral("libqt6test6")));
    // The runtime libraries every binary of the host folder links, by their Debian names; the
    // host folder's own libraries come with the package and are no dependency.
    const QStringList needed = {
        QStringLiteral("libc6"),          QStringLiteral("libstdc++6"),
        QStringLiteral("libqt6core6"),    QStringLiteral("libqt6gui6"),
        QStringLiteral("libqt6widgets6"), QStringLiteral("libsndfile1"),
        QStringLiteral("libsdl2-2.0-0"),  QStringLiteral("libavformat"),
        QStringLiteral("libavcodec"),     QStringLiteral("libavutil"),
        QStringLiteral("libswresample"),
    };
    for (const QString& lib : needed) {
        const bool found = std::any_of(names.begin(), names.end(), [&](const QString& n) {
            return n == lib || (n.startsWith(lib) && n.mid(lib.size()).front().isDigit());
        });
        EXPECT_TRUE(found) << lib.toStdString() << " missing from "
                           << names.join(", ").toStdString();
    }
    for (const QString& n : names)
        EXPECT_FALSE(n.contains(QStringLiteral("varnek"))) << n.toStdString();
}

TEST_F(DebianPackage, UnpackedIntoAThrowawayRootTheHostStarts) {
    const QString root = tmp_->path() + QStringLiteral("/root");
    const vt::ProgramRun unpack =
        vt::runProgram(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb_, root});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err.toStdString();

    const QString hostFolder = root + QStringLiteral("/usr/lib/varnek/");
    EXPECT_EQ(vt::filesUnder(hostFolder), vt::filesUnder(vt::builtHostFolder()));
    for (const char* file : {"usr/share/applications/varnek.desktop",
                             "usr/share/metainfo/org.varnek.Varnek.metainfo.xml",
                             "usr/share/icons/hicolor/256x256/apps/varnek.png",
                             "usr/share/man/man1/varnek.1.gz", "usr/share/man/man1/varnek-cut.1.gz",
                             "usr/share/doc/varnek/changelog.gz", "usr/share/doc/varnek/copyright"})
        EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(file))) << file;

    QTemporaryDir run = vt::makeTempDir("deb-run-XXXXXX");
    const QString registry = run.path() + QStringLiteral("/registry.json");
    const QString shot = run.path() + QStringLiteral("/shot.png");
    const vt::HostStart start =
        vt::startInstalledHost(root + QStringLiteral("/usr/bin/varnek"), registry, shot);
    ASSERT_EQ(start.run.exitCode, 0) << start.run.err.right(4000).toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
    for (const QString& binary : vt::binariesEveryStartLoads())
        EXPECT_TRUE(start.loaded.contains(hostFolder + binary)) << binary.toStdString();
    for (const QString& path : start.loaded)
        EXPECT_FALSE(path.startsWith(vt::builtHostFolder())) << path.toStdString();
    EXPECT_EQ(QFileInfo(vt::registeredComponent(registry)).canonicalFilePath(),
              QFileInfo(hostFolder + QStringLiteral("MMWaveEditX.ocx")).canonicalFilePath());
}

// lintian, Debian's own check of a package, finds no error and no warning: among them a
// copyright file, a changelog, the manual pages, no ldconfig call for the private libraries.
TEST_F(DebianPackage, LintianFindsNoErrorNorWarning) {
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed (scripts/setup.sh installs it)";
    const vt::ProgramRun lintian =
        vt::runProgram(QStringLiteral("lintian"),
                       {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                        QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb_});
    EXPECT_EQ(lintian.exitCode, 0) << (lintian.out + lintian.err).toStdString();
    // Maintainer scripts that only ran ldconfig are gone, and nothing took their place.
    const vt::ProgramRun control =
        vt::runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb_});
    EXPECT_FALSE(control.out.contains(QStringLiteral("postinst"))) << control.out.toStdString();
    EXPECT_FALSE(control.out.contains(QStringLiteral("postrm"))) << control.out.toStdString();
}
