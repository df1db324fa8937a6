// `cmake --install` into a prefix outside the build tree: the installed host
// folder, its run paths, the host started from the prefix, and the desktop
// entry, metadata and icon.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "ElfRunPath.h"
#include "InstalledHost.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "support/HostFolder.h"
#include "varnek/platform/Profile.h"
#include "varnek/platform/Registry.h"

namespace vt = varnek::test;

namespace {

QString buildDir() { return QString::fromLocal8Bit(qgetenv("VARNEK_BUILD_DIR")); }

// The build installed once into a fresh prefix under the system's temporary
// folder, shared by the tests of this file.
class InstalledTree : public ::testing::Test {
protected:
    // Runs once for the whole suite, as an install is too slow to repeat for each test. The
    // outcome is kept in install_ and checked in SetUp, so a failed install fails each test with
    // the error output of cmake.
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/varnek-prefix-XXXXXX"));
        install_ = vt::runProgram(
            QString::fromLocal8Bit(qgetenv("VARNEK_CMAKE")),
            {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix()});
    }
    // Destroying the QTemporaryDir deletes the installed tree, so no test may use the prefix after
    // this.
    static void TearDownTestSuite() { prefix_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(prefix_->isValid());
        ASSERT_EQ(install_.exitCode, 0) << install_.err.toStdString();
    }

    // Dereferences prefix_, so it is valid only between SetUpTestSuite and TearDownTestSuite. The
    // install command there already uses it, which is why prefix_ is set first.
    static QString prefix() { return prefix_->path(); }
    static QString hostFolder() { return prefix() + QStringLiteral("/lib/varnek/"); }

    static std::unique_ptr<QTemporaryDir> prefix_;
    static vt::ProgramRun install_;
};

std::unique_ptr<QTemporaryDir> InstalledTree::prefix_;
vt::ProgramRun InstalledTree::install_;

// The value of `key` in the [Desktop Entry] group of a desktop file.
QString desktopEntryValue(const QString& file, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    // The '=' belongs to the search text, so "Icon" finds "Icon=varnek" and gives "varnek", while
    // a longer key that merely begins with "Icon" does not match. The first matching line wins,
    // and a missing key or unreadable file gives an empty string.
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    }
    return {};
}

}  // namespace

TEST_F(InstalledTree, HoldsTheBuildsHostFolderAsOneUnit) {
    const QStringList built = vt::filesUnder(vt::builtHostFolder());
    // Two empty lists would compare equal below and prove nothing.
    ASSERT_FALSE(built.isEmpty());
    // Both lists are sorted and relative to their own folder, so a file missing from the install
    // and a stray extra one both fail here. Names are compared, not contents.
    EXPECT_EQ(vt::filesUnder(hostFolder()), built);

    // bin/varnek is a relative link to the host, so the tree can be moved or unpacked elsewhere.
    const QFileInfo link(prefix() + QStringLiteral("/bin/varnek"));
    ASSERT_TRUE(link.isSymLink());
    // read_symlink returns the target as it is written in the link. QFileInfo would give it as an
    // absolute path and hide the difference tested here.
    const std::filesystem::path written =
        std::filesystem::read_symlink(QFile::encodeName(link.filePath()).toStdString());
    EXPECT_TRUE(written.is_relative()) << written;
    // Both sides are resolved, so the link may spell its way to the host in any form.
    EXPECT_EQ(link.canonicalFilePath(),
              QFileInfo(hostFolder() + QStringLiteral("varnek-host")).canonicalFilePath());
}

TEST_F(InstalledTree, EveryBinaryRunsFromItsOwnFolderOnly) {
    QStringList elfFiles;
    for (const QString& name : vt::filesUnder(prefix())) {
        const QString file = prefix() + QLatin1Char('/') + name;
        // Links are skipped because opening one reads its target, which would check the host a
        // second time under the name of bin/varnek.
        if (QFileInfo(file).isSymLink() || !vt::isElfFile(file)) continue;
        elfFiles << name;
        SCOPED_TRACE(name.toStdString());
        QString error;
        const std::optional<vt::ElfRunPaths> paths = vt::readElfRunPaths(file, &error);
        ASSERT_TRUE(paths.has_value()) << error.toStdString();
        // The loader searches DT_RPATH before LD_LIBRARY_PATH but DT_RUNPATH after it, so only the
        // second form leaves the user's setting in force.
        EXPECT_FALSE(paths->rpath.has_value()) << paths->rpath.value_or(QString()).toStdString();
        // The loader replaces $ORIGIN with the folder of the binary itself, which lets the tree
        // work under any prefix. A binary without a run path shows up as "(none)" in the failure
        // text.
        EXPECT_EQ(paths->runpath.value_or(QStringLiteral("(none)")), QStringLiteral("$ORIGIN"));
    }
    // Makes sure the loop above really saw the expected binaries. Without this, a tree with no ELF
    // files would pass.
    for (const QString& binary : vt::hostFolderBinaries())
        EXPECT_TRUE(elfFiles.contains(QStringLiteral("lib/varnek/") + binary))
            << binary.toStdString();
}

TEST_F(InstalledTree, HostStartsFromThePrefixAndRegistersItsOwnComponent) {
    const QString installedComponent = hostFolder() + QStringLiteral("MMWaveEditX.ocx");
    const QString builtComponent = vt::builtHostFolder() + QStringLiteral("MMWaveEditX.ocx");
    // What the registry holds before the first start: nothing, the component of the build
    // folder (the user ran the program from a build before), a file that is gone.
    const struct {
        const char* name;
        QString registered;
    } cases[] = {
        {"no key", {}},
        {"the build's component", builtComponent},
        {"a removed file", prefix() + QStringLiteral("/old/MMWaveEditX.ocx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the registration made by one start from reaching the
        // next.
        QTemporaryDir tmp = vt::makeTempDir("installed-run-XXXXXX");
        const QString registry = tmp.path() + QStringLiteral("/registry.json");
        if (!c.registered.isEmpty()) {
            ASSERT_TRUE(varnek::platform::Registry(registry).setValue(
                varnek::platform::inprocServerKey(
                    QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX)),
                {}, c.registered));
        }
        const QString shot = tmp.path() + QStringLiteral("/shot.png");
        const vt::HostStart start =
            vt::startInstalledHost(prefix() + QStringLiteral("/bin/varnek"), registry, shot);
        // Only the last 4000 characters are shown, because the error output also carries the
        // loader's report on the files it loads.
        ASSERT_EQ(start.run.exitCode, 0) << start.run.err.right(4000).toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
        for (const QString& binary : vt::binariesEveryStartLoads())
            EXPECT_TRUE(start.loaded.contains(hostFolder() + binary)) << binary.toStdString();
        // Matters most for the second case, where the registry names the build's component: the
        // start must neither load that file nor anything else from the build folder.
        for (const QString& path : start.loaded)
            EXPECT_FALSE(path.startsWith(vt::builtHostFolder())) << path.toStdString();
        // Whatever the registry held before, it must now name the installed component.
        // canonicalFilePath is empty for a file that does not exist, so a stale path cannot match.
        EXPECT_EQ(QFileInfo(vt::registeredComponent(registry)).canonicalFilePath(),
                  QFileInfo(installedComponent).canonicalFilePath());
    }
}

TEST_F(InstalledTree, DesktopEntryMetadataAndIconValidate) {
    const QString entry = prefix() + QStringLiteral("/share/applications/varnek.desktop");
    const vt::ProgramRun desktop = vt::runProgram(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.exitCode, 0) << (desktop.out + desktop.err).toStdString();
    // The output must be empty as well, so a remark that leaves the exit code at 0 still fails the
    // test.
    EXPECT_EQ((desktop.out + desktop.err).trimmed(), QString());

    // The metadata, its launchable desktop entry and the icon, as installed.
    const vt::ProgramRun appstream =
        vt::runProgram(QStringLiteral("appstreamcli"),
                       {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                        QStringLiteral("--strict"), prefix()});
    EXPECT_EQ(appstream.exitCode, 0) << (appstream.out + appstream.err).toStdString();

    const QString icons = prefix() + QStringLiteral("/share/icons/hicolor/");
    for (const int px : {48, 128, 256}) {
        // arg replaces both places of %1, so 48 gives "48x48/apps/varnek.png". A missing or
        // unreadable file gives a null image of size 0x0, which fails the comparison.
        const QImage icon(icons + QStringLiteral("%1x%1/apps/varnek.png").arg(px));
        EXPECT_EQ(icon.size(), QSize(px, px)) << px;
    }
    QFile svg(icons + QStringLiteral("scalable/apps/varnek.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement()) << xml.errorString().toStdString();
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    while (!xml.atEnd()) xml.readNext();
    // A stream reader finds an error only when it gets there, so the document is read to its end
    // before this check.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The entry gives a bare name, which the desktop looks up in the icon theme. It has to equal
    // the base name of the icon files checked above.
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Icon")), QStringLiteral("varnek"));
}

TEST_F(InstalledTree, DesktopEntryStartsTheHostWithEveryKindTheOpenDialogOffers) {
    const QString entry = prefix() + QStringLiteral("/share/applications/varnek.desktop");
    // %f stands for a single file, which the desktop puts in as one argument.
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Exec")), QStringLiteral("varnek %f"));
    EXPECT_TRUE(QFileInfo(prefix() + QStringLiteral("/bin/varnek")).isExecutable());

    // A MimeType list normally ends in ';', which would leave an empty last element.
    const QStringList mimeTypes = desktopEntryValue(entry, QStringLiteral("MimeType"))
                                      .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The open dialog's filter, "name|*.a;*.b|...": every extension of its first entry.
    const QString filter = varnek::platform::readProfileString(
        hostFolder() + QStringLiteral("lang/zh-cn/Varnek.dll.ini"), QStringLiteral("Information"),
        QStringLiteral("Dlg_Select_Filter"), {});
    const QStringList parts = filter.split(QLatin1Char('|'));
    // parts[1] is used next. A missing file or key gives an empty filter, which splits into one
    // part and stops the test here.
    ASSERT_GE(parts.size(), 2) << filter.toStdString();
    const QStringList patterns = parts[1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_FALSE(patterns.isEmpty());
    const QMimeDatabase db;
    for (const QString& pattern : patterns) {
        // mid(1) drops the star, so "*.mp3" becomes "source.mp3". MatchExtension goes by the name
        // alone, so no such file has to exist.
        const QMimeType type = db.mimeTypeForFile(QStringLiteral("source") + pattern.mid(1),
                                                  QMimeDatabase::MatchExtension);
        ASSERT_TRUE(type.isValid()) << pattern.toStdString();
        if (type.isDefault()) continue;  // an extension the MIME database does not know (.wave)
        // The entry may list a type under its main name or under an alias, and either one is
        // enough.
        const QStringList names = QStringList{type.name()} + type.aliases();
        const bool listed = std::any_of(names.begin(), names.end(),
                                        [&](const QString& n) { return mimeTypes.contains(n); });
        EXPECT_TRUE(listed) << pattern.toStdString() << " is " << type.name().toStdString();
    }
}
