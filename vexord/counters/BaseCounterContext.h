// The common base of the counter contexts: one per counter type of a
// flex-counter group. The group creates a context, sets the six flags below
// and then drives it through the eight virtual operations, always with its
// own mutex held, so a context takes no lock of its own.
#pragma once

#include <vobs/dbconnector.h>
#include <vobs/table.h>

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vexord {

class BaseCounterContext {
public:
    BaseCounterContext(const std::string& name, const std::string& instanceId);
    // Contexts are made with make_shared of their concrete class; the
    // destructor is virtual all the same, so no other owner can slice one.
    virtual ~BaseCounterContext() = default;

    BaseCounterContext(const BaseCounterContext&) = delete;
    BaseCounterContext& operator=(const BaseCounterContext&) = delete;

    void setNoDoubleCheckBulkCapability(bool noDoubleCheck);
    // Adds plug-in SHAs; one already known is logged and kept once.
    void addPlugins(const std::vector<std::string>& shaStrings);

    virtual void setBulkChunkSize(uint32_t bulkChunkSize);
    virtual void setBulkChunkSizePerPrefix(const std::string& bulkChunkSizePerPrefix);
    virtual void addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                           const std::string& perObjectStatsMode) = 0;
    // vids and rids pair by index.
    virtual void bulkAddObject(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                               const std::vector<std::string>& idStrings, const std::string& perObjectStatsMode) = 0;
    virtual void removeObject(sai_object_id_t vid) = 0;
    virtual void collectData(vobs::Table& countersTable) = 0;
    virtual void runPlugin(vobs::DBConnector& countersDb, const std::vector<std::string>& argv) = 0;
    virtual bool hasObject() const = 0;

protected:
    // bulkAddObject of contexts that register objects one at a time: each
    // index through addObject; mismatched vectors register nothing.
    void addEachObject(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                       const std::vector<std::string>& idStrings, const std::string& perObjectStatsMode);

public:
    const std::string m_name;
    const std::string m_instanceId;
    std::set<std::string> m_plugins;
    std::string m_bulkChunkSizePerPrefixConfig;

    // Set by the group right after it creates the context.
    bool m_alwaysCheckSupportedCounters = false;
    bool m_useStatsCapabilityQuery = true;
    bool m_useStatsExt = false;
    bool m_verifyCountersReadable = false;
    bool m_noDoubleCheckBulkCapability = false;
    bool m_keepSupportedCountersOnRecheck = false;

    // Objects per bulk call of the "default" partitions; 0 reads all at once.
    uint32_t m_defaultBulkChunkSize = 0;
};

}  // namespace vexord
