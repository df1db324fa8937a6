#pragma once
// Window messages between the plug-in's windows and threads.
//
// A message is delivered to a QObject (normally a QWidget) as a MessageEvent.
// `Window` (Window.h) turns it into a call of its message handler; any other
// QObject may catch MessageEvent in its event() override.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uintptr_t MK_LBUTTON = 0x0001;

// A position packed as in a mouse message: x in the low 16 bits, y in the high 16 bits.
constexpr intptr_t makeLParam(int x, int y) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
constexpr int lParamX(intptr_t l) {
    return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF);
}
constexpr int lParamY(intptr_t l) {
    return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF);
}

struct Message {
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;  // set by the handler of a sent message
};

class VARNEK_PLATFORM_EXPORT MessageEvent : public QEvent {
public:
    explicit MessageEvent(const Message& m);
    static QEvent::Type eventType();
    Message message;
};

// Queues a message for `target`; callable from any thread. The message is
// delivered on the thread that owns the target (the UI thread for widgets).
// WM_CLOSE is delivered as a QCloseEvent, which is how a Qt window is asked to
// close. A message to a target destroyed before delivery is dropped.
VARNEK_PLATFORM_EXPORT void postMessage(QObject* target, uint32_t msg, uintptr_t wParam = 0,
                                        intptr_t lParam = 0);

// Delivers a message synchronously, straight into the target's handler, and
// returns the handler's result. Reaches disabled windows too (Qt's own input
// delivery does not). UI thread only.
VARNEK_PLATFORM_EXPORT intptr_t sendMessage(QObject* target, uint32_t msg, uintptr_t wParam = 0,
                                            intptr_t lParam = 0);

// Dispatches every event that is pending now (timer ticks, posted messages,
// paints, input) and returns. UI thread only.
VARNEK_PLATFORM_EXPORT void processMessages();

// Runs `work` on a new worker thread while the calling (UI) thread keeps
// dispatching events; returns the worker's result once it has ended. The UI
// thread sleeps until an event arrives: it never spins. The worker must not
// touch widgets; it may post messages.
VARNEK_PLATFORM_EXPORT int runWorkerDispatching(std::function<int()> work);

}  // namespace varnek::platform
