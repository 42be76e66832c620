/*
 * Keeps the set of group names per manager and appends each public call to one list shared by the
 * whole process. Public methods lock the instance's m_mutex, update m_groups where the call
 * affects it, and then pass through record(), which locks g_recordMutex. The lock order is thus
 * m_mutex first, g_recordMutex second, and code that holds the second must not call into a
 * manager.
 */
#include "FlexCounterManager.h"

#include <vobs/logger.h>

namespace vexord {

namespace {
// Guards g_recorded across instances; m_mutex belongs to one manager and cannot keep two of them
// from appending at once.
std::mutex g_recordMutex;
std::vector<FlexCounterManager::Call> g_recorded;
}  // namespace

FlexCounterManager::FlexCounterManager(std::shared_ptr<brontel::SaiInterface> vendorSai, const std::string& dbCounters,
                                       const std::string& supportingBulkInstances)
    : m_vendorSai(std::move(vendorSai)), m_dbCounters(dbCounters), m_supportingBulkInstances(supportingBulkInstances) {
    VOBS_LOG_ENTER();
}

void FlexCounterManager::record(Call call) {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_recorded.push_back(std::move(call));
}

std::vector<FlexCounterManager::Call> FlexCounterManager::takeRecordedCalls() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    std::vector<Call> calls;
    // Swapping with an empty vector hands over the list without copying and empties it under the
    // same lock, so no call is lost or returned twice.
    calls.swap(g_recorded);
    return calls;
}

void FlexCounterManager::removeAllCounters() {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.clear();
    // Recorded while m_mutex is still held, so the list shows one manager's calls in the order
    // they took effect.
    record({"removeAllCounters", "", {}, {}, {}});
}

void FlexCounterManager::addCounterPlugin(const std::string& instanceId,
                                          const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.insert(instanceId);
    record({"addCounterPlugin", instanceId, {}, {}, values});
}

void FlexCounterManager::removeCounterPlugins(const std::string& instanceId) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Erasing an unknown group does nothing, but the call is recorded all the same.
    m_groups.erase(instanceId);
    record({"removeCounterPlugins", instanceId, {}, {}, {}});
}

void FlexCounterManager::addCounter(sai_object_id_t vid, sai_object_id_t rid, const std::string& instanceId,
                                    const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.insert(instanceId);
    record({"addCounter", instanceId, {vid}, {rid}, values});
}

void FlexCounterManager::bulkAddCounter(const std::vector<sai_object_id_t>& vids,
                                        const std::vector<sai_object_id_t>& rids, const std::string& instanceId,
                                        const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.insert(instanceId);
    record({"bulkAddCounter", instanceId, vids, rids, values});
}

void FlexCounterManager::removeCounter(sai_object_id_t vid, const std::string& instanceId) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The group stays in m_groups, since other counters may still belong to it.
    record({"removeCounter", instanceId, {vid}, {}, {}});
}

}  // namespace vexord
