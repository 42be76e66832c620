// Construction, profile map, log levels, diagnostic shell, start-up of the
// switches and the restart and shutdown steps of the synchroniser.
#include "Vexord.h"

#include "MdioIpcServer.h"
#include "RedisClient.h"
#include "RedisNotificationProducer.h"
#include "VendorSaiOptions.h"
#include "VirtualOidTranslator.h"
#include "ZeroMQNotificationProducer.h"

#include <brontel/RedisSelectableChannel.h>
#include <brontel/ZeroMQSelectableChannel.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifndef VEXORD_BRONTEL_REVISION
// Fallbacks for a build that passes no revision; here they go into the start-up log line.
#define VEXORD_BRONTEL_REVISION "unknown"
#endif
#ifndef VEXORD_SAI_REVISION
#define VEXORD_SAI_REVISION "unknown"
#endif

namespace vexord {

namespace {

// Serves as both the read and the write path, so that what one run saves is looked for in the same
// place by the next. A profile file can override either.
constexpr const char* kWarmBootDefaultFile = "/var/warmboot/sai-warmboot.bin";

}  // namespace

// Much of the order here is fixed. The communication mode is settled before the channels that
// depend on it are built, the profile map is loaded before the start type is decided, and both are
// finished before apiInitialize, which hands the vendor library the services to read that profile.
// A missing context throws; a failed apiInitialize aborts the process.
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

    // ZeroMQ in the context config wins over the old sync switch. With both on, the switch is
    // cleared and the mode becomes ZMQ_SYNC, so the next test falls through to its second branch,
    // which turns on ZeroMQ and sync mode together. With only the switch on, the first branch
    // selects redis sync instead.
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

    // Must precede performStartupLogic, which looks up the warm boot file in this map.
    loadProfileMap();
    m_profileIter = m_profileMap.begin();

    m_dbAsic = std::make_shared<vobs::DBConnector>(m_contextConfig->m_dbAsic, 0);

    m_mdioIpcServer = std::make_shared<MdioIpcServer>(m_vendorSai, m_commandLineOptions->m_globalContext);

    if (m_contextConfig->m_zmqEnable) {
        m_notifications = std::make_shared<ZeroMQNotificationProducer>(m_contextConfig->m_zmqNtfEndpoint);
        VOBS_LOG_NOTICE("zmq enabled, forcing sync mode");
        // Covers a context that enables ZeroMQ while the command line names another mode: neither
        // branch above has set the flag in that case.
        m_enableSyncMode = true;
        m_selectableChannel = std::make_shared<brontel::ZeroMQSelectableChannel>(m_contextConfig->m_zmqEndpoint);
    } else {
        m_notifications = std::make_shared<RedisNotificationProducer>(m_contextConfig->m_dbAsic);
        // Ends up true for the redis sync mode, including when the deprecated switch forced it
        // above, and false for any other mode that reaches this branch.
        m_enableSyncMode = m_commandLineOptions->m_redisCommunicationMode == SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
        // The stored copy is written by the request handlers in both modes,
        // once the ASIC has taken the request: a copy written as the request
        // is popped would outlive a refusal or a crash before the ASIC call.
        m_selectableChannel =
            std::make_shared<brontel::RedisSelectableChannel>(m_dbAsic, "ASIC_STATE", "GETRESPONSE", "TEMP_", false);
    }

    m_client = std::make_shared<RedisClient>(m_dbAsic);

    // The callback captures this object, so the processor must not deliver items once the object
    // is gone.
    m_processor = std::make_shared<NotificationProcessor>(
        m_notifications, m_client, [this](const NotificationItem& item) { syncProcessNotification(item); });
    m_handler = std::make_shared<NotificationHandler>(m_processor, 0);

    // The callbacks capture this shared pointer by value, so each keeps the handler alive for as
    // long as it exists itself and does not depend on m_handler.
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

    // The default database keeps the plain channel name; another gets its own, for example
    // ASIC_DB1 gives ASIC_DB1_RESTARTQUERY. Instances on different databases therefore do not
    // receive each other's restart requests.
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
    // The processor was built before the translator, which needs the client and the id manager
    // created since, so it is handed over here.
    m_processor->m_translator = m_translator;

    // Must be known before performStartupLogic, which refuses a warm start on a first run.
    m_veryFirstRun = isVeryFirstRun();
    performStartupLogic();

    m_smt.profileGetValue = [this](sai_switch_profile_id_t id, const char* v) { return profileGetValue(id, v); };
    m_smt.profileGetNextValue = [this](sai_switch_profile_id_t id, const char** v, const char** val) {
        return profileGetNextValue(id, v, val);
    };
    // A copy held in a member, so the address given to apiInitialize stays valid after the
    // constructor returns.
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
        // Not fatal: the handler is then told version 0. The reset also discards whatever the
        // failed query may have written.
        version = 0;
        VOBS_LOG_WARN("failed to obtain libsai api version: %s", sai_serialize_status(status).c_str());
    } else {
        VOBS_LOG_NOTICE("libsai api version: %" PRIu64, static_cast<uint64_t>(version));
    }
    m_handler->setApiVersion(version);

    m_breakConfig = BreakConfigReader::parseBreakConfig(m_commandLineOptions->m_breakConfig);
    VOBS_LOG_NOTICE("vexord started");
}

// The shell threads are joined first, while the mutex, condition variable and stop flag they use
// still exist. Switches are not removed here; removeAllSwitches is a separate step.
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
    // Set before the file is read, so a line in the file with the same key replaces them.
    m_profileMap["SAI_VX_GLOBAL_CONTEXT"] = std::to_string(m_commandLineOptions->m_globalContext);
    m_profileMap["SAI_VX_CONTEXT_CONFIG"] = m_commandLineOptions->m_contextConfig;

    const std::string& path = m_commandLineOptions->m_profileMapFile;
    // Returning here also leaves the warm boot paths unset, so performStartupLogic will turn a
    // warm start into a cold one.
    if (path.empty()) {
        VOBS_LOG_NOTICE("profile map file not specified");
        return;
    }
    std::ifstream profile(path);
    if (!profile.is_open()) {
        VOBS_LOG_ERROR("failed to open profile map file: %s: %s", path.c_str(), strerror(errno));
        // exit() does not destroy this half-built object, so the watchdog's destructor would not
        // end the thread.
        m_timerWatchdog.stop();
        exit(EXIT_FAILURE);
    }
    // Defaults, placed before the parsing loop so that the file can override them.
    m_profileMap["SAI_WARM_BOOT_WRITE_FILE"] = kWarmBootDefaultFile;
    m_profileMap["SAI_WARM_BOOT_READ_FILE"] = kWarmBootDefaultFile;

    std::string line;
    while (std::getline(profile, line)) {
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        // Splits at the first '=', so "A=B=C" gives key "A" and value "B=C". Spaces are kept on
        // both sides, an empty line is warned about and skipped, and for a repeated key the last
        // line wins.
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

// Settles the start type and publishes it as SAI_BOOT_TYPE. It writes through a reference into the
// shared command line options, so every later reader of m_startType sees the adjusted type, not
// the one that was typed.
void Vexord::performStartupLogic() {
    VOBS_LOG_ENTER();
    auto& startType = m_commandLineOptions->m_startType;
    // A fast, fastfast or express boot is left alone when the warm start flag is set, and skips
    // the file and first-run checks below. With any other type the flag turns the start into a
    // warm one: cold plus the flag becomes warm, and is then checked like a warm start asked for
    // on the command line.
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
            // Null means the profile has no such key. F_OK tests only that the file exists, not
            // that it can be read or holds usable state.
            if (warmBootReadFile == nullptr || access(warmBootReadFile, F_OK) == -1) {
                VOBS_LOG_WARN(
                    "user requested warmStart but warmBootReadFile is not specified or not accessible, forcing "
                    "cold start");
                startType = VEXORD_START_TYPE_COLD_BOOT;
            }
        }
        // On a first run the database holds no earlier state to continue from, even if a warm boot
        // file is present.
        if (startType == VEXORD_START_TYPE_WARM_BOOT && m_veryFirstRun) {
            VOBS_LOG_WARN("warm start requested, but this is very first vexord start, forcing cold start");
            startType = VEXORD_START_TYPE_COLD_BOOT;
        }
    }
    // The vendor library is told warm for a fastfast boot, while m_startType keeps the distinction
    // for this process. Other types are passed on by their own number.
    int bootType =
        startType == VEXORD_START_TYPE_FASTFAST_BOOT ? VEXORD_START_TYPE_WARM_BOOT : static_cast<int>(startType);
    m_profileMap["SAI_BOOT_TYPE"] = std::to_string(bootType);
}

// The profile id is ignored: all profiles share one map. The returned text belongs to m_profileMap
// and stays valid until that entry is changed or removed; an unknown key gives null.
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

// Walks the profile map one pair per call. A null value pointer rewinds and returns 0, a delivered
// pair also returns 0, and -1 means the end or a null variable pointer. The position is a single
// member, so two interleaved walks would each see only part of the entries.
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

// The init view state counts only when temporary views are enabled; without them requests are
// treated as outside init view even while the flag is set.
bool Vexord::isInitViewMode() const { return m_asicInitViewMode && m_commandLineOptions->m_enableTempView; }

// ---------------------------------------------------------------- log levels, diag shell

void Vexord::setSaiApiLogLevel() {
    VOBS_LOG_ENTER();
    // Starts at 1 because index 0 is SAI_API_UNSPECIFIED, which has no log level of its own. The
    // destructor unlinks the same range, so the two loops must stay in step.
    for (uint32_t idx = 1; idx < sai_metadata_enum_sai_api_t.valuescount; ++idx) {
        vobs::Logger::linkToDb(
            sai_metadata_enum_sai_api_t.valuesnames[idx],
            [this](std::string api, std::string prio) { saiLoglevelNotify(std::move(api), std::move(prio)); },
            sai_serialize_log_level(SAI_LOG_LEVEL_NOTICE));
    }
}

// Called with an API name and a level name as text. Text that does not deserialize throws before
// logSet, so the current level stays; the catch keeps that exception from reaching the logger that
// made the call. A refusal by the vendor library is logged at info level only.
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

// Does nothing unless the shell is enabled on the command line. Call it before stopDiagShells:
// that joins the threads it finds, and one added later would still be joinable when its
// std::thread is destroyed, which terminates the process.
void Vexord::startDiagShell(sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();
    if (!m_commandLineOptions->m_enableDiagShell) return;
    VOBS_LOG_NOTICE("starting diag shell thread for switch RID %s", sai_serialize_object_id(switchRid).c_str());
    std::lock_guard<std::mutex> lock(m_diagShellMutex);
    // Each thread holds its own reference to the vendor SAI, so it never
    // outlives what it calls.
    m_diagShellThreads.emplace_back(&Vexord::diagShellThreadProc, this, m_vendorSai, switchRid);
}

// Enables the shell on one switch again and again, with a pause of up to a second between calls,
// until told to stop. A failed set ends this thread alone; those of other switches go on.
void Vexord::diagShellThreadProc(std::shared_ptr<brontel::SaiInterface> vendorSai, sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();
    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE;
    attr.value.booldata = true;
    std::unique_lock<std::mutex> lock(m_diagShellMutex);
    while (!m_diagShellStop) {
        // The vendor call may take long, so it runs without the mutex; otherwise stopDiagShells
        // could not even set the stop flag. The flag is read only with the mutex held.
        lock.unlock();
        sai_status_t status = vendorSai->set(SAI_OBJECT_TYPE_SWITCH, switchRid, &attr);
        lock.lock();
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to enable switch shell: %s", sai_serialize_status(status).c_str());
            return;
        }
        // The predicate ends the pause at once when a stop is requested, and a spurious wake-up
        // does not shorten it.
        m_diagShellCv.wait_for(lock, std::chrono::seconds(1), [this] { return m_diagShellStop; });
    }
}

// Waits for each thread, so it can block for as long as a vendor call in progress takes. A second
// call finds an empty list and returns.
void Vexord::stopDiagShells() {
    std::vector<std::thread> threads;
    {
        // The flag is set under the mutex so that a thread about to wait cannot miss the wake-up.
        // The joins happen after the lock is released, because each thread needs the mutex to see
        // the flag and finish.
        std::lock_guard<std::mutex> lock(m_diagShellMutex);
        m_diagShellStop = true;
        threads.swap(m_diagShellThreads);
    }
    m_diagShellCv.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

// ---------------------------------------------------------------- restart queries, shutdown

vexord_restart_type_t Vexord::handleRestartQuery(vobs::NotificationConsumer& restartQuery) {
    VOBS_LOG_ENTER();
    std::string op, data;
    std::vector<vobs::FieldValueTuple> values;
    restartQuery.pop(op, data, values);
    // Renames the event being timed without touching its start, so the span still counts from when
    // the event began. There is no tuple to log, hence the null data.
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

// Tries every switch even after a failure and returns the last failing status, or success when
// there are none. Entries stay in m_switches, so after a removal their RIDs no longer name live
// switches.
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

// A failure does not stop the loop, so the switches can end up with different settings. With
// failures on the first and third switch, the status of the third is returned.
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

// Unlike its neighbours it stops at the first failure: switches before it keep the fast API
// enabled and those after it are not touched.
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

// Asks all switches even if one refuses, and returns the last failure. Success with an empty
// m_switches means only that there was nothing to ask.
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

// Has to run before removeAllSwitches, since the attribute governs what the removal of a switch
// does to its data plane. A failed query or set moves on to the next switch and makes the result
// the last failing status.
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
        // A switch that cannot set the attribute is skipped without counting as a failure, so
        // success does not prove that the setting was applied everywhere.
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

}  // namespace vexord
