// The group's construction, settings and the emptiness checks the manager
// decides on.
#include "FlexCounter.h"

#include "FlexCounterNames.h"

#include <vobs/logger.h>
#include <vobs/util.h>

#include <stdexcept>

namespace vexord {

FlexCounter::FlexCounter(const std::string& instanceId, std::shared_ptr<brontel::SaiInterface> vendorSai,
                         const std::string& dbCounters, bool noDoubleCheckBulkCapability)
    : m_instanceId(instanceId),
      m_vendorSai(std::move(vendorSai)),
      m_countersDbName(dbCounters),
      m_noDoubleCheckBulkCapability(noDoubleCheckBulkCapability),
      m_clock([] { return std::chrono::steady_clock::now(); }) {
    VOBS_LOG_ENTER();
    // Started in the body, after the whole initialiser list, so the thread finds the clock and the
    // other members constructed.
    startFlexCounterThread();
}

FlexCounter::~FlexCounter() {
    VOBS_LOG_ENTER();
    // The thread works on this object's members, so it has to end before they are destroyed.
    endFlexCounterThread();
}

void FlexCounter::setPollTiming(Clock clock, PollHook hook) {
    // The lock keeps the swap out of a running poll. An empty clock falls back to the steady
    // clock, while an empty hook is stored as it is.
    std::lock_guard<std::mutex> lock(m_mtx);
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
    m_pollHook = std::move(hook);
}

// Takes no lock, like the two setters below: addCounterPlugin calls them with m_mtx held, and
// locking that mutex again would deadlock.
void FlexCounter::setPollInterval(uint32_t pollInterval) { m_pollInterval = pollInterval; }

void FlexCounter::setStatus(const std::string& status) {
    if (status == "enable") {
        m_enable = true;
    } else if (status == "disable") {
        m_enable = false;
    } else {
        // An unknown word leaves the group enabled or disabled as it was; a new group starts
        // disabled.
        VOBS_LOG_WARN("Input value %s is not supported for Flex counter status, enter enable or disable",
                      status.c_str());
    }
}

void FlexCounter::setStatsMode(const std::string& mode) {
    if (mode == "STATS_MODE_READ") {
        m_statsMode = SAI_STATS_MODE_READ;
    } else if (mode == "STATS_MODE_READ_AND_CLEAR") {
        m_statsMode = SAI_STATS_MODE_READ_AND_CLEAR;
    } else {
        VOBS_LOG_WARN(
            "Input value %s is not supported for Flex counter stats mode, enter STATS_MODE_READ or "
            "STATS_MODE_READ_AND_CLEAR",
            mode.c_str());
        return;
    }
    VOBS_LOG_DEBUG("Set STATS MODE %s for FC %s", mode.c_str(), m_instanceId.c_str());
}

namespace {

// std::stoi: base 10, leading blanks skipped, trailing text ignored.
bool toInt(const std::string& text, int& out) {
    try {
        out = std::stoi(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Applies the fields one by one in the order given; an unsupported field is logged and skipped
// without undoing the others. The whole entry is applied under one lock, so a poll sees either
// none or all of it.
void FlexCounter::addCounterPlugin(const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mtx);
    // A new entry revives a group whose plug-ins were removed earlier, so the manager no longer
    // drops it when it is empty.
    m_isDiscarded = false;
    // These two remember bulk settings for contexts that a later plug-in field creates in this
    // same call. With BULK_CHUNK_SIZE 64 before PORT_PLUGIN_LIST, the port context gets 64 in the
    // plug-in branch; in the reverse order it already exists and gets 64 from the loop over
    // m_counterContext.
    uint32_t bulkChunkSize = 0;
    std::string bulkChunkSizePerPrefix;

    for (const auto& fv : values) {
        const std::string& field = fv.first;
        const std::string& value = fv.second;
        auto shaStrings = vobs::tokenize(value, ',');
        if (field == "POLL_INTERVAL") {
            int interval = 0;
            // A bad interval must not cost the rest of the entry: the
            // group keeps the interval it had.
            if (!toInt(value, interval)) {
                VOBS_LOG_ERROR("Invalid poll interval %s of FC %s, field skipped", value.c_str(), m_instanceId.c_str());
                continue;
            }
            setPollInterval(static_cast<uint32_t>(interval));
        } else if (field == "BULK_CHUNK_SIZE") {
            // "NULL" leaves the size at 0, and the loop below hands that 0 to the existing
            // contexts in place of their earlier size.
            if (value != "NULL") {
                int size = 0;
                if (toInt(value, size))
                    bulkChunkSize = static_cast<uint32_t>(size);
                else
                    VOBS_LOG_ERROR("Invalid bulk chunk size %s", value.c_str());
            }
            for (const auto& kv : m_counterContext) {
                VOBS_LOG_NOTICE("Set counter context %s %s bulk size %u", m_instanceId.c_str(), kv.first.c_str(),
                                bulkChunkSize);
                kv.second->setBulkChunkSize(bulkChunkSize);
            }
        } else if (field == "BULK_CHUNK_SIZE_PER_PREFIX") {
            bulkChunkSizePerPrefix = value;
            for (const auto& kv : m_counterContext) {
                VOBS_LOG_NOTICE("Set counter context %s %s bulk chunk prefix map %s", m_instanceId.c_str(),
                                kv.first.c_str(), bulkChunkSizePerPrefix.c_str());
                kv.second->setBulkChunkSizePerPrefix(bulkChunkSizePerPrefix);
            }
        } else if (field == "FLEX_COUNTER_STATUS") {
            setStatus(value);
        } else if (field == "STATS_MODE") {
            setStatsMode(value);
        } else {
            const auto& plugins = flexcounter::pluginFieldTable();
            auto it = plugins.find(field);
            if (it == plugins.end()) {
                VOBS_LOG_ERROR("Field is not supported %s", field.c_str());
                continue;
            }
            // The table turns the field name into a counter type name, which is also the key of
            // the context in m_counterContext.
            auto context = getCounterContext(it->second);
            context->addPlugins(shaStrings);
            if (m_noDoubleCheckBulkCapability) {
                context->setNoDoubleCheckBulkCapability(true);
                VOBS_LOG_NOTICE("Do not double check bulk capability counter context %s %s", m_instanceId.c_str(),
                                it->second.c_str());
            }
            if (bulkChunkSize != 0) {
                context->setBulkChunkSize(bulkChunkSize);
                VOBS_LOG_NOTICE("Create counter context %s %s with bulk size %u", m_instanceId.c_str(),
                                it->second.c_str(), bulkChunkSize);
            }
            if (!bulkChunkSizePerPrefix.empty()) {
                context->setBulkChunkSizePerPrefix(bulkChunkSizePerPrefix);
                VOBS_LOG_NOTICE("Create counter context %s %s with bulk prefix map %s", m_instanceId.c_str(),
                                it->second.c_str(), bulkChunkSizePerPrefix.c_str());
            }
        }
    }
    // Runs with m_mtx still held, so notifyPoll must not take that mutex itself.
    notifyPoll();
}

void FlexCounter::removeCounterPlugins() {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mtx);
    // Only the scripts go; contexts and their objects stay. The flag alone does not end the group:
    // isDiscarded stays false until the last object is gone too.
    for (const auto& kv : m_counterContext) kv.second->m_plugins.clear();
    m_isDiscarded = true;
}

// Expects the caller to hold m_mtx, as does allPluginsEmpty. A group without contexts counts as
// empty in both.
bool FlexCounter::allIdsEmpty() const {
    for (const auto& kv : m_counterContext)
        if (kv.second->hasObject()) return false;
    return true;
}

bool FlexCounter::allPluginsEmpty() const {
    for (const auto& kv : m_counterContext)
        if (!kv.second->m_plugins.empty()) return false;
    return true;
}

bool FlexCounter::isEmpty() {
    std::lock_guard<std::mutex> lock(m_mtx);
    return allIdsEmpty() && allPluginsEmpty();
}

bool FlexCounter::isDiscarded() {
    // isEmpty locks m_mtx itself and std::mutex is not recursive, so the lock here may be taken
    // only after it has returned. A new group that is merely empty gives false, because its
    // discard flag is not set.
    if (!isEmpty()) return false;
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_isDiscarded;
}

}  // namespace vexord
