#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <sai.h>
}

#include "NotificationProducerBase.h"
#include "NotificationQueue.h"

namespace vexord {

class RedisClient;
class VirtualOidTranslator;

// Owns the notification queue and thread. Each queued item is handed to the
// synchroniser's callback, which takes the synchroniser mutex and calls back
// syncProcessNotification: RIDs become VIDs, FDB events update the stored
// ASIC state, and the result is published under the same name.
//
// An item whose handling throws (unknown RID, malformed payload, database or
// producer error) is logged and dropped; the thread goes on with the next.
class NotificationProcessor {
public:
    using Callback = std::function<void(const NotificationItem&)>;

    static constexpr size_t kQueueSizeLimit = 300000;
    static constexpr size_t kConsecutiveThreshold = 1000;

    NotificationProcessor(std::shared_ptr<NotificationProducerBase> producer, std::shared_ptr<RedisClient> client,
                          Callback synchronizer);
    virtual ~NotificationProcessor();

    NotificationProcessor(const NotificationProcessor&) = delete;
    NotificationProcessor& operator=(const NotificationProcessor&) = delete;

    std::shared_ptr<NotificationQueue> getQueue() const { return m_notificationQueue; }

    // Wakes the thread; safe from any thread.
    void signal();

    void startNotificationsProcessingThread();
    // Returns once the thread has ended; harmless when it never ran.
    void stopNotificationsProcessingThread();

    void processNotification(const NotificationItem& item);

    // The caller holds the synchroniser mutex. Throws for a payload that does
    // not parse and for RIDs the translator refuses.
    void syncProcessNotification(const NotificationItem& item);

    void sendNotification(const std::string& name, const std::string& data,
                          const std::vector<vobs::FieldValueTuple>& values);
    void sendNotification(const std::string& name, const std::string& data);

    // Set by the synchroniser before the thread starts.
    std::shared_ptr<VirtualOidTranslator> m_translator;

private:
    void ntf_process_function();

    bool check_fdb_event_notification_data(const sai_fdb_event_notification_data_t& data);
    bool check_nat_event_notification_data(const sai_nat_event_notification_data_t& data);
    bool contains_fdb_flush_event(uint32_t count, const sai_fdb_event_notification_data_t* data);
    void redisPutFdbEntryToAsicView(const sai_fdb_event_notification_data_t* fdb);

    void process_on_switch_state_change(sai_object_id_t switchRid, sai_switch_oper_status_t status);
    void process_on_fdb_event(uint32_t count, sai_fdb_event_notification_data_t* data);
    void process_on_nat_event(uint32_t count, sai_nat_event_notification_data_t* data);
    void process_on_port_state_change(uint32_t count, sai_port_oper_status_notification_t* data);
    void process_on_port_host_tx_ready_change(sai_object_id_t switchId, sai_object_id_t portId,
                                              sai_port_host_tx_ready_status_t status);
    void process_on_switch_shutdown_request(sai_object_id_t switchRid);
    void process_on_switch_asic_sdk_health_event(sai_object_id_t switchRid,
                                                 sai_switch_asic_sdk_health_severity_t severity,
                                                 const sai_timespec_t& timestamp,
                                                 sai_switch_asic_sdk_health_category_t category,
                                                 const sai_switch_health_data_t& data,
                                                 const sai_u8_list_t& description);
    void process_on_queue_deadlock_event(uint32_t count, sai_queue_deadlock_notification_data_t* data);
    void process_on_bfd_session_state_change(uint32_t count, sai_bfd_session_state_notification_t* data);
    void process_on_icmp_echo_session_state_change(uint32_t count, sai_icmp_echo_session_state_notification_t* data);
    void process_on_twamp_session_event(uint32_t count, sai_twamp_session_event_notification_data_t* data);
    void process_on_ha_set_event(uint32_t count, sai_ha_set_event_data_t* data);
    void process_on_ha_scope_event(uint32_t count, sai_ha_scope_event_data_t* data);

    void handle_switch_state_change(const std::string& data);
    void handle_fdb_event(const std::string& data);
    void handle_nat_event(const std::string& data);
    void handle_port_state_change(const std::string& data);
    void handle_port_host_tx_ready_change(const std::string& data);
    void handle_switch_shutdown_request(const std::string& data);
    void handle_switch_asic_sdk_health_event(const std::string& data);
    void handle_queue_deadlock(const std::string& data);
    void handle_bfd_session_state_change(const std::string& data);
    void handle_icmp_echo_session_state_change(const std::string& data);
    void handle_twamp_session_event(const std::string& data);
    void handle_tam_tel_type_config_change(const std::string& data);
    void handle_ha_set_event(const std::string& data);
    void handle_ha_scope_event(const std::string& data);

    VirtualOidTranslator& translator();

    std::shared_ptr<NotificationQueue> m_notificationQueue;
    std::shared_ptr<std::thread> m_ntf_process_thread;
    std::mutex m_waitMutex;  // guards the wait predicate against lost wake-ups
    std::condition_variable m_cv;
    std::atomic<bool> m_runThread{false};
    Callback m_synchronizer;
    std::shared_ptr<RedisClient> m_client;
    std::shared_ptr<NotificationProducerBase> m_notificationProducer;
};

}  // namespace vexord
