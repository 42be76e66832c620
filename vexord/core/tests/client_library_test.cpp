// The client library's SAI (brontel::Sai) against a running synchroniser
// over the Redis fixture: what a client creates, sets, gets and removes
// reaches the vendor library, and the vendor's refusals come back to it.
#include "vexord_fixture.h"

#include <brontel/Sai.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace vexord_test {
namespace {

std::map<std::string, std::string> g_clientProfile;

const char* clientProfileValue(sai_switch_profile_id_t, const char* variable) {
    auto it = variable ? g_clientProfile.find(variable) : g_clientProfile.end();
    return it == g_clientProfile.end() ? nullptr : it->second.c_str();
}

int clientProfileNext(sai_switch_profile_id_t, const char**, const char**) { return -1; }

const sai_service_method_table_t kClientServices{clientProfileValue, clientProfileNext};

bool eventually(const std::function<bool()>& pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

sai_attribute_t u16Attr(sai_attr_id_t id, uint16_t v) {
    sai_attribute_t a{};
    a.id = id;
    a.value.u16 = v;
    return a;
}

sai_attribute_t boolAttr(sai_attr_id_t id, bool v) {
    sai_attribute_t a{};
    a.id = id;
    a.value.booldata = v;
    return a;
}

class ClientLibraryTest : public VexordTest {
protected:
    // zmq: the synchronous ZeroMQ channel, where every request is answered;
    // otherwise the asynchronous database channel, where only gets are.
    void startBoth(bool zmq) {
        m_options->m_contextConfig = writeContextConfig(zmq);
        start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
        g_clientProfile = {{"SAI_VX_CONTEXT_CONFIG", m_options->m_contextConfig}};
        m_clientSai = std::make_unique<brontel::Sai>();
        m_clientSai->setResponseTimeout(5000);
        ASSERT_EQ(m_clientSai->apiInitialize(0, &kClientServices), SAI_STATUS_SUCCESS);
    }

    void TearDown() override {
        m_clientSai.reset();
        VexordTest::TearDown();
    }

    std::string writeContextConfig(bool zmqEnable) {
        std::string path = m_tmp->path() + "/context_config.json";
        std::ofstream f(path);
        f << R"({"contexts": [{"globalContext": 0, "name": "vexord", "asicDb": "ASIC_DB",)"
          << R"( "countersDb": "COUNTERS_DB", "flexCounterDb": "FLEX_COUNTER_DB",)"
          << R"( "zmqEnable": )" << (zmqEnable ? "true" : "false") << R"(, "zmqEndpoint": "ipc://)" << m_tmp->path()
          << R"(/req", "zmqNotificationEndpoint": "ipc://)" << m_tmp->path()
          << R"(/ntf", "switches": [{"index": 0, "hardwareInfo": ""}]}]})";
        return path;
    }

    std::string stored(const std::string& key, const std::string& field) {
        auto row = hgetall(kAsicDb, "ASIC_STATE:" + key);
        auto it = row.find(field);
        return it == row.end() ? "" : it->second;
    }

    sai_object_id_t createVlan(uint16_t id, sai_status_t expected = SAI_STATUS_SUCCESS) {
        sai_attribute_t a = u16Attr(SAI_VLAN_ATTR_VLAN_ID, id);
        sai_object_id_t vlan = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(m_clientSai->create(SAI_OBJECT_TYPE_VLAN, &vlan, m_switchVid, 1, &a), expected);
        return vlan;
    }

    std::unique_ptr<brontel::Sai> m_clientSai;
};

class ClientLibraryChannelTest : public ClientLibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClientLibraryChannelTest, CreateSetGetRemoveReachTheVendorLibrary) {
    startBoth(GetParam());
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(m_clientSai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    ASSERT_EQ(sw, m_switchVid);

    // A get is always answered: the default router the vendor made, under a
    // VID that the synchroniser gave it.
    sai_attribute_t vrAttr{};
    vrAttr.id = SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID;
    ASSERT_EQ(m_clientSai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &vrAttr), SAI_STATUS_SUCCESS);
    EXPECT_EQ(m_clientSai->objectTypeQuery(vrAttr.value.oid), SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
    EXPECT_EQ(sai_object_type_query(ridOf(sai_serialize_object_id(vrAttr.value.oid))), SAI_OBJECT_TYPE_VIRTUAL_ROUTER);

    // The client names the VLAN; the synchroniser makes it in the vendor
    // library and pairs the VID with the vendor's RID.
    sai_object_id_t vlan = createVlan(100);
    ASSERT_EQ(m_clientSai->objectTypeQuery(vlan), SAI_OBJECT_TYPE_VLAN);
    sai_attribute_t got{};
    got.id = SAI_VLAN_ATTR_VLAN_ID;
    ASSERT_EQ(m_clientSai->get(SAI_OBJECT_TYPE_VLAN, vlan, 1, &got), SAI_STATUS_SUCCESS);
    EXPECT_EQ(got.value.u16, 100);
    sai_object_id_t rid = ridOf(sai_serialize_object_id(vlan));
    EXPECT_EQ(sai_object_type_query(rid), SAI_OBJECT_TYPE_VLAN);

    sai_attribute_t learn = boolAttr(SAI_VLAN_ATTR_LEARN_DISABLE, true);
    ASSERT_EQ(m_clientSai->set(SAI_OBJECT_TYPE_VLAN, vlan, &learn), SAI_STATUS_SUCCESS);
    got = sai_attribute_t{};
    got.id = SAI_VLAN_ATTR_LEARN_DISABLE;
    ASSERT_EQ(m_clientSai->get(SAI_OBJECT_TYPE_VLAN, vlan, 1, &got), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(got.value.booldata);
    std::string key = "SAI_OBJECT_TYPE_VLAN:" + sai_serialize_object_id(vlan);
    EXPECT_TRUE(eventually([&] { return stored(key, "SAI_VLAN_ATTR_LEARN_DISABLE") == "true"; }));

    ASSERT_EQ(m_clientSai->remove(SAI_OBJECT_TYPE_VLAN, vlan), SAI_STATUS_SUCCESS);
    // Requests run in turn: once a later get is answered, the remove has run.
    ASSERT_EQ(m_clientSai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &vrAttr), SAI_STATUS_SUCCESS);
    if (GetParam()) {
        // Only the synchronous channel answers a failed request; on the
        // database channel it ends the synchroniser's loop.
        got.id = SAI_VLAN_ATTR_VLAN_ID;
        EXPECT_EQ(m_clientSai->get(SAI_OBJECT_TYPE_VLAN, vlan, 1, &got), SAI_STATUS_FAILURE);
    }
    EXPECT_EQ(sai_object_type_query(rid), SAI_OBJECT_TYPE_NULL) << "still in the vendor library";
    EXPECT_FALSE(exists(kAsicDb, "ASIC_STATE:" + key));
    EXPECT_EQ(ridOf(sai_serialize_object_id(vlan)), SAI_NULL_OBJECT_ID);
}

// The database channel answers creates before they run: refusals come back
// on the synchronous one only.
TEST_F(ClientLibraryTest, VendorRefusalsComeBackOnTheSynchronousChannel) {
    startBoth(true);
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(m_clientSai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    createVlan(200);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        uint16_t vlanId;
        sai_status_t status;
    };
    const Case cases[] = {
        {"the VLAN exists", [] {}, 200, SAI_STATUS_ITEM_ALREADY_EXISTS},
        {"the vendor runs out",
         [] { saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_VLAN, SAI_STATUS_INSUFFICIENT_RESOURCES); },
         201, SAI_STATUS_INSUFFICIENT_RESOURCES},
        // The default VLAN and VLAN 200 fill it.
        {"past the capacity", [] { saistub::setCapacity(SAI_OBJECT_TYPE_VLAN, 2); }, 202,
         SAI_STATUS_INSUFFICIENT_RESOURCES},
        {"a VLAN ID out of range", [] { saistub::resetControl(); }, 4095, SAI_STATUS_INVALID_ATTR_VALUE_0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.arrange();
        auto pairs = hgetall(kAsicDb, "VIDTORID");
        createVlan(tc.vlanId, tc.status);
        EXPECT_EQ(hgetall(kAsicDb, "VIDTORID"), pairs) << "a refused create is stored nowhere";
    }
    // Service goes on after the refusals.
    sai_object_id_t vlan = createVlan(203);
    EXPECT_EQ(sai_object_type_query(ridOf(sai_serialize_object_id(vlan))), SAI_OBJECT_TYPE_VLAN);
}

INSTANTIATE_TEST_SUITE_P(Channels, ClientLibraryChannelTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ZeroMQ" : "Database"; });

}  // namespace
}  // namespace vexord_test
