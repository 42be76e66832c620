/*
 * Keeps the settings a counter context is given and breaks a batch registration into single ones.
 * The setters only store their values, and the two for chunk sizes are virtual, so a derived
 * context can also act on a change. Registration itself is left to the derived addObject.
 */
#include "BaseCounterContext.h"

#include <vobs/logger.h>

namespace vexord {

BaseCounterContext::BaseCounterContext(const std::string& name, const std::string& instanceId)
    : m_name(name), m_instanceId(instanceId) {}

void BaseCounterContext::setNoDoubleCheckBulkCapability(bool noDoubleCheck) {
    m_noDoubleCheckBulkCapability = noDoubleCheck;
}

void BaseCounterContext::addPlugins(const std::vector<std::string>& shaStrings) {
    for (const auto& sha : shaStrings) {
        // The set's insert reports a duplicate, so no separate lookup is needed, and the remaining
        // SHAs are still added.
        if (!m_plugins.insert(sha).second) {
            VOBS_LOG_ERROR("Plugin %s already registered", sha.c_str());
            continue;
        }
        VOBS_LOG_NOTICE("%s counters plugin %s registered", m_name.c_str(), sha.c_str());
    }
}

void BaseCounterContext::setBulkChunkSize(uint32_t bulkChunkSize) { m_defaultBulkChunkSize = bulkChunkSize; }

void BaseCounterContext::setBulkChunkSizePerPrefix(const std::string& bulkChunkSizePerPrefix) {
    m_bulkChunkSizePerPrefixConfig = bulkChunkSizePerPrefix;
}

void BaseCounterContext::addEachObject(const std::vector<sai_object_id_t>& vids,
                                       const std::vector<sai_object_id_t>& rids,
                                       const std::vector<std::string>& idStrings,
                                       const std::string& perObjectStatsMode) {
    // Two empty vectors pass this check and register nothing, without a log entry.
    if (vids.size() != rids.size()) {
        VOBS_LOG_ERROR("%s %s: %zu VIDs and %zu RIDs do not make a batch, nothing registered", m_name.c_str(),
                       m_instanceId.c_str(), vids.size(), rids.size());
        return;
    }
    for (size_t i = 0; i < vids.size(); i++) addObject(vids[i], rids[i], idStrings, perObjectStatsMode);
}

}  // namespace vexord
