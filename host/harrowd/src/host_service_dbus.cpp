#include "host_service_dbus.h"

#include <dbus/dbus-protocol.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vobs/logger.h"

namespace {

// One call's answer, taken apart on the reader thread (so that no message
// object is shared between threads) and handed to the caller.
struct CallState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool isError = false;
    std::string errorName, errorMessage;
    bool wellFormed = false;  // a return holding an int32 and a string
    int32_t code = 0;
    std::string text;
};

// Routes the host's answers to the calls waiting for them, by the serial
// number of the call each one answers. A call is registered under the
// router's lock together with its sending, so an answer cannot come first.
class ReplyRouter {
public:
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<CallState>> waiting;

    bool onMessage(const DBus::Message& msg) {
        int type = msg.type();
        if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) return false;
        std::shared_ptr<CallState> state;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = waiting.find(static_cast<uint32_t>(msg.reply_serial()));
            if (it == waiting.end()) return false;
            state = it->second;
            waiting.erase(it);
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        try {
            if (type == DBUS_MESSAGE_TYPE_ERROR) {
                state->isError = true;
                DBus::Message copy(msg);
                DBus::Error e(copy);
                state->errorName = e.name() ? e.name() : "";
                state->errorMessage = e.message() ? e.message() : "";
            } else {
                DBus::MessageIter ri = msg.reader();
                ri >> state->code;
                ri >> state->text;
                state->wellFormed = true;
            }
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("host reply not (int32, string): %s", e.what());
        }
        state->finished = true;
        state->done.notify_all();
        return true;
    }
};

ReplyRouter g_router;

class RouteReplies : public DBus::Callback_Base<bool, const DBus::Message&> {
public:
    bool call(const DBus::Message& msg) const override {
        try {
            return g_router.onMessage(msg);
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("host reply: %s", e.what());
            return false;
        }
    }
};

// One dispatcher and one system-bus connection for the process, and the
// thread that reads the connection and hands the replies to the waiting
// calls. Nothing blocks inside libdbus while it waits for a reply, so no call
// holds the connection for another: each one is written at once and waits
// only for its own answer.
struct Bus {
    DBus::BusDispatcher dispatcher;
    std::optional<DBus::Connection> connection;
    DBus::MessageSlot routeReplies;
    std::thread reader;

    Bus() { routeReplies = new RouteReplies(); }

    ~Bus() {
        if (!reader.joinable()) return;
        dispatcher.leave();
        reader.join();
    }
};

std::mutex g_busMutex;
std::unique_ptr<Bus> g_bus;

void readBus(DBus::BusDispatcher* dispatcher) {
    try {
        dispatcher->enter();
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("system bus reader ends: %s", e.what());
    }
}

DBus::Connection& connectionLocked() {
    if (!g_bus) g_bus = std::make_unique<Bus>();
    DBus::default_dispatcher = &g_bus->dispatcher;
    if (!g_bus->connection) {
        g_bus->connection.emplace(DBus::Connection::SystemBus());
        g_bus->connection->add_filter(g_bus->routeReplies);
        g_bus->reader = std::thread(readBus, &g_bus->dispatcher);
    }
    return *g_bus->connection;
}

enum class CallEnd { REPLIED, FAILED, TIMED_OUT, INTERRUPTED };

// How often a waiting call looks whether it was interrupted.
constexpr std::chrono::milliseconds kInterruptCheck{50};

// libdbus reports a call that got no reply in time with one of these.
bool isTimeout(const std::string& name) {
    return name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
           name == "org.freedesktop.DBus.Error.TimedOut";
}

// Sends one method call of the host service and waits for its answer at
// most timeoutMs; a set *interrupted ends the wait early. REPLIED leaves the
// answer's code and text in state; a D-Bus error answer or a failure to
// send is FAILED.
CallEnd callHost(DBus::CallMessage& call, int timeoutMs, const std::atomic<bool>* interrupted, CallState& out) {
    auto state = std::make_shared<CallState>();
    uint32_t serial = 0;
    try {
        std::lock_guard<std::mutex> busLock(g_busMutex);
        DBus::Connection& conn = connectionLocked();
        std::lock_guard<std::mutex> routeLock(g_router.mutex);
        unsigned int sent = 0;
        if (!conn.send(call, &sent)) {
            VOBS_LOG_ERROR("%s: cannot be sent", call.member());
            return CallEnd::FAILED;
        }
        serial = sent;
        g_router.waiting[serial] = state;
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s: %s", call.member(), e.what());
        return CallEnd::FAILED;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    CallEnd end = CallEnd::REPLIED;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->finished) {
            if (interrupted && interrupted->load()) {
                end = CallEnd::INTERRUPTED;
                break;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                end = CallEnd::TIMED_OUT;
                break;
            }
            state->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kInterruptCheck));
        }
    }
    if (end != CallEnd::REPLIED) {
        // An answer that comes after the caller gave up goes to no one.
        std::lock_guard<std::mutex> routeLock(g_router.mutex);
        g_router.waiting.erase(serial);
        VOBS_LOG_ERROR("%s: %s", call.member(),
                       end == CallEnd::TIMED_OUT ? "no answer in time" : "no longer waited for");
        return end;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->isError) {
        VOBS_LOG_ERROR("%s: %s: %s", call.member(), state->errorName.c_str(), state->errorMessage.c_str());
        return isTimeout(state->errorName) ? CallEnd::TIMED_OUT : CallEnd::FAILED;
    }
    if (!state->wellFormed) return CallEnd::FAILED;
    out.code = state->code;
    out.text = state->text;
    return CallEnd::REPLIED;
}

DBus::CallMessage hostCall(const char* member) {
    return DBus::CallMessage(DbusReboot::kServiceName, DbusReboot::kObjectPath, DbusReboot::kInterfaceName, member);
}

// A failed call's result: its fixed text, and whether it timed out or was
// interrupted.
DbusCallResult failed(CallEnd end, const char* text) {
    DbusCallResult result;
    result.status = DbusCallResult::kFailure;
    result.timedOut = end == CallEnd::TIMED_OUT;
    result.interrupted = end == CallEnd::INTERRUPTED;
    result.text = text;
    return result;
}

}  // namespace

DBus::Connection& HostServiceDbus::getConnection() {
    std::lock_guard<std::mutex> lock(g_busMutex);
    return connectionLocked();
}

DbusCallResult HostServiceDbus::Reboot(const std::string& jsonRebootRequest, const std::atomic<bool>* stop) {
    static const char* const kFailed = "HostServiceDbus::Reboot: failed to call reboot host service";
    if (stop && stop->load()) return failed(CallEnd::INTERRUPTED, kFailed);
    DBus::CallMessage call = hostCall("issue_reboot");
    DBus::MessageIter wi = call.writer();
    wi << std::vector<std::string>{jsonRebootRequest};
    CallState answer;
    CallEnd end = callHost(call, m_rebootTimeoutMs, stop, answer);
    if (end != CallEnd::REPLIED) return failed(end, kFailed);
    DbusCallResult result;
    if (answer.code != 0) {
        result.status = DbusCallResult::kFailure;
        result.text = answer.text;
    }
    return result;
}

DbusCallResult HostServiceDbus::RebootStatus() {
    static const char* const kFailed = "HostServiceDbus::RebootStatus: failed to call reboot status host service";
    DBus::CallMessage call = hostCall("get_reboot_status");
    CallState answer;
    CallEnd end = callHost(call, m_statusTimeoutMs, nullptr, answer);
    if (end != CallEnd::REPLIED) return failed(end, kFailed);
    DbusCallResult result;
    result.status = answer.code == 0 ? DbusCallResult::kSuccess : DbusCallResult::kFailure;
    result.text = answer.text;
    return result;
}
