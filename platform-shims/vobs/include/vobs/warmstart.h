// Common switch-state library: warm-restart settings and state.
//
// STATE_DB "WARM_RESTART_ENABLE_TABLE|<container>" (or "|system") field
// "enable" = "true" turns warm start on for a container's applications;
// CONFIG_DB "WARM_RESTART|<container>" field "<application>_timer" holds the
// reconciliation timer in seconds; STATE_DB "WARM_RESTART_TABLE|<application>"
// fields "restore_count" and "state" are written here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vobs/dbconnector.h"

namespace vobs {

class WarmStart {
public:
    enum WarmStartState {
        INITIALIZED = 0,
        RESTORED = 1,
        REPLAYED = 2,
        RECONCILED = 3,
        WSDISABLED = 4,
        WSUNKNOWN = 5,
    };

    // The connections are the process's own; one found lost (a restarted
    // server) is opened again once per call before the call fails.
    static void initialize(const std::string& app, const std::string& container, unsigned int timeoutMs = 0,
                           bool isTcp = false);
    // Reads whether warm start is enabled for the container; with
    // incRestoreCount the application's restore count goes up by one.
    static bool checkWarmStart(const std::string& app, const std::string& container, bool incRestoreCount = true);
    static bool isWarmStart();
    static uint32_t getWarmStartTimer(const std::string& app, const std::string& container);
    static void setWarmStartState(const std::string& app, WarmStartState state);
    static std::string stateName(WarmStartState state);

private:
    static WarmStart& instance();
    void connectLocked();
    // Runs f on the connections; after a RedisError, once more on new ones.
    template <typename F>
    auto withConnectionsLocked(F f) -> decltype(f());

    std::mutex m_mutex;
    unsigned int m_timeoutMs = 0;
    bool m_isTcp = false;
    std::unique_ptr<DBConnector> m_stateDb;
    std::unique_ptr<DBConnector> m_cfgDb;
    bool m_initialized = false;
    bool m_enabled = false;
};

}  // namespace vobs
