// The ASIC synchroniser: takes object requests from its request channel,
// applies them to the ASIC through the vendor SAI, answers them, keeps the
// database copy of the ASIC state, and serves restart queries and counter
// configuration.
//
// The members are defined by concern: Vexord.cpp (construction, start-up,
// restart queries and shutdown), VexordMainLoop.cpp (the loop, dispatch and
// the shared senders), VexordObjectRequests.cpp (create, remove, set, get),
// VexordQueries.cpp (statistics, capability and availability queries),
// VexordBulkRequests.cpp (bulk requests), VexordInitView.cpp (init-view
// mode), VexordApplyView.cpp (apply view), VexordNotify.cpp (FDB flush,
// notify verbs, ASIC inspection) and VexordFlexCounter.cpp (flex-counter
// requests).
#pragma once

#include "BreakConfig.h"
#include "CommandLineOptions.h"
#include "FlexCounterManager.h"
#include "RequestShutdownCommandLineOptions.h"
#include "TimerWatchdog.h"

#include <brontel/ContextConfigContainer.h>
#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/SaiInterface.h>
#include <brontel/SelectableChannel.h>
#include <brontel/SwitchConfigContainer.h>
#include <brontel/VirtualObjectIdManager.h>
#include <mervash/SaiAttributeList.h>

#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <vobs/table.h>

#include "NotificationHandler.h"
#include "NotificationProcessor.h"
#include "NotificationProducerBase.h"
#include "SaiSwitch.h"
#include "ServiceMethodTable.h"
#include "SwitchNotifications.h"

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vexord {

class AsicView;
class MdioIpcServer;
class RedisClient;
class VirtualOidTranslator;
class WarmRestartTable;

class Vexord {
public:
    // Upper bound of the list a capability query may ask the ASIC to fill.
    static constexpr int kMaxQueryListSize = 65536;

    Vexord(std::shared_ptr<brontel::SaiInterface> vendorSai, std::shared_ptr<CommandLineOptions> cmd, bool isWarmStart);
    virtual ~Vexord();

    Vexord(const Vexord&) = delete;
    Vexord& operator=(const Vexord&) = delete;

    // Main loop; returns after the shutdown sequence.
    void run();

    const char* profileGetValue(sai_switch_profile_id_t profileId, const char* variable);
    int profileGetNextValue(sai_switch_profile_id_t profileId, const char** variable, const char** value);

    bool isInitViewMode() const;
    bool getAsicInitViewMode() const { return m_asicInitViewMode; }
    void setAsicInitViewMode(bool enable) { m_asicInitViewMode = enable; }
    // What the current init view created and removed, as apply view reads it.
    const std::set<sai_object_id_t>& getTempViewCreatedVids() const { return m_tempViewCreatedVids; }
    const std::set<sai_object_id_t>& getTempViewRemovedVids() const { return m_tempViewRemovedVids; }

    // Entry of the notification thread.
    void syncProcessNotification(const NotificationItem& item);

    sai_status_t processEvent(brontel::SelectableChannel& consumer);
    sai_status_t processSingleEvent(const vobs::KeyOpFieldsValuesTuple& kco);

private:
    // Start-up.
    void loadProfileMap();
    bool isVeryFirstRun();
    void performStartupLogic();
    void setSaiApiLogLevel();
    void saiLoglevelNotify(std::string apiStr, std::string prioStr);
    void startDiagShell(sai_object_id_t switchRid);
    void diagShellThreadProc(std::shared_ptr<brontel::SaiInterface> vendorSai, sai_object_id_t switchRid);
    void stopDiagShells();
    void onVexordStart(bool warmStart);
    void performWarmRestart();
    void performWarmRestartSingleSwitch(const std::string& key);

    // Main loop helpers.
    void timerWatchdogCallback(int64_t span);
    void sendShutdownRequest(sai_object_id_t switchVid);
    void sendShutdownRequestAfterException();
    void sendNotifyResponse(sai_status_t status);
    void sendResponse(const std::string& key, const std::vector<vobs::FieldValueTuple>& values, const std::string& op);
    sai_status_t dispatch(const vobs::KeyOpFieldsValuesTuple& kco);

    // Restart queries and shutdown.
    vexord_restart_type_t handleRestartQuery(vobs::NotificationConsumer& restartQuery);
    sai_status_t removeAllSwitches();
    sai_status_t setRestartWarmOnAllSwitches(bool flag);
    sai_status_t setFastAPIEnableOnAllSwitches();
    sai_status_t setPreShutdownOnAllSwitches();
    sai_status_t setUninitDataPlaneOnRemovalOnAllSwitches();
    sai_status_t setBoolOnSwitch(sai_object_id_t switchRid, sai_attr_id_t attrId, bool value);

    // Single-object requests.
    sai_status_t processQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processQuadEventInInitViewMode(sai_object_type_t objectType, const std::string& strObjectId,
                                                sai_common_api_t api, uint32_t attrCount, sai_attribute_t* attrList);
    sai_status_t processEntry(sai_object_meta_key_t metaKey, sai_common_api_t api, uint32_t attrCount,
                              sai_attribute_t* attrList);
    sai_status_t processOid(sai_object_type_t objectType, const std::string& strObjectId, sai_common_api_t api,
                            uint32_t attrCount, sai_attribute_t* attrList);
    sai_status_t processOidCreate(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                                  sai_attribute_t* attrList);
    // Per VID, whether it may name a new object of objectType: SUCCESS, or
    // why not (another type's VID; one in use or named earlier in vids).
    // Every create path asks it before the ASIC sees the request.
    std::vector<sai_status_t> checkNewVids(sai_object_type_t objectType, const std::vector<sai_object_id_t>& vids);
    // Undo a create that succeeded on the ASIC and failed afterwards: the
    // SAI remove, then forget (by default: erase the VID/RID pair and the
    // stored row). A rollback that fails throws InconsistentStateError.
    void rollbackCreate(sai_object_type_t objectType, sai_object_id_t objectVid, sai_object_id_t objectRid,
                        const std::function<void()>& forget = nullptr);
    [[noreturn]] void throwInconsistent(const std::string& what);
    sai_status_t processOidRemove(sai_object_type_t objectType, const std::string& strObjectId);
    sai_status_t processOidSet(sai_object_type_t objectType, const std::string& strObjectId, sai_attribute_t* attr);
    sai_status_t processOidGet(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                               sai_attribute_t* attrList);
    void sendApiResponse(sai_common_api_t api, sai_status_t status, uint32_t objectCount = 0,
                         const sai_status_t* objectStatuses = nullptr);
    void sendGetResponse(sai_object_type_t objectType, const std::string& strObjectId, sai_object_id_t switchVid,
                         sai_status_t status, uint32_t attrCount, sai_attribute_t* attrList);
    void syncUpdateRedisQuadEvent(sai_status_t status, sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco);
    void snoopGetResponse(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                          const sai_attribute_t* attrList);
    void snoopGetAttrValue(const std::string& strObjectId, const sai_attr_metadata_t* meta,
                           const sai_attribute_t& attr);
    void snoopGetOid(sai_object_id_t vid);
    void snoopGetOidList(const sai_object_list_t& list);
    void snoopGetAttr(sai_object_type_t objectType, const std::string& strObjectId, const std::string& attrId,
                      const std::string& attrValue);

    // Bulk requests: the parsed request, held for the whole request.
    struct BulkRequest {
        std::vector<std::string> objectIds;
        std::vector<std::vector<mervash::FieldValue>> pairs;
        std::deque<mervash::SaiAttributeList> lists;  // built in place, never moved
    };
    sai_status_t processBulkQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco);
    // Refusals made before any vendor call, whichever path serves the request.
    void checkBulkOidRequest(sai_object_type_t objectType, sai_common_api_t api, const BulkRequest& req);
    sai_status_t processBulkOid(sai_object_type_t objectType, sai_common_api_t api, BulkRequest& req);
    // The one-by-one path: apply(i) for each object in order, its status
    // into statuses. A failed object (a status or a throw) fails the request:
    // in synchronous mode it is answered as that object's status and the
    // others are still tried; in asynchronous mode the objects applied before
    // it are stored and the request ends with a throw.
    sai_status_t applyOneByOne(sai_common_api_t api, sai_object_type_t objectType, BulkRequest& req,
                               std::vector<sai_status_t>& statuses, const std::function<sai_status_t(size_t)>& apply);
    sai_status_t processBulkEntry(sai_object_type_t objectType, sai_common_api_t api, BulkRequest& req);
    sai_status_t processBulkOidCreate(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                      std::vector<sai_status_t>& statuses);
    sai_status_t processBulkOidRemove(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                      std::vector<sai_status_t>& statuses);
    sai_status_t processBulkOidSet(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                   std::vector<sai_status_t>& statuses);
    sai_status_t processBulkOidGet(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                   std::vector<sai_status_t>& statuses);
    sai_status_t processBulkCreateEntry(sai_object_type_t objectType, BulkRequest& req,
                                        std::vector<sai_status_t>& statuses);
    sai_status_t processBulkRemoveEntry(sai_object_type_t objectType, BulkRequest& req,
                                        std::vector<sai_status_t>& statuses);
    sai_status_t processBulkSetEntry(sai_object_type_t objectType, BulkRequest& req,
                                     std::vector<sai_status_t>& statuses);
    void sendBulkGetResponse(sai_object_type_t objectType, BulkRequest& req, sai_status_t status,
                             const std::vector<sai_status_t>& statuses);
    // Moves the request's attribute pairs into the stored copy.
    void syncUpdateRedisBulkQuadEvent(sai_common_api_t api, const std::vector<sai_status_t>& statuses,
                                      sai_object_type_t objectType, BulkRequest& req);

    // Init-view mode: requests recorded into the temporary view.
    sai_status_t processQuadInInitViewModeCreate(sai_object_type_t objectType, const std::string& strObjectId,
                                                 uint32_t attrCount, sai_attribute_t* attrList);
    sai_status_t processQuadInInitViewModeRemove(sai_object_type_t objectType, const std::string& strObjectId);
    sai_status_t processQuadInInitViewModeSet(sai_object_type_t objectType, const std::string& strObjectId,
                                              sai_attribute_t* attr);
    sai_status_t processQuadInInitViewModeGet(sai_object_type_t objectType, const std::string& strObjectId,
                                              uint32_t attrCount, sai_attribute_t* attrList);
    void onSwitchCreateInInitViewMode(sai_object_id_t switchVid, uint32_t attrCount, const sai_attribute_t* attrList);
    sai_status_t processBulkQuadEventInInitViewMode(sai_object_type_t objectType, sai_common_api_t api,
                                                    BulkRequest& req);

    // Statistics and queries.
    sai_status_t processGetStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processClearStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco);
    // The switch RID of a query's key (an unknown switch VID throws).
    sai_object_id_t querySwitchRid(const vobs::KeyOpFieldsValuesTuple& kco);
    // Arguments shared by the capability queries: the switch, the object
    // type, optionally an attribute and a list size. On bad input the
    // failure is logged and answered under respOp; false then.
    struct QueryArgs {
        sai_object_id_t switchRid = SAI_NULL_OBJECT_ID;
        sai_object_type_t objectType = SAI_OBJECT_TYPE_NULL;
        const sai_attr_metadata_t* meta = nullptr;
        uint32_t listSize = 0;
    };
    bool readQueryArgs(const vobs::KeyOpFieldsValuesTuple& kco, const char* respOp, bool withAttr, bool withListSize,
                       QueryArgs& args);
    sai_status_t processAttrCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processAttrEnumValuesCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processStatsCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processStatsStCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processObjectTypeGetAvailabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco);

    // Flush, notify, inspection.
    sai_status_t processFdbFlush(const vobs::KeyOpFieldsValuesTuple& kco);
    sai_status_t processNotifyVexord(const vobs::KeyOpFieldsValuesTuple& kco);
    void inspectAsic();
    void clearTempView();

    // Apply view. Throws on the fatal view checks, a failed execution and,
    // with EnableUnittests, a failed consistency check; a failed comparison
    // answers SAI_STATUS_FAILURE with nothing changed.
    sai_status_t applyView();
    // The stored copy and both ID maps rebuilt from the temporary views.
    void updateRedisDatabase(const std::vector<std::shared_ptr<AsicView>>& temporaryViews);
    // The queued operations of every switch, written to "applyview.log".
    void dumpComparisonLogicOutput(const std::vector<std::shared_ptr<AsicView>>& currentViews);
    // The first apply view of a fast start: fast API off on every switch;
    // the status of the last switch that refused.
    sai_status_t onApplyViewInFastFastBoot();

    // Flex counters.
    sai_status_t processFlexCounterGroupEvent(const std::string& groupName, const std::string& op,
                                              const std::vector<vobs::FieldValueTuple>& values, bool fromAsicChannel);
    sai_status_t processFlexCounterEvent(const std::string& key, const std::string& op,
                                         const std::vector<vobs::FieldValueTuple>& values, bool fromAsicChannel);
    void processFlexCounterGroupEvent(vobs::ConsumerTable& consumer);
    void processFlexCounterEvent(vobs::ConsumerTable& consumer);
    void drainFlexCounterConsumer(vobs::ConsumerTable& consumer,
                                  const std::function<void(const vobs::KeyOpFieldsValuesTuple&)>& handle);

    std::shared_ptr<CommandLineOptions> m_commandLineOptions;
    bool m_isWarmStart;
    bool m_veryFirstRunInitViewDone;
    SwitchNotifications m_sn;
    ServiceMethodTable m_smt;
    sai_service_method_table_t m_test_services;
    bool m_asicInitViewMode;
    std::shared_ptr<FlexCounterManager> m_manager;
    std::set<sai_object_id_t> m_tempViewRemovedVids;
    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::map<std::string, std::string> m_profileMap;
    std::map<std::string, std::string>::iterator m_profileIter;
    std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> m_switches;
    bool m_veryFirstRun;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    std::shared_ptr<RedisClient> m_client;
    std::shared_ptr<NotificationHandler> m_handler;
    std::shared_ptr<NotificationProcessor> m_processor;
    std::shared_ptr<brontel::SelectableChannel> m_selectableChannel;
    std::shared_ptr<MdioIpcServer> m_mdioIpcServer;
    bool m_enableSyncMode;
    std::mutex m_mutex;
    std::shared_ptr<vobs::DBConnector> m_dbAsic;
    std::shared_ptr<vobs::NotificationConsumer> m_restartQuery;
    std::shared_ptr<vobs::DBConnector> m_flexCounterDb;
    std::shared_ptr<vobs::ConsumerTable> m_flexCounter;
    std::shared_ptr<vobs::ConsumerTable> m_flexCounterGroup;
    std::shared_ptr<vobs::Table> m_flexCounterTable;
    std::shared_ptr<vobs::Table> m_flexCounterGroupTable;
    std::shared_ptr<NotificationProducerBase> m_notifications;
    std::shared_ptr<brontel::SwitchConfigContainer> m_switchConfigContainer;
    std::shared_ptr<brontel::RedisVidIndexGenerator> m_redisVidIndexGenerator;
    std::shared_ptr<brontel::VirtualObjectIdManager> m_virtualObjectIdManager;
    std::shared_ptr<brontel::ContextConfig> m_contextConfig;
    std::shared_ptr<BreakConfig> m_breakConfig;
    TimerWatchdog m_timerWatchdog;
    std::set<sai_object_id_t> m_tempViewCreatedVids;

    // Whether the request being handled has been answered; lets a request
    // that fails in synchronous mode be answered exactly once.
    bool m_requestAnswered = false;

    // Diagnostic shell threads: joined when the synchroniser shuts down.
    std::mutex m_diagShellMutex;
    std::condition_variable m_diagShellCv;
    bool m_diagShellStop = false;
    std::vector<std::thread> m_diagShellThreads;
};

}  // namespace vexord
