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

}  // namespace vexord
