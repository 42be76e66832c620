#include "Vexord.h"

#include "InconsistentStateError.h"
#include "MdioIpcServer.h"
#include "RedisClient.h"
#include "RedisNotificationProducer.h"
#include "VendorSaiOptions.h"
#include "VidHelper.h"
#include "VirtualOidTranslator.h"
#include "WarmRestartTable.h"
#include "WorkaroundHelper.h"
#include "ZeroMQNotificationProducer.h"

#include <brontel/PerformanceIntervalTimer.h>
#include <brontel/RedisSelectableChannel.h>
#include <brontel/ZeroMQSelectableChannel.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/util.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#ifndef VEXORD_BRONTEL_REVISION
#define VEXORD_BRONTEL_REVISION "unknown"
#endif
#ifndef VEXORD_SAI_REVISION
#define VEXORD_SAI_REVISION "unknown"
#endif

namespace vexord {

namespace {

constexpr const char* kWarmBootDefaultFile = "/var/warmboot/sai-warmboot.bin";

std::vector<mervash::FieldValue> toPairs(const std::vector<vobs::FieldValueTuple>& values) {
    return std::vector<mervash::FieldValue>(values.begin(), values.end());
}

std::string objectIdString(const std::string& key) {
    auto pos = key.find(':');
    if (pos == std::string::npos) return std::string();
    return key.substr(pos + 1);
}

// The first 64 bits of any object key: the object ID, or an entry's switch_id.
sai_object_id_t leadingObjectId(const sai_object_meta_key_t& metaKey) {
    sai_object_id_t oid;
    memcpy(&oid, &metaKey.objectkey.key, sizeof(oid));
    return oid;
}

const char* responseOperationFor(const std::string& op) {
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

Vexord::Vexord(std::shared_ptr<brontel::SaiInterface> vendorSai, std::shared_ptr<CommandLineOptions> cmd,
               bool isWarmStart)
    : m_commandLineOptions(cmd),
      m_isWarmStart(isWarmStart),
      m_veryFirstRunInitViewDone(false),
      m_asicInitViewMode(false),
      m_vendorSai(vendorSai),
      m_veryFirstRun(false),
      m_enableSyncMode(false),
      m_timerWatchdog(cmd->m_watchdogWarnTimeSpan) {
    VOBS_LOG_ENTER();

    VOBS_LOG_NOTICE("brontel git revision %s, SAI git revision: %s", VEXORD_BRONTEL_REVISION, VEXORD_SAI_REVISION);
    VOBS_LOG_NOTICE("command line: %s", m_commandLineOptions->getCommandLineString().c_str());

    auto ccc = brontel::ContextConfigContainer::loadFromFile(m_commandLineOptions->m_contextConfig);
    m_contextConfig = ccc->get(m_commandLineOptions->m_globalContext);
    if (!m_contextConfig)
        VOBS_LOG_THROW("no context config defined at global context %u", m_commandLineOptions->m_globalContext);

    if (m_contextConfig->m_zmqEnable && m_commandLineOptions->m_enableSyncMode) {
        VOBS_LOG_NOTICE("disabling command line sync mode, since context zmq enabled");
        m_commandLineOptions->m_enableSyncMode = false;
        m_commandLineOptions->m_redisCommunicationMode = SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC;
    }
    if (m_commandLineOptions->m_enableSyncMode) {
        VOBS_LOG_WARN("enable sync mode is deprecated, please use communication mode, FORCING redis sync mode");
        m_enableSyncMode = true;
        m_contextConfig->m_zmqEnable = false;
        m_commandLineOptions->m_redisCommunicationMode = SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
    } else if (m_commandLineOptions->m_redisCommunicationMode == SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC) {
        VOBS_LOG_NOTICE("zmq sync mode enabled via cmd line");
        m_contextConfig->m_zmqEnable = true;
        m_enableSyncMode = true;
    }

    auto vso = std::make_shared<VendorSaiOptions>();
    vso->m_checkAttrVersion = m_commandLineOptions->m_enableAttrVersionCheck;
    m_vendorSai->setOptions("vok", vso);

    m_manager = std::make_shared<FlexCounterManager>(m_vendorSai, m_contextConfig->m_dbCounters,
                                                     m_commandLineOptions->m_supportingBulkCounterGroups);

    loadProfileMap();
    m_profileIter = m_profileMap.begin();

    m_dbAsic = std::make_shared<vobs::DBConnector>(m_contextConfig->m_dbAsic, 0);

    m_mdioIpcServer = std::make_shared<MdioIpcServer>(m_vendorSai, m_commandLineOptions->m_globalContext);

    if (m_contextConfig->m_zmqEnable) {
        m_notifications = std::make_shared<ZeroMQNotificationProducer>(m_contextConfig->m_zmqNtfEndpoint);
        VOBS_LOG_NOTICE("zmq enabled, forcing sync mode");
        m_enableSyncMode = true;
        m_selectableChannel = std::make_shared<brontel::ZeroMQSelectableChannel>(m_contextConfig->m_zmqEndpoint);
    } else {
        m_notifications = std::make_shared<RedisNotificationProducer>(m_contextConfig->m_dbAsic);
        m_enableSyncMode = m_commandLineOptions->m_redisCommunicationMode == SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
        bool modifyRedis = !m_enableSyncMode;
        m_selectableChannel = std::make_shared<brontel::RedisSelectableChannel>(m_dbAsic, "ASIC_STATE", "GETRESPONSE",
                                                                                "TEMP_", modifyRedis);
    }

    m_client = std::make_shared<RedisClient>(m_dbAsic);

    m_processor = std::make_shared<NotificationProcessor>(
        m_notifications, m_client, [this](const NotificationItem& item) { syncProcessNotification(item); });
    m_handler = std::make_shared<NotificationHandler>(m_processor, 0);

    auto h = m_handler;
    m_sn.onFdbEvent = [h](uint32_t c, const sai_fdb_event_notification_data_t* d) { h->onFdbEvent(c, d); };
    m_sn.onNatEvent = [h](uint32_t c, const sai_nat_event_notification_data_t* d) { h->onNatEvent(c, d); };
    m_sn.onPortStateChange = [h](uint32_t c, const sai_port_oper_status_notification_t* d) {
        h->onPortStateChange(c, d);
    };
    m_sn.onQueuePfcDeadlock = [h](uint32_t c, const sai_queue_deadlock_notification_data_t* d) {
        h->onQueuePfcDeadlock(c, d);
    };
    m_sn.onSwitchAsicSdkHealthEvent = [h](sai_object_id_t s, sai_switch_asic_sdk_health_severity_t sev,
                                          sai_timespec_t ts, sai_switch_asic_sdk_health_category_t cat,
                                          sai_switch_health_data_t data, const sai_u8_list_t desc) {
        h->onSwitchAsicSdkHealthEvent(s, sev, ts, cat, data, desc);
    };
    m_sn.onSwitchShutdownRequest = [h](sai_object_id_t s) { h->onSwitchShutdownRequest(s); };
    m_sn.onSwitchStateChange = [h](sai_object_id_t s, sai_switch_oper_status_t st) { h->onSwitchStateChange(s, st); };
    m_sn.onBfdSessionStateChange = [h](uint32_t c, const sai_bfd_session_state_notification_t* d) {
        h->onBfdSessionStateChange(c, d);
    };
    m_sn.onIcmpEchoSessionStateChange = [h](uint32_t c, const sai_icmp_echo_session_state_notification_t* d) {
        h->onIcmpEchoSessionStateChange(c, d);
    };
    m_sn.onPortHostTxReady = [h](sai_object_id_t s, sai_object_id_t p, sai_port_host_tx_ready_status_t st) {
        h->onPortHostTxReady(s, p, st);
    };
    m_sn.onTwampSessionEvent = [h](uint32_t c, const sai_twamp_session_event_notification_data_t* d) {
        h->onTwampSessionEvent(c, d);
    };
    m_sn.onTamTelTypeConfigChange = [h](sai_object_id_t id) { h->onTamTelTypeConfigChange(id); };
    m_sn.onHaSetEvent = [h](uint32_t c, const sai_ha_set_event_data_t* d) { h->onHaSetEvent(c, d); };
    m_sn.onHaScopeEvent = [h](uint32_t c, const sai_ha_scope_event_data_t* d) { h->onHaScopeEvent(c, d); };
    m_handler->setSwitchNotifications(m_sn.getSwitchNotifications());

    std::string restartQueryChannel = m_contextConfig->m_dbAsic == "ASIC_DB"
                                          ? std::string("RESTARTQUERY")
                                          : m_contextConfig->m_dbAsic + "_RESTARTQUERY";
    m_restartQuery = std::make_shared<vobs::NotificationConsumer>(m_dbAsic.get(), restartQueryChannel, 100, 2048);

    m_flexCounterDb = std::make_shared<vobs::DBConnector>(m_contextConfig->m_dbFlex, 0);
    m_flexCounter = std::make_shared<vobs::ConsumerTable>(m_flexCounterDb.get(), "FLEX_COUNTER_TABLE", 128, 0);
    m_flexCounterGroup =
        std::make_shared<vobs::ConsumerTable>(m_flexCounterDb.get(), "FLEX_COUNTER_GROUP_TABLE", 128, 0);
    m_flexCounterTable = std::make_shared<vobs::Table>(m_flexCounterDb.get(), "FLEX_COUNTER_TABLE");
    m_flexCounterGroupTable = std::make_shared<vobs::Table>(m_flexCounterDb.get(), "FLEX_COUNTER_GROUP_TABLE");

    m_switchConfigContainer = std::make_shared<brontel::SwitchConfigContainer>();
    m_redisVidIndexGenerator = std::make_shared<brontel::RedisVidIndexGenerator>(m_dbAsic, "VIDCOUNTER");
    m_virtualObjectIdManager = std::make_shared<brontel::VirtualObjectIdManager>(
        m_commandLineOptions->m_globalContext, m_switchConfigContainer, m_redisVidIndexGenerator);
    m_translator = std::make_shared<VirtualOidTranslator>(m_client, m_virtualObjectIdManager, m_vendorSai);
    m_processor->m_translator = m_translator;

    m_veryFirstRun = isVeryFirstRun();
    performStartupLogic();

    m_smt.profileGetValue = [this](sai_switch_profile_id_t id, const char* v) { return profileGetValue(id, v); };
    m_smt.profileGetNextValue = [this](sai_switch_profile_id_t id, const char** v, const char** val) {
        return profileGetNextValue(id, v, val);
    };
    m_test_services = *m_smt.getServiceMethodTable();

    sai_status_t status = m_vendorSai->apiInitialize(0, &m_test_services);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_ERROR("FATAL: failed to sai_api_initialize: %s", sai_serialize_status(status).c_str());
        abort();
    }

    setSaiApiLogLevel();

    sai_api_version_t version = 0;
    status = m_vendorSai->queryApiVersion(&version);
    if (status != SAI_STATUS_SUCCESS) {
        version = 0;
        VOBS_LOG_WARN("failed to obtain libsai api version: %s", sai_serialize_status(status).c_str());
    } else {
        VOBS_LOG_NOTICE("libsai api version: %" PRIu64, static_cast<uint64_t>(version));
    }
    m_handler->setApiVersion(version);

    m_breakConfig = BreakConfigReader::parseBreakConfig(m_commandLineOptions->m_breakConfig);
    VOBS_LOG_NOTICE("vexord started");
}

Vexord::~Vexord() {
    VOBS_LOG_ENTER();
    stopDiagShells();
    // The level callbacks point at this object.
    for (uint32_t idx = 1; idx < sai_metadata_enum_sai_api_t.valuescount; ++idx)
        vobs::Logger::unlinkFromDb(sai_metadata_enum_sai_api_t.valuesnames[idx]);
}

// ---------------------------------------------------------------- profile

void Vexord::loadProfileMap() {
    VOBS_LOG_ENTER();
    m_profileMap["SAI_VX_GLOBAL_CONTEXT"] = std::to_string(m_commandLineOptions->m_globalContext);
    m_profileMap["SAI_VX_CONTEXT_CONFIG"] = m_commandLineOptions->m_contextConfig;

    const std::string& path = m_commandLineOptions->m_profileMapFile;
    if (path.empty()) {
        VOBS_LOG_NOTICE("profile map file not specified");
        return;
    }
    std::ifstream profile(path);
    if (!profile.is_open()) {
        VOBS_LOG_ERROR("failed to open profile map file: %s: %s", path.c_str(), strerror(errno));
        exit(EXIT_FAILURE);
    }
    m_profileMap["SAI_WARM_BOOT_WRITE_FILE"] = kWarmBootDefaultFile;
    m_profileMap["SAI_WARM_BOOT_READ_FILE"] = kWarmBootDefaultFile;

    std::string line;
    while (std::getline(profile, line)) {
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        size_t pos = line.find('=');
        if (pos == std::string::npos) {
            VOBS_LOG_WARN("not found '=' in line %s", line.c_str());
            continue;
        }
        std::string key = line.substr(0, pos);
        std::string value = line.substr(pos + 1);
        m_profileMap[key] = value;
        VOBS_LOG_INFO("insert: %s:%s", key.c_str(), value.c_str());
    }
}

bool Vexord::isVeryFirstRun() {
    VOBS_LOG_ENTER();
    bool firstRun = m_client->hasNoHiddenKeysDefined();
    VOBS_LOG_NOTICE("First Run: %s", firstRun ? "True" : "False");
    return firstRun;
}

void Vexord::performStartupLogic() {
    VOBS_LOG_ENTER();
    auto& startType = m_commandLineOptions->m_startType;
    bool keep =
        m_isWarmStart && (startType == VEXORD_START_TYPE_FAST_BOOT || startType == VEXORD_START_TYPE_FASTFAST_BOOT ||
                          startType == VEXORD_START_TYPE_EXPRESS_BOOT);
    if (!keep) {
        if (m_isWarmStart) {
            VOBS_LOG_WARN("override command line startType=%s via SAI_START_TYPE_WARM_BOOT",
                          CommandLineOptions::startTypeToString(startType).c_str());
            startType = VEXORD_START_TYPE_WARM_BOOT;
        }
        if (startType == VEXORD_START_TYPE_WARM_BOOT) {
            const char* warmBootReadFile = profileGetValue(0, "SAI_WARM_BOOT_READ_FILE");
            VOBS_LOG_NOTICE("using warmBootReadFile: '%s'", warmBootReadFile ? warmBootReadFile : "");
            if (warmBootReadFile == nullptr || access(warmBootReadFile, F_OK) == -1) {
                VOBS_LOG_WARN(
                    "user requested warmStart but warmBootReadFile is not specified or not accessible, forcing "
                    "cold start");
                startType = VEXORD_START_TYPE_COLD_BOOT;
            }
        }
        if (startType == VEXORD_START_TYPE_WARM_BOOT && m_veryFirstRun) {
            VOBS_LOG_WARN("warm start requested, but this is very first vexord start, forcing cold start");
            startType = VEXORD_START_TYPE_COLD_BOOT;
        }
    }
    int bootType =
        startType == VEXORD_START_TYPE_FASTFAST_BOOT ? VEXORD_START_TYPE_WARM_BOOT : static_cast<int>(startType);
    m_profileMap["SAI_BOOT_TYPE"] = std::to_string(bootType);
}

const char* Vexord::profileGetValue(sai_switch_profile_id_t /*profileId*/, const char* variable) {
    VOBS_LOG_ENTER();
    if (variable == nullptr) {
        VOBS_LOG_WARN("variable is null");
        return nullptr;
    }
    auto it = m_profileMap.find(variable);
    if (it == m_profileMap.end()) {
        VOBS_LOG_NOTICE("%s: NULL", variable);
        return nullptr;
    }
    VOBS_LOG_NOTICE("%s: %s", variable, it->second.c_str());
    return it->second.c_str();
}

int Vexord::profileGetNextValue(sai_switch_profile_id_t /*profileId*/, const char** variable, const char** value) {
    VOBS_LOG_ENTER();
    if (value == nullptr) {
        VOBS_LOG_INFO("resetting profile map iterator");
        m_profileIter = m_profileMap.begin();
        return 0;
    }
    if (variable == nullptr) {
        VOBS_LOG_WARN("variable is null");
        return -1;
    }
    if (m_profileIter == m_profileMap.end()) {
        VOBS_LOG_INFO("iterator reached end");
        return -1;
    }
    *variable = m_profileIter->first.c_str();
    *value = m_profileIter->second.c_str();
    VOBS_LOG_INFO("key: %s:%s", *variable, *value);
    ++m_profileIter;
    return 0;
}

bool Vexord::isInitViewMode() const { return m_asicInitViewMode && m_commandLineOptions->m_enableTempView; }

// ---------------------------------------------------------------- log levels, diag shell

void Vexord::setSaiApiLogLevel() {
    VOBS_LOG_ENTER();
    for (uint32_t idx = 1; idx < sai_metadata_enum_sai_api_t.valuescount; ++idx) {
        vobs::Logger::linkToDb(
            sai_metadata_enum_sai_api_t.valuesnames[idx],
            [this](std::string api, std::string prio) { saiLoglevelNotify(std::move(api), std::move(prio)); },
            sai_serialize_log_level(SAI_LOG_LEVEL_NOTICE));
    }
}

void Vexord::saiLoglevelNotify(std::string apiStr, std::string prioStr) {
    VOBS_LOG_ENTER();
    try {
        sai_log_level_t logLevel;
        sai_deserialize_log_level(prioStr, logLevel);
        sai_api_t api;
        sai_deserialize_api(apiStr, api);
        sai_status_t status = m_vendorSai->logSet(api, logLevel);
        if (status == SAI_STATUS_SUCCESS)
            VOBS_LOG_NOTICE("Setting SAI loglevel %s on %s", prioStr.c_str(), apiStr.c_str());
        else
            VOBS_LOG_INFO("set loglevel failed: %s", sai_serialize_status(status).c_str());
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Failed to set loglevel to %s on %s: %s", prioStr.c_str(), apiStr.c_str(), e.what());
    }
}

void Vexord::startDiagShell(sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();
    if (!m_commandLineOptions->m_enableDiagShell) return;
    VOBS_LOG_NOTICE("starting diag shell thread for switch RID %s", sai_serialize_object_id(switchRid).c_str());
    std::lock_guard<std::mutex> lock(m_diagShellMutex);
    // Each thread holds its own reference to the vendor SAI, so it never
    // outlives what it calls.
    m_diagShellThreads.emplace_back(&Vexord::diagShellThreadProc, this, m_vendorSai, switchRid);
}

void Vexord::diagShellThreadProc(std::shared_ptr<brontel::SaiInterface> vendorSai, sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();
    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE;
    attr.value.booldata = true;
    std::unique_lock<std::mutex> lock(m_diagShellMutex);
    while (!m_diagShellStop) {
        lock.unlock();
        sai_status_t status = vendorSai->set(SAI_OBJECT_TYPE_SWITCH, switchRid, &attr);
        lock.lock();
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to enable switch shell: %s", sai_serialize_status(status).c_str());
            return;
        }
        m_diagShellCv.wait_for(lock, std::chrono::seconds(1), [this] { return m_diagShellStop; });
    }
}

void Vexord::stopDiagShells() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_diagShellMutex);
        m_diagShellStop = true;
        threads.swap(m_diagShellThreads);
    }
    m_diagShellCv.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

// ---------------------------------------------------------------- main loop

void Vexord::run() {
    VOBS_LOG_ENTER();
    WarmRestartTable warmRestartTable("STATE_DB");
    bool runMainLoop = true;
    auto s = std::make_shared<vobs::Select>();
    vexord_restart_type_t shutdownType = VEXORD_RESTART_TYPE_COLD;

    try {
        onVexordStart(m_commandLineOptions->m_startType == VEXORD_START_TYPE_WARM_BOOT);
        m_processor->startNotificationsProcessingThread();
        for (auto& sw : m_switches) m_mdioIpcServer->setSwitchId(sw.second->getRid());
        m_mdioIpcServer->startMdioThread();
        VOBS_LOG_NOTICE("vexord listening for events");
        s->addSelectable(m_selectableChannel.get());
        s->addSelectable(m_restartQuery.get());
        s->addSelectable(m_flexCounter.get());
        s->addSelectable(m_flexCounterGroup.get());
        VOBS_LOG_NOTICE("starting main loop");
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Runtime error during vexord init: %s", e.what());
        sendShutdownRequestAfterException();
        s = std::make_shared<vobs::Select>();
        s->addSelectable(m_restartQuery.get());
        VOBS_LOG_NOTICE("starting main loop, ONLY restart query");
        if (m_commandLineOptions->m_disableExitSleep) runMainLoop = false;
    }

    m_timerWatchdog.setCallback([this](int64_t span) { timerWatchdogCallback(span); });

    while (runMainLoop) {
        try {
            vobs::Selectable* sel = nullptr;
            int result = s->select(&sel);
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

                WatchdogEventGuard guard(m_timerWatchdog, "restart query");
                shutdownType = handleRestartQuery(*m_restartQuery);
                if (shutdownType != VEXORD_RESTART_TYPE_PRE_SHUTDOWN &&
                    shutdownType != VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN) {
                    runMainLoop = false;
                    break;
                }

                VOBS_LOG_TIMER("%s pre-shutdown",
                               shutdownType == VEXORD_RESTART_TYPE_PRE_SHUTDOWN ? "warm" : "express");
                m_manager->removeAllCounters();
                sai_status_t status = setRestartWarmOnAllSwitches(true);
                if (status != SAI_STATUS_SUCCESS) {
                    VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_RESTART_WARM=true: %s for pre-shutdown",
                                   sai_serialize_status(status).c_str());
                    warmRestartTable.setFlagFailed();
                    shutdownType = VEXORD_RESTART_TYPE_COLD;
                    continue;
                }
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
                    s = std::make_shared<vobs::Select>();
                    s->addSelectable(m_restartQuery.get());
                    VOBS_LOG_NOTICE("switched to PRE_SHUTDOWN, from now on accepting only shutdown requests");
                } else {
                    VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_PRE_SHUTDOWN=true: %s",
                                   sai_serialize_status(status).c_str());
                    warmRestartTable.setPreShutdown(false);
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
            VOBS_LOG_ERROR("Runtime error: %s", e.what());
            sendShutdownRequestAfterException();
            s = std::make_shared<vobs::Select>();
            s->addSelectable(m_restartQuery.get());
            if (m_commandLineOptions->m_disableExitSleep) runMainLoop = false;
            m_commandLineOptions->m_disableExitSleep = true;
        }
    }

    WatchdogEventGuard guard(m_timerWatchdog, "shutting down vexord");

    if (shutdownType == VEXORD_RESTART_TYPE_WARM) {
        const char* warmBootWriteFile = profileGetValue(0, "SAI_WARM_BOOT_WRITE_FILE");
        VOBS_LOG_NOTICE("using warmBootWriteFile: '%s'", warmBootWriteFile ? warmBootWriteFile : "");
        if (warmBootWriteFile == nullptr) {
            VOBS_LOG_WARN("user requested warm shutdown but warmBootWriteFile is not specified, forcing cold shutdown");
            shutdownType = VEXORD_RESTART_TYPE_COLD;
            warmRestartTable.setWarmShutdown(false);
        } else {
            VOBS_LOG_NOTICE("Warm Reboot requested, keeping data plane running");
            sai_status_t status = setRestartWarmOnAllSwitches(true);
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_RESTART_WARM=true: %s, fall back to cold restart",
                               sai_serialize_status(status).c_str());
                shutdownType = VEXORD_RESTART_TYPE_COLD;
                warmRestartTable.setFlagFailed();
            } else {
                setUninitDataPlaneOnRemovalOnAllSwitches();
            }
        }
    } else if (shutdownType == VEXORD_RESTART_TYPE_FAST || shutdownType == VEXORD_RESTART_TYPE_EXPRESS) {
        setUninitDataPlaneOnRemovalOnAllSwitches();
    }

    m_manager->removeAllCounters();
    m_mdioIpcServer->stopMdioThread();
    // The diagnostic shells call into the switches about to go.
    stopDiagShells();
    sai_status_t status = removeAllSwitches();
    m_processor->stopNotificationsProcessingThread();

    if (shutdownType == VEXORD_RESTART_TYPE_WARM || shutdownType == VEXORD_RESTART_TYPE_EXPRESS)
        warmRestartTable.setWarmShutdown(status == SAI_STATUS_SUCCESS);

    VOBS_LOG_NOTICE("calling api uninitialize");
    status = m_vendorSai->apiUninitialize();
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_ERROR("failed to uninitialize api: %s", sai_serialize_status(status).c_str());
    VOBS_LOG_NOTICE("uninitialize finished");
}

sai_status_t Vexord::processEvent(brontel::SelectableChannel& consumer) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    do {
        vobs::KeyOpFieldsValuesTuple kco;
        consumer.pop(kco, isInitViewMode());
        processSingleEvent(kco);
    } while (!consumer.empty());
    return SAI_STATUS_SUCCESS;
}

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
        if (!m_requestAnswered) {
            sendResponse(sai_serialize_status(SAI_STATUS_FAILURE), {}, responseOperationFor(op));
        }
        return SAI_STATUS_FAILURE;
    }
}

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

void Vexord::syncProcessNotification(const NotificationItem& item) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processor->syncProcessNotification(item);
}

void Vexord::timerWatchdogCallback(int64_t span) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("main loop execution exceeded %" PRId64 " ms", span / 1000);
}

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

void Vexord::sendShutdownRequestAfterException() {
    VOBS_LOG_ENTER();
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    m_requestAnswered = true;
    m_selectableChannel->set(key, values, op);
}

void Vexord::sendNotifyResponse(sai_status_t status) {
    VOBS_LOG_ENTER();
    auto strStatus = sai_serialize_status(status);
    VOBS_LOG_INFO("sending response: %s", strStatus.c_str());
    sendResponse(strStatus, {}, "notify");
}

// ---------------------------------------------------------------- restart queries, shutdown

vexord_restart_type_t Vexord::handleRestartQuery(vobs::NotificationConsumer& restartQuery) {
    VOBS_LOG_ENTER();
    std::string op, data;
    std::vector<vobs::FieldValueTuple> values;
    restartQuery.pop(op, data, values);
    m_timerWatchdog.setEventData(op + ":" + data, nullptr);
    VOBS_LOG_NOTICE("received %s switch shutdown event", op.c_str());
    return RequestShutdownCommandLineOptions::stringToRestartType(op);
}

sai_status_t Vexord::setBoolOnSwitch(sai_object_id_t switchRid, sai_attr_id_t attrId, bool value) {
    sai_attribute_t attr{};
    attr.id = attrId;
    attr.value.booldata = value;
    return m_vendorSai->set(SAI_OBJECT_TYPE_SWITCH, switchRid, &attr);
}

sai_status_t Vexord::removeAllSwitches() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Removing all switches");
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (auto& sw : m_switches) {
        auto rid = sw.second->getRid();
        auto strRid = sai_serialize_object_id(rid);
        VOBS_LOG_TIMER("removing switch RID %s", strRid.c_str());
        auto status = m_vendorSai->remove(SAI_OBJECT_TYPE_SWITCH, rid);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_NOTICE("Can't delete a switch RID %s: %s", strRid.c_str(), sai_serialize_status(status).c_str());
            result = status;
        }
    }
    return result;
}

sai_status_t Vexord::setRestartWarmOnAllSwitches(bool flag) {
    VOBS_LOG_ENTER();
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (auto& sw : m_switches) {
        auto rid = sw.second->getRid();
        auto status = setBoolOnSwitch(rid, SAI_SWITCH_ATTR_RESTART_WARM, flag);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_RESTART_WARM=%s: %s:%s", flag ? "true" : "false",
                           sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
            result = status;
        }
    }
    return result;
}

sai_status_t Vexord::setFastAPIEnableOnAllSwitches() {
    VOBS_LOG_ENTER();
    for (auto& sw : m_switches) {
        auto rid = sw.second->getRid();
        auto status = setBoolOnSwitch(rid, SAI_SWITCH_ATTR_FAST_API_ENABLE, true);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_FAST_API_ENABLE=true: %s:%s",
                           sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
            return status;
        }
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t Vexord::setPreShutdownOnAllSwitches() {
    VOBS_LOG_ENTER();
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (auto& sw : m_switches) {
        auto rid = sw.second->getRid();
        auto status = setBoolOnSwitch(rid, SAI_SWITCH_ATTR_PRE_SHUTDOWN, true);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_PRE_SHUTDOWN=true: %s:%s",
                           sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
            result = status;
        }
    }
    return result;
}

sai_status_t Vexord::setUninitDataPlaneOnRemovalOnAllSwitches() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("Fast/warm reboot requested, keeping data plane running");
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (auto& sw : m_switches) {
        auto rid = sw.second->getRid();
        sai_attr_capability_t cap{};
        auto status = m_vendorSai->queryAttributeCapability(rid, SAI_OBJECT_TYPE_SWITCH,
                                                            SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL, &cap);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to get SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL capabilities: %s:%s",
                           sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
            result = status;
            continue;
        }
        if (!cap.set_implemented) continue;
        status = setBoolOnSwitch(rid, SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL, false);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to set SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL=false: %s:%s",
                           sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
            result = status;
        }
    }
    return result;
}

void Vexord::onVexordStart(bool warmStart) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    VOBS_LOG_TIMER("on vexord start");
    if (warmStart) {
        performWarmRestart();
        VOBS_LOG_NOTICE("skipping hard reinit since WARM start was performed");
        return;
    }
    VOBS_LOG_NOTICE("performing hard reinit since COLD start was performed");
    if (!m_switches.empty())
        VOBS_LOG_THROW("performing hard reinit, but there are %zu switches defined, bug!", m_switches.size());
    // LOCAL STAND-IN for the hard re-initialiser: only the start from an
    // empty stored state is supported until it exists; a stored state is
    // refused rather than silently dropped.
    auto stored = m_client->getAsicStateKeys();
    if (!stored.empty())
        VOBS_LOG_THROW("hard reinit of %zu stored objects is not available in this build", stored.size());
    for (auto& sw : m_switches) startDiagShell(sw.second->getRid());
    VOBS_LOG_NOTICE("hard reinit succeeded");
}

void Vexord::performWarmRestart() {
    VOBS_LOG_ENTER();
    // LOCAL STAND-IN: warm restart of the stored switches is built separately.
    VOBS_LOG_THROW("warm restart is not available in this build");
}

// ---------------------------------------------------------------- single-object requests

sai_status_t Vexord::processQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    const std::string& op = vobs::kfvOp(kco);
    const std::string strObjectId = objectIdString(key);

    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);
    if (!sai_metadata_is_object_type_valid(metaKey.objecttype)) VOBS_LOG_THROW("invalid object type %s", key.c_str());

    const auto& values = vobs::kfvFieldsValues(kco);
    for (const auto& v : values) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());

    mervash::SaiAttributeList list(metaKey.objecttype, toPairs(values), false);
    sai_attribute_t* attrList = list.get_attr_list();
    uint32_t attrCount = list.get_attr_count();

    if (metaKey.objecttype == SAI_OBJECT_TYPE_SWITCH && (api == SAI_COMMON_API_CREATE || api == SAI_COMMON_API_SET))
        m_handler->updateNotificationsPointers(attrCount, attrList);

    if (isInitViewMode()) {
        sai_status_t status = processQuadEventInInitViewMode(metaKey.objecttype, strObjectId, api, attrCount, attrList);
        syncUpdateRedisQuadEvent(status, api, kco);
        return status;
    }

    sai_status_t status;
    if (api == SAI_COMMON_API_SET && attrCount == 0) {
        // A set names the attribute it changes; without one there is
        // nothing the ASIC could be asked to do.
        VOBS_LOG_ERROR("set without attribute on %s", key.c_str());
        status = SAI_STATUS_INVALID_PARAMETER;
    } else {
        if (api != SAI_COMMON_API_GET) {
            VOBS_LOG_DEBUG("translating VID to RIDs on all attributes");
            m_translator->translateVidToRid(metaKey.objecttype, attrCount, attrList);
        }
        auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
        if (info->isobjectid) {
            status = processOid(metaKey.objecttype, strObjectId, api, attrCount, attrList);
        } else if (metaKey.objecttype == SAI_OBJECT_TYPE_ROUTE_ENTRY) {
            static brontelcommon::PerformanceIntervalTimer timer("Vexord::processQuadEvent::processEntry(route_entry)",
                                                                 10000);
            timer.start();
            status = processEntry(metaKey, api, attrCount, attrList);
            timer.stop();
            timer.inc(1);
        } else {
            status = processEntry(metaKey, api, attrCount, attrList);
        }
    }

    if (api == SAI_COMMON_API_GET) {
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_INFO("get API for key: %s op: %s returned status: %s", key.c_str(), op.c_str(),
                          sai_serialize_status(status).c_str());
        sai_object_id_t switchVid = VidHelper::switchIdQuery(leadingObjectId(metaKey));
        sendGetResponse(metaKey.objecttype, strObjectId, switchVid, status, attrCount, attrList);
    } else if (status != SAI_STATUS_SUCCESS) {
        sendApiResponse(api, status);
        if (api == SAI_COMMON_API_SET && sai_metadata_get_object_type_info(metaKey.objecttype)->isobjectid) {
            sai_object_id_t vid = leadingObjectId(metaKey);
            sai_object_id_t rid = SAI_NULL_OBJECT_ID;
            m_translator->tryTranslateVidToRid(vid, rid);
            VOBS_LOG_ERROR("VID: %s RID: %s", sai_serialize_object_id(vid).c_str(),
                           sai_serialize_object_id(rid).c_str());
        }
        for (const auto& v : values) VOBS_LOG_ERROR("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());
        if (!m_enableSyncMode)
            VOBS_LOG_THROW("failed to execute api: %s, key: %s, status: %s", op.c_str(), key.c_str(),
                           sai_serialize_status(status).c_str());
    } else {
        sendApiResponse(api, SAI_STATUS_SUCCESS);
    }

    syncUpdateRedisQuadEvent(status, api, kco);
    return status;
}

sai_status_t Vexord::processQuadEventInInitViewMode(sai_object_type_t /*objectType*/,
                                                    const std::string& /*strObjectId*/, sai_common_api_t api,
                                                    uint32_t /*attrCount*/, sai_attribute_t* /*attrList*/) {
    VOBS_LOG_ENTER();
    // LOCAL STAND-IN: the temporary view is built separately; until then a
    // request in init-view mode is refused rather than half recorded.
    VOBS_LOG_THROW("init view mode is not available in this build (api %s)", sai_serialize_common_api(api).c_str());
}

sai_status_t Vexord::processEntry(sai_object_meta_key_t metaKey, sai_common_api_t api, uint32_t attrCount,
                                  sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    m_translator->translateVidToRid(metaKey);
    switch (api) {
        case SAI_COMMON_API_CREATE:
            return m_vendorSai->create(metaKey, SAI_NULL_OBJECT_ID, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return m_vendorSai->remove(metaKey);
        case SAI_COMMON_API_SET:
            return m_vendorSai->set(metaKey, attrList);
        case SAI_COMMON_API_GET:
            return m_vendorSai->get(metaKey, attrCount, attrList);
        default:
            VOBS_LOG_THROW("api %s not supported", sai_serialize_common_api(api).c_str());
    }
}

sai_status_t Vexord::processOid(sai_object_type_t objectType, const std::string& strObjectId, sai_common_api_t api,
                                uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    VOBS_LOG_DEBUG("calling %s for %s", sai_serialize_common_api(api).c_str(),
                   sai_serialize_object_type(objectType).c_str());
    auto* info = sai_metadata_get_object_type_info(objectType);
    if (info->isnonobjectid) VOBS_LOG_THROW("passing non object id %s as generic object", info->objecttypename);
    switch (api) {
        case SAI_COMMON_API_CREATE:
            return processOidCreate(objectType, strObjectId, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return processOidRemove(objectType, strObjectId);
        case SAI_COMMON_API_SET:
            return processOidSet(objectType, strObjectId, attrList);
        case SAI_COMMON_API_GET:
            return processOidGet(objectType, strObjectId, attrCount, attrList);
        default:
            VOBS_LOG_THROW("common api (%s) is not implemented", sai_serialize_common_api(api).c_str());
    }
}

sai_status_t Vexord::processOidCreate(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                                      sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);

    // Refused before the ASIC sees them: a VID of another type, or one that
    // already names an object, would leave two RIDs behind one VID.
    sai_object_type_t vidType = brontel::VirtualObjectIdManager::objectTypeQuery(objectVid);
    if (vidType != objectType) {
        VOBS_LOG_ERROR("VID %s encodes object type %s, not %s", strObjectId.c_str(),
                       sai_serialize_object_type(vidType).c_str(), sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_INVALID_PARAMETER;
    }
    sai_object_id_t existingRid = SAI_NULL_OBJECT_ID;
    if (m_translator->tryTranslateVidToRid(objectVid, existingRid)) {
        VOBS_LOG_ERROR("VID %s is in use by RID %s", strObjectId.c_str(), sai_serialize_object_id(existingRid).c_str());
        return SAI_STATUS_ITEM_ALREADY_EXISTS;
    }

    sai_object_id_t switchVid = VidHelper::switchIdQuery(objectVid);

    sai_object_id_t switchRid = SAI_NULL_OBJECT_ID;
    std::unordered_map<sai_object_id_t, sai_object_id_t> switchPairsBefore;
    std::set<std::string> switchHashesBefore;
    if (objectType == SAI_OBJECT_TYPE_SWITCH) {
        VOBS_LOG_NOTICE("creating switch number %zu", m_switches.size() + 1);
        // What a failed switch construction must not undo.
        switchPairsBefore = m_client->getVidToRidMap(switchVid);
        switchHashesBefore = m_client->getSwitchHashKeys(switchVid);
    } else {
        switchRid = m_translator->translateVidToRid(switchVid);
    }

    sai_object_id_t objectRid = SAI_NULL_OBJECT_ID;
    sai_status_t status = m_vendorSai->create(objectType, &objectRid, switchRid, attrCount, attrList);
    if (status != SAI_STATUS_SUCCESS) return status;

    m_translator->insertRidAndVid(objectRid, objectVid);
    VOBS_LOG_INFO("saved VID %s to RID %s", sai_serialize_object_id(objectVid).c_str(),
                  sai_serialize_object_id(objectRid).c_str());

    if (objectType == SAI_OBJECT_TYPE_SWITCH) {
        std::shared_ptr<SaiSwitch> sw;
        try {
            sw = std::make_shared<SaiSwitch>(switchVid, objectRid, m_client, m_translator, m_vendorSai, false);
        } catch (const InconsistentStateError&) {
            throw;
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("switch %s failed after its create: %s", strObjectId.c_str(), e.what());
            rollbackSwitchCreate(switchVid, objectRid, switchPairsBefore, switchHashesBefore);
            throw;
        }
        m_switches[switchVid] = sw;
        m_mdioIpcServer->setSwitchId(objectRid);
        startDiagShell(objectRid);
    } else if (objectType == SAI_OBJECT_TYPE_PORT) {
        try {
            m_switches.at(switchVid)->onPostPortsCreate(1, &objectRid);
        } catch (const InconsistentStateError&) {
            throw;
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("port %s failed after its create: %s", strObjectId.c_str(), e.what());
            rollbackCreate(objectType, objectVid, objectRid);
            throw;
        }
    }
    return status;
}

void Vexord::rollbackCreate(sai_object_type_t objectType, sai_object_id_t objectVid, sai_object_id_t objectRid) {
    VOBS_LOG_ENTER();
    auto strVid = sai_serialize_object_id(objectVid);
    VOBS_LOG_NOTICE("rolling back the create of %s VID %s", sai_serialize_object_type(objectType).c_str(),
                    strVid.c_str());
    try {
        sai_status_t status = m_vendorSai->remove(objectType, objectRid);
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_THROW("failed to remove RID %s: %s", sai_serialize_object_id(objectRid).c_str(),
                           sai_serialize_status(status).c_str());
        m_translator->eraseRidAndVid(objectRid, objectVid);
        m_client->removeAsicObject(objectVid);
    } catch (const std::exception& e) {
        throwInconsistent("rollback of the create of VID " + strVid + " failed: " + e.what());
    }
}

void Vexord::rollbackSwitchCreate(sai_object_id_t switchVid, sai_object_id_t switchRid,
                                  const std::unordered_map<sai_object_id_t, sai_object_id_t>& pairsBefore,
                                  const std::set<std::string>& hashesBefore) {
    VOBS_LOG_ENTER();
    auto strVid = sai_serialize_object_id(switchVid);
    VOBS_LOG_NOTICE("rolling back the create of switch VID %s", strVid.c_str());
    try {
        sai_status_t status = m_vendorSai->remove(SAI_OBJECT_TYPE_SWITCH, switchRid);
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_THROW("failed to remove switch RID %s: %s", sai_serialize_object_id(switchRid).c_str(),
                           sai_serialize_status(status).c_str());
        // The switch took its objects with it: forget every pair and row
        // that its construction stored.
        for (const auto& kv : m_client->getVidToRidMap(switchVid)) {
            if (pairsBefore.count(kv.first)) continue;
            m_translator->eraseRidAndVid(kv.second, kv.first);
            m_client->removeAsicObject(kv.first);
        }
        std::set<std::string> hashes;
        for (const auto& key : m_client->getSwitchHashKeys(switchVid))
            if (!hashesBefore.count(key)) hashes.insert(key);
        m_client->removeSwitchHashKeys(hashes);
    } catch (const std::exception& e) {
        throwInconsistent("rollback of the create of switch VID " + strVid + " failed: " + e.what());
    }
}

void Vexord::throwInconsistent(const std::string& what) {
    VOBS_LOG_ERROR("%s", what.c_str());
    throw InconsistentStateError(what);
}

sai_status_t Vexord::processOidRemove(sai_object_type_t objectType, const std::string& strObjectId) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);

    // Refused before the SAI call: removing a switch on the ASIC would leave
    // the stored state and the switch model holding a switch that is gone.
    if (objectType == SAI_OBJECT_TYPE_SWITCH) VOBS_LOG_THROW("remove switch is not implemented, FIXME");

    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    sai_object_id_t switchVid = VidHelper::switchIdQuery(objectVid);

    if (objectType == SAI_OBJECT_TYPE_PORT) m_switches.at(switchVid)->collectPortRelatedObjects(rid);

    sai_status_t status = m_vendorSai->remove(objectType, rid);
    if (status != SAI_STATUS_SUCCESS) return status;

    // The object is gone from the ASIC and cannot be brought back: a failure
    // from here on cannot be undone.
    try {
        m_translator->eraseRidAndVid(rid, objectVid);
        auto it = m_switches.find(switchVid);
        if (it != m_switches.end()) {
            if (it->second->isDiscoveredRid(rid)) it->second->removeExistingObjectReference(rid);
            if (objectType == SAI_OBJECT_TYPE_PORT) it->second->postPortRemove(rid);
        }
    } catch (const InconsistentStateError&) {
        throw;
    } catch (const std::exception& e) {
        throwInconsistent("removed " + sai_serialize_object_type(objectType) + " VID " + strObjectId +
                          " from the ASIC, but not from the synchroniser's state: " + e.what());
    }
    return status;
}

sai_status_t Vexord::processOidSet(sai_object_type_t objectType, const std::string& strObjectId,
                                   sai_attribute_t* attr) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);
    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    sai_status_t status = m_vendorSai->set(objectType, rid, attr);
    if (WorkaroundHelper::isSetAttributeWorkaround(objectType, attr->id, status)) return SAI_STATUS_SUCCESS;
    return status;
}

sai_status_t Vexord::processOidGet(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                                   sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);
    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    return m_vendorSai->get(objectType, rid, attrCount, attrList);
}

void Vexord::sendApiResponse(sai_common_api_t api, sai_status_t status, uint32_t objectCount,
                             const sai_status_t* objectStatuses) {
    VOBS_LOG_ENTER();
    if (!m_enableSyncMode) return;
    switch (api) {
        case SAI_COMMON_API_CREATE:
        case SAI_COMMON_API_REMOVE:
        case SAI_COMMON_API_SET:
        case SAI_COMMON_API_BULK_CREATE:
        case SAI_COMMON_API_BULK_REMOVE:
        case SAI_COMMON_API_BULK_SET:
            break;
        default:
            VOBS_LOG_THROW("api %s not supported by this function", sai_serialize_common_api(api).c_str());
    }
    auto strApi = sai_serialize_common_api(api);
    auto strStatus = sai_serialize_status(status);
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_ERROR("api %s failed in vexord mode: %s", strApi.c_str(), strStatus.c_str());

    std::vector<vobs::FieldValueTuple> entry;
    for (uint32_t i = 0; i < objectCount; ++i) entry.emplace_back(sai_serialize_status(objectStatuses[i]), "");

    VOBS_LOG_INFO("sending response for %s api with status: %s", strApi.c_str(), strStatus.c_str());
    sendResponse(strStatus, entry, "getresponse");
    VOBS_LOG_INFO("response for %s api was send", strApi.c_str());
}

void Vexord::sendGetResponse(sai_object_type_t objectType, const std::string& strObjectId, sai_object_id_t switchVid,
                             sai_status_t status, uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        m_translator->translateRidToVid(objectType, switchVid, attrCount, attrList, false);
        for (auto& fv : mervash::SaiAttributeList::serialize_attr_list(objectType, attrCount, attrList, false))
            entry.emplace_back(fv);
        snoopGetResponse(objectType, strObjectId, attrCount, attrList);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        for (auto& fv : mervash::SaiAttributeList::serialize_attr_list(objectType, attrCount, attrList, true))
            entry.emplace_back(fv);
    }
    for (const auto& e : entry) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(e).c_str(), vobs::fvValue(e).c_str());

    auto strStatus = sai_serialize_status(status);
    VOBS_LOG_INFO("sending response for GET api with status: %s", strStatus.c_str());
    sendResponse(strStatus, entry, "getresponse");
    VOBS_LOG_INFO("response for GET api was send");
}

void Vexord::snoopGetResponse(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                              const sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    for (uint32_t idx = 0; idx < attrCount; ++idx) {
        const sai_attribute_t& attr = attrList[idx];
        auto* meta = sai_metadata_get_attr_metadata(objectType, attr.id);
        if (meta == nullptr)
            VOBS_LOG_THROW("unable to get metadata for object type %d, attribute %d", objectType, attr.id);

        switch (meta->attrvaluetype) {
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                snoopGetOid(attr.value.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                snoopGetOidList(attr.value.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
                if (attr.value.aclfield.enable) snoopGetOid(attr.value.aclfield.data.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
                if (attr.value.aclfield.enable) snoopGetOidList(attr.value.aclfield.data.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
                if (attr.value.aclaction.enable) snoopGetOid(attr.value.aclaction.parameter.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
                if (attr.value.aclaction.enable) snoopGetOidList(attr.value.aclaction.parameter.objlist);
                break;
            default:
                if (meta->isoidattribute)
                    VOBS_LOG_THROW("attribute %s is object id, but not processed, FIXME", meta->attridname);
                break;
        }

        if (SAI_HAS_FLAG_READ_ONLY(meta->flags)) continue;
        if (meta->objecttype == SAI_OBJECT_TYPE_PORT && meta->attrid == SAI_PORT_ATTR_HW_LANE_LIST) {
            VOBS_LOG_INFO("skipping %s for %s", meta->attridname, strObjectId.c_str());
            continue;
        }
        snoopGetAttrValue(strObjectId, meta, attr);
    }
}

void Vexord::snoopGetAttrValue(const std::string& strObjectId, const sai_attr_metadata_t* meta,
                               const sai_attribute_t& attr) {
    VOBS_LOG_ENTER();
    std::string value = sai_serialize_attr_value(*meta, attr, false);
    VOBS_LOG_DEBUG("%s:%s", meta->attridname, value.c_str());
    snoopGetAttr(meta->objecttype, strObjectId, meta->attridname, value);
}

void Vexord::snoopGetOid(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    if (vid == SAI_NULL_OBJECT_ID) return;
    if (!isInitViewMode()) {
        sai_object_id_t rid;
        if (m_translator->tryTranslateVidToRid(vid, rid)) {
            auto it = m_switches.find(VidHelper::switchIdQuery(vid));
            if (it != m_switches.end() && it->second->isDiscoveredRid(rid)) return;
        }
    }
    snoopGetAttr(VidHelper::objectTypeQuery(vid), sai_serialize_object_id(vid), "NULL", "NULL");
}

void Vexord::snoopGetOidList(const sai_object_list_t& list) {
    VOBS_LOG_ENTER();
    for (uint32_t i = 0; i < list.count; ++i) snoopGetOid(list.list[i]);
}

void Vexord::snoopGetAttr(sai_object_type_t objectType, const std::string& strObjectId, const std::string& attrId,
                          const std::string& attrValue) {
    VOBS_LOG_ENTER();
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(sai_serialize_object_type(objectType) + ":" + strObjectId, metaKey);
    if (isInitViewMode())
        m_client->setTempAsicObject(metaKey, attrId, attrValue);
    else
        m_client->setAsicObject(metaKey, attrId, attrValue);
}

void Vexord::syncUpdateRedisQuadEvent(sai_status_t status, sai_common_api_t api,
                                      const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    if (!m_enableSyncMode || status != SAI_STATUS_SUCCESS) return;

    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(vobs::kfvKey(kco), metaKey);
    bool initView = isInitViewMode();
    static brontelcommon::PerformanceIntervalTimer timer("Vexord::syncUpdateRedisQuadEvent", 10000);
    timer.start();
    const auto& values = vobs::kfvFieldsValues(kco);
    switch (api) {
        case SAI_COMMON_API_SET: {
            const auto& fv = values.at(0);
            if (initView)
                m_client->setTempAsicObject(metaKey, vobs::fvField(fv), vobs::fvValue(fv));
            else
                m_client->setAsicObject(metaKey, vobs::fvField(fv), vobs::fvValue(fv));
            break;
        }
        case SAI_COMMON_API_REMOVE:
            if (initView)
                m_client->removeTempAsicObject(metaKey);
            else
                m_client->removeAsicObject(metaKey);
            break;
        case SAI_COMMON_API_CREATE: {
            RedisClient::AttrVector attrs(values.begin(), values.end());
            if (initView)
                m_client->createTempAsicObject(metaKey, attrs);
            else
                m_client->createAsicObject(metaKey, attrs);
            break;
        }
        case SAI_COMMON_API_GET:
            break;
        default:
            VOBS_LOG_THROW("api %d is not supported", api);
    }
    timer.stop();
    timer.inc(1);
}

sai_status_t Vexord::processBulkQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& /*kco*/) {
    VOBS_LOG_ENTER();
    // LOCAL STAND-IN: bulk requests are built separately.
    VOBS_LOG_THROW("bulk api %s is not available in this build", sai_serialize_common_api(api).c_str());
}

// ---------------------------------------------------------------- statistics

namespace {

std::vector<sai_stat_id_t> counterIdsOf(sai_object_type_t objectType,
                                        const std::vector<vobs::FieldValueTuple>& values) {
    auto* info = sai_metadata_get_object_type_info(objectType);
    std::vector<sai_stat_id_t> ids;
    for (const auto& fv : values) {
        if (info == nullptr || info->statenum == nullptr)
            throw std::runtime_error("object type " + sai_serialize_object_type(objectType) + " has no statistics");
        int32_t value;
        sai_deserialize_enum(vobs::fvField(fv), info->statenum, value);
        ids.push_back(static_cast<sai_stat_id_t>(value));
    }
    return ids;
}

}  // namespace

sai_status_t Vexord::processGetStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);

    if (isInitViewMode() && m_tempViewCreatedVids.count(metaKey.objectkey.key.object_id)) {
        VOBS_LOG_WARN("GET STATS api can't be used on %s since it's created in INIT_VIEW mode", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    m_translator->translateVidToRid(metaKey);
    auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (info->isnonobjectid) VOBS_LOG_THROW("non object id %s not supported on get stats", key.c_str());

    const auto& values = vobs::kfvFieldsValues(kco);
    auto ids = counterIdsOf(metaKey.objecttype, values);
    std::vector<uint64_t> counters(ids.size(), 0);
    sai_status_t status = m_vendorSai->getStats(metaKey.objecttype, metaKey.objectkey.key.object_id,
                                                static_cast<uint32_t>(ids.size()), ids.data(), counters.data());
    std::vector<vobs::FieldValueTuple> entry;
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_NOTICE("Getting stats error: %s", sai_serialize_status(status).c_str());
    } else {
        for (size_t i = 0; i < values.size(); ++i)
            entry.emplace_back(vobs::fvField(values[i]), std::to_string(counters[i]));
    }
    sendResponse(sai_serialize_status(status), entry, "getresponse");
    return status;
}

sai_status_t Vexord::processClearStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);

    if (isInitViewMode() && m_tempViewCreatedVids.count(metaKey.objectkey.key.object_id)) {
        VOBS_LOG_WARN("CLEAR STATS api can't be used on %s since it's created in INIT_VIEW mode", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    if (!m_translator->tryTranslateVidToRid(metaKey)) {
        VOBS_LOG_WARN("VID to RID translation failure: %s", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (info->isnonobjectid) VOBS_LOG_THROW("non object id not supported on clear stats: %s, FIXME", key.c_str());

    auto ids = counterIdsOf(metaKey.objecttype, vobs::kfvFieldsValues(kco));
    sai_status_t status = m_vendorSai->clearStats(metaKey.objecttype, metaKey.objectkey.key.object_id,
                                                  static_cast<uint32_t>(ids.size()), ids.data());
    sendResponse(sai_serialize_status(status), {}, "getresponse");
    return status;
}

// ---------------------------------------------------------------- capability queries

namespace {

// A list size the query may allocate: a decimal number from 0 up to the cap.
bool parseListSize(const std::string& text, uint32_t& size) {
    int value = std::stoi(text);
    if (value < 0 || value > Vexord::kMaxQueryListSize) return false;
    size = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool Vexord::readQueryArgs(const char* caller, const vobs::KeyOpFieldsValuesTuple& kco, const char* respOp,
                           bool withAttr, bool withListSize, QueryArgs& args) {
    sai_object_id_t switchVid;
    sai_deserialize_object_id(vobs::kfvKey(kco), switchVid);
    args.switchRid = m_translator->translateVidToRid(switchVid);

    auto& log = vobs::Logger::getInstance();
    const auto& values = vobs::kfvFieldsValues(kco);
    size_t expected = 1 + (withAttr ? 1 : 0) + (withListSize ? 1 : 0);
    if (values.size() != expected) {
        log.write(vobs::Logger::VOBS_ERROR, ":- %s: Invalid input: expected %zu arguments, received %zu", caller,
                  expected, values.size());
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return false;
    }
    sai_deserialize_object_type(vobs::fvValue(values[0]), args.objectType);
    if (withAttr) sai_deserialize_attr_id(vobs::fvValue(values[1]), args.meta);
    if (withListSize && !parseListSize(vobs::fvValue(values[expected - 1]), args.listSize)) {
        log.write(vobs::Logger::VOBS_ERROR, ":- %s: Invalid input: list size %s out of range", caller,
                  vobs::fvValue(values[expected - 1]).c_str());
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return false;
    }
    return true;
}

sai_status_t Vexord::processAttrCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "attribute_capability_response";
    QueryArgs a;
    if (!readQueryArgs(__FUNCTION__, kco, respOp, true, false, a)) return SAI_STATUS_INVALID_PARAMETER;
    sai_object_id_t switchRid = a.switchRid;
    sai_object_type_t objectType = a.objectType;
    const sai_attr_metadata_t* meta = a.meta;

    sai_attr_capability_t cap{};
    sai_status_t status = m_vendorSai->queryAttributeCapability(switchRid, objectType, meta->attrid, &cap);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        entry = {{"CREATE_IMPLEMENTED", cap.create_implemented ? "true" : "false"},
                 {"SET_IMPLEMENTED", cap.set_implemented ? "true" : "false"},
                 {"GET_IMPLEMENTED", cap.get_implemented ? "true" : "false"}};
        VOBS_LOG_INFO("Sending response: create_implemented:%d, set_implemented:%d, get_implemented:%d",
                      cap.create_implemented, cap.set_implemented, cap.get_implemented);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

sai_status_t Vexord::processAttrEnumValuesCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "attr_enum_values_capability_response";
    QueryArgs a;
    if (!readQueryArgs(__FUNCTION__, kco, respOp, true, true, a)) return SAI_STATUS_INVALID_PARAMETER;
    sai_object_id_t switchRid = a.switchRid;
    sai_object_type_t objectType = a.objectType;
    const sai_attr_metadata_t* meta = a.meta;
    uint32_t listSize = a.listSize;

    std::vector<int32_t> buffer(listSize, 0);
    sai_s32_list_t list{listSize, buffer.data()};
    sai_status_t status = m_vendorSai->queryAttributeEnumValuesCapability(switchRid, objectType, meta->attrid, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string caps;
        for (uint32_t i = 0; i < list.count && i < listSize; ++i) caps += std::to_string(list.list[i]) + ",";
        entry = {{"ENUM_CAPABILITIES", caps}, {"ENUM_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: capabilities = '%s', count = %d", caps.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        entry = {{"ENUM_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

sai_status_t Vexord::processStatsCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "stats_capability_response";
    QueryArgs a;
    if (!readQueryArgs(__FUNCTION__, kco, respOp, false, true, a)) return SAI_STATUS_INVALID_PARAMETER;
    sai_object_id_t switchRid = a.switchRid;
    sai_object_type_t objectType = a.objectType;
    uint32_t listSize = a.listSize;

    std::vector<sai_stat_capability_t> buffer(listSize);
    sai_stat_capability_list_t list{listSize, buffer.data()};
    sai_status_t status = m_vendorSai->queryStatsCapability(switchRid, objectType, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string enums, modes;
        for (uint32_t i = 0; i < list.count && i < listSize; ++i) {
            enums += std::to_string(list.list[i].stat_enum) + ",";
            modes += std::to_string(list.list[i].stat_modes) + ",";
        }
        entry = {{"STAT_ENUM", enums}, {"STAT_MODES", modes}, {"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: stat_enums = '%s', stat_modes = '%s', count = %d", enums.c_str(),
                       modes.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        entry = {{"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

sai_status_t Vexord::processStatsStCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "stats_st_capability_response";
    QueryArgs a;
    if (!readQueryArgs(__FUNCTION__, kco, respOp, false, true, a)) return SAI_STATUS_INVALID_PARAMETER;
    sai_object_id_t switchRid = a.switchRid;
    sai_object_type_t objectType = a.objectType;
    uint32_t listSize = a.listSize;

    std::vector<sai_stat_st_capability_t> buffer(listSize);
    sai_stat_st_capability_list_t list{listSize, buffer.data()};
    sai_status_t status = m_vendorSai->queryStatsStCapability(switchRid, objectType, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string enums, modes, intervals;
        for (uint32_t i = 0; i < list.count && i < listSize; ++i) {
            enums += std::to_string(list.list[i].capability.stat_enum) + ",";
            modes += std::to_string(list.list[i].capability.stat_modes) + ",";
            intervals += std::to_string(list.list[i].minimal_polling_interval) + ",";
        }
        entry = {{"STAT_ENUM", enums},
                 {"STAT_MODES", modes},
                 {"MINIMAL_POLLING_INTERVALS", intervals},
                 {"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG(
            "Sending response: stat_enums = '%s', stat_modes = '%s', minimal_polling_intervals = '%s' count = %d",
            enums.c_str(), modes.c_str(), intervals.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        entry = {{"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

sai_status_t Vexord::processObjectTypeGetAvailabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "object_type_get_availability_response";
    sai_object_id_t switchVid;
    sai_deserialize_object_id(vobs::kfvKey(kco), switchVid);
    sai_object_id_t switchRid = m_translator->translateVidToRid(switchVid);

    std::vector<vobs::FieldValueTuple> values = vobs::kfvFieldsValues(kco);
    if (values.empty()) {
        // The object type travels as the last pair; without it there is
        // nothing to ask.
        VOBS_LOG_ERROR("Invalid input: expected at least 1 argument, received 0");
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return SAI_STATUS_INVALID_PARAMETER;
    }
    sai_object_type_t objectType;
    sai_deserialize_object_type(vobs::fvValue(values.back()), objectType);
    values.pop_back();

    mervash::SaiAttributeList list(objectType, toPairs(values), false);
    m_translator->translateVidToRid(objectType, list.get_attr_count(), list.get_attr_list());

    uint64_t count = 0;
    sai_status_t status = m_vendorSai->objectTypeGetAvailability(switchRid, objectType, list.get_attr_count(),
                                                                 list.get_attr_list(), &count);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        entry = {{"OBJECT_COUNT", std::to_string(count)}};
        VOBS_LOG_DEBUG("Sending response: count = %" PRIu64, count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

// ---------------------------------------------------------------- flush, notify, inspection

sai_status_t Vexord::processFdbFlush(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_id_t switchVid;
    sai_deserialize_object_id(objectIdString(key), switchVid);
    sai_object_id_t switchRid = m_translator->translateVidToRid(switchVid);

    const auto& values = vobs::kfvFieldsValues(kco);
    for (const auto& v : values) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());

    mervash::SaiAttributeList list(SAI_OBJECT_TYPE_FDB_FLUSH, toPairs(values), false);
    mervash::SaiAttributeList vidList(SAI_OBJECT_TYPE_FDB_FLUSH, toPairs(values), false);
    m_translator->translateVidToRid(SAI_OBJECT_TYPE_FDB_FLUSH, list.get_attr_count(), list.get_attr_list());

    sai_status_t status = m_vendorSai->flushFdbEntries(switchRid, list.get_attr_count(), list.get_attr_list());
    sendResponse(sai_serialize_status(status), {}, "flushresponse");

    if (status == SAI_STATUS_SUCCESS) {
        VOBS_LOG_NOTICE("fdb flush succeeded, updating redis database");
        int32_t type = 0;
        auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_FLUSH, SAI_FDB_FLUSH_ATTR_ENTRY_TYPE);
        if (meta && meta->defaultvalue) type = meta->defaultvalue->s32;
        sai_object_id_t bridgePortId = SAI_NULL_OBJECT_ID;
        sai_object_id_t bvId = SAI_NULL_OBJECT_ID;
        for (uint32_t i = 0; i < vidList.get_attr_count(); ++i) {
            const auto& attr = vidList.get_attr_list()[i];
            switch (attr.id) {
                case SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID:
                    bridgePortId = attr.value.oid;
                    break;
                case SAI_FDB_FLUSH_ATTR_BV_ID:
                    bvId = attr.value.oid;
                    break;
                case SAI_FDB_FLUSH_ATTR_ENTRY_TYPE:
                    type = attr.value.s32;
                    break;
                default:
                    VOBS_LOG_ERROR("unsupported attribute: %d, skipping", attr.id);
                    break;
            }
        }
        m_client->processFlushEvent(bridgePortId, bvId, static_cast<uint32_t>(type));
    }
    return status;
}

sai_status_t Vexord::processNotifyVexord(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_redis_notify_vexord_t kind;
    sai_deserialize_redis_notify_vexord(key, kind);

    if (kind == SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP) {
        VOBS_LOG_NOTICE("Invoking SAI failure dump");
        std::string output;
        int ret = vobs::exec("/usr/bin/sai_failure_dump.sh", output);
        sai_status_t status = SAI_STATUS_SUCCESS;
        if (ret != 0) {
            VOBS_LOG_ERROR("Error in executing SAI failure dump %s", output.c_str());
            status = SAI_STATUS_FAILURE;
        }
        sendNotifyResponse(status);
        return status;
    }

    if (!m_commandLineOptions->m_enableTempView) {
        VOBS_LOG_NOTICE("received %s, ignored since TEMP VIEW is not used, returning success", key.c_str());
        sendNotifyResponse(SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    if (m_veryFirstRun && m_veryFirstRunInitViewDone && kind == SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW) {
        m_veryFirstRun = false;
    } else if (m_veryFirstRun) {
        VOBS_LOG_NOTICE("very first run is TRUE, op = %s", key.c_str());
        sai_status_t status = SAI_STATUS_SUCCESS;
        switch (kind) {
            case SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW:
                m_asicInitViewMode = false;
                m_veryFirstRunInitViewDone = true;
                clearTempView();
                break;
            case SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW: {
                m_veryFirstRun = false;
                m_asicInitViewMode = false;
                auto startType = m_commandLineOptions->m_startType;
                if (startType == VEXORD_START_TYPE_FASTFAST_BOOT || startType == VEXORD_START_TYPE_EXPRESS_BOOT)
                    status = onApplyViewInFastFastBoot();
                VOBS_LOG_NOTICE("setting very first run to FALSE, op = %s", key.c_str());
                break;
            }
            case SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC:
                VOBS_LOG_NOTICE("vexord switched to INSPECT ASIC mode");
                inspectAsic();
                break;
            default:
                VOBS_LOG_THROW("unknown operation: %s", key.c_str());
        }
        sendNotifyResponse(status);
        return status;
    }

    switch (kind) {
        case SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW:
            if (m_asicInitViewMode)
                VOBS_LOG_WARN(
                    "vexord is already in asic INIT VIEW mode, but received init again, pivrand restarted before "
                    "apply?");
            m_asicInitViewMode = true;
            clearTempView();
            m_tempViewCreatedVids.clear();
            VOBS_LOG_WARN("vexord switched to INIT VIEW mode, all op will be saved to TEMP view");
            sendNotifyResponse(SAI_STATUS_SUCCESS);
            return SAI_STATUS_SUCCESS;
        case SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW: {
            m_asicInitViewMode = false;
            VOBS_LOG_WARN("vexord received APPLY VIEW, will translate");
            sai_status_t status;
            try {
                status = applyView();
            } catch (...) {
                sendNotifyResponse(SAI_STATUS_FAILURE);
                throw;
            }
            sendNotifyResponse(status);
            if (status == SAI_STATUS_SUCCESS) {
                m_translator->clearLocalCache();
                m_tempViewCreatedVids.clear();
            }
            return status;
        }
        case SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC:
            VOBS_LOG_NOTICE("vexord switched to INSPECT ASIC mode");
            inspectAsic();
            sendNotifyResponse(SAI_STATUS_SUCCESS);
            return SAI_STATUS_SUCCESS;
        default:
            VOBS_LOG_ERROR("unknown operation: %s", key.c_str());
            sendNotifyResponse(SAI_STATUS_NOT_IMPLEMENTED);
            VOBS_LOG_THROW("notify vexord %s operation failed", key.c_str());
    }
}

void Vexord::clearTempView() {
    VOBS_LOG_ENTER();
    m_client->removeTempAsicStateTable();
}

sai_status_t Vexord::applyView() {
    VOBS_LOG_ENTER();
    // LOCAL STAND-IN: the comparison engine is built separately; until then
    // an apply view is answered as a failure and nothing is changed.
    VOBS_LOG_ERROR("apply view is not available in this build");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

sai_status_t Vexord::onApplyViewInFastFastBoot() {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("apply view in fast boot is not available in this build");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

void Vexord::inspectAsic() {
    VOBS_LOG_ENTER();
    for (const auto& key : m_client->getAsicStateKeys()) {
        auto pos = key.find(':');
        if (pos == std::string::npos) {
            VOBS_LOG_ERROR("invalid ASIC_STATE_TABLE %s: no start :", key.c_str());
            return;
        }
        sai_object_meta_key_t metaKey{};
        sai_deserialize_object_meta_key(key.substr(pos + 1), metaKey);
        auto stored = m_client->getAttributesFromAsicKey(key);
        std::vector<mervash::FieldValue> pairs(stored.begin(), stored.end());
        mervash::SaiAttributeList list(metaKey.objecttype, pairs, false);
        VOBS_LOG_DEBUG("attr count: %u", list.get_attr_count());
        if (list.get_attr_count() == 0) continue;

        m_translator->translateVidToRid(metaKey);
        sai_status_t status = m_vendorSai->get(metaKey, list.get_attr_count(), list.get_attr_list());
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("failed to execute get api on %s: %s", sai_serialize_object_meta_key(metaKey).c_str(),
                           sai_serialize_status(status).c_str());
            continue;
        }
        mervash::SaiAttributeList dbList(metaKey.objecttype, pairs, false);
        m_translator->translateVidToRid(metaKey.objecttype, dbList.get_attr_count(), dbList.get_attr_list());

        for (uint32_t i = 0; i < list.get_attr_count(); ++i) {
            const auto& asicAttr = list.get_attr_list()[i];
            auto* meta = sai_metadata_get_attr_metadata(metaKey.objecttype, asicAttr.id);
            if (meta == nullptr) {
                VOBS_LOG_ERROR("FATAL: failed to find metadata for object type %s and attr id %d",
                               sai_serialize_object_type(metaKey.objecttype).c_str(), asicAttr.id);
                break;
            }
            auto asicValue = sai_serialize_attr_value(*meta, asicAttr, false);
            auto dbValue = sai_serialize_attr_value(*meta, dbList.get_attr_list()[i], false);
            if (asicValue != dbValue)
                VOBS_LOG_ERROR("failed to match %s REDIS attr '%s' with ASIC attr '%s' for %s", meta->attridname,
                               dbValue.c_str(), asicValue.c_str(), sai_serialize_object_meta_key(metaKey).c_str());
            else
                VOBS_LOG_INFO("matched %s REDIS and ASIC attr value '%s' with on %s", meta->attridname, dbValue.c_str(),
                              sai_serialize_object_meta_key(metaKey).c_str());
        }
    }
}

// ---------------------------------------------------------------- flex counters

sai_status_t Vexord::processFlexCounterGroupEvent(const std::string& groupName, const std::string& op,
                                                  const std::vector<vobs::FieldValueTuple>& values,
                                                  bool fromAsicChannel) {
    VOBS_LOG_ENTER();
    if (op == "SET") {
        m_manager->addCounterPlugin(groupName, values);
        if (fromAsicChannel) {
            m_flexCounterGroupTable->set(groupName, values, "", "");
            sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        }
    } else if (op == "DEL") {
        if (fromAsicChannel) m_flexCounterGroupTable->del(groupName, "", "");
        m_manager->removeCounterPlugins(groupName);
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    } else {
        VOBS_LOG_ERROR("unknown command: %s", op.c_str());
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t Vexord::processFlexCounterEvent(const std::string& key, const std::string& op,
                                             const std::vector<vobs::FieldValueTuple>& values, bool fromAsicChannel) {
    VOBS_LOG_ENTER();
    auto pos = key.find(':');
    if (pos == std::string::npos) {
        VOBS_LOG_ERROR("Failed to parse the key %s", key.c_str());
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_FAILURE);
        return SAI_STATUS_FAILURE;
    }
    const std::string groupName = key.substr(0, pos);
    const std::string strVids = key.substr(pos + 1);
    auto vidStrings = strVids.empty() ? std::vector<std::string>() : vobs::tokenize(strVids, ',');
    if (vidStrings.empty()) {
        if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    // Parse every VID first, so a bad one refuses the request before any
    // counter or table entry is touched.
    std::vector<sai_object_id_t> parsed;
    for (const auto& s : vidStrings) {
        sai_object_id_t vid;
        sai_deserialize_object_id(s, vid);
        parsed.push_back(vid);
    }

    auto removeOne = [&](sai_object_id_t vid, const std::string& tableKey) {
        if (fromAsicChannel) m_flexCounterTable->del(tableKey, "", "");
        m_manager->removeCounter(vid, groupName);
    };

    if (fromAsicChannel && op == "SET") {
        std::vector<sai_object_id_t> vids, rids;
        std::vector<std::string> keys;
        for (size_t i = 0; i < parsed.size(); ++i) {
            sai_object_id_t rid;
            std::string tableKey = groupName + ":" + vidStrings[i];
            if (!m_translator->tryTranslateVidToRid(parsed[i], rid)) {
                VOBS_LOG_ERROR(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(parsed[i]).c_str());
                removeOne(parsed[i], tableKey);
                continue;
            }
            vids.push_back(parsed[i]);
            rids.push_back(rid);
            keys.push_back(tableKey);
        }
        if (!vids.empty()) {
            m_manager->bulkAddCounter(vids, rids, groupName, values);
            for (const auto& k : keys) m_flexCounterTable->set(k, values, "", "");
        }
        sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
        return SAI_STATUS_SUCCESS;
    }

    for (size_t i = 0; i < parsed.size(); ++i) {
        std::string tableKey = groupName + ":" + vidStrings[i];
        sai_object_id_t vid = parsed[i];
        sai_object_id_t rid;
        std::string effectiveOp = op;
        if (!m_translator->tryTranslateVidToRid(vid, rid)) {
            if (fromAsicChannel)
                VOBS_LOG_ERROR(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(vid).c_str());
            else
                VOBS_LOG_WARN(
                    "port VID %s, was not found (probably port was removed/splitted) and will remove from "
                    "counters now",
                    sai_serialize_object_id(vid).c_str());
            effectiveOp = "DEL";
        }
        if (effectiveOp == "SET") {
            m_manager->addCounter(vid, rid, groupName, values);
            if (fromAsicChannel) m_flexCounterTable->set(tableKey, values, "", "");
        } else if (effectiveOp == "DEL") {
            removeOne(vid, tableKey);
        } else {
            VOBS_LOG_ERROR("unknown command: %s", op.c_str());
        }
    }
    if (fromAsicChannel) sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    return SAI_STATUS_SUCCESS;
}

// The consumer pops a batch and keeps the rest for later pops, which its
// descriptor does not signal again: take entries until it has none left, or
// the rest of the batch would wait for the next table write.
void Vexord::processFlexCounterGroupEvent(vobs::ConsumerTable& consumer) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (;;) {
        vobs::KeyOpFieldsValuesTuple kco;
        consumer.pop(kco, "");
        if (vobs::kfvKey(kco).empty() && vobs::kfvOp(kco).empty()) break;
        WatchdogEventGuard guard(m_timerWatchdog, vobs::kfvOp(kco) + ":" + vobs::kfvKey(kco), &kco);
        processFlexCounterGroupEvent(vobs::kfvKey(kco), vobs::kfvOp(kco), vobs::kfvFieldsValues(kco), false);
    }
}

void Vexord::processFlexCounterEvent(vobs::ConsumerTable& consumer) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (;;) {
        vobs::KeyOpFieldsValuesTuple kco;
        consumer.pop(kco, "");
        if (vobs::kfvKey(kco).empty() && vobs::kfvOp(kco).empty()) break;
        WatchdogEventGuard guard(m_timerWatchdog, vobs::kfvOp(kco) + ":" + vobs::kfvKey(kco), &kco);
        processFlexCounterEvent(vobs::kfvKey(kco), vobs::kfvOp(kco), vobs::kfvFieldsValues(kco), false);
    }
}

}  // namespace vexord
