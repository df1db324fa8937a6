// The entry points and the page lifecycle, driven in-process on the real pages
// and the real waveform component of the built host folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/CutState.h"
#include "editor/Step1.h"
#include "host/LoadSkinsFrm.h"
#include "host/Plugin.h"
#include "host/PluginEntry.h"
#include "job/Step2.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "support/HostFolder.h"
#include "support/Spawn.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Registry.h"
#include "varnek/platform/Shell.h"
#include "varnek/skin/SkinManager.h"

namespace vp = varnek::platform;
namespace plugin = varnek::plugin;

namespace {

// Runs the plugin's entry points in-process and checks what they leave in the page pointers, the
// step cell, the host timer, the registry and the parent widget. The fixture points the host
// folder at the built one and replaces the shell with a recorder, so a test can tell from the
// number of program starts whether LoadForm had to register the waveform component. Tests that
// load the pages call TotalSteps first, which hands over the timer and cell that later step
// reports use. TearDown frees the pages and clears those globals, because they point into the
// fixture.
const QString kWaveEditorClsid = QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX);

// Records every program start and runs it. A start that waits runs through
// varnek::test::runProgram (see support/Spawn.h for why not through QProcess).
class RecordingShell : public vp::Shell {
public:
    // The count lives with the caller, so the pointer must stay valid for as long as this shell is
    // installed.
    explicit RecordingShell(int* starts) : starts_(starts) {}
    bool startProgram(const QString& program, const QStringList& args, bool wait,
                      int* exitCode) override {
        // Counted before the checks below, so a refused or failed start counts too, and a count of
        // 0 means that no start was even attempted.
        ++*starts_;
        lastWait_ = wait;
        if (!wait) return vp::Shell::startProgram(program, args, wait, exitCode);
        if (!QDir::isAbsolutePath(program)) return false;
        const std::optional<int> code = varnek::test::runProgram(program, args);
        // Without an exit code the start counts as failed and *exitCode stays untouched. A program
        // that ran and returned nonzero still gives true here, so the caller has to look at the
        // code.
        if (!code) return false;
        if (exitCode != nullptr) *exitCode = *code;
        return true;
    }
    bool lastWait_ = false;

private:
    int* starts_;
};

class PluginEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        vp::overrideHostExeFolder(hostFolder_);
        auto shell = std::make_unique<RecordingShell>(&starts_);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. It is for
        // use in the test body only, since TearDown replaces the shell.
        shell_ = shell.get();
        vp::setShell(std::move(shell));
        parent_.resize(720, 550);
        parent_.show();
    }
    void TearDown() override {
        // The pages go first, while the shell, the host folder, the timer and the parent they were
        // made with are still in place. Tests that have already freed them rely on a repeated
        // FreeForm doing nothing.
        plugin::FreeForm();
        vp::setShell(nullptr);
        vp::overrideHostExeFolder({});
        // Both globals would otherwise point at members of a destroyed fixture, and the next
        // test's StepNotify before TotalSteps would write through them.
        HostStepTimer = nullptr;
        HostStepCell = nullptr;
    }
    // Registers within this process, not through the shell, so starts_ stays at 0 and a later
    // count belongs to LoadForm alone.
    bool registerWaveEditor() {
        QString error;
        return vp::registerComponentFile(hostFolder_ + plugin::kWaveEditorFile, false, &error);
    }

    QString hostFolder_ = varnek::test::builtHostFolder();
    // Declared before the registry and the environment overrides, which are built from its path.
    // Members are destroyed in reverse order, so those go before the folder does.
    QTemporaryDir tmp_ = varnek::test::makeTempDir("host-XXXXXX");
    varnek::test::ScopedRegistry registry_{tmp_};
    varnek::test::ScopedEnv tmpEnv_{"TMPDIR", tmp_.path()};
    varnek::test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", nullptr};
    int starts_ = 0;
    RecordingShell* shell_ = nullptr;
    QWidget parent_;
    QTimer hostTimer_;
    int32_t cell_ = 0;
};

}  // namespace

TEST_F(PluginEntryTest, TotalStepsWritesStepOneAndStartsTheTimer) {
    EXPECT_EQ(plugin::TotalSteps(&hostTimer_, &cell_), 2);
    EXPECT_EQ(cell_, 1);
    EXPECT_TRUE(hostTimer_.isActive());
    EXPECT_TRUE(plugin::HaveMax());
}

TEST_F(PluginEntryTest, StepNotifyBeforeTotalStepsWritesNothing) {
    StepNotify(2);
    EXPECT_EQ(cell_, 0);
    plugin::TotalSteps(&hostTimer_, &cell_);
    // TotalSteps has already started the timer. Only a stopped one shows that StepNotify starts it
    // again.
    hostTimer_.stop();
    StepNotify(2);
    EXPECT_EQ(cell_, 2);
    EXPECT_TRUE(hostTimer_.isActive());
}

TEST_F(PluginEntryTest, LoadFormCreatesBothPagesAndReportsStepOne) {
    ASSERT_TRUE(registerWaveEditor());
    plugin::TotalSteps(&hostTimer_, &cell_);
    // Stopping the timer and zeroing the cell undoes what TotalSteps did, so the checks below can
    // only be met by LoadForm's own report.
    hostTimer_.stop();
    cell_ = 0;
    ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 700, 500));
    EXPECT_EQ(starts_, 0);  // the key was there: no registration run
    ASSERT_NE(frmStep1, nullptr);
    ASSERT_NE(frmStep2, nullptr);
    ASSERT_NE(frmLoadSkins, nullptr);
    EXPECT_EQ(cell_, 1);
    EXPECT_TRUE(hostTimer_.isActive());
    EXPECT_EQ(frmStep1->geometry(), QRect(0, 0, 700, 500));
    EXPECT_TRUE(frmStep1->isVisible());
    EXPECT_EQ(frmStep2->size(), QSize(700, 500));
    EXPECT_FALSE(frmStep2->isVisible());
    EXPECT_EQ(frmStep1->parentWidget(), &parent_);
    EXPECT_EQ(frmStep2->parentWidget(), &parent_);
    EXPECT_EQ(HostAppWindow, &parent_);
    EXPECT_NE(varnek::skin::SkinManager::current(), nullptr);
}

TEST_F(PluginEntryTest, MissingKeyWithFilePresentRunsTheRegistrationOnce) {
    plugin::TotalSteps(&hostTimer_, &cell_);
    ASSERT_FALSE(vp::Registry().keyExists(vp::classKey(kWaveEditorClsid)));
    ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 720, 550));
    EXPECT_EQ(starts_, 1);
    // The start has to be waited for, because the page can create its control only once the key is
    // there.
    EXPECT_TRUE(shell_->lastWait_);
    EXPECT_TRUE(vp::Registry().keyExists(vp::classKey(kWaveEditorClsid)));
}

TEST_F(PluginEntryTest, MissingComponentFileCreatesNothing) {
    QTemporaryDir emptyHost = varnek::test::makeTempDir("emptyhost-XXXXXX");
    // File names are appended to the host folder as they are, so the path must end in a slash.
    vp::overrideHostExeFolder(emptyHost.path() + QLatin1Char('/'));
    plugin::TotalSteps(&hostTimer_, &cell_);
    EXPECT_FALSE(plugin::LoadForm(&parent_, &parent_, 720, 550));
    // The missing file is noticed before any registration is tried.
    EXPECT_EQ(starts_, 0);
    EXPECT_EQ(frmStep1, nullptr);
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_EQ(frmLoadSkins, nullptr);
    EXPECT_TRUE(parent_.findChildren<QWidget*>().isEmpty());
}

TEST_F(PluginEntryTest, RegisteredButUncreatableComponentFreesWhatWasMade) {
    // The host folder's component file is not a component, and the key names it:
    // the page cannot create its control.
    QTemporaryDir bogusHost = varnek::test::makeTempDir("bogushost-XXXXXX");
    QFile bogus(bogusHost.path() + QLatin1Char('/') + plugin::kWaveEditorFile);
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a shared object");
    bogus.close();
    vp::overrideHostExeFolder(bogusHost.path() + QLatin1Char('/'));
    ASSERT_TRUE(
        vp::Registry().setValue(vp::inprocServerKey(kWaveEditorClsid), {}, bogus.fileName()));
    plugin::TotalSteps(&hostTimer_, &cell_);
    EXPECT_FALSE(plugin::LoadForm(&parent_, &parent_, 720, 550));
    // The key already names the file in the host folder, so no registration runs and the failure
    // comes from creating the control.
    EXPECT_EQ(starts_, 0);
    EXPECT_EQ(frmStep1, nullptr);
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_EQ(frmLoadSkins, nullptr);
    EXPECT_EQ(varnek::skin::SkinManager::current(), nullptr);
}

// A key left by another copy of the program (an older install, a build folder
// since removed) is replaced by the component beside this host.
TEST_F(PluginEntryTest, KeyNamingAnotherFileIsRegisteredAgainToTheHostFolder) {
    QFile elsewhere(tmp_.path() + QStringLiteral("/elsewhere.ocx"));
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("not a shared object");
    elsewhere.close();
    // One path names an existing file that is no component, the other a file in a folder that does
    // not exist.
    for (const QString& registered :
         {elsewhere.fileName(), tmp_.path() + QStringLiteral("/gone/MMWaveEditX.ocx")}) {
        SCOPED_TRACE(registered.toStdString());
        // The count adds up over the fixture's life, so without this the second round would read
        // 2.
        starts_ = 0;
        ASSERT_TRUE(vp::Registry().setValue(vp::inprocServerKey(kWaveEditorClsid), {}, registered));
        plugin::TotalSteps(&hostTimer_, &cell_);
        ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 720, 550));
        EXPECT_EQ(starts_, 1);
        const std::optional<QString> now =
            vp::Registry().value(vp::inprocServerKey(kWaveEditorClsid));
        ASSERT_TRUE(now.has_value());
        // Canonical paths are compared, so a different spelling of the same file or a symbolic
        // link does not matter.
        EXPECT_EQ(QFileInfo(*now).canonicalFilePath(),
                  QFileInfo(hostFolder_ + plugin::kWaveEditorFile).canonicalFilePath());
        // The next round must build its pages from nothing.
        plugin::FreeForm();
    }
}

TEST_F(PluginEntryTest, CallsBeforeLoadFormAreHarmless) {
    ASSERT_TRUE(registerWaveEditor());
    plugin::TotalSteps(&hostTimer_, &cell_);
    plugin::ChangeFormSize(300, 200);
    plugin::SetAppHandle(&parent_);
    EXPECT_EQ(HostAppWindow, &parent_);
    EXPECT_TRUE(plugin::IfCanClose());
    plugin::FreeForm();
    plugin::FreeForm();
    EXPECT_TRUE(parent_.findChildren<QWidget*>().isEmpty());  // nothing was made
    // They left nothing behind that a later LoadForm would trip over: the
    // pages come up at the size LoadForm asks for, not the earlier one.
    ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 640, 480));
    ASSERT_NE(frmStep1, nullptr);
    EXPECT_EQ(frmStep1->size(), QSize(640, 480));
    EXPECT_EQ(frmStep2->size(), QSize(640, 480));
}

TEST_F(PluginEntryTest, IfCanCloseWithoutAJobFreesEverythingAndFreeFormThenDoesNothing) {
    ASSERT_TRUE(registerWaveEditor());
    plugin::TotalSteps(&hostTimer_, &cell_);
    ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 720, 550));
    // Read before closing, so the check afterwards does not depend on what CutState holds by then.
    const QString previewFolder = QFileInfo(CutState.PreviewWavPath).absolutePath();
    EXPECT_TRUE(QFileInfo(previewFolder).isDir());
    EXPECT_TRUE(plugin::IfCanClose());
    EXPECT_FALSE(QFileInfo::exists(previewFolder));  // the preview's folder goes with the pages
    EXPECT_EQ(frmStep1, nullptr);
    EXPECT_EQ(frmStep2, nullptr);
    EXPECT_EQ(frmLoadSkins, nullptr);
    EXPECT_EQ(varnek::skin::SkinManager::current(), nullptr);
    EXPECT_TRUE(parent_.findChildren<QWidget*>().isEmpty());
    plugin::FreeForm();
    plugin::FreeForm();
    EXPECT_TRUE(plugin::IfCanClose());
}

TEST_F(PluginEntryTest, ChangeFormSizeResizesBothPagesTheSameWayTwice) {
    ASSERT_TRUE(registerWaveEditor());
    plugin::TotalSteps(&hostTimer_, &cell_);
    ASSERT_TRUE(plugin::LoadForm(&parent_, &parent_, 720, 550));
    // Maps each named child widget to its geometry. If two share a name the later one visited
    // wins, with the second page after the first.
    auto layout = [] {
        std::map<std::string, QRect> rects;
        for (QWidget* page : {static_cast<QWidget*>(frmStep1), static_cast<QWidget*>(frmStep2)})
            for (QWidget* w : page->findChildren<QWidget*>())
                // Qt's own helper widgets (qt_*) follow their owners lazily.
                if (!w->objectName().isEmpty() &&
                    !w->objectName().startsWith(QStringLiteral("qt_")))
                    rects[w->objectName().toStdString()] = w->geometry();
        return rects;
    };
    plugin::ChangeFormSize(820, 650);
    EXPECT_EQ(frmStep1->size(), QSize(820, 650));
    EXPECT_EQ(frmStep2->size(), QSize(820, 650));
    const auto first = layout();
    // Asking for the same size again must move nothing. A layout that added the growth from 720 x
    // 550 to the current positions would shift widgets by up to another 100 pixels here.
    plugin::ChangeFormSize(820, 650);
    const auto second = layout();
    for (const auto& [name, rect] : first) {
        const auto it = second.find(name);
        ASSERT_NE(it, second.end()) << name;
        EXPECT_EQ(it->second, rect) << name;
    }
    // The loop finds every first name in the second map, so equal sizes mean that no widget was
    // added either.
    EXPECT_EQ(second.size(), first.size());
}
