#pragma once
// Hands work from other threads to the UI thread (internal). A job queued
// here runs on the UI thread soon after; the queue is guarded by a mutex and
// the UI thread is woken through an eventfd, so everything a job carries is
// handed over with a visible happens-before (also for ThreadSanitizer, which
// cannot see inside Qt's own event queue).

#include <functional>

namespace varnek::platform::detail {

// Creates the mailbox; call on the UI thread (the first window does).
void ensureUiMailbox();
// Queues `job` for the UI thread. False when there is no mailbox (the caller
// then falls back to Qt's own queue).
bool sendToUiThread(std::function<void()> job);

}  // namespace varnek::platform::detail
