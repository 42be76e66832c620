/*
 * Turns the context-free C callbacks of the SAI library into calls on one particular
 * SwitchNotifications instance. Each slot type supplies a record of static functions with its
 * number compiled in; such a function hands that number to its SlotBase namesake, which names the
 * matching std::function member to dispatch. Dispatch looks up the slot's holder in the table and
 * calls what it bound. The table is shared by the whole process: constructing an instance claims a
 * free entry and destroying it gives the entry back.
 */
#include "SwitchNotifications.h"

#include <exception>
#include <utility>

#include <vobs/logger.h>

namespace vexord {

// One type per slot number. Because N is a template argument, every instantiation has its own
// static functions with their own addresses, and the address the library calls is all that
// identifies the slot.
template <size_t N>
class SwitchNotifications::Slot : public SlotBase {
public:
    // The record is built before the base exists, which works because record() is static and
    // touches no member.
    Slot() : SlotBase(record()) {}

private:
    static sai_switch_notifications_t record() {
        // Value initialisation leaves each pointer that is not assigned below null. A new
        // notification kind needs an assignment here, a static function in this class, a SlotBase
        // function and a std::function member.
        sai_switch_notifications_t sn{};
        sn.on_switch_state_change = &onSwitchStateChange;
        sn.on_switch_shutdown_request = &onSwitchShutdownRequest;
        sn.on_fdb_event = &onFdbEvent;
        sn.on_port_state_change = &onPortStateChange;
        sn.on_queue_pfc_deadlock = &onQueuePfcDeadlock;
        sn.on_bfd_session_state_change = &onBfdSessionStateChange;
        sn.on_nat_event = &onNatEvent;
        sn.on_switch_asic_sdk_health_event = &onSwitchAsicSdkHealthEvent;
        sn.on_port_host_tx_ready = &onPortHostTxReady;
        sn.on_twamp_session_event = &onTwampSessionEvent;
        sn.on_icmp_echo_session_state_change = &onIcmpEchoSessionStateChange;
        sn.on_tam_tel_type_config_change = &onTamTelTypeConfigChange;
        sn.on_ha_set_event = &onHaSetEvent;
        sn.on_ha_scope_event = &onHaScopeEvent;
        return sn;
    }

    // Matches the C pointer type, so it must be static and take no context. The SlotBase qualifier
    // is required: this function hides the base function of the same name, and an unqualified call
    // with N would not compile.
    static void onFdbEvent(uint32_t count, const sai_fdb_event_notification_data_t* data) {
        SlotBase::onFdbEvent(N, count, data);
    }
    static void onNatEvent(uint32_t count, const sai_nat_event_notification_data_t* data) {
        SlotBase::onNatEvent(N, count, data);
    }
    static void onPortStateChange(uint32_t count, const sai_port_oper_status_notification_t* data) {
        SlotBase::onPortStateChange(N, count, data);
    }
    static void onPortHostTxReady(sai_object_id_t switchId, sai_object_id_t portId,
                                  sai_port_host_tx_ready_status_t status) {
        SlotBase::onPortHostTxReady(N, switchId, portId, status);
    }
    static void onQueuePfcDeadlock(uint32_t count, const sai_queue_deadlock_notification_data_t* data) {
        SlotBase::onQueuePfcDeadlock(N, count, data);
    }
    // The description is a struct passed by value, but its list pointer still refers to the
    // caller's bytes. A handler that wants them later has to copy them.
    static void onSwitchAsicSdkHealthEvent(sai_object_id_t switchId, sai_switch_asic_sdk_health_severity_t severity,
                                           sai_timespec_t timestamp, sai_switch_asic_sdk_health_category_t category,
                                           sai_switch_health_data_t data, const sai_u8_list_t description) {
        SlotBase::onSwitchAsicSdkHealthEvent(N, switchId, severity, timestamp, category, data, description);
    }
    static void onSwitchShutdownRequest(sai_object_id_t switchId) { SlotBase::onSwitchShutdownRequest(N, switchId); }
    static void onSwitchStateChange(sai_object_id_t switchId, sai_switch_oper_status_t status) {
        SlotBase::onSwitchStateChange(N, switchId, status);
    }
    static void onBfdSessionStateChange(uint32_t count, const sai_bfd_session_state_notification_t* data) {
        SlotBase::onBfdSessionStateChange(N, count, data);
    }
    static void onIcmpEchoSessionStateChange(uint32_t count, const sai_icmp_echo_session_state_notification_t* data) {
        SlotBase::onIcmpEchoSessionStateChange(N, count, data);
    }
    static void onTwampSessionEvent(uint32_t count, const sai_twamp_session_event_notification_data_t* data) {
        SlotBase::onTwampSessionEvent(N, count, data);
    }
    static void onTamTelTypeConfigChange(sai_object_id_t tamTelTypeId) {
        SlotBase::onTamTelTypeConfigChange(N, tamTelTypeId);
    }
    static void onHaSetEvent(uint32_t count, const sai_ha_set_event_data_t* data) {
        SlotBase::onHaSetEvent(N, count, data);
    }
    static void onHaScopeEvent(uint32_t count, const sai_ha_scope_event_data_t* data) {
        SlotBase::onHaScopeEvent(N, count, data);
    }
};

namespace {

template <size_t... I>
std::vector<SwitchNotifications::SlotBase*> makeSlots(std::index_sequence<I...>) {
    // The slots live as long as the process: the vendor library may keep
    // their pointers past any instance.
    static std::tuple<SwitchNotifications::Slot<I>...> storage;
    // The table points into the static tuple and owns nothing, so its pointers must not be
    // deleted.
    return {&std::get<I>(storage)...};
}

// The function-local static is built on first use, so a SwitchNotifications object created during
// another file's static initialisation still finds a complete table.
std::vector<SwitchNotifications::SlotBase*>& slots() {
    static std::vector<SwitchNotifications::SlotBase*> table =
        makeSlots(std::make_index_sequence<SwitchNotifications::kSlotCount>{});
    return table;
}

// Filled during static initialisation, before any vendor thread exists.
const bool s_slotsReady = !slots().empty();

// Routes one call to the bound handler function of the slot's owner. Nothing
// may unwind into the vendor library's C code.
template <typename Fn, typename... Args>
void dispatch(const char* kind, int context, Fn SwitchNotifications::*member, Args&&... args) noexcept {
    try {
        auto& table = slots();
        // With 16 slots the valid range is 0 to 15; a context of 16 or -1 is logged and dropped
        // before the table is indexed.
        if (context < 0 || static_cast<size_t>(context) >= table.size()) {
            VOBS_LOG_ERROR("%s: invalid slot %d", kind, context);
            return;
        }
        // The holder is looked up on every call, so a notification that comes after the instance
        // has released the slot ends here.
        SwitchNotifications* owner = table[context]->getHandler();
        if (!owner) {
            VOBS_LOG_ERROR("%s: slot %d has no owner, notification dropped", kind, context);
            return;
        }
        // Taken by reference, so the handler is not copied for each notification. An empty
        // std::function would throw when called; testing it first gives a message that names the
        // real cause.
        auto& fn = owner->*member;
        if (!fn) {
            VOBS_LOG_ERROR("%s: no handler bound on slot %d, notification dropped", kind, context);
            return;
        }
        // Runs on the thread that made the callback, and the library's call does not return until
        // the handler does.
        fn(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s: handler failed on slot %d: %s", kind, context, e.what());
    } catch (...) {
        // Catches what does not derive from std::exception. As dispatch is noexcept, an exception
        // that got past both handlers would end the process.
        VOBS_LOG_ERROR("%s: handler failed on slot %d with an unknown exception", kind, context);
    }
}

}  // namespace

// Claims the first slot without a holder. If slots 0, 1 and 2 are taken and the holder of 1 is
// destroyed, the next instance gets slot 1, not 3. No handler function is bound yet, so calls are
// dropped until the owner assigns them.
SwitchNotifications::SwitchNotifications() : m_slot(nullptr) {
    (void)s_slotsReady;
    for (auto* slot : slots()) {
        if (slot->getHandler() == nullptr) {
            m_slot = slot;
            slot->setHandler(this);
            return;
        }
    }
    // Reached only when the loop found every slot held; nothing was claimed, so there is nothing
    // to give back.
    VOBS_LOG_THROW("no more available slots, max slots: %zu", slots().size());
}

// Only the holder is cleared. The slot and its record stay in place, so function pointers the
// library still has remain callable and a later instance can reuse them.
SwitchNotifications::~SwitchNotifications() {
    if (m_slot) m_slot->setHandler(nullptr);
}

const sai_switch_notifications_t& SwitchNotifications::getSwitchNotifications() const {
    return m_slot->getSwitchNotifications();
}

// This and the functions below pick the std::function member for their kind and pass the arguments
// on. Count and data reach the handler just as the library gave them, without a check or a copy.
void SwitchNotifications::SlotBase::onFdbEvent(int context, uint32_t count,
                                               const sai_fdb_event_notification_data_t* data) {
    dispatch("onFdbEvent", context, &SwitchNotifications::onFdbEvent, count, data);
}
void SwitchNotifications::SlotBase::onNatEvent(int context, uint32_t count,
                                               const sai_nat_event_notification_data_t* data) {
    dispatch("onNatEvent", context, &SwitchNotifications::onNatEvent, count, data);
}
void SwitchNotifications::SlotBase::onPortStateChange(int context, uint32_t count,
                                                      const sai_port_oper_status_notification_t* data) {
    dispatch("onPortStateChange", context, &SwitchNotifications::onPortStateChange, count, data);
}
void SwitchNotifications::SlotBase::onPortHostTxReady(int context, sai_object_id_t switchId, sai_object_id_t portId,
                                                      sai_port_host_tx_ready_status_t status) {
    dispatch("onPortHostTxReady", context, &SwitchNotifications::onPortHostTxReady, switchId, portId, status);
}
void SwitchNotifications::SlotBase::onQueuePfcDeadlock(int context, uint32_t count,
                                                       const sai_queue_deadlock_notification_data_t* data) {
    dispatch("onQueuePfcDeadlock", context, &SwitchNotifications::onQueuePfcDeadlock, count, data);
}
// Carries the health fields as separate arguments, whose order must match the signature of the
// std::function member.
void SwitchNotifications::SlotBase::onSwitchAsicSdkHealthEvent(
    int context, sai_object_id_t switchId, sai_switch_asic_sdk_health_severity_t severity, sai_timespec_t timestamp,
    sai_switch_asic_sdk_health_category_t category, sai_switch_health_data_t data, const sai_u8_list_t description) {
    dispatch("onSwitchAsicSdkHealthEvent", context, &SwitchNotifications::onSwitchAsicSdkHealthEvent, switchId,
             severity, timestamp, category, data, description);
}
void SwitchNotifications::SlotBase::onSwitchShutdownRequest(int context, sai_object_id_t switchId) {
    dispatch("onSwitchShutdownRequest", context, &SwitchNotifications::onSwitchShutdownRequest, switchId);
}
void SwitchNotifications::SlotBase::onSwitchStateChange(int context, sai_object_id_t switchId,
                                                        sai_switch_oper_status_t status) {
    dispatch("onSwitchStateChange", context, &SwitchNotifications::onSwitchStateChange, switchId, status);
}
void SwitchNotifications::SlotBase::onBfdSessionStateChange(int context, uint32_t count,
                                                            const sai_bfd_session_state_notification_t* data) {
    dispatch("onBfdSessionStateChange", context, &SwitchNotifications::onBfdSessionStateChange, count, data);
}
void SwitchNotifications::SlotBase::onIcmpEchoSessionStateChange(
    int context, uint32_t count, const sai_icmp_echo_session_state_notification_t* data) {
    dispatch("onIcmpEchoSessionStateChange", context, &SwitchNotifications::onIcmpEchoSessionStateChange, count, data);
}
void SwitchNotifications::SlotBase::onTwampSessionEvent(int context, uint32_t count,
                                                        const sai_twamp_session_event_notification_data_t* data) {
    dispatch("onTwampSessionEvent", context, &SwitchNotifications::onTwampSessionEvent, count, data);
}
void SwitchNotifications::SlotBase::onTamTelTypeConfigChange(int context, sai_object_id_t tamTelTypeId) {
    dispatch("onTamTelTypeConfigChange", context, &SwitchNotifications::onTamTelTypeConfigChange, tamTelTypeId);
}
// The first argument is used only for logging; the member pointer decides which handler runs, so
// the two must be kept in step.
void SwitchNotifications::SlotBase::onHaSetEvent(int context, uint32_t count, const sai_ha_set_event_data_t* data) {
    dispatch("onHaSetEvent", context, &SwitchNotifications::onHaSetEvent, count, data);
}
void SwitchNotifications::SlotBase::onHaScopeEvent(int context, uint32_t count, const sai_ha_scope_event_data_t* data) {
    dispatch("onHaScopeEvent", context, &SwitchNotifications::onHaScopeEvent, count, data);
}

}  // namespace vexord
