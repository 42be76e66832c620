// The reboot thread: carries out one accepted gNOI reboot and keeps the
// gNOI reboot status.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "dbus_interface.h"
#include "gnoi/system/reboot.pb.h"
#include "status_code.h"
#include "vobs/dbconnector.h"
#include "vobs/select.h"

namespace harrowd {

// Waits without time-out until an object of s is ready and returns it; a
// select error is logged ("Error: <errno text>!") and the wait goes on.
// Throws the library's RedisError when a selectable lost its server.
vobs::Selectable* waitForReady(vobs::Select& s);

class RebootThread {
public:
    // How long to wait for the platform to go down once the host took the
    // request.
    static constexpr unsigned int kDefaultRebootWaitSeconds = 260;

    // dbusInterface and finished must outlive this object. finished is
    // notified whenever a started thread body ends.
    RebootThread(DbusInterface& dbusInterface, vobs::SelectableEvent& finished,
                 unsigned int rebootWaitSeconds = kDefaultRebootWaitSeconds);
    // Stops and joins a thread that was never joined.
    virtual ~RebootThread();
    RebootThread(const RebootThread&) = delete;
    RebootThread& operator=(const RebootThread&) = delete;

    // Status 0: the reboot thread runs. Anything else: refused, with the
    // reason as text; no thread runs then.
    NotificationResponse Start(const gnoi::system::RebootRequest& request);
    // Asks a thread waiting for the platform to give up.
    void Stop();
    // Waits for the thread and marks the run inactive; false when there was
    // no thread to join.
    bool Join();
    // A copy of the status. While a run is active its recorded outcome is
    // held back (status unknown); while inactive, when is 0.
    gnoi::system::RebootStatusResponse GetResponse();

protected:
    // Runs body on a new thread; throws std::system_error when none can be
    // made.
    virtual std::thread launch(std::function<void()> body);

private:
    enum class WaitResult { STOPPED, TIMED_OUT };

    bool check_start_preconditions(const gnoi::system::RebootRequest& request, NotificationResponse& response);
    void reboot_thread();
    void do_reboot();
    void do_cold_reboot(vobs::Select& s);
    void do_halt_reboot(vobs::Select& s);
    void do_warm_reboot(vobs::Select& s);
    void send_and_wait_for_platform(vobs::Select& s, const std::string& timeoutText);
    bool send_dbus_reboot_request();
    WaitResult wait_for_platform_reboot(vobs::Select& s);
    WaitResult platform_reboot_select(vobs::Select& s, vobs::SelectableTimer& timer);
    void log_error_and_set_non_retry_failure(const std::string& text);
    void log_error_and_set_failure_as_retriable(const std::string& text);
    void set_failure(gnoi::system::RebootStatus::Status status, const std::string& text);

    std::thread m_thread;
    vobs::SelectableEvent& m_finished;
    vobs::SelectableEvent m_stop{0};
    // Set by Stop as well: a host call still waiting for its answer gives up.
    std::atomic<bool> m_stopping{false};
    DbusInterface& m_dbus;
    vobs::DBConnector m_db;
    std::mutex m_statusMutex;
    gnoi::system::RebootStatusResponse m_response;
    gnoi::system::RebootRequest m_request;
    unsigned int m_rebootWaitSeconds;
};

}  // namespace harrowd
