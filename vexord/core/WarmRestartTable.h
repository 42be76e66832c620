// The outcome of a warm or express shutdown as the rest of the system reads
// it: STATE_DB "WARM_RESTART_TABLE", entry "warm-shutdown", field "state".
#pragma once

#include <vobs/dbconnector.h>
#include <vobs/table.h>

#include <memory>
#include <string>

namespace vexord {

class WarmRestartTable {
public:
    explicit WarmRestartTable(const std::string& dbName);
    virtual ~WarmRestartTable() = default;

    void setFlagFailed();
    void setPreShutdown(bool succeeded);
    void setWarmShutdown(bool succeeded);

private:
    void setState(const std::string& state);

    std::shared_ptr<vobs::DBConnector> m_dbConnector;
    std::shared_ptr<vobs::Table> m_table;
};

}  // namespace vexord
