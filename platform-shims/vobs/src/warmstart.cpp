/*
 * Keeps warm restart flags, counters and states in STATE_DB and reads timers from CONFIG_DB,
 * through one process-wide object. initialize has to run before the calls that use the database.
 * Those calls hold m_mutex throughout and go through withConnectionsLocked, which reconnects and
 * tries once more after a RedisError. isWarmStart only returns what the last completed
 * checkWarmStart stored.
 */
#include "vobs/warmstart.h"

#include <stdexcept>

#include "vobs/logger.h"
#include "vobs/table.h"

namespace vobs {

WarmStart& WarmStart::instance() {
    static WarmStart ws;
    return ws;
}

void WarmStart::initialize(const std::string& app, const std::string&, unsigned int timeoutMs, bool isTcp) {
    auto& ws = instance();
    std::lock_guard<std::mutex> lock(ws.m_mutex);
    // A repeated call changes nothing, so the first timeout and connection mode stay. The flag is
    // set after connecting, so a failed attempt can be repeated.
    if (ws.m_initialized) return;
    ws.m_timeoutMs = timeoutMs;
    ws.m_isTcp = isTcp;
    ws.connectLocked();
    ws.m_initialized = true;
    VOBS_LOG_INFO("warm start initialised for %s", app.c_str());
}

void WarmStart::connectLocked() {
    m_stateDb = std::make_unique<DBConnector>("STATE_DB", m_timeoutMs, m_isTcp);
    m_cfgDb = std::make_unique<DBConnector>("CONFIG_DB", m_timeoutMs, m_isTcp);
}

template <typename F>
auto WarmStart::withConnectionsLocked(F f) -> decltype(f()) {
    // f may run twice, and connectLocked replaces both connectors in between. Callbacks therefore
    // build their Table inside f, from the current pointer. A second failure goes to the caller.
    try {
        return f();
    } catch (const RedisError& e) {
        VOBS_LOG_WARN("warm start database call failed, connecting again: %s", e.what());
        connectLocked();
        return f();
    }
}

static void requireInit(bool init) {
    if (!init) throw std::logic_error("WarmStart used before initialize");
}

bool WarmStart::checkWarmStart(const std::string& app, const std::string& container, bool incRestoreCount) {
    auto& ws = instance();
    std::lock_guard<std::mutex> lock(ws.m_mutex);
    requireInit(ws.m_initialized);
    bool on = ws.withConnectionsLocked([&] {
        Table enable(ws.m_stateDb.get(), "WARM_RESTART_ENABLE_TABLE");
        std::string v;
        // Either the container's own entry or the "system" entry turns warm start on, and only the
        // exact text "true" counts.
        return (enable.hget(container, "enable", v) && v == "true") ||
               (enable.hget("system", "enable", v) && v == "true");
    });
    if (incRestoreCount) {
        ws.withConnectionsLocked([&] {
            Table restart(ws.m_stateDb.get(), "WARM_RESTART_TABLE");
            std::string count;
            long n = 0;
            if (restart.hget(app, "restore_count", count)) {
                try {
                    n = std::stol(count);
                } catch (const std::exception&) {
                    n = 0;
                }
            }
            // A stored "3" becomes "4" when warm start is on and stays "3" when off. A missing or
            // non-numeric count starts from 0, so the field exists afterwards either way.
            restart.hset(app, "restore_count", std::to_string(on ? n + 1 : n));
        });
    }
    ws.m_enabled = on;
    return on;
}

bool WarmStart::isWarmStart() {
    auto& ws = instance();
    std::lock_guard<std::mutex> lock(ws.m_mutex);
    return ws.m_enabled;
}

uint32_t WarmStart::getWarmStartTimer(const std::string& app, const std::string& container) {
    auto& ws = instance();
    std::lock_guard<std::mutex> lock(ws.m_mutex);
    requireInit(ws.m_initialized);
    std::string v;
    bool found = ws.withConnectionsLocked([&] {
        Table cfg(ws.m_cfgDb.get(), "WARM_RESTART");
        return cfg.hget(container, app + "_timer", v);
    });
    if (!found) return 0;
    try {
        unsigned long t = std::stoul(v);
        // Zero stands for no usable timer: a missing field, text that is not a number, or a value
        // such as 4294967296, one past the 32-bit limit.
        return t > UINT32_MAX ? 0 : static_cast<uint32_t>(t);
    } catch (const std::exception&) {
        VOBS_LOG_WARN("warm restart timer of %s is not a number: %s", app.c_str(), v.c_str());
        return 0;
    }
}

std::string WarmStart::stateName(WarmStartState state) {
    switch (state) {
        case INITIALIZED:
            return "initialized";
        case RESTORED:
            return "restored";
        case REPLAYED:
            return "replayed";
        case RECONCILED:
            return "reconciled";
        case WSDISABLED:
            return "disabled";
        default:
            return "unknown";
    }
}

void WarmStart::setWarmStartState(const std::string& app, WarmStartState state) {
    auto& ws = instance();
    std::lock_guard<std::mutex> lock(ws.m_mutex);
    requireInit(ws.m_initialized);
    ws.withConnectionsLocked([&] {
        Table restart(ws.m_stateDb.get(), "WARM_RESTART_TABLE");
        // These names are stored in the database, so changing stateName changes what readers of
        // the field see.
        restart.hset(app, "state", stateName(state));
    });
    VOBS_LOG_NOTICE("%s warm start state changed to %s", app.c_str(), stateName(state).c_str());
}

}  // namespace vobs
