// The group's polling thread: collect every context into "COUNTERS", flush
// once, run the plug-ins, sleep out the interval.
#include "FlexCounter.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <hiredis/hiredis.h>
#include <pthread.h>

namespace vexord {

// Sleeps to the next multiple of the interval, counted from the start of the poll. With an
// interval of 1000 ms, a poll of 300 ms gives 700, and one of 2300 ms also gives 1000 - 300 = 700,
// skipping the missed turns. A poll of exactly 1000 ms gives a full 1000. The zero check keeps the
// modulo from dividing by zero.
uint32_t FlexCounter::sleepAfterPoll(uint32_t pollIntervalMs, uint32_t durationMs) {
    if (pollIntervalMs == 0) return 0;
    return pollIntervalMs - (durationMs % pollIntervalMs);
}

void FlexCounter::startFlexCounterThread() {
    // Set before the thread exists, since its loop tests the flag first and would otherwise end at
    // once.
    m_runFlexCounterThread = true;
    m_flexCounterThread = std::make_shared<std::thread>(&FlexCounter::flexCounterThreadRunFunction, this);
    // "fc <group>" in the thread list, cut to the kernel's 15 characters;
    // named here, so the name is there once the group exists.
    pthread_setname_np(m_flexCounterThread->native_handle(), ("fc " + m_instanceId).substr(0, 15).c_str());
    VOBS_LOG_INFO("Flex Counter thread started");
}

// Clears the flag, then wakes the thread from both places where it may block: waitPoll and the
// interval sleep. A second call returns at the flag.
void FlexCounter::endFlexCounterThread() {
    std::unique_lock<std::mutex> lock(m_mtx);
    if (!m_runFlexCounterThread) return;
    m_runFlexCounterThread = false;
    notifyPoll();
    {
        std::lock_guard<std::mutex> pollLock(m_pollMutex);
        m_cvSleep.notify_all();
    }
    if (!m_flexCounterThread) {
        VOBS_LOG_INFO("Flex Counter thread ended");
        return;
    }
    auto thread = std::move(m_flexCounterThread);
    // The thread needs m_mtx to finish its pass, so joining with the lock held would deadlock.
    lock.unlock();
    VOBS_LOG_INFO("Wait for Flex Counter thread to end");
    if (thread->joinable()) thread->join();
    thread.reset();
    VOBS_LOG_INFO("Flex Counter thread ended");
}

// The flag remembers a notification that arrives while nobody waits, so the next waitPoll returns
// immediately. Callers may hold m_mtx, so code holding m_pollMutex must not go on to take m_mtx.
void FlexCounter::notifyPoll() {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_readyToPoll = true;
    m_pollCond.notify_all();
}

void FlexCounter::waitPoll() {
    std::unique_lock<std::mutex> lock(m_pollMutex);
    m_pollCond.wait(lock, [this] { return m_readyToPoll; });
    m_readyToPoll = false;
}

// The table is buffered; without the flush before runPlugins, the scripts could read values from
// an earlier poll.
void FlexCounter::collectCounters(vobs::Table& countersTable) {
    for (const auto& kv : m_counterContext) kv.second->collectData(countersTable);
    countersTable.flush();
}

void FlexCounter::runPlugins(vobs::DBConnector& countersDb) {
    const std::vector<std::string> argv = {std::to_string(countersDb.getDbId()), "COUNTERS",
                                           std::to_string(m_pollInterval)};
    for (const auto& kv : m_counterContext) kv.second->runPlugin(countersDb, argv);
}

namespace {

// The thread's own connections: one for the plug-ins, the pipeline's for
// the counters. Dropped after a failed poll and opened again for the next.
struct PollConnections {
    std::unique_ptr<vobs::DBConnector> db;
    std::unique_ptr<vobs::RedisPipeline> pipeline;
    std::unique_ptr<vobs::Table> counters;

    // The counters table is created last, so a non-null counters means that all three are open.
    void open(const std::string& dbName) {
        db = std::make_unique<vobs::DBConnector>(dbName, 0);
        pipeline = std::make_unique<vobs::RedisPipeline>(db.get(), 128);
        counters = std::make_unique<vobs::Table>(pipeline.get(), "COUNTERS", true);
    }
    // Released in reverse order, as the table points into the pipeline and the pipeline into the
    // connection.
    void drop() {
        counters.reset();
        pipeline.reset();
        db.reset();
    }
    // The plug-in connection reports a lost server only through its error
    // flag; the script call itself never throws.
    bool lost() const { return !db || !db->getContext() || db->getContext()->err != 0; }
};

}  // namespace

void FlexCounter::flexCounterThreadRunFunction() {
    PollConnections conn;
    while (m_runFlexCounterThread) {
        uint32_t sleepMs = 0;
        uint32_t durationMs = 0;
        {
            std::unique_lock<std::mutex> lock(m_mtx);
            if (!m_enable || allIdsEmpty() || m_pollInterval == 0) {
                // Released before waiting, because the calls that could end the wait, such as
                // addCounter, need m_mtx themselves.
                lock.unlock();
                waitPoll();
                continue;
            }
            try {
                if (!conn.counters) conn.open(m_countersDbName);
                auto start = m_clock();
                collectCounters(*conn.counters);
                runPlugins(*conn.db);
                auto end = m_clock();
                durationMs =
                    static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
                if (conn.lost()) {
                    VOBS_LOG_ERROR("FC %s: counters database connection lost, reconnecting before the next poll",
                                   m_instanceId.c_str());
                    conn.drop();
                }
            } catch (const std::exception& e) {
                // Losing Redis or a context's fault costs this poll only.
                VOBS_LOG_ERROR("FC %s: poll failed, reconnecting before the next poll: %s", m_instanceId.c_str(),
                               e.what());
                conn.drop();
            } catch (...) {
                VOBS_LOG_ERROR("FC %s: poll failed, reconnecting before the next poll", m_instanceId.c_str());
                conn.drop();
            }
            // After an exception durationMs is still 0, so the retry waits a full interval rather
            // than spinning on a dead server.
            sleepMs = sleepAfterPoll(m_pollInterval, durationMs);
            // Runs with m_mtx held; a hook that calls addCounter or removeCounter would deadlock.
            if (m_pollHook) m_pollHook(durationMs, sleepMs);
        }
        VOBS_LOG_DEBUG("End of flex counter thread FC %s, took %d ms", m_instanceId.c_str(), int(durationMs));
        std::unique_lock<std::mutex> pollLock(m_pollMutex);
        // Tested again under m_pollMutex: endFlexCounterThread clears the flag before it takes
        // this mutex to notify, so the thread either sees the cleared flag or is already waiting
        // and gets woken.
        if (m_runFlexCounterThread)
            m_cvSleep.wait_until(pollLock, std::chrono::steady_clock::now() + std::chrono::milliseconds(sleepMs));
    }
    conn.drop();
}

// Works over a connection of its own, apart from the polling thread's. With the suffix ":RIF", it
// deletes the object's key from COUNTERS and both the key and the key plus ":RIF" from RATES.
void FlexCounter::removeDataFromCountersDB(sai_object_id_t vid, const std::string& ratesKeySuffix) {
    vobs::DBConnector db(m_countersDbName, 0);
    vobs::RedisPipeline pipeline(&db, 128);
    const std::string key = sai_serialize_object_id(vid);
    vobs::Table counters(&pipeline, "COUNTERS", false);
    counters.del(key);
    if (ratesKeySuffix.empty()) return;
    vobs::Table rates(&pipeline, "RATES", false);
    rates.del(key);
    rates.del(key + ratesKeySuffix);
}

}  // namespace vexord
