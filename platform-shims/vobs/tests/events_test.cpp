/*
 * Sends events from publishers to subscribers over an ipc socket in a temporary directory.
 * VOBS_EVENTS_ENDPOINT is set before any init call, so both sides use that socket, and it is
 * cleared at the end. The first test covers live delivery with a source filter, the second the
 * offline cache. A receive gives 0 for an event and 11 when none arrives within the subscriber's
 * timeout.
 */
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
    // The src-b event goes out first, so receiving tag1 first shows that the filter dropped it.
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
    // The filtered src-b event must not count as missed.
    EXPECT_EQ(evt.missed_cnt, 0u);

    events_deinit_publisher(pubA);
    events_deinit_publisher(pubB);
    events_deinit_subscriber(sub);
    // A null source list sets no filter, so the timeout here comes from silence alone.
    auto quick = events_init_subscriber(false, 50, nullptr);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(event_receive(quick, evt), 11);
    events_deinit_subscriber(quick);
    unsetenv("VOBS_EVENTS_ENDPOINT");
}

// Events published while nobody listens wait in the offline cache for a
// subscriber that asks for it; one that does not ask leaves them there.
TEST(EventsTest, OfflineCacheDeliversEventsPublishedBeforeTheSubscriber) {
    zuvex::testing::TempDir dir;
    std::string ep = "ipc://" + dir.path() + "/events.sock";
    setenv("VOBS_EVENTS_ENDPOINT", ep.c_str(), 1);
    EXPECT_EQ(events_cache_path(), dir.path() + "/events.sock.cache");
    auto pub = events_init_publisher("src-a");
    ASSERT_NE(pub, nullptr);
    event_params_t params{{"port", "Ethernet0"}};
    EXPECT_EQ(event_publish(pub, "early1", &params), 0);
    EXPECT_EQ(event_publish(pub, "early2", nullptr), 0);
    events_deinit_publisher(pub);

    event_receive_op_t evt;
    auto plain = events_init_subscriber(false, 100, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(event_receive(plain, evt), 11);
    events_deinit_subscriber(plain);

    auto cached = events_init_subscriber(true, 2000, nullptr);
    ASSERT_NE(cached, nullptr);
    auto live = events_init_publisher("src-a");
    // Published before anything is received, so the order below shows that cached events come
    // ahead of live ones.
    EXPECT_EQ(event_publish(live, "live", nullptr), 0);
    ASSERT_EQ(event_receive(cached, evt), 0);
    EXPECT_EQ(evt.key, "src-a:early1");
    // Parameters and publish time must survive the stay in the cache.
    EXPECT_EQ(evt.params, params);
    EXPECT_GT(evt.publish_epoch_ms, 0);
    ASSERT_EQ(event_receive(cached, evt), 0);
    EXPECT_EQ(evt.key, "src-a:early2");
    ASSERT_EQ(event_receive(cached, evt), 0);
    EXPECT_EQ(evt.key, "src-a:live");
    events_deinit_publisher(live);
    events_deinit_subscriber(cached);

    // Taken once: a second cached subscriber finds nothing.
    auto again = events_init_subscriber(true, 100, nullptr);
    EXPECT_EQ(event_receive(again, evt), 11);
    events_deinit_subscriber(again);
    unsetenv("VOBS_EVENTS_ENDPOINT");
}
