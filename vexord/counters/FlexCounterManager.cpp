/*
 * Routes each request to the group it names, creating the group on demand, and drops it afterwards
 * if the request left it discarded and empty. The manager's m_mtx guards only the map: a request
 * fetches a shared pointer under the lock, releases it and then works on the group, which does its
 * own locking. A slow registration in one group therefore does not block lookups of another.
 */
#include "FlexCounterManager.h"

#include "VidHelper.h"

#include <vobs/logger.h>

namespace vexord {

FlexCounterManager::FlexCounterManager(std::shared_ptr<brontel::SaiInterface> vendorSai, const std::string& dbCounters,
                                       const std::string& supportingBulkInstances)
    : m_vendorSai(std::move(vendorSai)),
      m_countersDbName(dbCounters),
      m_supportingBulkInstances(supportingBulkInstances) {
    VOBS_LOG_ENTER();
}

std::shared_ptr<FlexCounter> FlexCounterManager::getInstance(const std::string& instanceId) {
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_flexCounters.find(instanceId);
    if (it != m_flexCounters.end()) return it->second;
    // A plain substring search over the whole option text.
    bool noDoubleCheck = m_supportingBulkInstances.find(instanceId) != std::string::npos;
    // The flag is fixed when the group is made. Because of the substring match, an option text of
    // "PORT_STAT" sets it for a group called "PORT" as well. Creation happens under the lock, so
    // two simultaneous requests for one name share a single group.
    auto group = std::make_shared<FlexCounter>(instanceId, m_vendorSai, m_countersDbName, noDoubleCheck);
    m_flexCounters.emplace(instanceId, group);
    return group;
}

void FlexCounterManager::removeInstance(const std::string& instanceId) {
    std::lock_guard<std::mutex> lock(m_mtx);
    // Erasing drops only the map's reference. The callers below still hold the group, so its
    // destructor, which ends the polling thread, runs once they let go and outside this lock.
    m_flexCounters.erase(instanceId);
}

void FlexCounterManager::removeAllCounters() {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mtx);
    m_flexCounters.clear();
}

std::vector<std::string> FlexCounterManager::instanceIds() {
    std::lock_guard<std::mutex> lock(m_mtx);
    std::vector<std::string> out;
    // The names come out sorted, as a copy that later changes to the map do not affect.
    for (const auto& kv : m_flexCounters) out.push_back(kv.first);
    return out;
}

void FlexCounterManager::addCounterPlugin(const std::string& instanceId,
                                          const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    getInstance(instanceId)->addCounterPlugin(values);
}

void FlexCounterManager::removeCounterPlugins(const std::string& instanceId) {
    VOBS_LOG_ENTER();
    auto group = getInstance(instanceId);
    group->removeCounterPlugins();
    if (group->isDiscarded()) removeInstance(instanceId);
}

void FlexCounterManager::addCounter(sai_object_id_t vid, sai_object_id_t rid, const std::string& instanceId,
                                    const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    auto group = getInstance(instanceId);
    group->addCounter(vid, rid, values);
    // Matters for a group whose plug-ins were removed before: if this registration left it without
    // objects, it goes now.
    if (group->isDiscarded()) removeInstance(instanceId);
}

void FlexCounterManager::bulkAddCounter(const std::vector<sai_object_id_t>& vids,
                                        const std::vector<sai_object_id_t>& rids, const std::string& instanceId,
                                        const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    auto group = getInstance(instanceId);
    // The first vid decides the type for the whole batch, so all vids must share it. An empty list
    // throws std::out_of_range here, before anything is registered.
    sai_object_type_t objectType = VidHelper::objectTypeQuery(vids.at(0));
    group->bulkAddCounter(objectType, vids, rids, values);
    if (group->isDiscarded()) removeInstance(instanceId);
}

void FlexCounterManager::removeCounter(sai_object_id_t vid, const std::string& instanceId) {
    VOBS_LOG_ENTER();
    auto group = getInstance(instanceId);
    group->removeCounter(vid);
    if (group->isDiscarded()) removeInstance(instanceId);
}

}  // namespace vexord
