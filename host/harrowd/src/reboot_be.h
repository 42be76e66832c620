// harrowd: answers gNOI reboot requests that arrive on a STATE_DB
// notification channel and hands accepted reboots to the reboot thread.
//
// Request  "Reboot_Request_Channel":  [op, data, "MESSAGE", text], op one of
//          "Reboot" (text: a gnoi.system.RebootRequest as JSON),
//          "RebootStatus", "CancelReboot" (text ignored, field required).
// Response "Reboot_Response_Channel": [op as received, status-code name,
//          "MESSAGE", the handler's text or JSON document].
#pragma once

#include <mutex>
#include <string>

#include "dbus_interface.h"
#include "gnoi/system/reboot.pb.h"
#include "reboot_thread.h"
#include "status_code.h"
#include "vobs/dbconnector.h"
#include "vobs/select.h"
#include "vobs/table.h"

namespace harrowd {

class RebootBE {
public:
    enum RebootState {
        WARM_INIT_WAIT = 0,
        IDLE = 1,
        COLD_REBOOT_IN_PROGRESS = 2,
        HALT_REBOOT_IN_PROGRESS = 3,
        WARM_REBOOT_IN_PROGRESS = 4,
    };

    static constexpr const char* kRequestChannel = "Reboot_Request_Channel";
    static constexpr const char* kResponseChannel = "Reboot_Response_Channel";
    static constexpr const char* kMessageField = "MESSAGE";

    // Subscribes to the request channel at once, so nothing published after
    // construction is missed. Throws the common library's exceptions when
    // the database cannot be reached.
    explicit RebootBE(DbusInterface& dbusInterface,
                      unsigned int rebootWaitSeconds = RebootThread::kDefaultRebootWaitSeconds);
    RebootBE(const RebootBE&) = delete;
    RebootBE& operator=(const RebootBE&) = delete;

    // Runs the request loop; returns after Stop(). A lost database ends
    // the loop too: the error is logged, the reboot thread is stopped and
    // joined, and the library's RedisError is thrown on to the caller.
    void Start();
    // Ends Start() from another thread.
    void Stop();

    RebootState GetCurrentStatus();

    NotificationResponse HandleRebootRequest(const std::string& jsonRebootRequest);
    NotificationResponse HandleStatusRequest(const std::string& jsonStatusRequest);
    NotificationResponse HandleCancelRequest(const std::string& jsonCancelRequest);
    // The host's status document; when the host does not answer in time,
    // the reboot thread's status as HandleStatusRequest gives it otherwise.
    NotificationResponse RequestRebootStatus();

private:
    void SetCurrentStatus(RebootState state);
    NotificationResponse ThreadStatusResponse();
    bool RetrieveNotificationData(vobs::NotificationConsumer& consumer, std::string& op, std::string& message);
    void SendNotificationResponse(const std::string& op, int status, const NotificationResponse& response);
    void DoTask(vobs::NotificationConsumer& consumer);
    void HandleRebootFinish();
    void HandleDone();
    bool RebootAllowed(gnoi::system::RebootMethod method);

    std::mutex m_statusMutex;
    RebootState m_currentStatus = IDLE;
    vobs::SelectableEvent m_done{0};
    vobs::DBConnector m_db;
    vobs::NotificationProducer m_rebootResponse;
    vobs::NotificationConsumer m_notificationChannel;
    DbusInterface& m_dbus;
    vobs::SelectableEvent m_rebootThreadFinished{0};
    RebootThread m_rebootThread;
};

}  // namespace harrowd
