#pragma once
// The plug-in's entry points as C++ functions; host/Exports.cpp exports them
// with C linkage. All run on the host's UI thread and never throw.

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace varnek::plugin {

bool HaveMax();
int32_t TotalSteps(QTimer* timer, int32_t* cell);
bool LoadForm(QWidget* appWindow, QWidget* parentWindow, int32_t width, int32_t height);
void ChangeFormSize(int32_t width, int32_t height);
bool IfCanClose();
void SetAppHandle(QWidget* appWindow);
void FreeForm();

// Whether the waveform control can be created: its class is registered to its
// file beside the host, or that file was just handed to the registration tool
// (the class missing, or registered to another file). Without the file beside
// the host, whatever the class is registered to is used.
bool EnsureWaveEditorRegistered();

// File names in the host folder.
inline const QString kWaveEditorFile = QStringLiteral("MMWaveEditX.ocx");
inline const QString kRegistrationTool = QStringLiteral("varnek-regsvr");

}  // namespace varnek::plugin
