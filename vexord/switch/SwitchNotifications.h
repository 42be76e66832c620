#pragma once

#include <functional>
#include <vector>

extern "C" {
#include <sai.h>
}

namespace vexord {

// The vendor library calls notification pointers without a context
// argument. A fixed pool of 16 slots, each with its own set of plain
// functions that know their slot number, routes such a call to the instance
// that holds the slot and on to the handler function it bound for the kind.
//
// A call through a slot nobody holds, or to a kind nobody bound, is logged
// and dropped; an exception thrown by a handler function is logged and never
// reaches the vendor library.
class SwitchNotifications {
public:
    class SlotBase {
    public:
        explicit SlotBase(const sai_switch_notifications_t& sn) : m_sn(sn) {}
        virtual ~SlotBase() = default;

        void setHandler(SwitchNotifications* handler) { m_handler = handler; }
        SwitchNotifications* getHandler() const { return m_handler; }
        const sai_switch_notifications_t& getSwitchNotifications() const { return m_sn; }

        static void onFdbEvent(int context, uint32_t count, const sai_fdb_event_notification_data_t* data);
        static void onNatEvent(int context, uint32_t count, const sai_nat_event_notification_data_t* data);
        static void onPortStateChange(int context, uint32_t count, const sai_port_oper_status_notification_t* data);
        static void onPortHostTxReady(int context, sai_object_id_t switchId, sai_object_id_t portId,
                                      sai_port_host_tx_ready_status_t status);
        static void onQueuePfcDeadlock(int context, uint32_t count, const sai_queue_deadlock_notification_data_t* data);
        static void onSwitchAsicSdkHealthEvent(int context, sai_object_id_t switchId,
                                               sai_switch_asic_sdk_health_severity_t severity, sai_timespec_t timestamp,
                                               sai_switch_asic_sdk_health_category_t category,
                                               sai_switch_health_data_t data, const sai_u8_list_t description);
        static void onSwitchShutdownRequest(int context, sai_object_id_t switchId);
        static void onSwitchStateChange(int context, sai_object_id_t switchId, sai_switch_oper_status_t status);
        static void onBfdSessionStateChange(int context, uint32_t count,
                                            const sai_bfd_session_state_notification_t* data);
        static void onIcmpEchoSessionStateChange(int context, uint32_t count,
                                                 const sai_icmp_echo_session_state_notification_t* data);
        static void onTwampSessionEvent(int context, uint32_t count,
                                        const sai_twamp_session_event_notification_data_t* data);
        static void onTamTelTypeConfigChange(int context, sai_object_id_t tamTelTypeId);
        static void onHaSetEvent(int context, uint32_t count, const sai_ha_set_event_data_t* data);
        static void onHaScopeEvent(int context, uint32_t count, const sai_ha_scope_event_data_t* data);

    private:
        SwitchNotifications* m_handler = nullptr;
        sai_switch_notifications_t m_sn;
    };

    template <size_t N>
    class Slot;

    // Throws std::runtime_error when all slots are taken.
    SwitchNotifications();
    virtual ~SwitchNotifications();

    SwitchNotifications(const SwitchNotifications&) = delete;
    SwitchNotifications& operator=(const SwitchNotifications&) = delete;

    // The slot's record; valid for the life of the process.
    const sai_switch_notifications_t& getSwitchNotifications() const;

    std::function<void(uint32_t, const sai_fdb_event_notification_data_t*)> onFdbEvent;
    std::function<void(uint32_t, const sai_nat_event_notification_data_t*)> onNatEvent;
    std::function<void(uint32_t, const sai_port_oper_status_notification_t*)> onPortStateChange;
    std::function<void(sai_object_id_t, sai_object_id_t, sai_port_host_tx_ready_status_t)> onPortHostTxReady;
    std::function<void(uint32_t, const sai_queue_deadlock_notification_data_t*)> onQueuePfcDeadlock;
    std::function<void(sai_object_id_t, sai_switch_asic_sdk_health_severity_t, sai_timespec_t,
                       sai_switch_asic_sdk_health_category_t, sai_switch_health_data_t, const sai_u8_list_t)>
        onSwitchAsicSdkHealthEvent;
    std::function<void(sai_object_id_t)> onSwitchShutdownRequest;
    std::function<void(sai_object_id_t, sai_switch_oper_status_t)> onSwitchStateChange;
    std::function<void(uint32_t, const sai_bfd_session_state_notification_t*)> onBfdSessionStateChange;
    std::function<void(uint32_t, const sai_icmp_echo_session_state_notification_t*)> onIcmpEchoSessionStateChange;
    std::function<void(uint32_t, const sai_twamp_session_event_notification_data_t*)> onTwampSessionEvent;
    std::function<void(sai_object_id_t)> onTamTelTypeConfigChange;
    std::function<void(uint32_t, const sai_ha_set_event_data_t*)> onHaSetEvent;
    std::function<void(uint32_t, const sai_ha_scope_event_data_t*)> onHaScopeEvent;

    static constexpr size_t kSlotCount = 16;

private:
    SlotBase* m_slot;
};

}  // namespace vexord
