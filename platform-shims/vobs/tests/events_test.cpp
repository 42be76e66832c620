#include <gtest/gtest.h>

#include "vobs/events.h"
#include "zuvex/testing/redis_fixture.h"

using namespace vobs;

TEST(EventsTest, PublishedEventsReachTheSubscriberWithParamsAndTime) {
    zuvex::testing::TempDir dir;
    std::string ep = "ipc://" + dir.path() + "/events.sock";
    setenv("VOBS_EVENTS_ENDPOINT", ep.c_str(), 1);
    std::vector<std::string> sources{"src-a"};
    auto sub = events_init_subscriber(false, 2000, &sources);
    ASSERT_NE(sub, nullptr);
    auto pubA = events_init_publisher("src-a");
    auto pubB = events_init_publisher("src-b");
    ASSERT_NE(pubA, nullptr);
    event_params_t params{{"z", "1"}, {"a", "2"}};
    EXPECT_EQ(event_publish(pubB, "ignored", &params), 0);
    EXPECT_EQ(event_publish(pubA, "tag1", &params), 0);
    EXPECT_EQ(event_publish(pubA, "tag2", nullptr), 0);

    event_receive_op_t evt;
    ASSERT_EQ(event_receive(sub, evt), 0);
    EXPECT_EQ(evt.key, "src-a:tag1");
    EXPECT_EQ(evt.params, params);
    EXPECT_GT(evt.publish_epoch_ms, 0);
    ASSERT_EQ(event_receive(sub, evt), 0);
    EXPECT_EQ(evt.key, "src-a:tag2");
    EXPECT_TRUE(evt.params.empty());
    EXPECT_EQ(evt.missed_cnt, 0u);

    events_deinit_publisher(pubA);
    events_deinit_publisher(pubB);
    events_deinit_subscriber(sub);
    auto quick = events_init_subscriber(false, 50, nullptr);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(event_receive(quick, evt), 11);
    events_deinit_subscriber(quick);
    unsetenv("VOBS_EVENTS_ENDPOINT");
}
