/*
 * Declares the receiving end for vendor notifications: one entry point per kind, plus the settings
 * they depend on. The owner supplies a processor, whose queue is shared, and can later set the API
 * version and the table of callback pointers. updateNotificationsPointers then writes that table's
 * pointers into attribute lists, so the table has to be set before such lists are rewritten.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <sai.h>
}

#include "NotificationProcessor.h"
#include "NotificationQueue.h"

namespace vexord {

// Runs on the vendor library's callback threads: serialises each
// notification with its RIDs as raised, queues it and wakes the processor.
// No translation, no database access, no synchroniser mutex.
class NotificationHandler {
public:
    // The processor must not be null, because its queue is fetched during construction.
    NotificationHandler(std::shared_ptr<NotificationProcessor> processor, sai_api_version_t apiVersion = 0);
    virtual ~NotificationHandler() = default;

    // Of the callbacks, only onPortStateChange uses this value, to convert its array. It is 0
    // unless given here or to the constructor.
    void setApiVersion(sai_api_version_t apiVersion) { m_apiVersion = apiVersion; }
    sai_api_version_t getApiVersion() const { return m_apiVersion; }

    void setSwitchNotifications(const sai_switch_notifications_t& switchNotifications);
    // Returns a reference to the member, so it is valid only as long as the handler and shows
    // later calls of the setter.
    const sai_switch_notifications_t& getSwitchNotifications() const { return m_switchNotifications; }

    // Rewrites, in place, every switch notification-pointer attribute of the
    // list to this process's trampoline of the same kind.
    void updateNotificationsPointers(uint32_t count, sai_attribute_t* attrList) const;

    // Callbacks taking a count and an array serialise the array before they return, so the vendor
    // keeps ownership of it and may reuse it afterwards.
    void onFdbEvent(uint32_t count, const sai_fdb_event_notification_data_t* data);
    void onNatEvent(uint32_t count, const sai_nat_event_notification_data_t* data);
    void onPortStateChange(uint32_t count, const sai_port_oper_status_notification_t* data);
    void onPortHostTxReady(sai_object_id_t switchId, sai_object_id_t portId, sai_port_host_tx_ready_status_t status);
    void onQueuePfcDeadlock(uint32_t count, const sai_queue_deadlock_notification_data_t* data);
    void onSwitchAsicSdkHealthEvent(sai_object_id_t switchId, sai_switch_asic_sdk_health_severity_t severity,
                                    sai_timespec_t timestamp, sai_switch_asic_sdk_health_category_t category,
                                    sai_switch_health_data_t data, const sai_u8_list_t description);
    void onSwitchShutdownRequest(sai_object_id_t switchId);
    void onSwitchStateChange(sai_object_id_t switchId, sai_switch_oper_status_t status);
    void onBfdSessionStateChange(uint32_t count, const sai_bfd_session_state_notification_t* data);
    void onIcmpEchoSessionStateChange(uint32_t count, const sai_icmp_echo_session_state_notification_t* data);
    void onTwampSessionEvent(uint32_t count, const sai_twamp_session_event_notification_data_t* data);
    void onTamTelTypeConfigChange(sai_object_id_t tamTelTypeId);
    void onHaSetEvent(uint32_t count, const sai_ha_set_event_data_t* data);
    void onHaScopeEvent(uint32_t count, const sai_ha_scope_event_data_t* data);

private:
    void enqueueNotification(const std::string& name, const std::string& data,
                             const std::vector<vobs::FieldValueTuple>& values);
    void enqueueNotification(const std::string& name, const std::string& data);

    sai_switch_notifications_t m_switchNotifications;
    // The same queue object that the processor drains. It is declared before m_processor because
    // the constructor reads it from the processor argument before moving that argument.
    std::shared_ptr<NotificationQueue> m_notificationQueue;
    std::shared_ptr<NotificationProcessor> m_processor;
    sai_api_version_t m_apiVersion;
};

}  // namespace vexord
