/*
 * libsai: an in-memory stand-in for the ASIC vendor's SAI library. It exports
 * the SAI global C functions and method tables over objects kept in memory
 * and checked against the SAI metadata, and answers the statuses a vendor
 * library would. There is no hardware behind it.
 *
 * This header is the library's test-control API, for tests only: fault
 * injection, withheld APIs and methods, a settable API version, blocking
 * inside a call, counters, statistics values, notifications raised from the
 * library's own thread and a hook for an extra default object on warm boot.
 * Production code never includes it; a real vendor library has no such API.
 *
 * Profile keys read by create_switch (INIT_SWITCH) through the service
 * methods: "SAI_BOOT_TYPE" (0 cold, 1 warm, 2 fast), "SAI_WARM_BOOT_READ_FILE",
 * "SAI_WARM_BOOT_WRITE_FILE", "SAI_NUM_PORTS" (front ports, default 32),
 * "SAI_OBJECT_CAPACITY" (objects of one type a switch holds at most, default
 * 16384) and "SAI_OBJECT_CAPACITY_<type>" for one type, the type named
 * without its prefix ("SAI_OBJECT_CAPACITY_ROUTE_ENTRY"). "SAI_METER_BUCKETS_PER_ENI"
 * (default 0) is the switch's meter-bucket count per ENI: every ENI comes with
 * that many meter bucket entries, meter classes 0 up, with statistics.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <sai.h>
}

namespace saistub {

// Operations as the test-control API names them. A bulk call counts once as
// its bulk operation and once per object as the single operation, so a fault
// on Create can fail one object inside a bulk create.
enum class Op {
    ApiInitialize,
    ApiUninitialize,
    ApiQuery,
    Create,
    Remove,
    Set,
    Get,
    BulkCreate,
    BulkRemove,
    BulkSet,
    BulkGet,
    GetStats,
    GetStatsExt,
    ClearStats,
    BulkGetStats,
    BulkClearStats,
    QueryStatsCapability,
    QueryAttributeCapability,
    QueryAttributeEnumValuesCapability,
    ObjectTypeGetAvailability,
    MdioRead,
    MdioWrite,
    MdioCl22Read,
    MdioCl22Write,
    FlushFdbEntries,
    QueryApiVersion,
};

// Matches any object type / attribute in the calls below.
// Inside the enum's value range, so it may travel as a sai_object_type_t.
constexpr sai_object_type_t kAnyObjectType = static_cast<sai_object_type_t>(0x3fffffff);
constexpr sai_attr_id_t kAnyAttr = static_cast<sai_attr_id_t>(-1);

// Drops every hook, counter, withheld API and nulled method, and restores the
// API version. State of initialised switches is not touched.
void resetControl();

// The (skip+1)-th next call of op on objectType (whose attribute list holds
// attrId, when given) answers status without doing anything. Hooks queue up
// and each fires once.
void failNextCall(Op op, sai_object_type_t objectType, sai_status_t status, sai_attr_id_t attrId = kAnyAttr,
                  unsigned skip = 0);

// sai_api_query answers SAI_STATUS_NOT_SUPPORTED for api until resetControl.
void withholdApi(sai_api_t api);

// Sets one method of an API's table to NULL ("create_route_entries"); false
// when the table has no such method. Lasts until resetControl.
bool nullMethod(sai_api_t api, const std::string& method);

// Version answered by sai_query_api_version (default SAI_API_VERSION).
void setApiVersion(sai_api_version_t version);

// The next call of op on objectType stops at its entry, before it touches
// any state, until releaseBlockedCall. waitUntilBlocked answers whether a
// call is parked there within the timeout.
void blockNextCall(Op op, sai_object_type_t objectType = kAnyObjectType);
bool waitUntilBlocked(std::chrono::milliseconds timeout);
void releaseBlockedCall();

// Calls seen of op on objectType (kAnyObjectType: on all types) since the
// last resetControl, failed and refused calls included.
uint64_t callCount(Op op, sai_object_type_t objectType = kAnyObjectType);

// Objects of objectType (kAnyObjectType: of every type) that a switch holds
// at most, its default objects included, in place of what the profile says,
// until resetControl. Creating one more answers
// SAI_STATUS_INSUFFICIENT_RESOURCES; sai_object_type_get_availability
// answers what is left.
void setCapacity(sai_object_type_t objectType, uint64_t capacity);

// The SAI_STATS_MODE_* bits in which the vendor reads stat of objectType,
// in place of every mode, until resetControl. The capability query reports
// them (a statistic without any is left out of its list), and a call that
// needs a mode outside them answers SAI_STATUS_NOT_SUPPORTED: get_stats
// needs READ, clear_stats READ_AND_CLEAR, get_stats_ext and the bulk calls
// the mode they are given.
void setStatModes(sai_object_type_t objectType, sai_stat_id_t stat, uint32_t modes);

// From now until resetControl the library behaves as one without bulk
// statistics: sai_bulk_object_get_stats and sai_bulk_object_clear_stats
// answer SAI_STATUS_NOT_IMPLEMENTED and the capability query reports no bulk
// mode.
void withholdBulkStats();

// On the next warm boot the switch finds one extra queue on its first port,
// with a new RID, as new firmware might bring.
void addExtraQueueOnWarmBoot();

// Statistics values of an object or entry; false when it does not exist.
bool setCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t value);
bool addCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t delta);
sai_object_meta_key_t objectKey(sai_object_type_t type, sai_object_id_t rid);

// Per-lane PHY state of a port: SAI_PORT_ATTR_RX_SIGNAL_DETECT and
// SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK answer one latch per lane of the port's
// SAI_PORT_ATTR_HW_LANE_LIST, lanes numbered from 0 (status true, not
// changed until set), SAI_PORT_ATTR_RX_SNR one SNR per lane (0 until set).
// Reading a latch clears its changed flag, as the hardware's does. A get
// with an empty list answers SAI_STATUS_BUFFER_OVERFLOW with the lane count.
// false when the port does not exist or attr is no latch attribute.
bool setPortLaneLatch(sai_object_id_t portRid, sai_attr_id_t attr, uint32_t lane, bool status, bool changed);
bool setPortLaneSnr(sai_object_id_t portRid, uint32_t lane, uint16_t snr);
// The port answers lanes lanes for its PHY attributes, in place of its lane
// list, until resetControl.
void setPortPhyLaneCount(sai_object_id_t portRid, uint32_t lanes);
// Until resetControl, a PHY attribute get whose list is too short fills what
// fits and answers success with the count of all lanes, as some vendors do.
void answerShortLaneListsUnchecked();

// Runs fn on the library's notification thread with the notification
// pointers that switchRid holds at that moment. false when the switch does
// not exist. flushNotifications waits until every raised call has run.
bool raiseNotification(sai_object_id_t switchRid, std::function<void(const sai_switch_notifications_t&)> fn);
bool flushNotifications(std::chrono::milliseconds timeout);

// Typed helpers over raiseNotification; the data is copied.
bool raiseFdbEvent(sai_object_id_t switchRid, const std::vector<sai_fdb_event_notification_data_t>& data);
bool raisePortStateChange(sai_object_id_t switchRid, const std::vector<sai_port_oper_status_notification_t>& data);
bool raiseSwitchShutdownRequest(sai_object_id_t switchRid);
bool raiseSwitchStateChange(sai_object_id_t switchRid, sai_switch_oper_status_t status);

// Counts of live objects per type (entries included) on switchRid.
std::vector<std::pair<sai_object_type_t, size_t>> objectCounts(sai_object_id_t switchRid);

}  // namespace saistub
