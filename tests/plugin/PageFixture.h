#pragma once
// A fixture that creates the pages through the plug-in's entry points, as the
// host does (TotalSteps, LoadForm, ChangeFormSize, FreeForm), inside a parent
// window of the host's size, with the built host folder (artwork, language
// file, waveform component) or another folder, a per-test registry in which
// the waveform component is registered, and a per-test temporary folder (which also holds the
// preview's folder).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "common/CutState.h"
#include "editor/Step1.h"
#include "host/Plugin.h"
#include "host/PluginEntry.h"
#include "job/Step2.h"
#include "support/HostFolder.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Paths.h"

// Dispatches events until `done` holds or `timeoutMs` has passed; sleeping in the event loop
// between checks, 5 ms apart.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class PagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QString error;
        ASSERT_TRUE(varnek::platform::registerComponentFile(
            varnek::test::builtHostFolder() + QStringLiteral("MMWaveEditX.ocx"), false, &error))
            << error.toStdString();
        varnek::plugin::TotalSteps(nullptr, &cell_);
        cell_ = 0;  // what the pages report comes after this
        parent_.resize(720, 550);
        parent_.show();
    }

    void TearDown() override {
        FreePages();
        HostStepCell = nullptr;
        HostStepTimer = nullptr;
        SetHostAppWindow(nullptr);
        varnek::platform::overrideHostExeFolder({});
        CutState.Reset();
    }

    // Creates and shows the pages through LoadForm; the editor's first show
    // runs inside. `hostFolder` is where the pages look for their data files.
    void CreatePages(int width = 720, int height = 550,
                     const QString& hostFolder = varnek::test::builtHostFolder()) {
        varnek::platform::overrideHostExeFolder(hostFolder);
        parent_.resize(width, height);
        ASSERT_TRUE(varnek::plugin::LoadForm(&parent_, &parent_, width, height));
        ASSERT_NE(frmStep1, nullptr);
        ASSERT_NE(frmStep2, nullptr);
    }

    // The host's size change: both pages resized and laid out again.
    void Resize(int width, int height) { varnek::plugin::ChangeFormSize(width, height); }

    void FreePages() { varnek::plugin::FreeForm(); }

    QTemporaryDir tmp_ = varnek::test::makeTempDir("pages-XXXXXX");
    varnek::test::ScopedRegistry registry_{tmp_};
    // The preview's folder is made in the test's temporary folder.
    varnek::test::ScopedEnv tmpEnv_{"TMPDIR", tmp_.path()};
    varnek::test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", nullptr};
    int32_t cell_ = 0;
    QWidget parent_;
};
