// One flex-counter group: its settings, one counter context per counter type
// and the polling thread that reads every context into "COUNTERS" at the
// group's interval and then runs the group's Lua plug-ins over the fresh
// counters. Lock order: m_mtx (a whole poll, every registration and setting
// change), then m_pollMutex (the thread's two waits).
#pragma once

#include "BaseCounterContext.h"

#include <brontel/SaiInterface.h>
#include <vobs/dbconnector.h>
#include <vobs/table.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexord {

class FlexCounter {
public:
    FlexCounter(const std::string& instanceId, std::shared_ptr<brontel::SaiInterface> vendorSai,
                const std::string& dbCounters, bool noDoubleCheckBulkCapability);
    virtual ~FlexCounter();

    FlexCounter(const FlexCounter&) = delete;
    FlexCounter& operator=(const FlexCounter&) = delete;

    void addCounterPlugin(const std::vector<vobs::FieldValueTuple>& values);
    void removeCounterPlugins();
    void addCounter(sai_object_id_t vid, sai_object_id_t rid, const std::vector<vobs::FieldValueTuple>& values);
    void bulkAddCounter(sai_object_type_t objectType, const std::vector<sai_object_id_t>& vids,
                        const std::vector<sai_object_id_t>& rids, const std::vector<vobs::FieldValueTuple>& values);
    void removeCounter(sai_object_id_t vid);

    bool isEmpty();
    bool isDiscarded();

    // Timing of the polls, for tests: the clock that measures a poll, and a
    // hook told each poll's duration and the sleep that follows (both ms).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using PollHook = std::function<void(uint32_t durationMs, uint32_t sleepMs)>;
    void setPollTiming(Clock clock, PollHook hook);

    // The sleep after a poll of durationMs: the rest of the interval, or up
    // to the next multiple of it counted from the poll's start.
    static uint32_t sleepAfterPoll(uint32_t pollIntervalMs, uint32_t durationMs);

    std::shared_ptr<BaseCounterContext> getCounterContext(const std::string& name);
    std::shared_ptr<BaseCounterContext> createCounterContext(const std::string& name, const std::string& instanceId);
    bool hasCounterContext(const std::string& name) const;
    void removeCounterContext(const std::string& name);

private:
    void setPollInterval(uint32_t pollInterval);
    void setStatus(const std::string& status);
    void setStatsMode(const std::string& mode);
    bool allIdsEmpty() const;
    bool allPluginsEmpty() const;

    // Hands one field's names to a context; a context that refuses them
    // (an unknown counter name) costs that field only.
    void addToContext(const std::string& counterType, const std::string& field,
                      const std::function<void(BaseCounterContext&)>& add);

    // Sorts the fields into counter types and hands each context its names
    // (and a buffer pool's stats mode) through add; then wakes an idle thread.
    using RegisterFn =
        std::function<void(BaseCounterContext&, const std::vector<std::string>& names, const std::string& statsMode)>;
    void registerFields(sai_object_type_t objectType, const std::vector<vobs::FieldValueTuple>& values,
                        const RegisterFn& add);

    void startFlexCounterThread();
    void endFlexCounterThread();
    void flexCounterThreadRunFunction();
    void notifyPoll();
    void waitPoll();
    void collectCounters(vobs::Table& countersTable);
    void runPlugins(vobs::DBConnector& countersDb);
    void removeDataFromCountersDB(sai_object_id_t vid, const std::string& ratesKeySuffix);

    std::atomic<bool> m_runFlexCounterThread{false};
    std::shared_ptr<std::thread> m_flexCounterThread;
    std::mutex m_pollMutex;
    std::condition_variable m_cvSleep;
    std::mutex m_mtx;
    std::condition_variable m_pollCond;
    bool m_readyToPoll = false;
    uint32_t m_pollInterval = 0;
    const std::string m_instanceId;
    sai_stats_mode_t m_statsMode = SAI_STATS_MODE_READ;
    bool m_enable = false;
    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    const std::string m_countersDbName;
    bool m_isDiscarded = false;
    std::map<std::string, std::shared_ptr<BaseCounterContext>> m_counterContext;
    const bool m_noDoubleCheckBulkCapability;

    Clock m_clock;
    PollHook m_pollHook;
};

}  // namespace vexord
