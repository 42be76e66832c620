#include "host_service_dbus.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vobs/logger.h"

namespace {

// One dispatcher and one system-bus connection for the process, kept until
// exit. The mutex also serialises proxy set-up and tear-down, which touch the
// connection's filter list; the calls themselves run unlocked so a host that
// is slow to answer one call does not hold up the other.
std::mutex g_busMutex;
std::unique_ptr<DBus::BusDispatcher> g_dispatcher;
std::unique_ptr<DBus::Connection> g_connection;

DBus::Connection& connectionLocked() {
    if (!g_dispatcher) g_dispatcher = std::make_unique<DBus::BusDispatcher>();
    DBus::default_dispatcher = g_dispatcher.get();
    if (!g_connection) g_connection = std::make_unique<DBus::Connection>(DBus::Connection::SystemBus());
    return *g_connection;
}

// A proxy for one call, built and destroyed under the bus lock.
class ProxyForCall {
public:
    ProxyForCall() {
        std::lock_guard<std::mutex> lock(g_busMutex);
        m_proxy.emplace(connectionLocked(), DbusReboot::kObjectPath, DbusReboot::kServiceName);
    }
    ~ProxyForCall() {
        std::lock_guard<std::mutex> lock(g_busMutex);
        m_proxy.reset();
    }
    ProxyForCall(const ProxyForCall&) = delete;
    ProxyForCall& operator=(const ProxyForCall&) = delete;
    DbusReboot* operator->() { return &*m_proxy; }

private:
    std::optional<DbusReboot> m_proxy;
};

}  // namespace

DBus::Connection& HostServiceDbus::getConnection() {
    std::lock_guard<std::mutex> lock(g_busMutex);
    return connectionLocked();
}

DbusCallResult HostServiceDbus::Reboot(const std::string& jsonRebootRequest) {
    DbusCallResult result;
    try {
        ProxyForCall proxy;
        std::vector<std::string> options{jsonRebootRequest};
        int32_t code = 0;
        std::string message;
        proxy->issue_reboot(options, code, message);
        if (code != 0) {
            result.status = DbusCallResult::kFailure;
            result.text = message;
        }
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("issue_reboot: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.text = "HostServiceDbus::Reboot: failed to call reboot host service";
    }
    return result;
}

DbusCallResult HostServiceDbus::RebootStatus() {
    DbusCallResult result;
    try {
        ProxyForCall proxy;
        int32_t code = 0;
        std::string document;
        proxy->get_reboot_status(code, document);
        result.status = code == 0 ? DbusCallResult::kSuccess : DbusCallResult::kFailure;
        result.text = document;
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("get_reboot_status: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.text = "HostServiceDbus::RebootStatus: failed to call reboot status host service";
    }
    return result;
}
