#pragma once
// Components created by class id, called late-bound.
//
// A component file is an ELF shared object with these C entry points:
//
//   int32_t VarnekRegisterServer(void);    // registers its class ids -> its own file; 0 = failed
//   int32_t VarnekUnregisterServer(void);  // removes its registration; 0 = failed
//   varnek::platform::ComponentObject* VarnekCreateObject(const char* clsid, QWidget* parent,
//                                                          const uint8_t* state, size_t stateSize);
//
// VarnekCreateObject returns a new object (owned by the caller, deleted with
// delete) or null for an unknown class id. `state` is the control's persisted
// form (may be null); the component applies it before returning.
//
// The component and the program share the process's Qt and this library.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "varnek/platform/Export.h"

namespace varnek::platform {

// One argument of a late-bound call. By-reference arguments are updated in
// place by the callee.
struct DispatchArg {
    QVariant value;
    bool byRef = false;
};

// The dispatch interface of a component object.
class VARNEK_PLATFORM_EXPORT DispatchObject {
public:
    virtual ~DispatchObject();
    // Invokes the method `dispid`. Returns false and sets *error when the call
    // failed (an unknown DISPID, wrong arguments, or the method's own error).
    virtual bool invoke(int32_t dispid, std::vector<DispatchArg>& args, QVariant* result,
                        QString* error) = 0;
    virtual bool getProperty(int32_t dispid, QVariant* value) const = 0;
    virtual bool setProperty(int32_t dispid, const QVariant& value) = 0;
};

// A component that is a control: it owns one widget, a child of the parent
// given at creation; deleting the object deletes the widget.
class VARNEK_PLATFORM_EXPORT ComponentObject : public DispatchObject {
public:
    // The control's window; messages sent to it (sendMessage) reach the control.
    virtual QWidget* widget() = 0;
    // Events raised by the component: (dispid in the event interface, arguments).
    using EventSink = std::function<void(int32_t dispid, const std::vector<QVariant>& args)>;
    virtual void setEventSink(EventSink sink) = 0;
};

class ComponentLibrary;

struct VARNEK_PLATFORM_EXPORT ComponentDeleter {
    std::shared_ptr<ComponentLibrary> library;  // keeps the file loaded while the object lives
    void operator()(ComponentObject* object) const;
};
using ComponentPtr = std::unique_ptr<ComponentObject, ComponentDeleter>;

// Creates an object by class id: looks up "Clsid\<clsid>\InprocServer32" in
// the registry, loads that file and calls its factory. On failure returns null
// and sets *error (class not registered, file not loadable, no factory, the
// factory refused). UI thread only.
VARNEK_PLATFORM_EXPORT ComponentPtr createComponent(const QString& clsid, QWidget* parent,
                                                    const QByteArray& state, QString* error);

// Loads a component file and calls its VarnekRegisterServer (or, with
// `unregister`, VarnekUnregisterServer). Returns false with *error on failure.
VARNEK_PLATFORM_EXPORT bool registerComponentFile(const QString& file, bool unregister,
                                                  QString* error);

// For a component's own registration code: the path of the shared object
// that contains `addressInside`.
VARNEK_PLATFORM_EXPORT QString modulePathOf(const void* addressInside);

}  // namespace varnek::platform
