// A real Vexord over the stand-in vendor library and a private Redis, driven
// black-box through its request channel, with the notification and
// restart-query channels at hand.
#pragma once

#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <saistub/control.h>
#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include <brontel/Channel.h>
#include <brontel/VirtualObjectIdManager.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FlexCounterManager.h"
#include "VendorSai.h"
#include "Vexord.h"

namespace vexord_test {

// The one capture of the synchroniser's log lines in a test program; the
// first call must come before the logger first writes.
inline zuvex::testing::SyslogCapture& vexordSyslog() {
    static zuvex::testing::SyslogCapture capture;
    return capture;
}

// The real adapter, remembering every boolean switch attribute it was asked
// to set (the restart attributes), in order.
class RecordingVendorSai : public vexord::VendorSai {
public:
    using vexord::VendorSai::set;

    sai_status_t set(sai_object_type_t objectType, sai_object_id_t objectId, const sai_attribute_t* attr) override {
        if (objectType == SAI_OBJECT_TYPE_SWITCH && attr && attr->id != SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE) {
            auto* meta = sai_metadata_get_attr_metadata(objectType, attr->id);
            if (meta && meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_BOOL) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_switchBoolSets.emplace_back(meta->attridname, attr->value.booldata);
            }
        }
        return vexord::VendorSai::set(objectType, objectId, attr);
    }

    // Availability queries, with the attribute values as they reached the SAI.
    sai_status_t objectTypeGetAvailability(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t attrCount,
                                           const sai_attribute_t* attrList, uint64_t* count) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_availabilityAttrs.assign(attrList, attrList + attrCount);
        }
        return vexord::VendorSai::objectTypeGetAvailability(switchId, objectType, attrCount, attrList, count);
    }

    std::vector<sai_attribute_t> availabilityAttrs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_availabilityAttrs;
    }

    std::vector<std::pair<std::string, bool>> switchBoolSets() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_switchBoolSets;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, bool>> m_switchBoolSets;
    std::vector<sai_attribute_t> m_availabilityAttrs;
};

class VexordTest : public zuvex::testing::RedisTest {
protected:
    static constexpr int kAsicDb = 1;
    static constexpr int kFlexDb = 5;
    static constexpr int kStateDb = 6;

    void SetUp() override {
        RedisTest::SetUp();
        setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
        vobs::DBConfig::reset();
        saistub::resetControl();
        m_tmp = std::make_unique<zuvex::testing::TempDir>("vexord");
        m_switchVid = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
        m_options = std::make_shared<vexord::CommandLineOptions>();
        m_options->m_disableExitSleep = false;
    }

    void TearDown() override {
        if (m_thread.joinable()) {
            sendRestartQuery("COLD");
            m_thread.join();
        }
        m_vexord.reset();
        m_sai.reset();
        m_client.reset();
        saistub::resetControl();
        m_tmp.reset();
        RedisTest::TearDown();
    }

    std::string writeProfile(const std::vector<std::string>& extraLines = {}) {
        std::string path = m_tmp->path() + "/profile.ini";
        std::ofstream f(path);
        f << "SAI_NUM_PORTS=4\n";
        f << "SAI_WARM_BOOT_WRITE_FILE=" << m_tmp->path() << "/warm.bin\n";
        for (const auto& l : extraLines) f << l << "\n";
        return path;
    }

    // Builds the synchroniser (the constructor initialises the SAI API) and
    // runs its main loop on a thread of its own.
    void start(sai_redis_communication_mode_t mode, std::shared_ptr<RecordingVendorSai> sai = nullptr) {
        m_options->m_redisCommunicationMode = mode;
        if (m_options->m_profileMapFile.empty()) m_options->m_profileMapFile = writeProfile();
        m_client = std::make_unique<brontel::RedisChannel>("ASIC_DB");
        m_client->setResponseTimeout(5000);
        m_ntfDb = std::make_unique<vobs::DBConnector>("ASIC_DB", 0);
        m_notifications = std::make_unique<vobs::NotificationConsumer>(m_ntfDb.get(), "NOTIFICATIONS");
        m_sai = sai ? sai : std::make_shared<RecordingVendorSai>();
        m_vexord = std::make_shared<vexord::Vexord>(m_sai, m_options, false);
        m_thread = std::thread([this] { m_vexord->run(); });
    }

    void stop(const std::string& restartType = "COLD") {
        sendRestartQuery(restartType);
        m_thread.join();
    }

    void sendRestartQuery(const std::string& type) {
        vobs::DBConnector db("ASIC_DB", 0);
        vobs::NotificationProducer producer(&db, "RESTARTQUERY");
        producer.send(type, "", {});
    }

    // One request and its answer (synchronous mode, or any mode for the
    // requests that are always answered).
    sai_status_t request(const std::string& key, const std::string& op, const std::vector<vobs::FieldValueTuple>& fvs,
                         const std::string& responseOp, std::vector<vobs::FieldValueTuple>* out = nullptr) {
        m_client->set(key, fvs, op);
        vobs::KeyOpFieldsValuesTuple kco;
        sai_status_t status = m_client->wait(responseOp, kco);
        if (out) *out = vobs::kfvFieldsValues(kco);
        return status;
    }

    // Like request, and tells an answer from the channel's time-out: the
    // answer's key is the status it carries.
    sai_status_t answered(const std::string& key, const std::string& op, const std::vector<vobs::FieldValueTuple>& fvs,
                          const std::string& responseOp, bool& gotAnswer,
                          std::vector<vobs::FieldValueTuple>* out = nullptr) {
        m_client->set(key, fvs, op);
        vobs::KeyOpFieldsValuesTuple kco;
        sai_status_t status = m_client->wait(responseOp, kco);
        gotAnswer = !vobs::kfvKey(kco).empty() && vobs::kfvKey(kco) == sai_serialize_status(status);
        if (out) *out = vobs::kfvFieldsValues(kco);
        return status;
    }

    sai_status_t call(const std::string& key, const std::string& op, const std::vector<vobs::FieldValueTuple>& fvs,
                      std::vector<vobs::FieldValueTuple>* out = nullptr) {
        return request(key, op, fvs, "getresponse", out);
    }

    std::string switchKey() const { return "SAI_OBJECT_TYPE_SWITCH:" + sai_serialize_object_id(m_switchVid); }

    void createSwitch() {
        ASSERT_EQ(call(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
        // Requests are served one after the other and the stored copy is
        // written after the answer: once a later request is answered, the
        // switch's rows are all there.
        getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    }

    // A get that must succeed; the value of its first attribute.
    std::string getValue(const std::string& key, const std::string& attr, const std::string& value = "") {
        std::vector<vobs::FieldValueTuple> out;
        EXPECT_EQ(call(key, "get", {{attr, value.empty() ? "oid:0x0" : value}}, &out), SAI_STATUS_SUCCESS);
        return out.empty() ? std::string() : out[0].second;
    }

    std::string routeKey(const std::string& vrVid, const std::string& prefix) const {
        return "SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"" + prefix + "\",\"switch_id\":\"" +
               sai_serialize_object_id(m_switchVid) + "\",\"vr_id\":\"" + vrVid + "\"}";
    }

    std::map<std::string, std::string> hgetall(int db, const std::string& key) {
        vobs::DBConnector c(db, redis().socketPath(), 0);
        return c.hgetall(key);
    }

    bool exists(int db, const std::string& key) {
        vobs::DBConnector c(db, redis().socketPath(), 0);
        return c.exists(key);
    }

    // The next notification within the time-out: (op, data); op empty when none came.
    std::pair<std::string, std::string> nextNotification(int timeoutMs = 5000) {
        vobs::Select s;
        s.addSelectable(m_notifications.get());
        vobs::Selectable* sel = nullptr;
        if (m_notifications->peek() == 0 && s.select(&sel, timeoutMs) != vobs::Select::OBJECT) return {};
        std::string op, data;
        std::vector<vobs::FieldValueTuple> values;
        m_notifications->pop(op, data, values);
        return {op, data};
    }

    // Everything the synchroniser keeps in the ASIC database: the stored copy,
    // the temporary view, the ID maps and the per-switch hashes (not the VID
    // counter, which only ever grows, nor the request queue).
    std::map<std::string, std::map<std::string, std::string>> storedState() {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        std::map<std::string, std::map<std::string, std::string>> out;
        for (const char* pattern :
             {"ASIC_STATE:*", "TEMP_ASIC_STATE:*", "VIDTORID", "RIDTOVID", "LANES*", "COLDVIDS*", "HIDDEN*"})
            for (const auto& key : c.keys(pattern)) out[key] = c.hgetall(key);
        return out;
    }

    // The vendor library's call count of every operation.
    static std::vector<uint64_t> vendorCallCounts() {
        std::vector<uint64_t> out;
        for (int op = static_cast<int>(saistub::Op::ApiInitialize);
             op <= static_cast<int>(saistub::Op::QueryApiVersion); op++)
            out.push_back(saistub::callCount(static_cast<saistub::Op>(op)));
        return out;
    }

    static std::string vidOf(sai_object_type_t type, uint64_t index) {
        return sai_serialize_object_id(brontel::VirtualObjectIdManager::constructObjectId(type, 0, index, 0));
    }

    sai_object_id_t ridOf(const std::string& vid) {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        auto rid = c.hget("VIDTORID", vid);
        sai_object_id_t out = SAI_NULL_OBJECT_ID;
        if (rid) sai_deserialize_object_id(*rid, out);
        return out;
    }

    std::unique_ptr<zuvex::testing::TempDir> m_tmp;
    std::shared_ptr<vexord::CommandLineOptions> m_options;
    std::shared_ptr<RecordingVendorSai> m_sai;
    std::shared_ptr<vexord::Vexord> m_vexord;
    std::unique_ptr<brontel::RedisChannel> m_client;
    std::unique_ptr<vobs::DBConnector> m_ntfDb;
    std::unique_ptr<vobs::NotificationConsumer> m_notifications;
    std::thread m_thread;
    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
};

}  // namespace vexord_test
