// The seven entry points of Varnek.so. Window handles are QWidget addresses,
// the host's timer is a QTimer, booleans are one byte. Nothing else is
// exported (Varnek.map). No exception leaves these functions.
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "host/PluginEntry.h"

namespace {

QWidget* widgetOf(intptr_t handle) { return reinterpret_cast<QWidget*>(handle); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool HaveMax() { return varnek::plugin::HaveMax(); }

__attribute__((visibility("default"))) int32_t TotalSteps(void* timer, int32_t* cell) {
    return varnek::plugin::TotalSteps(static_cast<QTimer*>(timer), cell);
}

__attribute__((visibility("default"))) bool LoadForm(intptr_t appWindow, intptr_t parentWindow,
                                                     int32_t width, int32_t height) {
    try {
        return varnek::plugin::LoadForm(widgetOf(appWindow), widgetOf(parentWindow), width, height);
    } catch (...) {
        return false;
    }
}

__attribute__((visibility("default"))) void ChangeFormSize(int32_t width, int32_t height) {
    try {
        varnek::plugin::ChangeFormSize(width, height);
    } catch (...) {
    }
}

__attribute__((visibility("default"))) bool IfCanClose() {
    try {
        return varnek::plugin::IfCanClose();
    } catch (...) {
        return false;
    }
}

__attribute__((visibility("default"))) void SetAppHandle(intptr_t appWindow) {
    varnek::plugin::SetAppHandle(widgetOf(appWindow));
}

__attribute__((visibility("default"))) void FreeForm() {
    try {
        varnek::plugin::FreeForm();
    } catch (...) {
    }
}

}  // extern "C"
