/*
 * Tests how notifications given with the switch's real ids (RIDs) are translated to virtual ids
 * (VIDs), stored and published. Most tests build a SAI structure, serialise it and pass it
 * straight to the processor on the test thread, then compare the database and the capturing
 * producer with what is expected. One test goes through the queue and the processing thread
 * instead. FDB events change stored entries, while the NAT events tested here are only published.
 */
#include <zuvex/testing/syslog_capture.h>
#include <cstring>

#include "notification_fixture.h"

using vexord_test::CapturingProducer;
using vexord_test::NotificationTest;

namespace {

// The event points into attrs rather than copying it, so the vector must stay alive and unchanged
// until the event has been serialised. Only the last MAC byte varies, which is enough to tell the
// entries of a test apart.
sai_fdb_event_notification_data_t fdbEvent(sai_fdb_event_t type, sai_object_id_t sw, sai_object_id_t bv, uint8_t last,
                                           std::vector<sai_attribute_t>& attrs) {
    sai_fdb_event_notification_data_t e{};
    e.event_type = type;
    e.fdb_entry.switch_id = sw;
    e.fdb_entry.bv_id = bv;
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x00, 0x53, last};
    memcpy(e.fdb_entry.mac_address, mac, 6);
    e.attr_count = static_cast<uint32_t>(attrs.size());
    e.attr = attrs.data();
    return e;
}

// Both attributes can be left out: a null bridge port or a negative type adds nothing. With a port
// and -1, for example, the list holds just the port.
std::vector<sai_attribute_t> fdbAttrs(sai_object_id_t bridgePort, int32_t type) {
    std::vector<sai_attribute_t> attrs;
    if (bridgePort != SAI_NULL_OBJECT_ID) {
        sai_attribute_t a{};
        a.id = SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID;
        a.value.oid = bridgePort;
        attrs.push_back(a);
    }
    if (type >= 0) {
        sai_attribute_t a{};
        a.id = SAI_FDB_ENTRY_ATTR_TYPE;
        a.value.s32 = type;
        attrs.push_back(a);
    }
    return attrs;
}

}  // namespace

class FdbNatEventTest : public NotificationTest {
protected:
    // The path with its producer is built before the switch is created with notifications.
    // Everything read from the switch afterwards is a RID, as the events need.
    void SetUp() override {
        NotificationTest::SetUp();
        m_producer = std::make_shared<CapturingProducer>();
        buildPath(m_producer);
        m_sw = createSwitchWithNotifications();
        m_vlan = getOid(SAI_OBJECT_TYPE_SWITCH, m_sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
        m_vr = getOid(SAI_OBJECT_TYPE_SWITCH, m_sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
        sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, m_sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
        m_bridgePorts = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST);
        // The move test needs a second bridge port to move to; a failed assertion here keeps the
        // test body from running.
        ASSERT_GE(m_bridgePorts.size(), 2u);
    }

    void process(const std::string& name, const std::string& data) {
        // The processor is called directly under the shared mutex, so database and producer can be
        // checked as soon as this returns.
        std::lock_guard<std::mutex> lock(m_syncMutex);
        m_processor->syncProcessNotification({name, data, {}});
    }

    void fdb(std::vector<sai_fdb_event_notification_data_t> events) {
        process("fdb_event", sai_serialize_fdb_event_ntf(static_cast<uint32_t>(events.size()), events.data()));
    }

    // Stored key of an FDB entry given with RIDs.
    std::string fdbKey(sai_object_id_t sw, sai_object_id_t bv, uint8_t last) {
        sai_fdb_entry_t e{};
        // Stored keys hold VIDs while the tests work with RIDs, so both ids are translated before
        // the key is built. The MAC must be the same as in fdbEvent, or the key will match
        // nothing.
        e.switch_id = m_client->getVidForRid(sw);
        e.bv_id = m_client->getVidForRid(bv);
        const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x00, 0x53, last};
        memcpy(e.mac_address, mac, 6);
        return "ASIC_STATE:SAI_OBJECT_TYPE_FDB_ENTRY:" + sai_serialize_fdb_entry(e);
    }

    std::shared_ptr<CapturingProducer> m_producer;
    sai_object_id_t m_sw = 0, m_vlan = 0, m_vr = 0;
    std::vector<sai_object_id_t> m_bridgePorts;
};

TEST_F(FdbNatEventTest, LearnedMovedAgedUpdateTheStoredState) {
    // The event carries no type, yet the stored entry below must have one: DYNAMIC is added during
    // processing.
    auto learnAttrs = fdbAttrs(m_bridgePorts[0], -1);
    fdb({fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, m_vlan, 1, learnAttrs)});

    std::string key = fdbKey(m_sw, m_vlan, 1);
    auto stored = hgetall(key);
    EXPECT_EQ(stored,
              (std::map<std::string, std::string>{{"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", vidOf(m_bridgePorts[0])},
                                                  {"SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_DYNAMIC"}}));
    // Notification attributes first, the type last.
    auto ordered = m_db->hgetallOrdered(key);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered.back().first, "SAI_FDB_ENTRY_ATTR_TYPE");

    ASSERT_EQ(m_producer->sent().size(), 1u);
    EXPECT_EQ(m_producer->sent()[0].first, "fdb_event");
    EXPECT_NE(m_producer->sent()[0].second.find(vidOf(m_bridgePorts[0])), std::string::npos);
    // The published text must hold the VID and nowhere the RID.
    EXPECT_EQ(m_producer->sent()[0].second.find(sai_serialize_object_id(m_bridgePorts[0])), std::string::npos);

    // A move drops the old fields and writes the new port.
    cli({"HSET", key, "STALE", "1"});
    auto moveAttrs = fdbAttrs(m_bridgePorts[1], -1);
    fdb({fdbEvent(SAI_FDB_EVENT_MOVE, m_sw, m_vlan, 1, moveAttrs)});
    EXPECT_EQ(hgetall(key),
              (std::map<std::string, std::string>{{"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", vidOf(m_bridgePorts[1])},
                                                  {"SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_DYNAMIC"}}));

    auto agedAttrs = fdbAttrs(m_bridgePorts[1], -1);
    fdb({fdbEvent(SAI_FDB_EVENT_AGED, m_sw, m_vlan, 1, agedAttrs)});
    EXPECT_EQ(cli({"EXISTS", key}), "0");
    // One message each for the learned, the moved and the aged event.
    EXPECT_EQ(m_producer->sent().size(), 3u);
}

// Runs each flush against one dynamic and one static entry. Without a type attribute only the
// dynamic one goes; with the static type only the static one does.
TEST_F(FdbNatEventTest, FlushRemovesMatchingStoredEntries) {
    struct Case {
        const char* name;
        int32_t flushTypeAttr;  // -1: no type attribute on the flush event
        bool dynamicGone, staticGone;
    };
    for (const Case& c :
         {Case{"no type: dynamic", -1, true, false}, Case{"static type", SAI_FDB_ENTRY_TYPE_STATIC, false, true}}) {
        SCOPED_TRACE(c.name);
        auto dyn = fdbAttrs(m_bridgePorts[0], -1);
        fdb({fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, m_vlan, 1, dyn)});
        // A static entry as the request path stores it.
        std::string staticKey = fdbKey(m_sw, m_vlan, 2);
        // Written directly to the database, because a learned event would store the entry as
        // dynamic.
        cli({"HSET", staticKey, "SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_STATIC",
             "SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", vidOf(m_bridgePorts[0])});
        ASSERT_EQ(cli({"EXISTS", fdbKey(m_sw, m_vlan, 1)}), "1");

        // Flush: all-zero MAC, no bv, no port.
        auto flushAttrs = fdbAttrs(SAI_NULL_OBJECT_ID, c.flushTypeAttr);
        auto flush = fdbEvent(SAI_FDB_EVENT_FLUSHED, m_sw, SAI_NULL_OBJECT_ID, 0, flushAttrs);
        // The helper always fills in a MAC, even with a last byte of 0 (02:00:5e:00:53:00), so it
        // has to be cleared here to make the flush apply to more than one address.
        memset(flush.fdb_entry.mac_address, 0, 6);
        fdb({flush});

        EXPECT_EQ(cli({"EXISTS", fdbKey(m_sw, m_vlan, 1)}), c.dynamicGone ? "0" : "1");
        EXPECT_EQ(cli({"EXISTS", staticKey}), c.staticGone ? "0" : "1");
        // Removes whichever entry survived, so that the next case starts without leftovers.
        cli({"DEL", fdbKey(m_sw, m_vlan, 1), staticKey});
    }
}

// A null bv_id keeps the entry out of the database but does not hold back the notification.
TEST_F(FdbNatEventTest, LearnedWithNullBvIsPublishedButNotStored) {
    auto attrs = fdbAttrs(m_bridgePorts[0], -1);
    fdb({fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, SAI_NULL_OBJECT_ID, 1, attrs)});
    EXPECT_TRUE(keys("ASIC_STATE:SAI_OBJECT_TYPE_FDB_ENTRY:*").empty());
    EXPECT_EQ(m_producer->sent().size(), 1u);
}

TEST_F(FdbNatEventTest, UnknownBridgePortStopsItsEntryAndTheRestAndPublishesNothing) {
    zuvex::testing::SyslogCapture syslog;
    const sai_object_id_t unknownPort = 0x7e0000000000abcd;
    auto a0 = fdbAttrs(m_bridgePorts[0], -1);
    auto a1 = fdbAttrs(unknownPort, -1);
    auto a2 = fdbAttrs(m_bridgePorts[1], -1);
    // The bad entry sits in the middle so that the test shows both sides: entry 1 is already
    // stored when entry 2 fails, and entry 3 is skipped although its own port is known.
    fdb({fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, m_vlan, 1, a0), fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, m_vlan, 2, a1),
         fdbEvent(SAI_FDB_EVENT_LEARNED, m_sw, m_vlan, 3, a2)});

    EXPECT_EQ(cli({"EXISTS", fdbKey(m_sw, m_vlan, 1)}), "1");
    EXPECT_EQ(cli({"EXISTS", fdbKey(m_sw, m_vlan, 2)}), "0");
    EXPECT_EQ(cli({"EXISTS", fdbKey(m_sw, m_vlan, 3)}), "0");
    // Publishing is all or nothing: the valid first entry does not go out either.
    EXPECT_TRUE(m_producer->sent().empty());
    EXPECT_NE(syslog.waitFor("FDB notification was not sent since it contain invalid OIDs"), "");
    size_t invalid = 0;
    for (const auto& l : syslog.lines())
        if (l.find("invalid OIDs in fdb notifications, NOT translating") != std::string::npos) invalid++;
    // Two lines for three entries: one for the entry with the unknown port and one for the entry
    // after it.
    EXPECT_EQ(invalid, 2u);
}

TEST_F(FdbNatEventTest, NatEventsAreCheckedAndTranslated) {
    struct Case {
        const char* name;
        sai_object_id_t sw, vr;
        bool published;
    };
    for (const Case& c : {Case{"known", m_sw, m_vr, true}, Case{"null switch", SAI_NULL_OBJECT_ID, m_vr, false},
                          Case{"unknown vr", m_sw, 0x7e0000000000beef, false}}) {
        SCOPED_TRACE(c.name);
        // The producer keeps its messages across the cases, so each compares with the count before
        // it: the known case goes from 0 to 1, and the two rejected ones leave it at 1.
        size_t before = m_producer->sent().size();
        sai_nat_event_notification_data_t nat{};
        nat.event_type = SAI_NAT_EVENT_AGED;
        nat.nat_entry.switch_id = c.sw;
        nat.nat_entry.vr_id = c.vr;
        process("nat_event", sai_serialize_nat_event_ntf(1, &nat));
        ASSERT_EQ(m_producer->sent().size(), before + (c.published ? 1 : 0));
        if (c.published) {
            EXPECT_NE(m_producer->sent().back().second.find(vidOf(m_vr)), std::string::npos);
        }
    }
    EXPECT_TRUE(keys("ASIC_STATE:SAI_OBJECT_TYPE_NAT_ENTRY:*").empty());
}

TEST_F(FdbNatEventTest, UnknownPortIsPublishedWithNullVidAndNothingAllocated) {
    // Read before the event, so that an id allocated while it is processed would show up as a
    // changed counter.
    std::string counter = cli({"GET", "VIDCOUNTER"});
    sai_port_oper_status_notification_t ps{};
    ps.port_id = 0x7e0000000000cafe;
    ps.port_state = SAI_PORT_OPER_STATUS_DOWN;
    process("port_state_change", sai_serialize_port_oper_status_ntf(1, &ps));

    ASSERT_EQ(m_producer->sent().size(), 1u);
    EXPECT_NE(m_producer->sent()[0].second.find(sai_serialize_object_id(SAI_NULL_OBJECT_ID)), std::string::npos);
    EXPECT_EQ(cli({"GET", "VIDCOUNTER"}), counter);
    // The lookup must not have left a mapping behind either.
    EXPECT_EQ(m_client->getVidForRid(0x7e0000000000cafe), SAI_NULL_OBJECT_ID);
}

// A notification whose handling fails is logged and dropped on the thread;
// the next one is still processed.
TEST_F(FdbNatEventTest, FailingItemsAreDroppedAndTheThreadGoesOn) {
    zuvex::testing::SyslogCapture syslog;
    m_processor->startNotificationsProcessingThread();
    auto queue = m_processor->getQueue();

    sai_queue_deadlock_notification_data_t qd{};
    qd.queue_id = 0x7e000000000000aa;  // unknown queue: translator error
    // Three items that fail in different ways, an unknown queue, JSON cut off before its closing
    // brackets and an unknown name, are followed by a valid one. Only the last can reach the
    // producer, which proves that the thread outlived the others.
    for (const vexord::NotificationItem& item :
         {vexord::NotificationItem{"queue_pfc_deadlock", sai_serialize_queue_deadlock_ntf(1, &qd), {}},
          vexord::NotificationItem{"fdb_event", "[{\"not\":\"an fdb event\"", {}},
          vexord::NotificationItem{"no_such_notification", "x", {}},
          vexord::NotificationItem{"switch_shutdown_request", sai_serialize_switch_shutdown_request(m_sw), {}}}) {
        ASSERT_TRUE(queue->enqueue(item));
        m_processor->signal();
    }

    // Waits at most about 2 seconds (100 times 20 ms) and stops at the first published message.
    for (int i = 0; i < 100 && m_producer->sent().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(m_producer->sent().size(), 1u);
    EXPECT_EQ(m_producer->sent()[0].first, "switch_shutdown_request");
    EXPECT_NE(syslog.waitFor("dropped notification queue_pfc_deadlock"), "");
    EXPECT_NE(syslog.waitFor("dropped notification fdb_event"), "");
    EXPECT_NE(syslog.waitFor("unknown notification: no_such_notification"), "");

    // Stopping twice is harmless.
    m_processor->stopNotificationsProcessingThread();
    m_processor->stopNotificationsProcessingThread();
}

TEST_F(FdbNatEventTest, RemovedSessionIsPublishedWithItsOldVid) {
    const sai_object_id_t rid = 0x7e00000000000b0f;
    sai_object_id_t vid = registerRid(SAI_OBJECT_TYPE_BFD_SESSION, rid, 7777);
    // The mapping is removed before the event arrives, so the VID expected below can no longer
    // come from the live RID to VID mapping.
    m_translator->eraseRidAndVid(rid, vid);

    sai_bfd_session_state_notification_t bfd{};
    bfd.bfd_session_id = rid;
    process("bfd_session_state_change", sai_serialize_bfd_session_state_ntf(1, &bfd));
    ASSERT_EQ(m_producer->sent().size(), 1u);
    EXPECT_NE(m_producer->sent()[0].second.find(sai_serialize_object_id(vid)), std::string::npos);

    // An unknown TAM telemetry type is not published.
    process("tam_tel_type_config_change", sai_serialize_object_id(0x7e00000000000c0c));
    // Still 1, the BFD message from above, so the telemetry event added nothing.
    EXPECT_EQ(m_producer->sent().size(), 1u);
}
