#include <gtest/gtest.h>

#include <zuvex/testing/syslog_capture.h>
#include <string>

#include "NotificationQueue.h"

using vexord::NotificationItem;
using vexord::NotificationQueue;

namespace {

NotificationItem item(const std::string& name, const std::string& data = "d") { return {name, data, {}}; }

// Fills a queue of the given limit with items of a name that will not take
// part in the runs under test.
void fill(NotificationQueue& q, size_t n, const std::string& name = "filler") {
    for (size_t i = 0; i < n; i++) ASSERT_TRUE(q.enqueue(item(name)));
}

}  // namespace

TEST(NotificationQueue, FdbEventsStopExactlyAtTheLimit) {
    NotificationQueue q(5, 1000);
    fill(q, 4);
    EXPECT_TRUE(q.enqueue(item("fdb_event")));
    EXPECT_EQ(q.getQueueSize(), 5u);
    EXPECT_FALSE(q.enqueue(item("fdb_event")));
    EXPECT_EQ(q.getQueueSize(), 5u);
}

TEST(NotificationQueue, ConsecutiveRunBeyondTheLimit) {
    // Production sizes: the edge sits at 300000 items and a run of 1000.
    NotificationQueue q(300000, 1000);
    fill(q, 300000 - 998);
    for (int i = 0; i < 998; i++) ASSERT_TRUE(q.enqueue(item("port_state_change")));
    ASSERT_EQ(q.getQueueSize(), 300000u);

    EXPECT_TRUE(q.enqueue(item("port_state_change")));   // run length 999
    EXPECT_FALSE(q.enqueue(item("port_state_change")));  // run length 1000
    EXPECT_FALSE(q.enqueue(item("port_state_change")));
    EXPECT_EQ(q.getQueueSize(), 300001u);
}

TEST(NotificationQueue, AlternatingNamesBeyondTheLimitAreAccepted) {
    NotificationQueue q(3, 2);
    fill(q, 3);
    for (int i = 0; i < 50; i++) {
        EXPECT_TRUE(q.enqueue(item(i % 2 ? "bfd_session_state_change" : "port_state_change"))) << i;
    }
    // The same names in a run hit the threshold at once.
    EXPECT_TRUE(q.enqueue(item("port_state_change")));
    EXPECT_FALSE(q.enqueue(item("port_state_change")));
}

TEST(NotificationQueue, FdbEventBeyondTheLimitIsDroppedWhateverTheRun) {
    NotificationQueue q(2, 1000);
    fill(q, 2);
    // A first fdb_event after a change of name has a run of 1, yet drops.
    EXPECT_FALSE(q.enqueue(item("fdb_event")));
    EXPECT_FALSE(q.enqueue(item("fdb_event")));
    EXPECT_TRUE(q.enqueue(item("switch_state_change")));
}

TEST(NotificationQueue, EveryThousandthDropIsLogged) {
    zuvex::testing::SyslogCapture syslog;
    NotificationQueue q(1, 1000);
    fill(q, 1);

    for (int i = 0; i < 999; i++) ASSERT_FALSE(q.enqueue(item("fdb_event")));
    EXPECT_EQ(syslog.waitFor("Too many messages", std::chrono::milliseconds(200)), "");

    ASSERT_FALSE(q.enqueue(item("fdb_event")));
    std::string line = syslog.waitFor("Too many messages");
    EXPECT_NE(line.find("Too many messages in queue (1), dropped (1000), lastEventCount (1000) Dropping fdb_event !"),
              std::string::npos)
        << line;

    // The count keeps growing across bursts: drop 2000 logs again.
    syslog.clear();
    NotificationItem taken;
    ASSERT_TRUE(q.tryDequeue(taken));
    fill(q, 1);
    for (int i = 0; i < 1000; i++) ASSERT_FALSE(q.enqueue(item("fdb_event")));
    EXPECT_NE(syslog.waitFor("dropped (2000)"), "");
}

TEST(NotificationQueue, DequeueKeepsOrderAndLeavesArgumentOnEmpty) {
    NotificationQueue q(10, 10);
    NotificationItem out("untouched", "x", {{"f", "v"}});
    EXPECT_FALSE(q.tryDequeue(out));
    EXPECT_EQ(std::get<0>(out), "untouched");
    EXPECT_EQ(std::get<2>(out).size(), 1u);

    ASSERT_TRUE(q.enqueue(NotificationItem("a", "1", {{"f", "v"}})));
    ASSERT_TRUE(q.enqueue(item("b", "2")));
    ASSERT_TRUE(q.tryDequeue(out));
    EXPECT_EQ(out, NotificationItem("a", "1", {{"f", "v"}}));
    ASSERT_TRUE(q.tryDequeue(out));
    EXPECT_EQ(out, item("b", "2"));
    EXPECT_EQ(q.getQueueSize(), 0u);

    // The drained queue accepts again.
    EXPECT_TRUE(q.enqueue(item("c")));
    EXPECT_EQ(q.getQueueSize(), 1u);
}
