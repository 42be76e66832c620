// Counter contexts over VendorSai and the stand-in vendor library, writing
// into a buffered "COUNTERS" table on a private Redis server.
#pragma once

#include "CounterContext.h"
#include "RedisScript.h"
#include "StatNameConverters.h"
#include "vendor_fixture.h"

#include <sai_serialize.h>
#include <saistub/control.h>
#include <vobs/dbconnector.h>
#include <vobs/logger.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexord_test {

using PortContext = vexord::CounterContext<_sai_port_stat_t>;

// The port counters the tests use.
namespace port {
constexpr auto IN_OCTETS = SAI_PORT_STAT_IF_IN_OCTETS;
constexpr auto IN_UCAST = SAI_PORT_STAT_IF_IN_UCAST_PKTS;
constexpr auto OUT_OCTETS = SAI_PORT_STAT_IF_OUT_OCTETS;
constexpr auto OUT_UCAST = SAI_PORT_STAT_IF_OUT_UCAST_PKTS;
constexpr auto OUT_ERRORS = SAI_PORT_STAT_IF_OUT_ERRORS;
}  // namespace port

// An id as the log lines print it ("0x%lx").
inline std::string hex(sai_object_id_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

class CountersTest : public VendorSaiTest {
protected:
    void SetUp() override {
        VendorSaiTest::SetUp();
        m_redis = std::make_unique<zuvex::testing::RedisServer>();
        m_profile["SAI_NUM_PORTS"] = "8";
        initialize();
        m_switch = createSwitch();
        m_ports = getList(SAI_OBJECT_TYPE_SWITCH, m_switch, SAI_SWITCH_ATTR_PORT_LIST);
        m_db = std::make_unique<vobs::DBConnector>("COUNTERS_DB", 0);
        m_pipe = std::make_unique<vobs::RedisPipeline>(m_db.get(), 128);
        m_countersTable = std::make_unique<vobs::Table>(m_pipe.get(), "COUNTERS", true);
    }

    void TearDown() override {
        m_countersTable.reset();
        m_pipe.reset();
        m_db.reset();
        m_redis.reset();
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);
        VendorSaiTest::TearDown();
    }

    template <typename Context>
    std::shared_ptr<Context> make(const std::string& name, sai_object_type_t type) {
        return std::make_shared<Context>(name, "GROUP", type, m_sai.get(), m_statsMode);
    }
    std::shared_ptr<PortContext> portContext() { return make<PortContext>("Port Counter", SAI_OBJECT_TYPE_PORT); }

    std::vector<sai_object_id_t> getList(sai_object_type_t type, sai_object_id_t rid, sai_attr_id_t id) {
        std::vector<sai_object_id_t> out(1024);
        sai_attribute_t attr{};
        attr.id = id;
        attr.value.objlist.count = uint32_t(out.size());
        attr.value.objlist.list = out.data();
        EXPECT_EQ(m_sai->get(type, rid, 1, &attr), SAI_STATUS_SUCCESS);
        out.resize(attr.value.objlist.count);
        return out;
    }

    // VIDs are the synchroniser's; the contexts only carry and write them.
    static sai_object_id_t vid(size_t i) { return 0x1000000000000ull + i; }
    static std::string key(sai_object_id_t v) { return sai_serialize_object_id(v); }

    void setCounter(sai_object_type_t type, sai_object_id_t rid, sai_stat_id_t stat, uint64_t value) {
        ASSERT_TRUE(saistub::setCounter(saistub::objectKey(type, rid), stat, value));
    }
    uint64_t vendorCounter(sai_object_type_t type, sai_object_id_t rid, sai_stat_id_t stat) {
        uint64_t value = 0;
        EXPECT_EQ(m_sai->getStats(type, rid, 1, &stat, &value), SAI_STATUS_SUCCESS);
        return value;
    }

    // One poll as the group runs it: collect, then one flush.
    void poll(vexord::BaseCounterContext& ctx) {
        ctx.collectData(*m_countersTable);
        m_countersTable->flush();
    }
    std::map<std::string, std::string> counters(sai_object_id_t v) { return m_db->hgetall("COUNTERS:" + key(v)); }

    // Loads a plug-in that appends "tag|KEYS|ARGV" (lists comma-joined) to
    // the list "PLUGIN_RUNS" of the database it runs on; returns its SHA.
    std::string loadRecorder(const std::string& tag) {
        return m_pipe->loadRedisScript("redis.call('RPUSH', 'PLUGIN_RUNS', '" + tag +
                                       "' .. '|' .. table.concat(KEYS, ',') .. '|' .. table.concat(ARGV, ','))"
                                       " return 1");
    }
    std::vector<std::string> pluginRuns() { return listOf(*m_db, "PLUGIN_RUNS"); }
    static std::vector<std::string> listOf(vobs::DBConnector& db, const std::string& key) {
        vobs::RedisReply reply(&db, "LRANGE " + key + " 0 -1", REDIS_REPLY_ARRAY);
        std::vector<std::string> out;
        for (size_t i = 0; i < reply.getContext()->elements; i++) out.emplace_back(reply.getChild(i)->str);
        return out;
    }

    // Lines logged before this call, once the capture has them all.
    static std::vector<std::string> loggedLines(zuvex::testing::SyslogCapture& log) {
        static int serial = 0;
        std::string marker = "end of lines " + std::to_string(++serial);
        vobs::Logger::getInstance().write(vobs::Logger::VOBS_EMERG, "%s", marker.c_str());
        log.waitFor(marker);
        return log.lines();
    }
    static size_t countLines(zuvex::testing::SyslogCapture& log, const std::string& text) {
        size_t n = 0;
        for (const auto& line : loggedLines(log)) n += line.find(text) != std::string::npos;
        return n;
    }

    // Fails the given calls of op on type, counted from 1 from now on.
    static void failCalls(saistub::Op op, sai_object_type_t type, std::vector<unsigned> callNumbers,
                          sai_status_t status = SAI_STATUS_FAILURE) {
        std::sort(callNumbers.begin(), callNumbers.end());
        // A queued fault is passed over (and its skip spent) on every call
        // but those where an earlier one fires.
        for (unsigned j = 0; j < callNumbers.size(); j++)
            saistub::failNextCall(op, type, status, saistub::kAnyAttr, callNumbers[j] - 1 - j);
    }

    static uint64_t calls(saistub::Op op, sai_object_type_t type = saistub::kAnyObjectType) {
        return saistub::callCount(op, type);
    }

    std::unique_ptr<zuvex::testing::RedisServer> m_redis;
    sai_object_id_t m_switch = SAI_NULL_OBJECT_ID;
    std::vector<sai_object_id_t> m_ports;
    sai_stats_mode_t m_statsMode = SAI_STATS_MODE_READ;
    std::unique_ptr<vobs::DBConnector> m_db;
    std::unique_ptr<vobs::RedisPipeline> m_pipe;
    std::unique_ptr<vobs::Table> m_countersTable;
};

// Names of counters as "FLEX_COUNTER_TABLE" lists them.
template <typename T>
std::vector<std::string> names(const std::vector<T>& ids) {
    std::vector<std::string> out;
    for (T id : ids) out.push_back(vexord::serializeStat(id));
    return out;
}

// The names of a context's bulk contexts, in key order.
template <typename Context>
std::vector<std::string> contextNames(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& kv : ctx.m_bulkContexts) out.push_back(kv.second->name);
    return out;
}

// How a context polls one VID: "single:A,B" for a single-call record, then
// "name:A,B" per bulk context that holds it (key order), space-separated;
// names without their "SAI_<TYPE>_STAT_" stem. "" when it is not polled.
template <typename T>
std::string registration(const vexord::CounterContext<T>& ctx, sai_object_id_t v) {
    auto list = [](const std::vector<T>& ids) {
        std::string out;
        for (T id : ids) {
            std::string n = vexord::serializeStat(id);
            size_t stem = n.find("_STAT_");
            out += (out.empty() ? "" : ",") + (stem == std::string::npos ? n : n.substr(stem + 6));
        }
        return out;
    };
    std::string out;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    auto it = ctx.m_objectCounterIds.find(v);
    if (it != ctx.m_objectCounterIds.end()) add("single:" + list(it->second->counterIds));
    for (const auto& kv : ctx.m_bulkContexts) {
        const auto& vids = kv.second->objectVids;
        for (size_t n = size_t(std::count(vids.begin(), vids.end(), v)); n > 0; n--)
            add(kv.second->name + ":" + list(kv.second->counterIds));
    }
    return out;
}

}  // namespace vexord_test
