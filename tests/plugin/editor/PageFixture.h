#pragma once
// A fixture that creates both pages as LoadForm does, inside a parent window
// of the host's size, with the built host folder (artwork, language file,
// waveform component) or another folder, a per-test registry in which the
// waveform component is registered, and a per-test temporary folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>

#include "editor/CutState.h"
#include "editor/LayoutPages.h"
#include "editor/Step1.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "support/HostFolder.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Paths.h"

class PagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
        QString error;
        ASSERT_TRUE(varnek::platform::registerComponentFile(
            varnek::test::builtHostFolder() + QStringLiteral("MMWaveEditX.ocx"), false, &error))
            << error.toStdString();
        HostStepCell = &cell_;
        parent_.resize(720, 550);
        parent_.show();
    }

    void TearDown() override {
        FreePages();
        HostStepCell = nullptr;
        varnek::platform::overrideHostExeFolder({});
        CutState.Reset();
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }

    // Creates and shows the pages as LoadForm does; the editor's first show
    // runs inside. `hostFolder` is where the pages look for their data files.
    void CreatePages(int width = 720, int height = 550,
                     const QString& hostFolder = varnek::test::builtHostFolder()) {
        varnek::platform::overrideHostExeFolder(hostFolder);
        parent_.resize(width, height);
        frmStep1 = new TfrmStep1(&parent_);
        frmStep1->resize(width, height);
        frmStep2 = new TfrmStep2(&parent_);
        frmStep2->resize(width, height);
        frmStep2->hide();
        frmStep1->show();
        frmStep1->move(0, 0);
    }

    // Resizes both pages and lays them out again, as ChangeFormSize does.
    void Resize(int width, int height) {
        frmStep1->resize(width, height);
        frmStep2->resize(width, height);
        LayoutPages();
    }

    void FreePages() {
        TfrmStep1* editor = frmStep1;
        frmStep1 = nullptr;
        delete editor;
        TfrmStep2* job = frmStep2;
        frmStep2 = nullptr;
        delete job;
    }

    QTemporaryDir tmp_ = varnek::test::makeTempDir("pages-XXXXXX");
    varnek::test::ScopedRegistry registry_{tmp_};
    QByteArray savedTmp_;
    int32_t cell_ = 0;
    QWidget parent_;
};
