// The three C entry points of MMWaveEditX.ocx: self-registration, its removal and the factory.
// Nothing throws across them.

#include <QString>
#include <cmath>
#include <cstdint>
#include <exception>

#include "StoredState.h"
#include "ViewLook.h"
#include "WaveEditControl.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Registry.h"

namespace {

namespace vp = varnek::platform;
using mmwaveeditx::WaveEditControl;

// The default extent, 476 x 188 pixels at 96 dots per inch, in 0.01 mm.
constexpr int32_t kDefaultExtentWidth = 12594;
constexpr int32_t kDefaultExtentHeight = 4974;

// There are 2540 units of 0.01 mm in an inch, so the default extent gives 12594 * 96 / 2540 =
// 475.99, rounded to 476, and 4974 gives 187.99, rounded to 188. Truncating would lose a pixel in
// both.
int pixelsOf(int32_t hundredthsOfMm) {
    return static_cast<int>(std::lround(hundredthsOfMm * 96.0 / 2540.0));
}

}  // namespace

extern "C" {

// Returns 1 when the class name, the module path and the threading model have been written, and 0
// otherwise. The && chain stops at the first write that fails, so the later ones are not tried.
__attribute__((visibility("default"))) int32_t VarnekRegisterServer(void) {
    try {
        const QString clsid = QString::fromLatin1(WaveEditControl::kClassId);
        // This function's own address tells modulePathOf which module to look up. An empty path
        // ends here, before the registry is touched.
        const QString file = vp::modulePathOf(reinterpret_cast<const void*>(&VarnekRegisterServer));
        if (file.isEmpty()) return 0;
        vp::Registry registry;
        return registry.setValue(vp::classKey(clsid), QString(),
                                 QStringLiteral("MMWaveEditX Control")) &&
                       registry.setValue(vp::inprocServerKey(clsid), QString(), file) &&
                       registry.setValue(vp::inprocServerKey(clsid),
                                         QStringLiteral("ThreadingModel"),
                                         QStringLiteral("Apartment"))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

// Removes the same class key that registration writes to. A failed removal and an exception both
// come back as 0.
__attribute__((visibility("default"))) int32_t VarnekUnregisterServer(void) {
    try {
        return vp::Registry().removeKey(
                   vp::classKey(QString::fromLatin1(WaveEditControl::kClassId)))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

// Returns null for a missing or different class id, a malformed state or an exception. A null or
// zero-length state is not an error: the control then gets the default look and extent.
__attribute__((visibility("default"))) vp::ComponentObject* VarnekCreateObject(const char* clsid,
                                                                               QWidget* parent,
                                                                               const uint8_t* state,
                                                                               size_t stateSize) {
    try {
        if (!clsid || QString::fromLatin1(clsid).compare(QLatin1String(WaveEditControl::kClassId),
                                                         Qt::CaseInsensitive) != 0)
            return nullptr;
        mmwaveeditx::ViewLook look;
        int32_t extentWidth = kDefaultExtentWidth, extentHeight = kDefaultExtentHeight;
        if (state && stateSize > 0) {
            // No error text is asked for, since the caller can only be told null.
            const auto parsed = mmwaveeditx::StoredState::parse(state, stateSize, nullptr);
            if (!parsed) return nullptr;  // a malformed stored state is refused
            look = mmwaveeditx::ViewLook::fromStoredState(*parsed);
            extentWidth = parsed->extentWidth;
            extentHeight = parsed->extentHeight;
        }
        return new WaveEditControl(parent, look,
                                   QSize(pixelsOf(extentWidth), pixelsOf(extentHeight)));
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
