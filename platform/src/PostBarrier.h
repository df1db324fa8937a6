#pragma once
// A barrier between posting a message and destroying a platform window
// (internal): a window's destructor waits while a post is being queued, so a
// worker thread posting to a window that the UI thread is destroying at the
// same moment still queues to a live object, and Qt drops the event with it.

#include <functional>

namespace varnek::platform::detail {

// Runs `post` while no platform window can pass its destructor.
void withPostBarrier(const std::function<void()>& post);
// Called by the window's destructor.
void passPostBarrier();

}  // namespace varnek::platform::detail
