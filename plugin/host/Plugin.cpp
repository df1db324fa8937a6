/*
 * Holds the module's host pointers and reports page changes; the cell is written before the timer
 * starts, so a tick finds the new step.
 */
#include "host/Plugin.h"

#include "varnek/platform/Form.h"

QTimer* HostStepTimer = nullptr;
int32_t* HostStepCell = nullptr;
QWidget* HostAppWindow = nullptr;

TfrmLoadSkins* frmLoadSkins = nullptr;
TfrmStep1* frmStep1 = nullptr;
TfrmStep2* frmStep2 = nullptr;

void StepNotify(int32_t step) {
    if (HostStepCell == nullptr) return;
    *HostStepCell = step;
    if (HostStepTimer != nullptr) HostStepTimer->start();
}

void SetHostAppWindow(QWidget* w) {
    HostAppWindow = w;
    varnek::platform::setAppOwnerWindow(w);
}
