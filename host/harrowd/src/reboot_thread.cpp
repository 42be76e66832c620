/*
 * Carries out one reboot at a time on a thread of its own: the request goes to the host as JSON,
 * then the thread waits for the platform to go down, and a wait that runs out counts as failure.
 * Start marks the run active and launches the thread, which notifies m_finished as its last step;
 * the owner must then call Join, which ends the run and lets the next Start through. m_response is
 * shared between both threads under m_statusMutex. Stop reaches the thread in either of its waits,
 * by a flag during the host call and by an event during the platform wait.
 */
#include "reboot_thread.h"

#include <google/protobuf/util/json_util.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "vobs/logger.h"

namespace harrowd {

using gnoi::system::RebootStatus;
using gnoi::system::RebootStatusResponse;

namespace {

uint64_t nowNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// Results other than OBJECT lead to another round, so a return comes with a ready object. An
// exception from select is not caught here: RebootBE::Start ends its loop on it, and
// reboot_thread() records it as a failure.
vobs::Selectable* waitForReady(vobs::Select& s) {
    for (;;) {
        vobs::Selectable* sel = nullptr;
        int ret = s.select(&sel);
        if (ret == vobs::Select::ERROR) {
            VOBS_LOG_NOTICE("Error: %s!", strerror(errno));
            continue;
        }
        if (ret == vobs::Select::OBJECT) return sel;
    }
}

RebootThread::RebootThread(DbusInterface& dbusInterface, vobs::SelectableEvent& finished,
                           unsigned int rebootWaitSeconds)
    : m_finished(finished), m_dbus(dbusInterface), m_db("STATE_DB", 0), m_rebootWaitSeconds(rebootWaitSeconds) {
    m_response.set_active(false);
    m_response.set_count(0);
    // An unknown outcome does not count as a failure, so a WARM request is accepted as the first
    // reboot.
    m_response.mutable_status()->set_status(RebootStatus::STATUS_UNKNOWN);
    m_response.mutable_status()->set_message("");
}

RebootThread::~RebootThread() {
    // A running thread refers to this object: never leave it behind.
    if (m_thread.joinable()) {
        // Without Stop, the join could block for the whole platform wait.
        Stop();
        // A destructor is noexcept by default, so an exception leaving it would end the process.
        try {
            m_thread.join();
        } catch (const std::system_error& e) {
            VOBS_LOG_ERROR("Exception calling join: %s", e.what());
        }
    }
}

// Virtual, so that a subclass can replace thread creation; a std::system_error thrown here is
// handled in Start.
std::thread RebootThread::launch(std::function<void()> body) { return std::thread(std::move(body)); }

NotificationResponse RebootThread::Start(const gnoi::system::RebootRequest& request) {
    VOBS_LOG_ENTER();
    NotificationResponse response;
    if (!check_start_preconditions(request, response)) return response;

    // Written before the launch and left alone while the run is active, which is why the thread
    // reads m_request without a lock.
    m_request = request;
    {
        // The run must be active before the thread exists: set_failure drops outcomes of an
        // inactive run, so a thread that failed at once would lose its result. The previous
        // outcome is cleared here, and count goes up even if the launch then fails.
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_response.set_active(true);
        m_response.set_reason(request.message());
        m_response.set_count(m_response.count() + 1);
        m_response.set_method(request.method());
        m_response.mutable_status()->set_status(RebootStatus::STATUS_UNKNOWN);
        m_response.mutable_status()->set_message("");
        m_response.set_when(nowNanoseconds());
    }

    // A true value left by an earlier Stop would make the new host call give up.
    m_stopping = false;
    try {
        m_thread = launch([this] { reboot_thread(); });
    } catch (const std::system_error& e) {
        // Nothing runs, so nothing would ever end this run: record the
        // failure, close the run here and refuse the request.
        std::string text = std::string("Exception launching reboot thread: ") + e.what();
        // Recorded while the run is still active, as set_failure ignores it afterwards. The
        // retriable status matters later: check_start_preconditions turns WARM away after
        // STATUS_FAILURE, but not after this one.
        log_error_and_set_failure_as_retriable(text);
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            m_response.set_active(false);
        }
        response.status = VOBS_RC_INTERNAL;
        response.json_string = text;
    }
    return response;
}

// Relies on response.status being VOBS_RC_SUCCESS on entry: the branches write to it only to
// refuse, and the test at the end reads it back.
bool RebootThread::check_start_preconditions(const gnoi::system::RebootRequest& request,
                                             NotificationResponse& response) {
    bool active;
    {
        // The lock covers this read only. GetResponse below takes the same non-recursive mutex, so
        // holding it any longer would deadlock.
        std::lock_guard<std::mutex> lock(m_statusMutex);
        active = m_response.active();
    }

    if (active) {
        response.json_string = "RebootThread: can't Start while active";
        response.status = VOBS_RC_IN_USE;
    } else if (request.method() == gnoi::system::COLD || request.method() == gnoi::system::HALT) {
        if (request.delay() != 0) {
            response.json_string = "RebootThread: delayed start not supported";
            response.status = VOBS_RC_INVALID_PARAM;
        }
    } else if (request.method() == gnoi::system::WARM) {
        // The last outcome counts whatever method produced it.
        if (GetResponse().status().status() == RebootStatus::STATUS_FAILURE) {
            // For example, a COLD run that timed out leaves STATUS_FAILURE and blocks WARM, until
            // another accepted COLD or HALT resets the outcome.
            response.json_string = "RebootThread: last WARM reboot failed with non-retriable failure";
            response.status = VOBS_RC_FAILED_PRECONDITION;
        }
    } else {
        response.json_string = "RebootThread: Start rx'd unsupported method";
        response.status = VOBS_RC_INVALID_PARAM;
    }

    if (response.status == VOBS_RC_SUCCESS) return true;

    VOBS_LOG_ERROR("%s", response.json_string.c_str());
    std::string json;
    if (google::protobuf::util::MessageToJsonString(request, &json).ok())
        VOBS_LOG_ERROR("check_start_preconditions: RebootRequest = %s", json.c_str());
    else
        VOBS_LOG_ERROR("check_start_preconditions: error calling MessageToJsonString");
    return false;
}

void RebootThread::Stop() {
    VOBS_LOG_ENTER();
    // Both signals are needed: the host call watches the flag, while the platform wait sees only
    // the event. Stop does not wait for the thread; that is Join's part.
    m_stopping = true;
    m_stop.notify();
}

bool RebootThread::Join() {
    VOBS_LOG_ENTER();
    // True before the first Start, after a failed launch and after an earlier Join.
    if (!m_thread.joinable()) {
        VOBS_LOG_ERROR("RebootThread::Join called, but not joinable");
        return false;
    }
    try {
        // Joined without m_statusMutex, because the ending thread may still need it in
        // set_failure; holding it here would deadlock.
        m_thread.join();
    } catch (const std::system_error& e) {
        VOBS_LOG_ERROR("Exception calling join: %s", e.what());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_response.set_active(false);
    return true;
}

// Edits a copy, so the stored outcome stays intact. After a COLD time-out the record already holds
// STATUS_FAILURE, yet callers see active with STATUS_UNKNOWN and no text; once Join has run they
// see the failure, "platform failed to reboot" and when 0.
RebootStatusResponse RebootThread::GetResponse() {
    RebootStatusResponse copy;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        copy = m_response;
    }
    if (copy.active()) {
        copy.mutable_status()->set_status(RebootStatus::STATUS_UNKNOWN);
        copy.mutable_status()->set_message("");
    } else {
        copy.set_when(0);
    }
    return copy;
}

void RebootThread::reboot_thread() {
    VOBS_LOG_ENTER();
    // An exception leaving a thread's body would terminate the process, so it becomes a recorded
    // failure instead.
    try {
        do_reboot();
    } catch (const std::exception& e) {
        log_error_and_set_non_retry_failure(std::string("reboot thread failed: ") + e.what());
    }
    // Comes after the outcome is recorded and on the failure path too, since RebootBE relies on
    // this event to join the thread and return to IDLE.
    m_finished.notify();
}

void RebootThread::do_reboot() {
    VOBS_LOG_ENTER();
    vobs::Select s;
    s.addSelectable(&m_stop);

    switch (m_request.method()) {
        case gnoi::system::COLD:
            do_cold_reboot(s);
            break;
        case gnoi::system::HALT:
            do_halt_reboot(s);
            break;
        case gnoi::system::WARM:
            do_warm_reboot(s);
            break;
        // Start has already refused other methods, so a request it accepted does not get here.
        default:
            VOBS_LOG_ERROR("Received unrecognized method type = %s",
                           gnoi::system::RebootMethod_Name(m_request.method()).c_str());
            break;
    }
}

void RebootThread::do_cold_reboot(vobs::Select& s) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Sending cold reboot request to platform");
    send_and_wait_for_platform(s, "platform failed to reboot");
}

void RebootThread::do_halt_reboot(vobs::Select& s) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Sending halt reboot request to platform");
    send_and_wait_for_platform(s, "platform failed to halt the system");
}

void RebootThread::do_warm_reboot(vobs::Select& s) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Sending warm reboot request to platform");
    send_and_wait_for_platform(s, "failed to warm reboot");
}

// The three methods share one shape: send, wait, and record a wait that ran
// out while the switch kept running.
void RebootThread::send_and_wait_for_platform(vobs::Select& s, const std::string& timeoutText) {
    // On false there is nothing to add: the send has recorded its own failure, or was interrupted
    // and leaves the outcome unknown.
    if (!send_dbus_reboot_request()) return;
    if (wait_for_platform_reboot(s) == WaitResult::STOPPED) return;
    log_error_and_set_non_retry_failure(timeoutText);
}

bool RebootThread::send_dbus_reboot_request() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Sending reboot request to platform");

    std::string json;
    auto printed = google::protobuf::util::MessageToJsonString(m_request, &json);
    if (!printed.ok()) {
        log_error_and_set_non_retry_failure("unable to convert reboot protobuf to json: " +
                                            std::string(printed.message()));
        return false;
    }

    // Blocks until the host answers, the call fails or m_stopping turns true. Success means only
    // that the host took the request; whether the platform goes down is judged by the wait that
    // follows.
    DbusCallResult result = m_dbus.Reboot(json, &m_stopping);
    if (result.interrupted) {
        // Stopped while the host held the request: nothing is known of its
        // outcome, so nothing is recorded.
        VOBS_LOG_NOTICE("m_stop rx'd (SIGTERM) while waiting for the host to take the reboot request");
        return false;
    }
    if (result.status != DbusCallResult::kSuccess) {
        // The host call's error text becomes the status message that a RebootStatus query shows
        // after Join.
        log_error_and_set_non_retry_failure(result.text);
        return false;
    }
    return true;
}

RebootThread::WaitResult RebootThread::wait_for_platform_reboot(vobs::Select& s) {
    VOBS_LOG_ENTER();
    vobs::SelectableTimer timer(timespec{static_cast<time_t>(m_rebootWaitSeconds), 0}, 50);
    s.addSelectable(&timer);
    timer.start();
    WaitResult result = platform_reboot_select(s, timer);
    timer.stop();
    // s belongs to do_reboot and outlives the local timer, so the timer must be taken out before
    // it is destroyed.
    s.removeSelectable(&timer);
    return result;
}

RebootThread::WaitResult RebootThread::platform_reboot_select(vobs::Select& s, vobs::SelectableTimer& timer) {
    VOBS_LOG_ENTER();
    for (;;) {
        vobs::Selectable* sel = waitForReady(s);
        if (sel == &m_stop) {
            VOBS_LOG_NOTICE("m_stop rx'd (SIGTERM) while waiting for platform reboot");
            return WaitResult::STOPPED;
        }
        if (sel == &timer) return WaitResult::TIMED_OUT;
    }
}

// STATUS_FAILURE also bars a following WARM request in check_start_preconditions.
void RebootThread::log_error_and_set_non_retry_failure(const std::string& text) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("%s", text.c_str());
    set_failure(RebootStatus::STATUS_FAILURE, text);
}

void RebootThread::log_error_and_set_failure_as_retriable(const std::string& text) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("%s", text.c_str());
    set_failure(RebootStatus::STATUS_RETRIABLE_FAILURE, text);
}

// Only an active run takes a recorded outcome.
void RebootThread::set_failure(RebootStatus::Status status, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // After Join the outcome is final; a late call must not overwrite it.
    if (!m_response.active()) return;
    // Status and text change under one lock, so GetResponse cannot copy a status with another
    // outcome's text.
    m_response.mutable_status()->set_status(status);
    m_response.mutable_status()->set_message(text);
}

}  // namespace harrowd
