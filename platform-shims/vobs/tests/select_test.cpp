/*
 * Tests Select's wait on events and a timer: time-outs, a wake-up from a second thread, priority
 * order, and a timer started and stopped. The result code tells whether an object became ready,
 * and the pointer argument tells which one. No Redis server is needed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vobs/select.h"

using namespace vobs;

TEST(SelectTest, NothingReadyTimesOut) {
    Select s;
    SelectableEvent ev;
    s.addSelectable(&ev);
    Selectable* sel = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.select(&sel, 50), Select::TIMEOUT);
    // The bound is 5 ms under the 50 ms asked for, which leaves room for rounding in the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
    EXPECT_EQ(sel, nullptr);
    Select empty;
    EXPECT_EQ(empty.select(&sel, 0), Select::TIMEOUT);
}

TEST(SelectTest, EventFromAnotherThreadWakesSelect) {
    Select s;
    SelectableEvent ev;
    s.addSelectable(&ev);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.notify();
    });
    Selectable* sel = nullptr;
    EXPECT_EQ(s.select(&sel, 5000), Select::OBJECT);
    EXPECT_EQ(sel, &ev);
    t.join();
    EXPECT_EQ(s.select(&sel, 0), Select::TIMEOUT);  // consumed
}

TEST(SelectTest, HigherPriorityFirstThenRoundRobin) {
    Select s;
    SelectableEvent low(0), high(50);
    s.addSelectables({&low, &high});
    // Low is notified first, so getting high first shows that priority beats arrival order.
    low.notify();
    high.notify();
    Selectable* sel = nullptr;
    ASSERT_EQ(s.select(&sel, 100), Select::OBJECT);
    EXPECT_EQ(sel, &high);
    ASSERT_EQ(s.select(&sel, 100), Select::OBJECT);
    EXPECT_EQ(sel, &low);
    s.removeSelectable(&low);
    low.notify();
    EXPECT_EQ(s.select(&sel, 20), Select::TIMEOUT);
    // High is still registered, and a second add must be refused.
    EXPECT_THROW(s.addSelectable(&high), std::runtime_error);
}

TEST(SelectTest, TimerFiresOnlyWhileStarted) {
    Select s;
    SelectableTimer timer(timespec{0, 20 * 1000 * 1000});
    s.addSelectable(&timer);
    Selectable* sel = nullptr;
    EXPECT_EQ(s.select(&sel, 60), Select::TIMEOUT);
    timer.start();
    EXPECT_EQ(s.select(&sel, 1000), Select::OBJECT);
    EXPECT_EQ(sel, &timer);
    timer.stop();
    // Takes an expiry left over from before the stop, which would otherwise make the last select
    // return at once.
    timer.readData();
    EXPECT_EQ(s.select(&sel, 60), Select::TIMEOUT);
}
