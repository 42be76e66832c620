// STAND-IN for the flex-counter manager of the counter-polling subsystem:
// it keeps the manager's interface and its locking, and records every call
// instead of polling. Replace this file and FlexCounterManager.cpp with the
// real manager once it exists.
#pragma once

#include <brontel/SaiInterface.h>
#include <vobs/dbconnector.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vexord {

class FlexCounterManager {
public:
    // One recorded call: its name ("addCounterPlugin", "removeCounterPlugins",
    // "addCounter", "bulkAddCounter", "removeCounter", "removeAllCounters")
    // and its arguments.
    struct Call {
        std::string name;
        std::string group;
        std::vector<sai_object_id_t> vids;
        std::vector<sai_object_id_t> rids;
        std::vector<vobs::FieldValueTuple> values;
    };

    FlexCounterManager(std::shared_ptr<brontel::SaiInterface> vendorSai, const std::string& dbCounters,
                       const std::string& supportingBulkInstances);
    virtual ~FlexCounterManager() = default;

    void removeAllCounters();
    void addCounterPlugin(const std::string& instanceId, const std::vector<vobs::FieldValueTuple>& values);
    void removeCounterPlugins(const std::string& instanceId);
    void addCounter(sai_object_id_t vid, sai_object_id_t rid, const std::string& instanceId,
                    const std::vector<vobs::FieldValueTuple>& values);
    void bulkAddCounter(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                        const std::string& instanceId, const std::vector<vobs::FieldValueTuple>& values);
    void removeCounter(sai_object_id_t vid, const std::string& instanceId);

    // Recorded calls of every manager of the process, oldest first; taking
    // them empties the record.
    static std::vector<Call> takeRecordedCalls();

private:
    void record(Call call);

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::string m_dbCounters;
    std::string m_supportingBulkInstances;
    std::set<std::string> m_groups;
    std::mutex m_mutex;
};

}  // namespace vexord
