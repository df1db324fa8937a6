#include "host/PluginEntry.h"

#include <QFileInfo>
#include <QObject>
#include <exception>
#include <optional>

#include "common/Folders.h"
#include "editor/LayoutPages.h"
#include "editor/Step1.h"
#include "host/LoadSkinsFrm.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Registry.h"
#include "varnek/platform/Shell.h"
#include "varnek/platform/ZOrder.h"

namespace vp = varnek::platform;

namespace varnek::plugin {

namespace {

// Clears `variable` when its form is destroyed by someone else (the host
// deleting its parent window first), so the module never keeps a dangling page.
template <typename T>
void clearOnDestroy(T*& variable) {
    QObject::connect(variable, &QObject::destroyed, [&variable](QObject* gone) {
        if (variable == gone) variable = nullptr;
    });
}

// Closes and frees one form; the variable is cleared before the form is freed,
// so nothing run during the destruction finds a half-destroyed form.
template <typename T>
void freeFormVariable(T*& variable, bool onlyIfVisible) {
    T* form = variable;
    if (form == nullptr) return;
    if (!onlyIfVisible || form->isVisible()) form->close();
    variable = nullptr;
    delete form;
}

// Whether the class id names this host folder's component file. A key left by
// another copy of the program (a build folder, another install prefix), or one
// naming a file that is gone, does not.
bool RegisteredHere(const QString& file) {
    const std::optional<QString> registered = vp::Registry().value(
        vp::inprocServerKey(QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX)));
    if (!registered) return false;
    const QString here = QFileInfo(file).canonicalFilePath();
    return !here.isEmpty() && QFileInfo(*registered).canonicalFilePath() == here;
}

}  // namespace

bool HaveMax() { return true; }

int32_t TotalSteps(QTimer* timer, int32_t* cell) {
    HostStepTimer = timer;
    HostStepCell = cell;
    if (cell != nullptr) *cell = 1;
    if (timer != nullptr) timer->start();
    return kHostSteps;
}

bool EnsureWaveEditorRegistered() {
    const QString file = HostExeFolder() + kWaveEditorFile;
    // One registry view serves every process here; there is no 32-bit view to ask for.
    const bool keyExists = vp::Registry().keyExists(
        vp::classKey(QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX)));
    if (!vp::fileExists(file)) return keyExists;
    if (keyExists && RegisteredHere(file)) return true;
    // Silent registration; whether it succeeded shows when the page creates the control.
    vp::shell().startProgram(HostExeFolder() + kRegistrationTool, {QStringLiteral("/s"), file},
                             /*wait=*/true);
    return true;
}

bool LoadForm(QWidget* appWindow, QWidget* parentWindow, int32_t width, int32_t height) {
    if (frmStep1 != nullptr) return true;  // already loaded
    if (!EnsureWaveEditorRegistered()) return false;
    try {
        frmLoadSkins = new TfrmLoadSkins(parentWindow);
        clearOnDestroy(frmLoadSkins);

        frmStep1 = new TfrmStep1(parentWindow);
        clearOnDestroy(frmStep1);
        frmStep1->resize(width, height);

        frmStep2 = new TfrmStep2(parentWindow);
        clearOnDestroy(frmStep2);
        frmStep2->resize(width, height);
        frmStep2->hide();

        frmStep1->show();
        vp::bringToFront(frmStep1);
        frmStep1->move(0, 0);
        frmStep1->HostParentWindow = parentWindow;
        SetHostAppWindow(appWindow);
        return true;
    } catch (const std::exception&) {
        // A page that cannot be created (the waveform control is still not
        // registered, say): free what was made and report failure.
        FreeForm();
        return false;
    }
}

void ChangeFormSize(int32_t width, int32_t height) {
    if (frmStep1 == nullptr) return;
    frmStep1->resize(width, height);
    if (frmStep2 != nullptr) frmStep2->resize(width, height);
    // The layout may show a message box (a preview that cannot be shown), whose
    // event loop can bring the next size change: that one only resizes the
    // pages, and the layout runs again for it once the running one has ended.
    static bool layingOut = false;
    static bool sizeChangedMeanwhile = false;
    if (layingOut) {
        sizeChangedMeanwhile = true;
        return;
    }
    layingOut = true;
    do {
        sizeChangedMeanwhile = false;
        vp::processMessages();
        if (frmStep1 != nullptr) LayoutPages();
    } while (sizeChangedMeanwhile && frmStep1 != nullptr);
    layingOut = false;
}

bool IfCanClose() {
    if (frmStep2 == nullptr) return true;
    const bool canClose = frmStep2->QueryClose();
    if (canClose) FreeForm();
    return canClose;
}

void SetAppHandle(QWidget* appWindow) { SetHostAppWindow(appWindow); }

void FreeForm() {
    if (frmLoadSkins != nullptr) frmLoadSkins->sSkinManager1->setActive(false);
    freeFormVariable(frmStep1, /*onlyIfVisible=*/false);
    freeFormVariable(frmStep2, /*onlyIfVisible=*/true);
    freeFormVariable(frmLoadSkins, /*onlyIfVisible=*/false);
    // The preview goes with the pages; the next first show makes a new folder.
    RemovePreviewFolder();
}

}  // namespace varnek::plugin
