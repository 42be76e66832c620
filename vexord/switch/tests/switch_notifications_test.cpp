/*
 * Checks a pool of sixteen callback slots that turns the SAI's plain function pointers, which
 * carry no user argument, into calls on a particular object's handlers. Constructing a
 * SwitchNotifications takes a slot, getSwitchNotifications hands out that slot's record of
 * functions, and destroying the object frees the slot. The tests go from slot limits and distinct
 * pointers, through reuse and routing, to what a record does when its handler is unbound, throws
 * or has lost its owner.
 */
#include <gtest/gtest.h>

#include <zuvex/testing/syslog_capture.h>
#include <memory>
#include <set>
#include <vector>

#include "SwitchNotifications.h"

using vexord::SwitchNotifications;

namespace {

using Fn = void (*)();

// Copies the record out as an array of generic function pointers so members can be checked by
// position. This holds only while the record is nothing but pointers without padding, which the
// assert on its size guards.
std::vector<Fn> members(const sai_switch_notifications_t& sn) {
    std::vector<Fn> out(SAI_SWITCH_NOTIFICATION_COUNT);
    static_assert(sizeof(sn) == SAI_SWITCH_NOTIFICATION_COUNT * sizeof(Fn), "record layout");
    memcpy(out.data(), &sn, sizeof(sn));
    return out;
}

}  // namespace

TEST(SwitchNotifications, SixteenSlotsThenError) {
    std::vector<std::unique_ptr<SwitchNotifications>> all;
    for (int i = 0; i < 16; i++) all.push_back(std::make_unique<SwitchNotifications>());
    try {
        SwitchNotifications extra;
        FAIL() << "seventeenth slot taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no more available slots, max slots: 16"), std::string::npos);
    }

    // Records: the unserved members stay null, the others differ per slot.
    std::set<Fn> seen;
    for (auto& sn : all) {
        auto m = members(sn->getSwitchNotifications());
        for (int pos = 1; pos <= SAI_SWITCH_NOTIFICATION_COUNT; pos++) {
            // Positions count from one, hence the pos - 1 index.
            bool unserved = pos == 5 || pos == 8 || pos == 9 || pos == 15;
            if (unserved) {
                EXPECT_EQ(m[pos - 1], nullptr) << pos;
            } else {
                ASSERT_NE(m[pos - 1], nullptr) << pos;
                EXPECT_TRUE(seen.insert(m[pos - 1]).second) << "shared pointer at " << pos;
            }
        }
    }
    // Sixteen slots times fourteen served members gives 224 distinct functions; one pointer shared
    // between two slots would make the set smaller.
    EXPECT_EQ(seen.size(), 16u * 14u);
}

TEST(SwitchNotifications, FreedSlotIsReusedAndRoutesToTheNewOwner) {
    std::vector<std::unique_ptr<SwitchNotifications>> held;
    for (int i = 0; i < 6; i++) held.push_back(std::make_unique<SwitchNotifications>());
    // Saved before the reset, because the object that hands out the record is gone afterwards.
    auto fdbOfSlot3 = held[3]->getSwitchNotifications().on_fdb_event;
    held[3].reset();

    SwitchNotifications again;
    // Slots 0 to 5 were taken and 3 freed, so matching pointers show that the gap is filled before
    // slot 6 is used.
    EXPECT_EQ(again.getSwitchNotifications().on_fdb_event, fdbOfSlot3);

    uint32_t gotCount = 0;
    const sai_fdb_event_notification_data_t* gotData = nullptr;
    again.onFdbEvent = [&](uint32_t c, const sai_fdb_event_notification_data_t* d) {
        gotCount = c;
        gotData = d;
    };
    sai_fdb_event_notification_data_t data[2] = {};
    fdbOfSlot3(2, data);
    EXPECT_EQ(gotCount, 2u);
    // Compares addresses, so the array must arrive uncopied.
    EXPECT_EQ(gotData, data);
}

TEST(SwitchNotifications, EachRecordReachesOnlyItsOwnerWithArgumentsUnchanged) {
    SwitchNotifications a, b;
    std::vector<std::string> calls;
    a.onSwitchStateChange = [&](sai_object_id_t id, sai_switch_oper_status_t st) {
        calls.push_back("a:" + std::to_string(id) + ":" + std::to_string(st));
    };
    b.onSwitchStateChange = [&](sai_object_id_t id, sai_switch_oper_status_t st) {
        calls.push_back("b:" + std::to_string(id) + ":" + std::to_string(st));
    };
    b.onPortHostTxReady = [&](sai_object_id_t sw, sai_object_id_t port, sai_port_host_tx_ready_status_t st) {
        calls.push_back("b:" + std::to_string(sw) + ":" + std::to_string(port) + ":" + std::to_string(st));
    };
    b.onSwitchAsicSdkHealthEvent = [&](sai_object_id_t sw, sai_switch_asic_sdk_health_severity_t, sai_timespec_t ts,
                                       sai_switch_asic_sdk_health_category_t, sai_switch_health_data_t,
                                       const sai_u8_list_t desc) {
        // The description is a counted list with no terminator, so its length comes from count.
        calls.push_back("b:" + std::to_string(sw) + ":" + std::to_string(ts.tv_sec) + ":" +
                        std::string(reinterpret_cast<const char*>(desc.list), desc.count));
    };

    // Expected strings are decimal: 0x21 is 33, 0x22 is 34 and 0x1000 is 4096.
    a.getSwitchNotifications().on_switch_state_change(0x21, SAI_SWITCH_OPER_STATUS_UP);
    b.getSwitchNotifications().on_switch_state_change(0x22, SAI_SWITCH_OPER_STATUS_DOWN);
    b.getSwitchNotifications().on_port_host_tx_ready(0x22, 0x1000, SAI_PORT_HOST_TX_READY_STATUS_READY);
    uint8_t text[] = {'h', 'i'};
    sai_timespec_t ts{};
    ts.tv_sec = 77;
    b.getSwitchNotifications().on_switch_asic_sdk_health_event(0x22, {}, ts, {}, {}, sai_u8_list_t{2, text});

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "a:33:" + std::to_string(SAI_SWITCH_OPER_STATUS_UP));
    EXPECT_EQ(calls[1], "b:34:" + std::to_string(SAI_SWITCH_OPER_STATUS_DOWN));
    EXPECT_EQ(calls[2], "b:34:4096:" + std::to_string(SAI_PORT_HOST_TX_READY_STATUS_READY));
    EXPECT_EQ(calls[3], "b:34:77:hi");
}

TEST(SwitchNotifications, UnboundOwnerlessAndThrowingHandlersAreLoggedNotPropagated) {
    zuvex::testing::SyslogCapture syslog;

    auto sn = std::make_unique<SwitchNotifications>();
    // A copy, not a reference, so the function pointers outlive sn.reset() below.
    auto rec = sn->getSwitchNotifications();

    // Bound to nothing yet.
    rec.on_switch_shutdown_request(0x21);
    EXPECT_NE(syslog.waitFor("no handler bound"), "");

    // A handler that throws must not unwind into the caller's C frames.
    sn->onTamTelTypeConfigChange = [](sai_object_id_t) { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(rec.on_tam_tel_type_config_change(0x5));
    EXPECT_NE(syslog.waitFor("boom"), "");

    // After the owner is gone, the record is still callable and harmless.
    sn.reset();
    rec.on_switch_shutdown_request(0x21);
    EXPECT_NE(syslog.waitFor("has no owner"), "");
}
