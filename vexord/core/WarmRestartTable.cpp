/*
 * Publishes how a shutdown went by overwriting one field in one table entry. The public setters
 * only choose the text and pass it to setState, so a reader sees the latest outcome and no
 * history.
 */
#include "WarmRestartTable.h"

#include <vobs/logger.h>

namespace vexord {

WarmRestartTable::WarmRestartTable(const std::string& dbName) {
    VOBS_LOG_ENTER();
    m_dbConnector = std::make_shared<vobs::DBConnector>(dbName, 0);
    // The table is given a raw pointer, so the connector is kept as a member for as long as the
    // table is used.
    m_table = std::make_shared<vobs::Table>(m_dbConnector.get(), "WARM_RESTART_TABLE");
}

void WarmRestartTable::setState(const std::string& state) {
    VOBS_LOG_ENTER();
    m_table->hset("warm-shutdown", "state", state, "", "");
}

void WarmRestartTable::setFlagFailed() { setState("set-flag-failed"); }

void WarmRestartTable::setPreShutdown(bool succeeded) {
    setState(succeeded ? "pre-shutdown-succeeded" : "pre-shutdown-failed");
}

void WarmRestartTable::setWarmShutdown(bool succeeded) {
    setState(succeeded ? "warm-shutdown-succeeded" : "warm-shutdown-failed");
}

}  // namespace vexord
