// Posting, sending and processing messages; waiting for a worker while dispatching.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

#include "varnek/platform/Message.h"
#include "varnek/platform/Timer.h"
#include "varnek/platform/Window.h"

namespace vp = varnek::platform;

namespace {

// Sends and posts messages to recording windows and runs workers while the calling thread keeps
// dispatching. A sent message runs the handler at once and hands back its result, while a posted
// one waits in a queue until processMessages or a dispatching wait delivers it. The tests compare
// the window's counters before and after that point, and its recorded thread shows where the
// handler ran.
constexpr uint32_t kTestMessage = vp::WM_USER + 7;

// A window that records what its handler saw.
class RecordingWindow : public vp::Window {
public:
    bool messageHandler(vp::Message& m) override {
        // Returning false declines the message, so only the test message is counted.
        if (m.msg != kTestMessage) return false;
        ++received;
        lastWParam = m.wParam;
        lastLParam = m.lParam;
        handlerThread = std::this_thread::get_id();
        // The doubled value shows that the sender's return value came from this handler: 21 gives
        // 42.
        m.result = static_cast<intptr_t>(m.wParam) * 2;
        return true;
    }
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->accept();
    }
    int received = 0;
    int closes = 0;
    uintptr_t lastWParam = 0;
    intptr_t lastLParam = 0;
    std::thread::id handlerThread;
};

}  // namespace

TEST(MessageTest, SentMessageReachesDisabledWindowAndReturnsResult) {
    RecordingWindow w;
    w.setEnabled(false);
    ASSERT_FALSE(w.isEnabled());
    // The negative x checks that the packed coordinates keep their sign when unpacked.
    EXPECT_EQ(vp::sendMessage(&w, kTestMessage, 21, vp::makeLParam(-3, 40)), 42);
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(vp::lParamX(w.lastLParam), -3);
    EXPECT_EQ(vp::lParamY(w.lastLParam), 40);
}

TEST(MessageTest, SentMessageReachesChildOfDisabledWindow) {
    vp::Window parent;
    auto* child = new RecordingWindow;  // owned by parent
    child->setParent(&parent);
    // Disabling the parent disables the child too, which the next check confirms before sending.
    parent.setEnabled(false);
    ASSERT_FALSE(child->isEnabled());
    EXPECT_EQ(vp::sendMessage(child, kTestMessage, 5), 10);
}

TEST(MessageTest, PostedMessageArrivesOnlyWhenProcessed) {
    RecordingWindow w;
    vp::postMessage(&w, kTestMessage, 3, 4);
    EXPECT_EQ(w.received, 0);
    vp::processMessages();
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(w.lastWParam, 3u);
    EXPECT_EQ(w.lastLParam, 4);
}

TEST(MessageTest, MessagePostedFromWorkerArrivesOnUiThread) {
    RecordingWindow w;
    std::thread worker([&] { vp::postMessage(&w, kTestMessage, 9); });
    // Joining first means the message is already queued, so its delivery depends only on the
    // dispatch below.
    worker.join();
    vp::processMessages();
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(w.handlerThread, std::this_thread::get_id());
}

TEST(MessageTest, PostedCloseArrivesAsCloseEvent) {
    RecordingWindow w;
    vp::postMessage(&w, vp::WM_CLOSE);
    EXPECT_EQ(w.closes, 0);
    vp::processMessages();
    EXPECT_EQ(w.closes, 1);
    EXPECT_EQ(w.received, 0);
}

TEST(MessageTest, MessageToWindowDestroyedBeforeDeliveryIsDropped) {
    auto w = std::make_unique<RecordingWindow>();
    RecordingWindow survivor;
    vp::postMessage(w.get(), kTestMessage, 1);
    vp::postMessage(w.get(), vp::WM_CLOSE);
    // Posted last, so its arrival proves that the queue was worked through past the two dropped
    // messages.
    vp::postMessage(&survivor, kTestMessage, 2);
    w.reset();
    vp::processMessages();  // must not touch the destroyed window (ASan would report it)
    // The queue was dispatched: the message behind the dropped ones arrived.
    EXPECT_EQ(survivor.received, 1);
    EXPECT_EQ(survivor.lastWParam, 2u);
}

TEST(MessageTest, WorkerResultIsReturnedWhileTimerTicksOnUiThread) {
    int ticks = 0;
    std::thread::id tickThread;
    std::atomic<bool> release{false};
    QObject owner;
    vp::Timer timer(&owner, 10, [&] {
        ++ticks;
        tickThread = std::this_thread::get_id();
        // The worker blocks until this is set, so a wait that did not dispatch timers would hang
        // here instead of passing by luck.
        release = true;  // the worker ends only after a tick ran
        release.notify_all();
    });
    timer.setEnabled(true);
    const int result = vp::runWorkerDispatching([&] {
        // Returns at once if a tick has already set the flag, so a wake-up before the wait is not
        // lost.
        release.wait(false);
        return 1234;
    });
    EXPECT_EQ(result, 1234);
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(tickThread, std::this_thread::get_id());
}

TEST(MessageTest, WorkerThatEndsAtOnceDoesNotHang) {
    // A worker may finish before the caller starts waiting; repeating the run gives that ordering
    // a chance to occur.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(vp::runWorkerDispatching([i] { return i; }), i);
}

TEST(MessageTest, WorkerPostsToUiThreadWhileItWaits) {
    RecordingWindow w;
    const int result = vp::runWorkerDispatching([&] {
        vp::postMessage(&w, kTestMessage, 1);
        return 7;
    });
    // The message may have been delivered during the wait or may still be queued; dispatching here
    // makes the count 1 either way.
    vp::processMessages();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(w.handlerThread, std::this_thread::get_id());
}

TEST(MessageTest, WorkerExceptionReachesCaller) {
    // The exception is thrown on the worker and must be rethrown on the calling thread.
    EXPECT_THROW(vp::runWorkerDispatching([]() -> int { throw std::runtime_error("failed"); }),
                 std::runtime_error);
}
