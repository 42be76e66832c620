/*
 * Checks what NotificationHandler does with a raw callback before any processing takes place. The
 * tests call the handler directly, and it serializes the data into items on the processor's queue;
 * since the processing thread is never started, drain() can then take them out and compare them.
 * The last test looks instead at the attribute list of a switch create, where the handler swaps in
 * its own callback pointers.
 */
#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <saimetadata.h>

#include <cstring>

#include "NotificationHandler.h"
#include "NotificationProcessor.h"
#include "SwitchNotifications.h"

using vexord::NotificationHandler;
using vexord::NotificationItem;
using vexord::NotificationProcessor;

namespace {

// The processor needs a producer to be constructed, but with no thread running nothing is
// published through it.
class NullProducer : public vexord::NotificationProducerBase {
public:
    void send(const std::string&, const std::string&, const std::vector<vobs::FieldValueTuple>&) override {}
};

// The old port status record of libraries up to 11400: no error status.
struct OldPortStatus {
    // With only these two members, a caller's array carries no error status that could be read as
    // if the library had set it.
    sai_object_id_t port_id;
    sai_port_oper_status_t port_state;
};

}  // namespace

class NotificationHandlerTest : public ::testing::Test {
protected:
    // No thread runs: what the handler queued stays in the queue.
    std::shared_ptr<NotificationProcessor> m_processor = std::make_shared<NotificationProcessor>(
        std::make_shared<NullProducer>(), nullptr, [](const NotificationItem&) {});
    // Has to stay below m_processor, because members are initialized in declaration order and this
    // one reads it.
    NotificationHandler m_handler{m_processor, 0};

    // Empties the queue in order, so a second call returns only what was queued since the first.
    std::vector<NotificationItem> drain() {
        std::vector<NotificationItem> out;
        NotificationItem item;
        while (m_processor->getQueue()->tryDequeue(item)) out.push_back(item);
        return out;
    }
};

// Three FDB entries in one call must give one item, not three, so two calls leave two items. The
// RIDs stay untranslated at this stage.
TEST_F(NotificationHandlerTest, EachCallBecomesOneItemWithRidsAsRaised) {
    sai_fdb_event_notification_data_t fdb[3] = {};
    for (int i = 0; i < 3; i++) {
        fdb[i].event_type = SAI_FDB_EVENT_LEARNED;
        fdb[i].fdb_entry.switch_id = 0x21000000000000;
        fdb[i].fdb_entry.mac_address[5] = static_cast<uint8_t>(i);
    }
    m_handler.onFdbEvent(3, fdb);
    m_handler.onTamTelTypeConfigChange(0x4b00000000000007);

    auto items = drain();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<0>(items[0]), "fdb_event");
    EXPECT_EQ(std::get<1>(items[0]), sai_serialize_fdb_event_ntf(3, fdb));
    EXPECT_TRUE(std::get<2>(items[0]).empty());
    EXPECT_EQ(items[1], NotificationItem("tam_tel_type_config_change", "oid:0x4b00000000000007", {}));
}

TEST_F(NotificationHandlerTest, PortStatusOfAnOlderLibraryIsConverted) {
    OldPortStatus old[2] = {{0x1000000000001, SAI_PORT_OPER_STATUS_UP}, {0x1000000000002, SAI_PORT_OPER_STATUS_DOWN}};
    // 11400 is the highest version that still has the old record, so this tests the boundary
    // itself.
    m_handler.setApiVersion(11400);
    m_handler.onPortStateChange(2, reinterpret_cast<const sai_port_oper_status_notification_t*>(old));

    // Zero-initialized, so the error status that the old record lacks is expected as 0 in the
    // serialized text.
    sai_port_oper_status_notification_t expect[2] = {};
    expect[0].port_id = 0x1000000000001;
    expect[0].port_state = SAI_PORT_OPER_STATUS_UP;
    expect[1].port_id = 0x1000000000002;
    expect[1].port_state = SAI_PORT_OPER_STATUS_DOWN;

    // Null data: still queued, with a count of 0.
    m_handler.setApiVersion(SAI_API_VERSION);
    m_handler.onPortStateChange(5, nullptr);

    auto items = drain();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<1>(items[0]), sai_serialize_port_oper_status_ntf(2, expect));
    EXPECT_EQ(std::get<1>(items[1]), sai_serialize_port_oper_status_ntf(0, nullptr));
}

TEST_F(NotificationHandlerTest, ACountWithoutDataIsDropped) {
    // Unlike port state changes, which are queued with a count of 0, these two kinds leave nothing
    // in the queue when the data is null.
    m_handler.onFdbEvent(2, nullptr);
    m_handler.onBfdSessionStateChange(1, nullptr);
    EXPECT_TRUE(drain().empty());
}

TEST_F(NotificationHandlerTest, SwitchCreateGetsOurTrampolines) {
    // No handler functions are set on it: the test compares pointer values and never calls a
    // trampoline.
    vexord::SwitchNotifications sn;
    m_handler.setSwitchNotifications(sn.getSwitchNotifications());

    sai_attribute_t attrs[2] = {};
    attrs[0].id = SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY;
    attrs[0].value.ptr = reinterpret_cast<void*>(0x1234);
    attrs[1].id = SAI_SWITCH_ATTR_INIT_SWITCH;
    attrs[1].value.booldata = true;
    m_handler.updateNotificationsPointers(2, attrs);

    EXPECT_EQ(attrs[0].value.ptr, reinterpret_cast<void*>(sn.getSwitchNotifications().on_fdb_event));
    // booldata shares a union with ptr, so a pointer written to this attribute by mistake would
    // overwrite it.
    EXPECT_TRUE(attrs[1].value.booldata);
}
