#include "varnek/platform/Message.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <exception>
#include <thread>

#include "PostBarrier.h"

namespace varnek::platform {

MessageEvent::MessageEvent(const Message& m) : QEvent(eventType()), message(m) {}

QEvent::Type MessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (target == nullptr) return;
    // A platform window being destroyed on the UI thread right now waits in its
    // destructor until the event is queued; Qt then drops it with the window.
    detail::withPostBarrier([&] {
        if (msg == WM_CLOSE) {
            QCoreApplication::postEvent(target, new QCloseEvent);
        } else {
            QCoreApplication::postEvent(target, new MessageEvent(Message{msg, wParam, lParam, 0}));
        }
    });
}

intptr_t sendMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (target == nullptr) return 0;
    if (msg == WM_CLOSE) {
        QCloseEvent close;
        QCoreApplication::sendEvent(target, &close);
        return close.isAccepted() ? 1 : 0;
    }
    MessageEvent event(Message{msg, wParam, lParam, 0});
    QCoreApplication::sendEvent(target, &event);
    return event.message.result;
}

void processMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int runWorkerDispatching(std::function<int()> work) {
    QEventLoop loop;
    int result = 0;
    std::exception_ptr failure;
    {
        std::jthread worker([&] {
            try {
                if (work) result = work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued: the loop quits on its own thread, even if the worker ends
            // before exec() has started.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
    }  // joins the worker
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace varnek::platform
