#include "host_service_dbus.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vobs/logger.h"

namespace {

// One dispatcher and one system-bus connection for the process, kept until
// exit. The mutex also serialises proxy set-up and tear-down, which touch the
// connection's filter list; the calls themselves run unlocked. Calls on the
// one connection can still wait on each other (and on a host that answers
// one call at a time), so every call carries its own time-out.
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
    explicit ProxyForCall(int timeoutMs) {
        std::lock_guard<std::mutex> lock(g_busMutex);
        m_proxy.emplace(connectionLocked(), DbusReboot::kObjectPath, DbusReboot::kServiceName);
        m_proxy->set_timeout(timeoutMs);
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

// libdbus reports a call that got no reply in time with one of these.
bool isTimeout(const DBus::Error& e) {
    std::string name = e.name() ? e.name() : "";
    return name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
           name == "org.freedesktop.DBus.Error.TimedOut";
}

}  // namespace

DBus::Connection& HostServiceDbus::getConnection() {
    std::lock_guard<std::mutex> lock(g_busMutex);
    return connectionLocked();
}

DbusCallResult HostServiceDbus::Reboot(const std::string& jsonRebootRequest) {
    DbusCallResult result;
    try {
        ProxyForCall proxy(m_rebootTimeoutMs);
        std::vector<std::string> options{jsonRebootRequest};
        int32_t code = 0;
        std::string message;
        proxy->issue_reboot(options, code, message);
        if (code != 0) {
            result.status = DbusCallResult::kFailure;
            result.text = message;
        }
    } catch (const DBus::Error& e) {
        VOBS_LOG_ERROR("issue_reboot: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.timedOut = isTimeout(e);
        result.text = "HostServiceDbus::Reboot: failed to call reboot host service";
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("issue_reboot: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.text = "HostServiceDbus::Reboot: failed to call reboot host service";
    }
    return result;
}

struct HostServiceDbus::StatusCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    DbusCallResult result;
};

HostServiceDbus::~HostServiceDbus() {
    // An unanswered status call ends within the D-Bus time-outs.
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_statusThread.joinable()) m_statusThread.join();
}

// A blocking call on the shared connection can wait behind another one (a
// held issue_reboot keeps the connection's reader busy until it ends), so the
// status call runs on a thread of its own and the caller waits for it no
// longer than the status time-out. A call still outstanding is waited on
// again by the next request instead of starting another; one that ended
// after its request gave up is discarded.
DbusCallResult HostServiceDbus::RebootStatus() {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_statusCall) {
        // An answer that came after its request gave up is stale by now.
        std::lock_guard<std::mutex> callLock(m_statusCall->mutex);
        if (m_statusCall->finished) m_statusCall.reset();
    }
    if (!m_statusCall) {
        if (m_statusThread.joinable()) m_statusThread.join();
        m_statusCall = std::make_shared<StatusCall>();
        auto call = m_statusCall;
        int timeoutMs = m_statusTimeoutMs;
        m_statusThread = std::thread([call, timeoutMs] {
            DbusCallResult result = callRebootStatus(timeoutMs);
            std::lock_guard<std::mutex> callLock(call->mutex);
            call->result = std::move(result);
            call->finished = true;
            call->done.notify_all();
        });
    }
    std::unique_lock<std::mutex> callLock(m_statusCall->mutex);
    if (!m_statusCall->done.wait_for(callLock, std::chrono::milliseconds(m_statusTimeoutMs),
                                     [&] { return m_statusCall->finished; })) {
        VOBS_LOG_ERROR("get_reboot_status: no answer within %d ms", m_statusTimeoutMs);
        DbusCallResult result;
        result.status = DbusCallResult::kFailure;
        result.timedOut = true;
        result.text = "HostServiceDbus::RebootStatus: failed to call reboot status host service";
        return result;
    }
    DbusCallResult result = m_statusCall->result;
    callLock.unlock();
    m_statusCall.reset();
    return result;
}

DbusCallResult HostServiceDbus::callRebootStatus(int timeoutMs) {
    DbusCallResult result;
    try {
        ProxyForCall proxy(timeoutMs);
        int32_t code = 0;
        std::string document;
        proxy->get_reboot_status(code, document);
        result.status = code == 0 ? DbusCallResult::kSuccess : DbusCallResult::kFailure;
        result.text = document;
    } catch (const DBus::Error& e) {
        VOBS_LOG_ERROR("get_reboot_status: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.timedOut = isTimeout(e);
        result.text = "HostServiceDbus::RebootStatus: failed to call reboot status host service";
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("get_reboot_status: %s", e.what());
        result.status = DbusCallResult::kFailure;
        result.text = "HostServiceDbus::RebootStatus: failed to call reboot status host service";
    }
    return result;
}
