/*
 * Delivers posted messages to a window's handler and holds up its destruction while a post is
 * being queued, both sides taking one process-wide mutex.
 */
#include "varnek/platform/Window.h"

#include <mutex>

#include "PostBarrier.h"
#include "UiMailbox.h"

namespace varnek::platform {

namespace detail {
namespace {
std::mutex& postMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void withPostBarrier(const std::function<void()>& post) {
    std::lock_guard lock(postMutex());
    post();
}

// Locks and unlocks at once: waiting for a running post is the whole effect.
void passPostBarrier() { std::lock_guard lock(postMutex()); }
}  // namespace detail

Window::Window(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    detail::ensureUiMailbox();  // messages from workers can reach the UI thread from now on
}

Window::~Window() { detail::passPostBarrier(); }

bool Window::messageHandler(Message&) { return false; }

bool Window::event(QEvent* e) {
    if (e->type() == MessageEvent::eventType()) {
        auto* me = static_cast<MessageEvent*>(e);
        const bool handled = messageHandler(me->message);
        e->setAccepted(handled);
        // Handled or not, the event stops here; the accepted flag carries the handler's answer.
        return true;
    }
    return QWidget::event(e);
}

}  // namespace varnek::platform
