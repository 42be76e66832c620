// Interval timer: reports once per `limit` items and starts over.
#include <brontel/PerformanceIntervalTimer.h>

#include <gtest/gtest.h>
#include <zuvex/testing/syslog_capture.h>

using brontelcommon::PerformanceIntervalTimer;

TEST(PerformanceIntervalTimer, ReportsEachFullIntervalOnce) {
    zuvex::testing::SyslogCapture capture;
    // The limit is 3, and the two single items of the loop stay below it.
    PerformanceIntervalTimer timer("route_entry", 3);
    for (int i = 0; i < 2; i++) {
        timer.start();
        timer.stop();
        timer.inc();
    }
    EXPECT_EQ(timer.reported(), 0u);
    timer.start();
    timer.stop();
    timer.inc(2);  // crosses the limit
    // 1 + 1 + 2 = 4 items in 3 calls: the overshoot is reported in full and not carried into the
    // next interval, which starts from zero.
    EXPECT_EQ(timer.reported(), 4u);
    EXPECT_EQ(timer.count(), 0u);
    EXPECT_EQ(timer.calls(), 0u);
    EXPECT_NE(capture.waitFor("4 (calls 3) route_entry op took: "), "");
}
