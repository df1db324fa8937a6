#pragma once
// The plug-in's module-wide host state: the host's step cell and timer, its
// application window, and the three forms that LoadForm creates and FreeForm
// frees. UI thread only.

#include <QTimer>
#include <QWidget>
#include <cstdint>

class TfrmLoadSkins;
class TfrmStep1;
class TfrmStep2;

inline constexpr int32_t kHostSteps = 2;

// Set by TotalSteps. The plug-in only ever switches the timer on.
extern QTimer* HostStepTimer;
extern int32_t* HostStepCell;
// The application's owner window (LoadForm, SetAppHandle, the add-file flow).
extern QWidget* HostAppWindow;

// Live from LoadForm to FreeForm; null otherwise. Each variable is cleared
// before its form is freed.
extern TfrmLoadSkins* frmLoadSkins;
extern TfrmStep1* frmStep1;
extern TfrmStep2* frmStep2;

// Writes `step` into the host's cell, then switches the host's timer on.
// Does nothing before TotalSteps.
void StepNotify(int32_t step);

// Makes `w` the application's owner window (HostAppWindow and the platform's owner).
void SetHostAppWindow(QWidget* w);
