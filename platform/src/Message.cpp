#include "varnek/platform/Message.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <exception>
#include <thread>

#include "PostBarrier.h"
#include "UiMailbox.h"

namespace varnek::platform {

MessageEvent::MessageEvent(const Message& m) : QEvent(eventType()), message(m) {}

QEvent::Type MessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
void postNow(QObject* target, const Message& m) {
    if (m.msg == WM_CLOSE) {
        QCoreApplication::postEvent(target, new QCloseEvent);
    } else {
        QCoreApplication::postEvent(target, new MessageEvent(m));
    }
}

bool onUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}
}  // namespace

void postMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (target == nullptr) return;
    const Message m{msg, wParam, lParam, 0};
    // A platform window being destroyed on the UI thread right now waits in its
    // destructor until this call has taken its pointer.
    detail::withPostBarrier([&] {
        if (onUiThread()) {
            detail::ensureUiMailbox();
            postNow(target, m);
            return;
        }
        // From a worker the message goes through the UI thread's mailbox and is
        // queued there; a target destroyed meanwhile gets nothing.
        QPointer<QObject> guarded(target);
        if (!detail::sendToUiThread([guarded, m] {
                if (guarded != nullptr) postNow(guarded.data(), m);
            })) {
            postNow(target, m);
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
    // What the mailbox of worker messages queued just now.
    QCoreApplication::sendPostedEvents();
}

int runWorkerDispatching(std::function<int()> work) {
    detail::ensureUiMailbox();
    QEventLoop loop;
    bool done = false;  // set on this thread, by the job the worker queues at its end
    int result = 0;
    std::exception_ptr failure;
    {
        std::jthread worker([&] {
            try {
                if (work) result = work();
            } catch (...) {
                failure = std::current_exception();
            }
            const QPointer<QEventLoop> guarded(&loop);
            auto finish = [guarded, &done] {
                done = true;
                if (guarded != nullptr) guarded->quit();
            };
            if (!detail::sendToUiThread(finish))
                QMetaObject::invokeMethod(&loop, finish, Qt::QueuedConnection);
        });
        // The loop sleeps until an event arrives; an outside quit (the
        // application's exit) does not end the wait before the worker has.
        while (!done) loop.exec();
    }  // joins the worker
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace varnek::platform
