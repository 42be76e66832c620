/*
 * Turns each vendor callback into a name and a serialised string and puts the pair on the queue
 * shared with the processor. Array callbacks first pass validArray, and port state changes are
 * first converted for the current API version. All of them end in enqueueNotification, which wakes
 * the processor after a successful enqueue. The names used here are the keys by which
 * NotificationProcessor::syncProcessNotification picks a handler, so both sides must change
 * together.
 */
#include "NotificationHandler.h"

#include "WorkaroundHelper.h"

#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

namespace vexord {

namespace {

// A vendor library that passes a count with no array would make the
// serialiser read through a null pointer: such a call is dropped.
template <typename T>
bool validArray(const char* name, uint32_t count, const T* data) {
    // Zero elements with a null array is accepted as an empty notification. A count of 3 with a
    // null array is refused.
    if (count > 0 && data == nullptr) {
        VOBS_LOG_ERROR("%s: count %u with null data, notification dropped", name, count);
        return false;
    }
    return true;
}

}  // namespace

// The queue is taken from processor before processor is moved from. Members are initialised in the
// order the class declares them, so m_notificationQueue has to stay declared ahead of m_processor,
// or getQueue would be called on an empty pointer.
NotificationHandler::NotificationHandler(std::shared_ptr<NotificationProcessor> processor, sai_api_version_t apiVersion)
    : m_switchNotifications{},
      m_notificationQueue(processor->getQueue()),
      m_processor(std::move(processor)),
      m_apiVersion(apiVersion) {}

void NotificationHandler::setSwitchNotifications(const sai_switch_notifications_t& switchNotifications) {
    VOBS_LOG_ENTER();
    // The whole table of function pointers is copied, so the caller's struct may go away
    // afterwards.
    m_switchNotifications = switchNotifications;
}

void NotificationHandler::updateNotificationsPointers(uint32_t count, sai_attribute_t* attrList) const {
    VOBS_LOG_ENTER();
    // Uses the table last given to setSwitchNotifications. Until that call its pointers are all
    // null, as the constructor zeroes them.
    sai_metadata_update_attribute_notification_pointers(&m_switchNotifications, count, attrList);
}

void NotificationHandler::onFdbEvent(uint32_t count, const sai_fdb_event_notification_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("fdb_event", count, data)) return;
    enqueueNotification("fdb_event", sai_serialize_fdb_event_ntf(count, data));
}

void NotificationHandler::onNatEvent(uint32_t count, const sai_nat_event_notification_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("nat_event", count, data)) return;
    enqueueNotification("nat_event", sai_serialize_nat_event_ntf(count, data));
}

void NotificationHandler::onPortStateChange(uint32_t count, const sai_port_oper_status_notification_t* data) {
    VOBS_LOG_ENTER();

    // The conversion depends on m_apiVersion, so that should be set before port events arrive. The
    // count that is serialised comes from the converted vector, not from the argument, so it
    // matches the array beside it.
    auto ntf = WorkaroundHelper::convertPortOperStatusNotification(count, data, m_apiVersion);
    enqueueNotification("port_state_change",
                        sai_serialize_port_oper_status_ntf(static_cast<uint32_t>(ntf.size()), ntf.data()));
}

void NotificationHandler::onPortHostTxReady(sai_object_id_t switchId, sai_object_id_t portId,
                                            sai_port_host_tx_ready_status_t status) {
    VOBS_LOG_ENTER();
    enqueueNotification("port_host_tx_ready", sai_serialize_port_host_tx_ready_ntf(switchId, portId, status));
}

void NotificationHandler::onQueuePfcDeadlock(uint32_t count, const sai_queue_deadlock_notification_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("queue_pfc_deadlock", count, data)) return;
    enqueueNotification("queue_pfc_deadlock", sai_serialize_queue_deadlock_ntf(count, data));
}

void NotificationHandler::onSwitchAsicSdkHealthEvent(sai_object_id_t switchId,
                                                     sai_switch_asic_sdk_health_severity_t severity,
                                                     sai_timespec_t timestamp,
                                                     sai_switch_asic_sdk_health_category_t category,
                                                     sai_switch_health_data_t data, const sai_u8_list_t description) {
    VOBS_LOG_ENTER();
    // The description list is read here, during the callback, and its content goes into the
    // string. Nothing queued points back into the vendor's buffer.
    enqueueNotification(
        "switch_asic_sdk_health_event",
        sai_serialize_switch_asic_sdk_health_event(switchId, severity, timestamp, category, data, description));
}

void NotificationHandler::onSwitchShutdownRequest(sai_object_id_t switchId) {
    VOBS_LOG_ENTER();
    enqueueNotification("switch_shutdown_request", sai_serialize_switch_shutdown_request(switchId));
}

void NotificationHandler::onSwitchStateChange(sai_object_id_t switchId, sai_switch_oper_status_t status) {
    VOBS_LOG_ENTER();
    enqueueNotification("switch_state_change", sai_serialize_switch_oper_status(switchId, status));
}

void NotificationHandler::onBfdSessionStateChange(uint32_t count, const sai_bfd_session_state_notification_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("bfd_session_state_change", count, data)) return;
    enqueueNotification("bfd_session_state_change", sai_serialize_bfd_session_state_ntf(count, data));
}

void NotificationHandler::onIcmpEchoSessionStateChange(uint32_t count,
                                                       const sai_icmp_echo_session_state_notification_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("icmp_echo_session_state_change", count, data)) return;
    enqueueNotification("icmp_echo_session_state_change", sai_serialize_icmp_echo_session_state_ntf(count, data));
}

void NotificationHandler::onTwampSessionEvent(uint32_t count, const sai_twamp_session_event_notification_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("twamp_session_event", count, data)) return;
    enqueueNotification("twamp_session_event", sai_serialize_twamp_session_event_ntf(count, data));
}

void NotificationHandler::onTamTelTypeConfigChange(sai_object_id_t tamTelTypeId) {
    VOBS_LOG_ENTER();
    // The payload is the bare object ID without further structure. The processor's handler parses
    // it with sai_deserialize_object_id to match.
    enqueueNotification("tam_tel_type_config_change", sai_serialize_object_id(tamTelTypeId));
}

void NotificationHandler::onHaSetEvent(uint32_t count, const sai_ha_set_event_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("ha_set_event", count, data)) return;
    // The processor publishes HA events without translating any ID, unlike most of the other
    // kinds.
    enqueueNotification("ha_set_event", sai_serialize_ha_set_event_ntf(count, data));
}

void NotificationHandler::onHaScopeEvent(uint32_t count, const sai_ha_scope_event_data_t* data) {
    VOBS_LOG_ENTER();
    if (!validArray("ha_scope_event", count, data)) return;
    enqueueNotification("ha_scope_event", sai_serialize_ha_scope_event_ntf(count, data));
}

void NotificationHandler::enqueueNotification(const std::string& name, const std::string& data,
                                              const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();

    VOBS_LOG_INFO("%s %s", name.c_str(), data.c_str());

    // The item must be on the queue before signal is called, because the processor's thread wakes
    // only to a queue size above zero. Signalling first could let it look, find nothing and go
    // back to sleep with the item left waiting.
    NotificationItem item(name, data, values);

    // A dropped item wakes nobody; the queue logs the drop.
    if (m_notificationQueue->enqueue(item)) m_processor->signal();
}

void NotificationHandler::enqueueNotification(const std::string& name, const std::string& data) {
    enqueueNotification(name, data, {});
}

}  // namespace vexord
