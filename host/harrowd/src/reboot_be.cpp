/*
 * Serves reboot requests one at a time from a single select loop and keeps the state that decides
 * which reboots are accepted. Start() waits on three sources: the request channel, the event the
 * reboot thread raises when it ends, and the stop event. A request goes through DoTask to a
 * handler, and the answer is published with the op it came with. An accepted reboot moves
 * m_currentStatus to an in-progress value; the thread's end event leads to Join and back to IDLE.
 * The loop's thread runs both the handlers and the finish step, so they cannot overlap; the mutex
 * serves readers on other threads.
 */
#include "reboot_be.h"

#include <google/protobuf/util/json_util.h>

#include <vector>

#include "vobs/logger.h"
#include "vobs/warmstart.h"

namespace harrowd {

namespace {

constexpr const char* kAppName = "harrowd";
constexpr const char* kContainerName = "zuvex-sysmgr";

}  // namespace

// m_rebootThread keeps a reference to m_rebootThreadFinished, so the event must stay declared
// before it in the class: it is then built first and destroyed last. Members are initialised in
// declaration order, not in the order of this list.
RebootBE::RebootBE(DbusInterface& dbusInterface, unsigned int rebootWaitSeconds)
    : m_db("STATE_DB", 0),
      m_rebootResponse(&m_db, kResponseChannel),
      m_notificationChannel(&m_db, kRequestChannel, 100, 2048),
      m_dbus(dbusInterface),
      m_rebootThread(dbusInterface, m_rebootThreadFinished, rebootWaitSeconds) {
    // NOTICE is the default level; the LOGGER|harrowd entry in the database can change it while
    // the daemon runs.
    vobs::Logger::linkToDbNative(kAppName, "NOTICE");
}

RebootBE::RebootState RebootBE::GetCurrentStatus() {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_currentStatus;
}

void RebootBE::SetCurrentStatus(RebootState state) {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_currentStatus = state;
}

void RebootBE::Start() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("--- Starting harrowd ---");

    vobs::WarmStart::initialize(kAppName, kContainerName, 0, false);
    vobs::WarmStart::checkWarmStart(kAppName, kContainerName, false);

    vobs::Select s;
    s.addSelectable(&m_notificationChannel);
    s.addSelectable(&m_rebootThreadFinished);
    s.addSelectable(&m_done);

    // Set before the loop runs, so that even a request queued since construction is judged by the
    // warm-start state.
    if (vobs::WarmStart::isWarmStart())
        SetCurrentStatus(WARM_INIT_WAIT);
    else
        VOBS_LOG_NOTICE("Warm restart not enabled");

    VOBS_LOG_NOTICE("RebootBE entering operational loop");
    try {
        for (;;) {
            // One ready object is handled to its end before the next wait, so a slow handler
            // delays both the finish event and Stop().
            vobs::Selectable* sel = waitForReady(s);
            if (sel == &m_notificationChannel) {
                DoTask(m_notificationChannel);
            } else if (sel == &m_rebootThreadFinished) {
                HandleRebootFinish();
            } else if (sel == &m_done) {
                break;
            }
        }
    } catch (const std::exception& e) {
        // A lost database: end the reboot thread in order, then let the
        // service manager start the daemon afresh.
        VOBS_LOG_ERROR("request loop ended: %s", e.what());
        HandleDone();
        throw;
    }
    HandleDone();
}

void RebootBE::Stop() {
    VOBS_LOG_ENTER();
    m_done.notify();
}

// Takes one notification off the consumer and yields the value of its first MESSAGE field. False
// means that the field is absent, not that it is empty: RebootStatus with an empty MESSAGE is a
// valid request. op is popped in both cases, since DoTask names it in the error answer.
bool RebootBE::RetrieveNotificationData(vobs::NotificationConsumer& consumer, std::string& op, std::string& message) {
    VOBS_LOG_ENTER();
    op.clear();
    message.clear();
    std::string data;
    std::vector<vobs::FieldValueTuple> values;
    consumer.pop(op, data, values);
    for (const auto& fv : values) {
        if (vobs::fvField(fv) == kMessageField) {
            message = vobs::fvValue(fv);
            return true;
        }
    }
    return false;
}

void RebootBE::SendNotificationResponse(const std::string& op, int status, const NotificationResponse& response) {
    VOBS_LOG_ENTER();
    m_rebootResponse.send(op, statusCodeName(status), {{kMessageField, response.json_string}});
}

// Every branch fills response and falls through to the one send at the end, so malformed input is
// answered too. Op names are compared exactly: "REBOOT" gets VOBS_RC_INVALID_PARAM.
void RebootBE::DoTask(vobs::NotificationConsumer& consumer) {
    VOBS_LOG_ENTER();
    std::string op, message;
    NotificationResponse response;

    if (!RetrieveNotificationData(consumer, op, message)) {
        response.status = VOBS_RC_INVALID_PARAM;
        response.json_string = "MESSAGE not present in reboot notification request message, op = " + op;
        VOBS_LOG_ERROR("%s", response.json_string.c_str());
    } else if (op == "Reboot") {
        response = HandleRebootRequest(message);
    } else if (op == "RebootStatus") {
        response = HandleStatusRequest(message);
    } else if (op == "CancelReboot") {
        response = HandleCancelRequest(message);
    } else {
        response.status = VOBS_RC_INVALID_PARAM;
        response.json_string = "Unrecognized op in reboot request, op = " + op;
        VOBS_LOG_ERROR("%s", response.json_string.c_str());
    }
    SendNotificationResponse(op, response.status, response);
}

bool RebootBE::RebootAllowed(gnoi::system::RebootMethod method) {
    switch (GetCurrentStatus()) {
        case WARM_INIT_WAIT:
            // The outcome of the warm start is not known yet; only a cold
            // reboot is safe.
            return method == gnoi::system::COLD;
        case IDLE:
            return true;
        case COLD_REBOOT_IN_PROGRESS:
        case HALT_REBOOT_IN_PROGRESS:
        case WARM_REBOOT_IN_PROGRESS:
            return false;
    }
    // Reached only if the state holds a value outside the enum; the answer is then a refusal.
    return false;
}

// Two gates apply: RebootAllowed judges the daemon's state, then RebootThread::Start judges the
// request itself. From IDLE, a HALT with delay 1 passes the first and is refused by the second
// with VOBS_RC_INVALID_PARAM.
NotificationResponse RebootBE::HandleRebootRequest(const std::string& jsonRebootRequest) {
    VOBS_LOG_ENTER();
    NotificationResponse response;

    gnoi::system::RebootRequest request;
    auto parsed = google::protobuf::util::JsonStringToMessage(jsonRebootRequest, &request);
    if (!parsed.ok()) {
        response.status = VOBS_RC_INTERNAL;
        response.json_string = "unable to convert json to rebootRequest protobuf: " + std::string(parsed.message());
        VOBS_LOG_ERROR("%s", response.json_string.c_str());
        VOBS_LOG_ERROR("json = |%s|", jsonRebootRequest.c_str());
        return response;
    }

    if (RebootAllowed(request.method())) {
        VOBS_LOG_NOTICE("Forwarding request to RebootThread: %s", request.DebugString().c_str());
        response = m_rebootThread.Start(request);
        // The state moves only when the thread runs; after a refusal no finish event would come to
        // bring it back to IDLE. Setting it after Start is in order, because the finish event is
        // handled by this same loop thread and cannot be processed first. Methods other than these
        // three are refused by Start.
        if (response.status == VOBS_RC_SUCCESS) {
            if (request.method() == gnoi::system::COLD)
                SetCurrentStatus(COLD_REBOOT_IN_PROGRESS);
            else if (request.method() == gnoi::system::HALT)
                SetCurrentStatus(HALT_REBOOT_IN_PROGRESS);
            else if (request.method() == gnoi::system::WARM)
                SetCurrentStatus(WARM_REBOOT_IN_PROGRESS);
        }
        return response;
    }

    response.status = VOBS_RC_IN_USE;
    switch (GetCurrentStatus()) {
        case HALT_REBOOT_IN_PROGRESS:
            response.json_string = "Reboot not allowed at this time. Halt Reboot in progress";
            break;
        case WARM_REBOOT_IN_PROGRESS:
            response.json_string = "Reboot not allowed at this time. Warm Reboot in progress";
            break;
        case COLD_REBOOT_IN_PROGRESS:
            response.json_string = "Reboot not allowed at this time. Cold Reboot in progress";
            break;
        // Taken in WARM_INIT_WAIT, where a WARM or HALT request is refused although no reboot is
        // in progress.
        default:
            response.json_string = "Reboot not allowed at this time,current reboot status is unknown.";
            break;
    }
    VOBS_LOG_WARN("%s", response.json_string.c_str());
    return response;
}

NotificationResponse RebootBE::HandleStatusRequest(const std::string&) {
    VOBS_LOG_ENTER();
    // A halt leaves the switch up; the host knows how it is going.
    if (GetCurrentStatus() == HALT_REBOOT_IN_PROGRESS) return RequestRebootStatus();
    return ThreadStatusResponse();
}

// The status code tells whether the query worked, the document how the reboot went: a failed
// reboot is still reported with VOBS_RC_SUCCESS.
NotificationResponse RebootBE::ThreadStatusResponse() {
    NotificationResponse response;
    gnoi::system::RebootStatusResponse status = m_rebootThread.GetResponse();
    std::string json;
    auto printed = google::protobuf::util::MessageToJsonString(status, &json);
    if (!printed.ok()) {
        response.status = VOBS_RC_INTERNAL;
        response.json_string =
            "unable to convert reboot status response protobuf to json: " + std::string(printed.message());
        VOBS_LOG_ERROR("%s", response.json_string.c_str());
        return response;
    }
    response.json_string = json;
    return response;
}

NotificationResponse RebootBE::RequestRebootStatus() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Sending reboot status request to platform");
    NotificationResponse response;
    // Body for the failure path below: the requester gets VOBS_RC_INTERNAL with an empty JSON
    // object, while the host's error text goes to the log only.
    response.json_string = "{}";

    DbusCallResult result = m_dbus.RebootStatus();
    // Tested before the status, so a timed-out call gets the fallback answer whatever status it
    // carries.
    if (result.timedOut) {
        // The host is busy (it may be holding the halt itself): answer with
        // what the reboot thread knows rather than keep the requester waiting.
        VOBS_LOG_WARN("Reboot status request to platform timed out, answering from the reboot thread's status");
        return ThreadStatusResponse();
    }
    if (result.status != DbusCallResult::kSuccess) {
        VOBS_LOG_ERROR("Failed to send reboot status request to platform: %s", result.text.c_str());
        response.status = VOBS_RC_INTERNAL;
        return response;
    }
    response.json_string = result.text;
    VOBS_LOG_NOTICE("Received reboot status response from platform: %s", result.text.c_str());
    return response;
}

NotificationResponse RebootBE::HandleCancelRequest(const std::string&) {
    VOBS_LOG_ENTER();
    NotificationResponse response;
    response.status = VOBS_RC_UNIMPLEMENTED;
    response.json_string = "Cancel reboot isn't supported";
    VOBS_LOG_WARN("%s", response.json_string.c_str());
    return response;
}

void RebootBE::HandleRebootFinish() {
    VOBS_LOG_WARN("Receieved notification that reboot has finished. This probably means something is wrong");
    // Join comes first: it marks the run inactive, which RebootThread::Start demands, and uncovers
    // the recorded outcome. Once IDLE is visible, a new reboot can start.
    m_rebootThread.Join();
    SetCurrentStatus(IDLE);
}

void RebootBE::HandleDone() {
    VOBS_LOG_INFO("RebootBE received signal to stop");
    // active stays true until Join, so this also covers a thread that has ended but whose finish
    // event was not handled. Without Stop, Join could last for the whole platform wait.
    if (m_rebootThread.GetResponse().active()) {
        m_rebootThread.Stop();
        m_rebootThread.Join();
    }
}

}  // namespace harrowd
