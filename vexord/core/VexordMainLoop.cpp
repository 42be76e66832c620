// The main loop, the request dispatcher and the senders it shares with the
// handlers.
#include "Vexord.h"

#include "InconsistentStateError.h"
#include "MdioIpcServer.h"
#include "WarmRestartTable.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cinttypes>

namespace vexord {

namespace {

// The response operation under which a failed request is answered.
const char* responseOperationFor(const std::string& op) {
    // Operations without a response name of their own fall through to "getresponse", for example
    // "create", "bulkset" and "get_stats", and so does an unknown operation.
    if (op == "notify") return "notify";
    if (op == "flush") return "flushresponse";
    if (op == "attribute_capability_query") return "attribute_capability_response";
    if (op == "attr_enum_values_capability_query") return "attr_enum_values_capability_response";
    if (op == "object_type_get_availability_query") return "object_type_get_availability_response";
    if (op == "stats_capability_query") return "stats_capability_response";
    if (op == "stats_st_capability_query") return "stats_st_capability_response";
    return "getresponse";
}

}  // namespace

// Starts the service, handles events until a restart query or a failure ends the loop, then takes
// everything down. Two variables steer this: s is replaced by a smaller Select when only restart
// queries may still be served, and shutdownType, cold unless a restart query says otherwise,
// selects how the switches are left at the end.
void Vexord::run() {
    VOBS_LOG_ENTER();
    WarmRestartTable warmRestartTable("STATE_DB");
    bool runMainLoop = true;
    auto s = std::make_shared<vobs::Select>();
    vexord_restart_type_t shutdownType = VEXORD_RESTART_TYPE_COLD;

    try {
        onVexordStart(m_commandLineOptions->m_startType == VEXORD_START_TYPE_WARM_BOOT);
        m_processor->startNotificationsProcessingThread();
        // The RIDs of the switches found at start-up are handed over before the MDIO thread runs,
        // so it does not begin without a switch ID.
        for (auto& sw : m_switches) m_mdioIpcServer->setSwitchId(sw.second->getRid());
        m_mdioIpcServer->startMdioThread();
        VOBS_LOG_NOTICE("vexord listening for events");
        // The event sources are added last, so no request is picked up before all start-up steps
        // have succeeded.
        s->addSelectable(m_selectableChannel.get());
        s->addSelectable(m_restartQuery.get());
        s->addSelectable(m_flexCounter.get());
        s->addSelectable(m_flexCounterGroup.get());
        VOBS_LOG_NOTICE("starting main loop");
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Runtime error during vexord init: %s", e.what());
        sendShutdownRequestAfterException();
        // A new Select drops whatever sources were already added. The process then stays up after
        // a failed start, but only a restart query can wake it.
        s = std::make_shared<vobs::Select>();
        s->addSelectable(m_restartQuery.get());
        VOBS_LOG_NOTICE("starting main loop, ONLY restart query");
        // With this option set the loop is skipped and the code goes straight to the teardown, as
        // a cold shutdown.
        if (m_commandLineOptions->m_disableExitSleep) runMainLoop = false;
    }

    // Set only after start-up, so this callback does not report a slow initialisation.
    m_timerWatchdog.setCallback([this](int64_t span) { timerWatchdogCallback(span); });

    while (runMainLoop) {
        try {
            vobs::Selectable* sel = nullptr;
            int result = s->select(&sel);
            // Any result other than a ready object is logged and the wait is repeated; it does not
            // end the service.
            if (result != vobs::Select::OBJECT || sel == nullptr) {
                VOBS_LOG_ERROR("select failed: %d", result);
                continue;
            }
            if (sel == m_restartQuery.get()) {
                VOBS_LOG_NOTICE("is asic queue empty: %d", m_selectableChannel->empty() ? 1 : 0);
                // The channel may not yet know of a request that arrived
                // together with the query; one pop asks the queue itself (an
                // empty pop is a no-op).
                do {
                    processEvent(*m_selectableChannel);
                } while (!m_selectableChannel->empty());
                VOBS_LOG_NOTICE("drained queue");

                // The guard begins after the drain, because processSingleEvent sets one for each
                // drained request. It covers the query and any pre-shutdown work below.
                WatchdogEventGuard guard(m_timerWatchdog, "restart query");
                shutdownType = handleRestartQuery(*m_restartQuery);
                // Any type but the two pre-shutdown ones is final and leads to the teardown. A
                // pre-shutdown only prepares the switches, and the loop goes on to wait for the
                // final query.
                if (shutdownType != VEXORD_RESTART_TYPE_PRE_SHUTDOWN &&
                    shutdownType != VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN) {
                    runMainLoop = false;
                    break;
                }

                VOBS_LOG_TIMER("%s pre-shutdown",
                               shutdownType == VEXORD_RESTART_TYPE_PRE_SHUTDOWN ? "warm" : "express");
                m_manager->removeAllCounters();
                sai_status_t status = setRestartWarmOnAllSwitches(true);
                // When this step fails, s is left untouched, so the loop keeps serving requests
                // and counters as before. The failure is flagged in the warm restart table and the
                // type falls back to cold until another query sets it.
                if (status != SAI_STATUS_SUCCESS) {
                    VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_RESTART_WARM=true: %s for pre-shutdown",
                                   sai_serialize_status(status).c_str());
                    warmRestartTable.setFlagFailed();
                    shutdownType = VEXORD_RESTART_TYPE_COLD;
                    continue;
                }
                // An express pre-shutdown needs this extra switch attribute before the common
                // pre-shutdown step; a warm one goes straight on.
                if (shutdownType == VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN) {
                    VOBS_LOG_NOTICE("express boot, enable fast API pre-shutdown");
                    status = setFastAPIEnableOnAllSwitches();
                    if (status != SAI_STATUS_SUCCESS) {
                        VOBS_LOG_ERROR(
                            "Failed to set SAI_SWITCH_ATTR_FAST_API_ENABLE=true: %s for express pre-shutdown. Fall "
                            "back to cold restart",
                            sai_serialize_status(status).c_str());
                        warmRestartTable.setFlagFailed();
                        shutdownType = VEXORD_RESTART_TYPE_COLD;
                        continue;
                    }
                }
                status = setPreShutdownOnAllSwitches();
                if (status == SAI_STATUS_SUCCESS) {
                    warmRestartTable.setPreShutdown(true);
                    // With the restart query as the only source left, channel requests and
                    // flex-counter entries no longer wake the loop, so the prepared switches are
                    // not changed by newly signalled work.
                    s = std::make_shared<vobs::Select>();
                    s->addSelectable(m_restartQuery.get());
                    VOBS_LOG_NOTICE("switched to PRE_SHUTDOWN, from now on accepting only shutdown requests");
                } else {
                    VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_PRE_SHUTDOWN=true: %s",
                                   sai_serialize_status(status).c_str());
                    warmRestartTable.setPreShutdown(false);
                    // Takes back the attribute set to true above, since the pre-shutdown did not
                    // happen. The Select is not replaced, so normal service continues.
                    setRestartWarmOnAllSwitches(false);
                }
            } else if (sel == m_flexCounter.get()) {
                processFlexCounterEvent(*m_flexCounter);
            } else if (sel == m_flexCounterGroup.get()) {
                processFlexCounterGroupEvent(*m_flexCounterGroup);
            } else if (sel == m_selectableChannel.get()) {
                processEvent(*m_selectableChannel);
            } else {
                VOBS_LOG_ERROR("select failed: %d", result);
            }
        } catch (const std::exception& e) {
            // An exception from a handler ends normal service: a shutdown is requested and from
            // now on only restart queries are heard. The handler's lock on m_mutex has been
            // released by unwinding, so the sender can take it.
            VOBS_LOG_ERROR("Runtime error: %s", e.what());
            sendShutdownRequestAfterException();
            s = std::make_shared<vobs::Select>();
            s->addSelectable(m_restartQuery.get());
            // The flag gives one period of grace. If it is false, the first exception leaves the
            // loop waiting for a restart query and sets it to true; a second exception then ends
            // the loop. If it was true from the start, the first exception ends it.
            if (m_commandLineOptions->m_disableExitSleep) runMainLoop = false;
            m_commandLineOptions->m_disableExitSleep = true;
        }
    }

    // This guard lives until run returns, so the watchdog treats the whole teardown as one event.
    WatchdogEventGuard guard(m_timerWatchdog, "shutting down vexord");

    if (shutdownType == VEXORD_RESTART_TYPE_WARM) {
        const char* warmBootWriteFile = profileGetValue(0, "SAI_WARM_BOOT_WRITE_FILE");
        VOBS_LOG_NOTICE("using warmBootWriteFile: '%s'", warmBootWriteFile ? warmBootWriteFile : "");
        // Without a file to write its state to, a warm shutdown is turned into a cold one. The
        // data-plane call below is then not made, and the later setWarmShutdown is skipped, so the
        // false written here stands.
        if (warmBootWriteFile == nullptr) {
            VOBS_LOG_WARN("user requested warm shutdown but warmBootWriteFile is not specified, forcing cold shutdown");
            shutdownType = VEXORD_RESTART_TYPE_COLD;
            warmRestartTable.setWarmShutdown(false);
        } else {
            VOBS_LOG_NOTICE("Warm Reboot requested, keeping data plane running");
            // Set here even if a pre-shutdown already did so, because a warm query may also arrive
            // without one.
            sai_status_t status = setRestartWarmOnAllSwitches(true);
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_RESTART_WARM=true: %s, fall back to cold restart",
                               sai_serialize_status(status).c_str());
                shutdownType = VEXORD_RESTART_TYPE_COLD;
                warmRestartTable.setFlagFailed();
            } else {
                // Made only once all switches have accepted the warm restart attribute; a fallback
                // to cold goes without it.
                setUninitDataPlaneOnRemovalOnAllSwitches();
            }
        }
    } else if (shutdownType == VEXORD_RESTART_TYPE_FAST || shutdownType == VEXORD_RESTART_TYPE_EXPRESS) {
        setUninitDataPlaneOnRemovalOnAllSwitches();
    }

    // Counter polling and the MDIO thread both work on the switches, so they are stopped before
    // the switches are removed.
    m_manager->removeAllCounters();
    m_mdioIpcServer->stopMdioThread();
    // The diagnostic shells call into the switches about to go.
    stopDiagShells();
    sai_status_t status = removeAllSwitches();
    // The notification thread is stopped only after the removal, so a notification raised while
    // the switches go down still finds it running.
    m_processor->stopNotificationsProcessingThread();

    // Warm and express shutdowns count as successful only if all switches were removed. This has
    // to come before status is reused for the uninitialize call below.
    if (shutdownType == VEXORD_RESTART_TYPE_WARM || shutdownType == VEXORD_RESTART_TYPE_EXPRESS)
        warmRestartTable.setWarmShutdown(status == SAI_STATUS_SUCCESS);

    VOBS_LOG_NOTICE("calling api uninitialize");
    status = m_vendorSai->apiUninitialize();
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_ERROR("failed to uninitialize api: %s", sai_serialize_status(status).c_str());
    VOBS_LOG_NOTICE("uninitialize finished");
}

// Handles requests until the channel is empty, holding m_mutex throughout so that notifications
// and flex-counter entries cannot run in between. It pops at least once, even if the channel looks
// empty; processSingleEvent ignores the empty result. The return value is success whenever no
// exception leaves the method, even if single requests failed.
sai_status_t Vexord::processEvent(brontel::SelectableChannel& consumer) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    do {
        vobs::KeyOpFieldsValuesTuple kco;
        // The mode is asked again for each pop, so a request that changes it takes effect from the
        // next one, even within the same run of the loop.
        consumer.pop(kco, isInitViewMode());
        processSingleEvent(kco);
    } while (!consumer.empty());
    return SAI_STATUS_SUCCESS;
}

// Runs one request and decides what a failure means. InconsistentStateError is passed on in both
// modes; any other exception becomes a failure answer in synchronous mode and is passed on in
// asynchronous mode.
sai_status_t Vexord::processSingleEvent(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    const std::string& op = vobs::kfvOp(kco);
    VOBS_LOG_INFO("key: %s op: %s", key.c_str(), op.c_str());
    if (key.empty()) {
        VOBS_LOG_DEBUG("no elements in m_buffer");
        return SAI_STATUS_SUCCESS;
    }

    WatchdogEventGuard guard(m_timerWatchdog, op + ":" + key, &kco);
    // Cleared for each request and set by sendResponse, so the handler below can tell whether this
    // request has had its answer.
    m_requestAnswered = false;
    try {
        return dispatch(kco);
    } catch (const InconsistentStateError&) {
        // The ASIC and the stored state may disagree: no answer could be
        // true, and normal service ends.
        throw;
    } catch (const std::exception& e) {
        // In synchronous mode the client waits for an answer: give it the
        // failure and keep serving. In asynchronous mode the main loop's
        // failure path takes over.
        if (!m_enableSyncMode) throw;
        VOBS_LOG_ERROR("failed to process '%s' on %s: %s", op.c_str(), key.c_str(), e.what());
        // A handler may have answered before it threw. A second answer would stay in the channel
        // and could be taken for the reply to the client's next request.
        if (!m_requestAnswered) {
            sendResponse(sai_serialize_status(SAI_STATUS_FAILURE), {}, responseOperationFor(op));
        }
        return SAI_STATUS_FAILURE;
    }
}

// Picks the handler by exact operation name. An unknown name throws, and processSingleEvent then
// treats it like any other failed request.
sai_status_t Vexord::dispatch(const vobs::KeyOpFieldsValuesTuple& kco) {
    const std::string& op = vobs::kfvOp(kco);
    if (op == "create") return processQuadEvent(SAI_COMMON_API_CREATE, kco);
    if (op == "remove") return processQuadEvent(SAI_COMMON_API_REMOVE, kco);
    if (op == "set") return processQuadEvent(SAI_COMMON_API_SET, kco);
    if (op == "get") return processQuadEvent(SAI_COMMON_API_GET, kco);
    if (op == "bulkcreate") return processBulkQuadEvent(SAI_COMMON_API_BULK_CREATE, kco);
    if (op == "bulkremove") return processBulkQuadEvent(SAI_COMMON_API_BULK_REMOVE, kco);
    if (op == "bulkset") return processBulkQuadEvent(SAI_COMMON_API_BULK_SET, kco);
    if (op == "bulkget") return processBulkQuadEvent(SAI_COMMON_API_BULK_GET, kco);
    if (op == "notify") return processNotifyVexord(kco);
    if (op == "get_stats") return processGetStatsEvent(kco);
    if (op == "clear_stats") return processClearStatsEvent(kco);
    if (op == "flush") return processFdbFlush(kco);
    if (op == "attribute_capability_query") return processAttrCapabilityQuery(kco);
    if (op == "attr_enum_values_capability_query") return processAttrEnumValuesCapabilityQuery(kco);
    if (op == "object_type_get_availability_query") return processObjectTypeGetAvailabilityQuery(kco);
    // Polling and counter-group requests use the same handlers as the database consumers, with the
    // operation mapped to SET or DEL. The true marks them as channel requests, which are mirrored
    // in the tables and answered.
    if (op == "start_poll") return processFlexCounterEvent(vobs::kfvKey(kco), "SET", vobs::kfvFieldsValues(kco), true);
    if (op == "stop_poll") return processFlexCounterEvent(vobs::kfvKey(kco), "DEL", vobs::kfvFieldsValues(kco), true);
    if (op == "set_counter_group")
        return processFlexCounterGroupEvent(vobs::kfvKey(kco), "SET", vobs::kfvFieldsValues(kco), true);
    if (op == "del_counter_group")
        return processFlexCounterGroupEvent(vobs::kfvKey(kco), "DEL", vobs::kfvFieldsValues(kco), true);
    if (op == "stats_capability_query") return processStatsCapabilityQuery(kco);
    if (op == "stats_st_capability_query") return processStatsStCapabilityQuery(kco);
    VOBS_LOG_THROW("event op '%s' is not implemented, FIXME", op.c_str());
}

// Takes the same mutex as the request and flex-counter paths, so a notification waits until a
// running batch is done and does not see state halfway through a request.
void Vexord::syncProcessNotification(const NotificationItem& item) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processor->syncProcessNotification(item);
}

// The span is in microseconds and is divided for the log: 30000000 is reported as 30000 ms. The
// callback only logs; it does not interrupt the slow event.
void Vexord::timerWatchdogCallback(int64_t span) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("main loop execution exceeded %" PRId64 " ms", span / 1000);
}

// Does not lock m_mutex itself; sendShutdownRequestAfterException calls it with the mutex already
// held. Without a notification sender the request is dropped with a warning.
void Vexord::sendShutdownRequest(sai_object_id_t switchVid) {
    VOBS_LOG_ENTER();
    if (!m_notifications) {
        VOBS_LOG_WARN("notifications pointer is NULL");
        return;
    }
    auto s = sai_serialize_object_id(switchVid);
    VOBS_LOG_NOTICE("sending switch_shutdown_request notification to PV for switch: %s", s.c_str());
    m_notifications->send("switch_shutdown_request", sai_serialize_switch_shutdown_request(switchVid), {});
}

// Called from the catch blocks of run, so nothing may escape it: an exception thrown here would
// leave run and skip the whole teardown. That is why both catch clauses only log.
void Vexord::sendShutdownRequestAfterException() {
    VOBS_LOG_ENTER();
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // If start-up failed before any switch existed, one request with the null object ID is
        // sent. Otherwise each switch gets its own, so two switches lead to two notifications.
        if (m_switches.empty()) {
            sendShutdownRequest(SAI_NULL_OBJECT_ID);
        } else {
            for (auto& sw : m_switches) sendShutdownRequest(sw.first);
        }
        VOBS_LOG_NOTICE("notification send successfully");
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Runtime error: %s", e.what());
    } catch (...) {
        VOBS_LOG_ERROR("Unknown runtime error");
    }
}

void Vexord::sendResponse(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                          const std::string& op) {
    // The flag is set before sending, so if the channel throws, processSingleEvent does not try to
    // answer a second time.
    m_requestAnswered = true;
    m_selectableChannel->set(key, values, op);
}

void Vexord::sendNotifyResponse(sai_status_t status) {
    VOBS_LOG_ENTER();
    auto strStatus = sai_serialize_status(status);
    VOBS_LOG_INFO("sending response: %s", strStatus.c_str());
    // The status travels as the key and there are no values, the same form as the failure answer
    // in processSingleEvent.
    sendResponse(strStatus, {}, "notify");
}

}  // namespace vexord
