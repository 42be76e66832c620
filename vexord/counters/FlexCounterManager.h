// The registry of the synchroniser's flex-counter groups, by group name. A
// group is made by the first request that names it and dropped once it is
// discarded and empty; the core drops them all at shutdown.
#pragma once

#include "FlexCounter.h"

#include <brontel/SaiInterface.h>
#include <vobs/dbconnector.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexord {

class FlexCounterManager {
public:
    FlexCounterManager(std::shared_ptr<brontel::SaiInterface> vendorSai, const std::string& dbCounters,
                       const std::string& supportingBulkInstances);
    virtual ~FlexCounterManager() = default;

    std::shared_ptr<FlexCounter> getInstance(const std::string& instanceId);
    void removeInstance(const std::string& instanceId);
    void removeAllCounters();

    void addCounterPlugin(const std::string& instanceId, const std::vector<vobs::FieldValueTuple>& values);
    void removeCounterPlugins(const std::string& instanceId);
    void addCounter(sai_object_id_t vid, sai_object_id_t rid, const std::string& instanceId,
                    const std::vector<vobs::FieldValueTuple>& values);
    void bulkAddCounter(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                        const std::string& instanceId, const std::vector<vobs::FieldValueTuple>& values);
    void removeCounter(sai_object_id_t vid, const std::string& instanceId);

    // The names of the groups held, for inspection.
    std::vector<std::string> instanceIds();

private:
    std::map<std::string, std::shared_ptr<FlexCounter>> m_flexCounters;
    std::mutex m_mtx;
    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::string m_countersDbName;
    std::string m_supportingBulkInstances;
};

}  // namespace vexord
