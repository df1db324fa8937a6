// Interval timers: the enabled switch, the restart, ticks inside nested dispatching.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <thread>
#include <vector>

#include "varnek/platform/Message.h"
#include "varnek/platform/Timer.h"

namespace vp = varnek::platform;

namespace {
// Runs the event loop for `ms` milliseconds.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

TEST(TimerTest, CreatedDisabledAndTicksOnlyWhileEnabled) {
    QObject owner;
    int ticks = 0;
    vp::Timer t(&owner, 20, [&] { ++ticks; });
    EXPECT_FALSE(t.enabled());
    EXPECT_EQ(t.interval(), 20);
    runFor(80);
    EXPECT_EQ(ticks, 0);
    t.setEnabled(true);
    runFor(120);
    EXPECT_GE(ticks, 2);
    t.setEnabled(false);
    const int stopped = ticks;
    runFor(80);
    EXPECT_EQ(ticks, stopped);
}

TEST(TimerTest, EnablingARunningTimerRestartsItsInterval) {
    QObject owner;
    int ticks = 0;
    vp::Timer t(&owner, 150, [&] { ++ticks; });
    t.setEnabled(true);
    // Re-enabling every 60 ms keeps pushing the first tick away. A loaded machine may stretch a
    // gap past the interval; only such a gap may hold a tick, one per whole interval.
    constexpr qint64 kEarliestTickMs = 150;
    QElapsedTimer sinceEnabled;
    sinceEnabled.start();
    qint64 allowed = 0;
    for (int i = 0; i < 5; ++i) {
        runFor(60);
        allowed += sinceEnabled.elapsed() / kEarliestTickMs;
        sinceEnabled.restart();
        t.setEnabled(true);
    }
    EXPECT_LE(ticks, allowed);
    runFor(250);
    EXPECT_GE(ticks, 1);
}

TEST(TimerTest, AShortIntervalNeverEndsEarly) {
    QObject owner;
    QElapsedTimer sinceEnabled;
    qint64 delayNs = -1;
    vp::Timer t(&owner, 100, [&] {
        delayNs = sinceEnabled.nsecsElapsed();
        t.setEnabled(false);
    });
    for (int i = 0; i < 5; ++i) {
        delayNs = -1;
        sinceEnabled.start();
        t.setEnabled(true);
        while (delayNs < 0) runFor(10);
        EXPECT_GE(delayNs, 100'000'000) << i;
    }
}

TEST(TimerTest, TicksRunInsideNestedProcessMessages) {
    QObject owner;
    int ticks = 0;
    vp::Timer t(&owner, 10, [&] { ++ticks; });
    t.setEnabled(true);
    // A handler that dispatches pending events while it works.
    QElapsedTimer clock;
    clock.start();
    while (ticks == 0 && clock.elapsed() < 2000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        vp::processMessages();
    }
    EXPECT_GE(ticks, 1);
}

TEST(TimerTest, HandlerMayDisableOrReplaceItselfDuringATick) {
    QObject owner;
    int first = 0;
    int second = 0;
    vp::Timer t(&owner, 10);
    t.setOnTimer([&] {
        ++first;
        t.setOnTimer([&] {
            ++second;
            t.setEnabled(false);  // one tick only
        });
    });
    t.setEnabled(true);
    runFor(150);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(t.enabled());
}

TEST(TimerTest, OwnerDestroysTimer) {
    auto owner = std::make_unique<QObject>();
    QPointer<vp::Timer> t = new vp::Timer(owner.get(), 10);
    owner.reset();
    EXPECT_TRUE(t.isNull());
}
