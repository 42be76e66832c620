/*
 * Drains the notification queue on a worker thread and publishes the notifications with VIDs in
 * place of the vendor's RIDs. The thread only passes each item to the synchronizer callback.
 * syncProcessNotification is the separate entry that does the work: it picks a handler by name,
 * the handler parses the string, and a process_on function translates the IDs and calls
 * sendNotification. FDB events also change the ASIC view on the way. A translator has to be set
 * before any handler that translates IDs runs, and HA events need none.
 */
#include "NotificationProcessor.h"

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

#include <cstring>

#include "RedisClient.h"
#include "VirtualOidTranslator.h"

namespace vexord {

namespace {

// Releases what a deserialiser allocated, also when handling throws.
template <typename T>
class NtfArray {
public:
    using Free = void (*)(uint32_t, T*);
    // The release function must be the one that belongs to the deserialiser filling m_data.
    explicit NtfArray(Free release) : m_release(release) {}
    ~NtfArray() {
        // m_data stays null when the deserialiser throws before storing an array, and then there
        // is nothing to free.
        if (m_data) m_release(m_count, m_data);
    }
    // Two copies would hold the same array and free it twice.
    NtfArray(const NtfArray&) = delete;
    NtfArray& operator=(const NtfArray&) = delete;

    // Public because the deserialisers fill both as output arguments.
    uint32_t m_count = 0;
    T* m_data = nullptr;

private:
    Free m_release;
};

bool isNullMac(const sai_mac_t mac) {
    static const sai_mac_t zero = {0, 0, 0, 0, 0, 0};
    // The parameter is really a pointer, so the size is taken from the type sai_mac_t, which is 6
    // bytes. The size of mac itself would be that of a pointer.
    return std::memcmp(mac, zero, sizeof(sai_mac_t)) == 0;
}

}  // namespace

// Creates the queue that producers fetch with getQueue, but no thread: items pile up until
// startNotificationsProcessingThread is called.
NotificationProcessor::NotificationProcessor(std::shared_ptr<NotificationProducerBase> producer,
                                             std::shared_ptr<RedisClient> client, Callback synchronizer)
    : m_notificationQueue(std::make_shared<NotificationQueue>(kQueueSizeLimit, kConsecutiveThreshold)),
      m_synchronizer(std::move(synchronizer)),
      m_client(std::move(client)),
      m_notificationProducer(std::move(producer)) {}

// The worker uses the members of this object, and destroying a std::thread that is still joinable
// ends the process, so it is joined first.
NotificationProcessor::~NotificationProcessor() { stopNotificationsProcessingThread(); }

VirtualOidTranslator& NotificationProcessor::translator() {
    // Throwing here abandons the notification being handled instead of dereferencing a null
    // translator.
    if (!m_translator) VOBS_LOG_THROW("translator is not set");
    return *m_translator;
}

void NotificationProcessor::signal() {
    // Taking the wait mutex orders this wake-up after the thread's check of
    // the queue, so it cannot fall between that check and the wait.
    { std::lock_guard<std::mutex> lock(m_waitMutex); }
    m_cv.notify_all();
}

void NotificationProcessor::ntf_process_function() {
    VOBS_LOG_ENTER();

    while (m_runThread) {
        {
            std::unique_lock<std::mutex> lock(m_waitMutex);
            // The predicate covers spurious wake-ups, items queued before the wait began and a
            // request to stop. The lock is given up right after the wait, so signal never has to
            // wait for a handler to finish.
            m_cv.wait(lock, [this] { return !m_runThread || m_notificationQueue->getQueueSize() > 0; });
        }

        NotificationItem item;
        // Drains until the queue is empty, so several signals may collapse into one wake-up. The
        // flag is tested before each item, which lets a stop take effect between two items and
        // leaves the rest queued.
        while (m_runThread && m_notificationQueue->tryDequeue(item)) {
            try {
                processNotification(item);
            } catch (const std::exception& e) {
                // An exception leaving the thread function would terminate the process. It is
                // caught per item, so one bad notification costs only itself and the loop goes on
                // with the next.
                VOBS_LOG_ERROR("dropped notification %s %s: %s", std::get<0>(item).c_str(), std::get<1>(item).c_str(),
                               e.what());
            } catch (...) {
                VOBS_LOG_ERROR("dropped notification %s: unknown exception", std::get<0>(item).c_str());
            }
        }
    }
}

void NotificationProcessor::startNotificationsProcessingThread() {
    VOBS_LOG_ENTER();

    // The pointer stays set until stopNotificationsProcessingThread clears it, so a second start
    // cannot overwrite a running thread.
    if (m_ntf_process_thread) {
        VOBS_LOG_WARN("notification thread is already running");
        return;
    }
    // Set before the thread is created, since the new thread would otherwise find the flag false
    // and leave its loop at once.
    m_runThread = true;
    m_ntf_process_thread = std::make_shared<std::thread>(&NotificationProcessor::ntf_process_function, this);
}

void NotificationProcessor::stopNotificationsProcessingThread() {
    VOBS_LOG_ENTER();

    {
        // The flag changes under the wait mutex. Without it the change and the notify could fall
        // between the worker's test of the predicate and its sleep, and the join below would hang.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_runThread = false;
    }
    m_cv.notify_all();

    // The join waits for the notification in progress, so the caller must not hold a lock that the
    // synchronizer callback needs, and must not be the worker itself.
    if (m_ntf_process_thread && m_ntf_process_thread->joinable()) m_ntf_process_thread->join();
    // Clearing the pointer allows a new start, which then takes up whatever is still queued.
    m_ntf_process_thread = nullptr;
}

void NotificationProcessor::processNotification(const NotificationItem& item) {
    VOBS_LOG_ENTER();
    // Translation does not happen here. The callback decides how and under which lock the item is
    // handled.
    m_synchronizer(item);
}

void NotificationProcessor::sendNotification(const std::string& name, const std::string& data,
                                             const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();

    VOBS_LOG_INFO("%s %s", name.c_str(), data.c_str());
    // Sends in the calling thread. An exception from the producer goes on to the caller.
    m_notificationProducer->send(name, data, values);
    VOBS_LOG_DEBUG("notification send successfully");
}

void NotificationProcessor::sendNotification(const std::string& name, const std::string& data) {
    sendNotification(name, data, {});
}

void NotificationProcessor::syncProcessNotification(const NotificationItem& item) {
    VOBS_LOG_ENTER();

    const std::string& name = std::get<0>(item);
    const std::string& data = std::get<1>(item);

    using Handler = void (NotificationProcessor::*)(const std::string&);
    // Built once, on the first call, and searched in order for an exact match. The keys have to
    // equal the names NotificationHandler enqueues: a kind added there without a row here ends in
    // the error log below. Handlers receive only the data string, not the item's field values.
    static const std::vector<std::pair<const char*, Handler>> handlers = {
        {"switch_state_change", &NotificationProcessor::handle_switch_state_change},
        {"fdb_event", &NotificationProcessor::handle_fdb_event},
        {"nat_event", &NotificationProcessor::handle_nat_event},
        {"port_state_change", &NotificationProcessor::handle_port_state_change},
        {"port_host_tx_ready", &NotificationProcessor::handle_port_host_tx_ready_change},
        {"switch_shutdown_request", &NotificationProcessor::handle_switch_shutdown_request},
        {"switch_asic_sdk_health_event", &NotificationProcessor::handle_switch_asic_sdk_health_event},
        {"queue_pfc_deadlock", &NotificationProcessor::handle_queue_deadlock},
        {"bfd_session_state_change", &NotificationProcessor::handle_bfd_session_state_change},
        {"icmp_echo_session_state_change", &NotificationProcessor::handle_icmp_echo_session_state_change},
        {"twamp_session_event", &NotificationProcessor::handle_twamp_session_event},
        {"tam_tel_type_config_change", &NotificationProcessor::handle_tam_tel_type_config_change},
        {"ha_set_event", &NotificationProcessor::handle_ha_set_event},
        {"ha_scope_event", &NotificationProcessor::handle_ha_scope_event},
    };

    for (const auto& h : handlers) {
        if (name == h.first) {
            (this->*h.second)(data);
            return;
        }
    }

    VOBS_LOG_ERROR("unknown notification: %s", name.c_str());
}

// ---- switch-wide notifications ------------------------------------------

void NotificationProcessor::process_on_switch_state_change(sai_object_id_t switchRid, sai_switch_oper_status_t status) {
    VOBS_LOG_ENTER();

    // The RID is replaced before anything is sent, because the publication carries VIDs. If the
    // translation throws, nothing has been published yet.
    sai_object_id_t switchVid = translator().translateRidToVid(switchRid, SAI_NULL_OBJECT_ID, false);
    sendNotification("switch_state_change", sai_serialize_switch_oper_status(switchVid, status));
}

void NotificationProcessor::handle_switch_state_change(const std::string& data) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
    sai_switch_oper_status_t status{};
    // Fills both variables from the string that NotificationHandler::onSwitchStateChange produced,
    // with the switch still given as a RID.
    sai_deserialize_switch_oper_status(data, switchId, status);
    process_on_switch_state_change(switchId, status);
}

void NotificationProcessor::process_on_switch_shutdown_request(sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchVid = translator().translateRidToVid(switchRid, SAI_NULL_OBJECT_ID, false);
    sendNotification("switch_shutdown_request", sai_serialize_switch_shutdown_request(switchVid));
}

void NotificationProcessor::handle_switch_shutdown_request(const std::string& data) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
    sai_deserialize_switch_shutdown_request(data, switchId);
    process_on_switch_shutdown_request(switchId);
}

void NotificationProcessor::process_on_switch_asic_sdk_health_event(sai_object_id_t switchRid,
                                                                    sai_switch_asic_sdk_health_severity_t severity,
                                                                    const sai_timespec_t& timestamp,
                                                                    sai_switch_asic_sdk_health_category_t category,
                                                                    const sai_switch_health_data_t& data,
                                                                    const sai_u8_list_t& description) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchVid = translator().translateRidToVid(switchRid, SAI_NULL_OBJECT_ID, false);
    sendNotification("switch_asic_sdk_health_event", sai_serialize_switch_asic_sdk_health_event(
                                                         switchVid, severity, timestamp, category, data, description));
}

void NotificationProcessor::handle_switch_asic_sdk_health_event(const std::string& data) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
    sai_switch_asic_sdk_health_severity_t severity{};
    sai_timespec_t timestamp{};
    sai_switch_asic_sdk_health_category_t category{};
    sai_switch_health_data_t healthData{};
    sai_u8_list_t description{};
    sai_deserialize_switch_asic_sdk_health_event(data, switchId, severity, timestamp, category, healthData,
                                                 description);

    // NtfArray does not fit here because the memory to release hangs off a list struct instead of
    // a count and an array. The guard holds a reference to description and frees it on leaving the
    // function, also when the translation or the send throws.
    struct Release {
        sai_u8_list_t& d;
        ~Release() { sai_deserialize_free_switch_asic_sdk_health_event(d); }
    } release{description};

    process_on_switch_asic_sdk_health_event(switchId, severity, timestamp, category, healthData, description);
}

// ---- port notifications ---------------------------------------------------

void NotificationProcessor::process_on_port_state_change(uint32_t count, sai_port_oper_status_notification_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("port notification count: %u", count);

    // Translates in place: each RID in the array is overwritten by its VID, and the same array is
    // serialised after the loop.
    for (uint32_t i = 0; i < count; i++) {
        sai_port_oper_status_notification_t* oper = &data[i];

        VOBS_LOG_INFO("Port RID %s state change notification", sai_serialize_object_id(oper->port_id).c_str());

        sai_object_id_t vid = SAI_NULL_OBJECT_ID;
        // A port that is being removed may still report: publish it with
        // the null VID rather than allocate a VID for it.
        if (!translator().tryTranslateRidToVid(oper->port_id, vid)) {
            VOBS_LOG_WARN("Port RID %s transalted to null VID!!!", sai_serialize_object_id(oper->port_id).c_str());
        }
        // Assigned whether or not the lookup succeeded, so the count never changes: of three ports
        // with one unknown, three are still published.
        oper->port_id = vid;

        VOBS_LOG_INFO("Port VID %s state change notification", sai_serialize_object_id(oper->port_id).c_str());
    }

    sendNotification("port_state_change", sai_serialize_port_oper_status_ntf(count, data));
}

void NotificationProcessor::handle_port_state_change(const std::string& data) {
    VOBS_LOG_ENTER();

    // Declared before the deserialiser runs, so the array is released however this function ends.
    // The process function may overwrite its elements but does not own it.
    NtfArray<sai_port_oper_status_notification_t> ntf(&sai_deserialize_free_port_oper_status_ntf);
    sai_deserialize_port_oper_status_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_port_state_change(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_port_host_tx_ready_change(sai_object_id_t switchId, sai_object_id_t portId,
                                                                 sai_port_host_tx_ready_status_t status) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("Port ID before translating from RID to VID is %s", sai_serialize_object_id(portId).c_str());
    // Both IDs in this message need translating, the port's as well as the switch's, and the
    // message is serialised only once both VIDs are there.
    sai_object_id_t portVid = translator().translateRidToVid(portId, SAI_NULL_OBJECT_ID, false);
    VOBS_LOG_DEBUG("Port ID after translating from RID to VID is %s", sai_serialize_object_id(portVid).c_str());

    sai_object_id_t switchVid = translator().translateRidToVid(switchId, SAI_NULL_OBJECT_ID, false);

    std::string s = sai_serialize_port_host_tx_ready_ntf(switchVid, portVid, status);
    VOBS_LOG_DEBUG("Host_tx_ready status after sai_serialize is %s", s.c_str());

    sendNotification("port_host_tx_ready", s);
}

void NotificationProcessor::handle_port_host_tx_ready_change(const std::string& data) {
    VOBS_LOG_ENTER();

    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
    sai_object_id_t portId = SAI_NULL_OBJECT_ID;
    sai_port_host_tx_ready_status_t status{};
    sai_deserialize_port_host_tx_ready_ntf(data, switchId, portId, status);
    process_on_port_host_tx_ready_change(switchId, portId, status);
}

// ---- per-object session and queue notifications ---------------------------

void NotificationProcessor::process_on_queue_deadlock_event(uint32_t count,
                                                            sai_queue_deadlock_notification_data_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("queue deadlock notification count: %u", count);

    // The send comes after the loop, so an exception while translating one queue stops the whole
    // batch and no half-translated array goes out.
    for (uint32_t i = 0; i < count; i++)
        data[i].queue_id = translator().translateRidToVid(data[i].queue_id, SAI_NULL_OBJECT_ID, false);

    sendNotification("queue_pfc_deadlock", sai_serialize_queue_deadlock_ntf(count, data));
}

void NotificationProcessor::handle_queue_deadlock(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_queue_deadlock_notification_data_t> ntf(&sai_deserialize_free_queue_deadlock_ntf);
    sai_deserialize_queue_deadlock_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_queue_deadlock_event(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_bfd_session_state_change(uint32_t count,
                                                                sai_bfd_session_state_notification_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("bfd session state notification count: %u", count);

    // A session removed a moment ago may still report its last state.
    for (uint32_t i = 0; i < count; i++)
        data[i].bfd_session_id = translator().translateRidToVid(data[i].bfd_session_id, SAI_NULL_OBJECT_ID, true);

    sendNotification("bfd_session_state_change", sai_serialize_bfd_session_state_ntf(count, data));
}

void NotificationProcessor::handle_bfd_session_state_change(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_bfd_session_state_notification_t> ntf(&sai_deserialize_free_bfd_session_state_ntf);
    sai_deserialize_bfd_session_state_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_bfd_session_state_change(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_icmp_echo_session_state_change(
    uint32_t count, sai_icmp_echo_session_state_notification_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("icmp echo session state notification count: %u", count);

    // Passes true as the last argument, as the BFD sessions do and the queues and TWAMP sessions
    // do not. Keep that difference when these similar loops are edited.
    for (uint32_t i = 0; i < count; i++)
        data[i].icmp_echo_session_id =
            translator().translateRidToVid(data[i].icmp_echo_session_id, SAI_NULL_OBJECT_ID, true);

    sendNotification("icmp_echo_session_state_change", sai_serialize_icmp_echo_session_state_ntf(count, data));
}

void NotificationProcessor::handle_icmp_echo_session_state_change(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_icmp_echo_session_state_notification_t> ntf(&sai_deserialize_free_icmp_echo_session_state_ntf);
    sai_deserialize_icmp_echo_session_state_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_icmp_echo_session_state_change(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_twamp_session_event(uint32_t count,
                                                           sai_twamp_session_event_notification_data_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("twamp session state notification count: %u", count);

    // Translated with false as the last argument, as for queues, unlike the BFD and ICMP echo
    // sessions.
    for (uint32_t i = 0; i < count; i++)
        data[i].twamp_session_id = translator().translateRidToVid(data[i].twamp_session_id, SAI_NULL_OBJECT_ID, false);

    sendNotification("twamp_session_event", sai_serialize_twamp_session_event_ntf(count, data));
}

void NotificationProcessor::handle_twamp_session_event(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_twamp_session_event_notification_data_t> ntf(&sai_deserialize_free_twamp_session_event_ntf);
    sai_deserialize_twamp_session_event_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_twamp_session_event(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::handle_tam_tel_type_config_change(const std::string& data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_DEBUG("TAM telemetry type config change on TAM id %s", data.c_str());

    sai_object_id_t rid = SAI_NULL_OBJECT_ID;
    // The string is a bare object ID, the form NotificationHandler::onTamTelTypeConfigChange
    // queues.
    sai_deserialize_object_id(data, rid);

    sai_object_id_t vid = SAI_NULL_OBJECT_ID;
    // The ID is the entire message, so there is nothing worth publishing without a VID. The
    // notification is dropped here, whereas a port state change still goes out with a null one.
    if (!translator().tryTranslateRidToVid(rid, vid)) {
        VOBS_LOG_ERROR("TAM_TEL_TYPE RID %s transalted to null VID!!!", sai_serialize_object_id(rid).c_str());
        return;
    }

    sendNotification("tam_tel_type_config_change", sai_serialize_object_id(vid));
}

void NotificationProcessor::process_on_ha_set_event(uint32_t count, sai_ha_set_event_data_t* data) {
    VOBS_LOG_ENTER();
    // No ID is translated on this path, so the event data goes out with the values the vendor
    // library raised.
    sendNotification("ha_set_event", sai_serialize_ha_set_event_ntf(count, data));
}

void NotificationProcessor::handle_ha_set_event(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_ha_set_event_data_t> ntf(&sai_deserialize_free_ha_set_event_ntf);
    sai_deserialize_ha_set_event_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_ha_set_event(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_ha_scope_event(uint32_t count, sai_ha_scope_event_data_t* data) {
    VOBS_LOG_ENTER();
    // Forwarded without translation, as for HA set events, and so independent of whether a
    // translator is set.
    sendNotification("ha_scope_event", sai_serialize_ha_scope_event_ntf(count, data));
}

void NotificationProcessor::handle_ha_scope_event(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_ha_scope_event_data_t> ntf(&sai_deserialize_free_ha_scope_event_ntf);
    sai_deserialize_ha_scope_event_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_ha_scope_event(ntf.m_count, ntf.m_data);
}

// ---- FDB and NAT events ---------------------------------------------------

bool NotificationProcessor::contains_fdb_flush_event(uint32_t count, const sai_fdb_event_notification_data_t* data) {
    // One entry with an all-zero MAC is enough, and an empty batch gives false. The answer only
    // decides whether handle_fdb_event logs the batch at notice level. The flush itself is chosen
    // later by event type.
    for (uint32_t i = 0; i < count; i++)
        if (isNullMac(data[i].fdb_entry.mac_address)) return true;
    return false;
}

bool NotificationProcessor::check_fdb_event_notification_data(const sai_fdb_event_notification_data_t& data) {
    VOBS_LOG_ENTER();

    // Gathered over all checks instead of returning at the first failure, so that each bad ID of
    // the entry gets its own log line.
    bool result = true;
    auto& tr = translator();

    if (!tr.checkRidExists(data.fdb_entry.bv_id, true)) {
        VOBS_LOG_ERROR("bv_id RID 0x%lx is not present on local ASIC DB: %s", (unsigned long)data.fdb_entry.bv_id,
                       sai_serialize_fdb_entry(data.fdb_entry).c_str());
        result = false;
    }

    // The lookup alone does not settle it: a null switch_id is refused explicitly. bv_id has no
    // such test, and redisPutFdbEntryToAsicView does handle a flush whose bv_id is null.
    if (!tr.checkRidExists(data.fdb_entry.switch_id, false) || data.fdb_entry.switch_id == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_ERROR("switch_id RID 0x%lx is not present on local ASIC DB: %s",
                       (unsigned long)data.fdb_entry.switch_id, sai_serialize_fdb_entry(data.fdb_entry).c_str());
        result = false;
    }

    for (uint32_t i = 0; i < data.attr_count; i++) {
        const sai_attribute_t& attr = data.attr[i];
        auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_ENTRY, attr.id);
        // An attribute unknown to the metadata is logged and passed over without making the entry
        // invalid, as its value type cannot be told.
        if (!meta) {
            VOBS_LOG_ERROR("unable to get metadata for fdb_entry attr.id = %d", attr.id);
            continue;
        }
        // Only attributes whose value is a single object ID hold something to look up here. Those
        // of other value types leave the result as it is.
        if (meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID && !tr.checkRidExists(attr.value.oid, true)) {
            VOBS_LOG_WARN("RID 0x%lx on %s is not present on local ASIC DB", (unsigned long)attr.value.oid,
                          meta->attridname);
            result = false;
        }
    }

    return result;
}

bool NotificationProcessor::check_nat_event_notification_data(const sai_nat_event_notification_data_t& data) {
    VOBS_LOG_ENTER();

    // Follows the FDB check, with the virtual router in the place of bv_id and no attributes to go
    // through. Both IDs are looked at even if the first fails.
    bool result = true;
    auto& tr = translator();

    if (!tr.checkRidExists(data.nat_entry.vr_id, true)) {
        VOBS_LOG_ERROR("vr_id RID 0x%lx is not present on local ASIC DB: %s", (unsigned long)data.nat_entry.vr_id,
                       sai_serialize_nat_entry(data.nat_entry).c_str());
        result = false;
    }

    if (!tr.checkRidExists(data.nat_entry.switch_id, false) || data.nat_entry.switch_id == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_ERROR("switch_id RID 0x%lx is not present on local ASIC DB: %s",
                       (unsigned long)data.nat_entry.switch_id, sai_serialize_nat_entry(data.nat_entry).c_str());
        result = false;
    }

    return result;
}

// Expects an entry whose IDs are already VIDs, because they become part of the database key.
// process_on_fdb_event therefore translates before it calls this.
void NotificationProcessor::redisPutFdbEntryToAsicView(const sai_fdb_event_notification_data_t* fdb) {
    VOBS_LOG_ENTER();

    auto values =
        mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_FDB_ENTRY, fdb->attr_count, fdb->attr, false);

    sai_object_meta_key_t metaKey{};
    metaKey.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
    metaKey.objectkey.key.fdb_entry = fdb->fdb_entry;

    std::string strFdbEntry = sai_serialize_fdb_entry(fdb->fdb_entry);

    bool flush = false;

    // With both IDs present the event type decides: aged removes, learned creates, move does both
    // and flushed goes on to the flush below. If either ID is null the key is incomplete, so
    // nothing but a flush is carried out.
    if (fdb->fdb_entry.switch_id != SAI_NULL_OBJECT_ID && fdb->fdb_entry.bv_id != SAI_NULL_OBJECT_ID) {
        switch (fdb->event_type) {
            case SAI_FDB_EVENT_AGED:
                VOBS_LOG_DEBUG("remove fdb entry %s for SAI_FDB_EVENT_AGED",
                               sai_serialize_object_meta_key(metaKey).c_str());
                m_client->removeAsicObject(metaKey);
                return;

            case SAI_FDB_EVENT_FLUSHED:
                flush = true;
                break;

            case SAI_FDB_EVENT_MOVE:
                VOBS_LOG_DEBUG("remove fdb entry %s for SAI_FDB_EVENT_MOVE",
                               sai_serialize_object_meta_key(metaKey).c_str());
                // In SAI the key of an FDB entry is switch, MAC and bv_id, while the bridge port
                // is an attribute. A move therefore keeps its key, and the old object is removed
                // before the fallthrough creates it again with the new attributes.
                m_client->removeAsicObject(metaKey);
                [[fallthrough]];

            case SAI_FDB_EVENT_LEARNED: {
                auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_ENTRY, SAI_FDB_ENTRY_ATTR_TYPE);
                if (!meta) {
                    VOBS_LOG_THROW("unable to get metadata for object type %s, attribute %d",
                                   sai_serialize_object_type(SAI_OBJECT_TYPE_FDB_ENTRY).c_str(),
                                   SAI_FDB_ENTRY_ATTR_TYPE);
                }
                // The event's own attributes are completed with the type DYNAMIC, which marks the
                // stored entry as learned rather than configured. It is added after the event
                // attributes were serialised and goes only into the stored object, not into the
                // published notification.
                sai_attribute_t attr{};
                attr.id = SAI_FDB_ENTRY_ATTR_TYPE;
                attr.value.s32 = SAI_FDB_ENTRY_TYPE_DYNAMIC;
                values.emplace_back(sai_serialize_attr_id(*meta), sai_serialize_attr_value(*meta, attr));

                m_client->createAsicObject(metaKey, values);
                return;
            }

            default:
                VOBS_LOG_ERROR("event type %s not supported, FIXME", sai_serialize_fdb_event(fdb->event_type).c_str());
                return;
        }
    } else if (fdb->event_type == SAI_FDB_EVENT_FLUSHED) {
        flush = true;
    } else {
        VOBS_LOG_WARN("skipped to put int db: %s", strFdbEntry.c_str());
        return;
    }

    if (!flush) return;

    // These defaults stand when the event has no matching attribute. A flush without attributes is
    // passed on with a null bridge port and the dynamic type. One that carries a bridge port and
    // the type STATIC is passed on with that port and the static type.
    sai_object_id_t bridgePort = SAI_NULL_OBJECT_ID;
    uint32_t flushType = SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC;

    for (uint32_t i = 0; i < fdb->attr_count; i++) {
        if (fdb->attr[i].id == SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID) bridgePort = fdb->attr[i].value.oid;
        if (fdb->attr[i].id == SAI_FDB_ENTRY_ATTR_TYPE && fdb->attr[i].value.s32 == SAI_FDB_ENTRY_TYPE_STATIC)
            flushType = SAI_FDB_FLUSH_ENTRY_TYPE_STATIC;
    }

    m_client->processFlushEvent(bridgePort, fdb->fdb_entry.bv_id, flushType);
}

void NotificationProcessor::process_on_fdb_event(uint32_t count, sai_fdb_event_notification_data_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_INFO("fdb event count: %u", count);

    // Once false it stays false, because the result of each check is combined with it. With three
    // entries of which the second is bad, the first has been translated and stored, the second and
    // third are skipped, and nothing is published. The third is still checked so that its errors
    // are logged.
    bool sendntf = true;
    auto& tr = translator();

    for (uint32_t i = 0; i < count; i++) {
        sai_fdb_event_notification_data_t* fdb = &data[i];

        // Every entry is checked, so each bad one is logged.
        sendntf &= check_fdb_event_notification_data(*fdb);

        if (!sendntf) {
            VOBS_LOG_ERROR("invalid OIDs in fdb notifications, NOT translating and NOT storing in ASIC DB");
            continue;
        }

        VOBS_LOG_DEBUG("fdb %u: type: %d", i, fdb->event_type);

        // The switch comes first because the next two calls take its VID as their argument.
        // Translating bv_id or the attributes earlier would hand them the RID.
        fdb->fdb_entry.switch_id = tr.translateRidToVid(fdb->fdb_entry.switch_id, SAI_NULL_OBJECT_ID, false);
        fdb->fdb_entry.bv_id = tr.translateRidToVid(fdb->fdb_entry.bv_id, fdb->fdb_entry.switch_id, true);
        // This overload works through the attribute list in place, so object IDs such as the
        // bridge port are VIDs before the entry is stored.
        tr.translateRidToVid(SAI_OBJECT_TYPE_FDB_ENTRY, fdb->fdb_entry.switch_id, fdb->attr_count, fdb->attr, true);

        // Stored entry by entry inside the loop, while publishing waits for the whole batch. The
        // ASIC view is thus updated before listeners hear of the event.
        redisPutFdbEntryToAsicView(fdb);
    }

    // All or nothing: the array would otherwise mix VIDs with RIDs that were never translated. An
    // empty batch leaves the flag true and is published with count 0.
    if (sendntf) {
        sendNotification("fdb_event", sai_serialize_fdb_event_ntf(count, data));
    } else {
        VOBS_LOG_ERROR("FDB notification was not sent since it contain invalid OIDs, bug?");
    }
}

void NotificationProcessor::handle_fdb_event(const std::string& data) {
    VOBS_LOG_ENTER();

    NtfArray<sai_fdb_event_notification_data_t> ntf(&sai_deserialize_free_fdb_event_ntf);
    sai_deserialize_fdb_event_ntf(data, ntf.m_count, &ntf.m_data);

    // Logs the string as received, so the line shows the vendor's RIDs and not the VIDs that go
    // out later.
    if (contains_fdb_flush_event(ntf.m_count, ntf.m_data)) VOBS_LOG_NOTICE("got fdb flush event: %s", data.c_str());

    process_on_fdb_event(ntf.m_count, ntf.m_data);
}

void NotificationProcessor::process_on_nat_event(uint32_t count, sai_nat_event_notification_data_t* data) {
    VOBS_LOG_ENTER();

    VOBS_LOG_INFO("nat event count: %u", count);

    // Works as in process_on_fdb_event: one bad entry stops translation of those after it and
    // keeps the batch from being sent. Entries that pass are translated in the array and nothing
    // is written to the ASIC view.
    bool sendntf = true;
    auto& tr = translator();

    for (uint32_t i = 0; i < count; i++) {
        sai_nat_event_notification_data_t* nat = &data[i];

        sendntf &= check_nat_event_notification_data(*nat);

        if (!sendntf) {
            VOBS_LOG_ERROR("invalid OIDs in nat notifications, NOT translating and NOT storing in ASIC DB");
            continue;
        }

        VOBS_LOG_DEBUG("nat %u: type: %d", i, nat->event_type);

        // The switch VID must be in place before the router is translated, because the second call
        // takes it as an argument.
        nat->nat_entry.switch_id = tr.translateRidToVid(nat->nat_entry.switch_id, SAI_NULL_OBJECT_ID, false);
        nat->nat_entry.vr_id = tr.translateRidToVid(nat->nat_entry.vr_id, nat->nat_entry.switch_id, true);
    }

    if (sendntf) {
        sendNotification("nat_event", sai_serialize_nat_event_ntf(count, data));
    } else {
        VOBS_LOG_ERROR("NAT notification was not sent since it contain invalid OIDs, bug?");
    }
}

void NotificationProcessor::handle_nat_event(const std::string& data) {
    VOBS_LOG_ENTER();

    // Frees the array also when a check or translation throws.
    NtfArray<sai_nat_event_notification_data_t> ntf(&sai_deserialize_free_nat_event_ntf);
    sai_deserialize_nat_event_ntf(data, ntf.m_count, &ntf.m_data);
    process_on_nat_event(ntf.m_count, ntf.m_data);
}

}  // namespace vexord
