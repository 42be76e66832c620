// Apply view end to end: objects on the ASIC, INIT_VIEW, a replay under new
// VIDs with some changes, APPLY_VIEW; then the stand-in's objects, the stored
// copy, the ID maps and the operations file are read back. Failures leave
// the stored copy as it was.
#include "vexord_objects_fixture.h"

#include <mervash/SaiAttributeList.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace vexord_test {
namespace {

using Rows = std::map<std::string, std::map<std::string, std::string>>;

class VexordApplyViewTest : public VexordObjectsTest {
protected:
    void SetUp() override {
        VexordObjectsTest::SetUp();
        vexordSyslog();
        m_options->m_enableTempView = true;
        m_options->m_enableSaiBulkSupport = true;
        // The operations file lands in the working directory.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_cwd = cwd;
        ASSERT_EQ(chdir(m_tmp->path().c_str()), 0);
    }

    void TearDown() override {
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        VexordObjectsTest::TearDown();
    }

    void create(const std::string& key, const FV& fvs) {
        if (m_async) {
            m_client->set(key, fvs, "create");
        } else {
            ASSERT_EQ(call(key, "create", fvs), SAI_STATUS_SUCCESS) << key;
        }
    }

    std::string nhKey(const std::string& vid) const { return "SAI_OBJECT_TYPE_NEXT_HOP:" + vid; }
    std::string rifKey(const std::string& vid) const { return "SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + vid; }
    std::string routeKeyOf(int i) const { return "SAI_OBJECT_TYPE_ROUTE_ENTRY:" + route(i); }
    FV nh(const std::string& ip, const std::string& rif) const {
        return {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                {"SAI_NEXT_HOP_ATTR_IP", ip},
                {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", rif}};
    }

    // The running state: a loopback interface, two next hops and a route
    // through each.
    void build(bool async) {
        m_async = async;
        start(async ? SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC : SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
        // The very first run's INIT_VIEW leaves requests going to the ASIC.
        ASSERT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
        prepare(async);
        create(nhKey(nextHop(0)), nh("192.0.2.1", m_rif));
        create(nhKey(nextHop(1)), nh("192.0.2.2", m_rif));
        create(routeKeyOf(0), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(0)}});
        create(routeKeyOf(1), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(1)}});
        settle();
        m_switchRid = ridOf(sai_serialize_object_id(m_switchVid));
        m_ridsBefore = {{m_rif, ridOf(m_rif)}, {nextHop(0), ridOf(nextHop(0))}, {nextHop(1), ridOf(nextHop(1))}};
    }

    // The replay under new VIDs: the interface and the first next hop as
    // they were, the second next hop at a new address, route 0 through it,
    // route 1 gone and route 2 new.
    void replay(const FV& switchExtra = {}) {
        ASSERT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
        FV sw = {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}};
        sw.insert(sw.end(), switchExtra.begin(), switchExtra.end());
        create(switchKey(), sw);
        m_newRif = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x710);
        m_newNh0 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 0x810);
        m_newNh1 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 0x811);
        create(rifKey(m_newRif), {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", m_vr},
                                  {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}});
        create(nhKey(m_newNh0), nh("192.0.2.1", m_newRif));
        create(nhKey(m_newNh1), nh("192.0.2.9", m_newRif));
        create(routeKeyOf(0), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", m_newNh1}});
        create(routeKeyOf(2), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", m_newNh0}});
        settle();
    }

    sai_status_t applyView(bool* gotAnswer = nullptr) {
        bool answeredIt = false;
        sai_status_t status = answered("SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW", "notify", {}, "notify", answeredIt);
        if (gotAnswer) *gotAnswer = answeredIt;
        return status;
    }

    Rows rows(const std::string& prefix) {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        Rows out;
        for (const auto& key : c.keys(prefix + "*")) out[key.substr(prefix.size())] = c.hgetall(key);
        return out;
    }

    std::map<std::string, std::string> vidToRid() { return hgetall(kAsicDb, "VIDTORID"); }

    // The stand-in's live objects per type name.
    std::map<std::string, size_t> asicCounts() {
        std::map<std::string, size_t> out;
        for (const auto& kv : saistub::objectCounts(m_switchRid)) out[sai_serialize_object_type(kv.first)] = kv.second;
        return out;
    }

    // The stored copy's objects per type name.
    std::map<std::string, size_t> storedCounts() {
        std::map<std::string, size_t> out;
        for (const auto& kv : rows("ASIC_STATE:")) out[kv.first.substr(0, kv.first.find(':'))]++;
        return out;
    }

    // Reads every attribute of a stored row back from the stand-in, VIDs
    // translated through the stored map, and answers mismatches as text.
    std::string readBack(const std::string& key, const std::map<std::string, std::string>& row) {
        auto v2r = vidToRid();
        auto rid = [&](sai_object_id_t vid) {
            if (vid == SAI_NULL_OBJECT_ID) return vid;
            auto it = v2r.find(sai_serialize_object_id(vid));
            if (it == v2r.end()) throw std::runtime_error("no RID for " + sai_serialize_object_id(vid));
            sai_object_id_t r;
            sai_deserialize_object_id(it->second, r);
            return r;
        };
        sai_object_meta_key_t mk{};
        sai_deserialize_object_meta_key(key, mk);
        const auto* info = sai_metadata_get_object_type_info(mk.objecttype);
        if (!info->isnonobjectid) {
            mk.objectkey.key.object_id = rid(mk.objectkey.key.object_id);
        } else {
            for (size_t i = 0; info->structmembers[i]; i++) {
                const auto* m = info->structmembers[i];
                if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) m->setoid(&mk, rid(m->getoid(&mk)));
            }
        }
        std::string out;
        for (const auto& fv : row) {
            if (fv.first == "NULL") continue;
            const sai_attr_metadata_t* meta = nullptr;
            sai_deserialize_attr_id(fv.first, meta);
            mervash::SaiAttributeList expected(mk.objecttype, {{fv.first, fv.second}}, false);
            mervash::SaiAttributeList got(mk.objecttype, {{fv.first, fv.second}}, false);
            auto& e = expected.get_attr_list()[0];
            if (meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) e.value.oid = rid(e.value.oid);
            sai_status_t status = m_sai->get(mk, 1, got.get_attr_list());
            std::string want = sai_serialize_attr_value(*meta, e),
                        have = sai_serialize_attr_value(*meta, got.get_attr_list()[0]);
            if (status != SAI_STATUS_SUCCESS || want != have)
                out += key + " " + fv.first + ": " + sai_serialize_status(status) + " " + have + " != " + want + "\n";
        }
        return out;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string m_cwd;
    bool m_async = false;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    std::map<std::string, sai_object_id_t> m_ridsBefore;
    std::string m_newRif, m_newNh0, m_newNh1;
};

class VexordApplyViewModeTest : public VexordApplyViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VexordApplyViewModeTest, ReplayWithChangesIsApplied) {
    m_options->m_enableUnittests = true;
    m_options->m_enableConsistencyCheck = true;
    build(GetParam());
    replay();
    const Rows temp = rows("TEMP_ASIC_STATE:");
    ASSERT_FALSE(temp.empty());
    const auto asicBefore = asicCounts();

    vexordSyslog().clear();
    ASSERT_EQ(applyView(), SAI_STATUS_SUCCESS);
    settle();

    // The stored copy is the temporary view (with the switch's own objects
    // the view takes over), and the temporary view is gone.
    const Rows stored = rows("ASIC_STATE:");
    EXPECT_TRUE(rows("TEMP_ASIC_STATE:").empty());
    for (const auto& kv : temp)
        EXPECT_EQ(stored.count(kv.first) ? stored.at(kv.first) : decltype(kv.second){}, kv.second) << kv.first;
    for (const auto& old : {rifKey(m_rif), nhKey(nextHop(0)), nhKey(nextHop(1)), routeKeyOf(1)})
        EXPECT_FALSE(stored.count(old)) << old;

    // Every object VID has its RID, and the maps are each other's inverse;
    // what matched keeps its RID, the moved next hop got a new one.
    auto v2r = vidToRid();
    auto r2v = hgetall(kAsicDb, "RIDTOVID");
    EXPECT_EQ(v2r.size(), r2v.size());
    for (const auto& kv : v2r) EXPECT_EQ(r2v[kv.second], kv.first);
    for (const auto& kv : stored) {
        sai_object_meta_key_t mk{};
        sai_deserialize_object_meta_key(kv.first, mk);
        if (!sai_metadata_get_object_type_info(mk.objecttype)->isnonobjectid) {
            EXPECT_TRUE(v2r.count(sai_serialize_object_id(mk.objectkey.key.object_id))) << kv.first;
        }
    }
    for (const auto& old : {m_rif, nextHop(0), nextHop(1)}) EXPECT_FALSE(v2r.count(old)) << old;
    EXPECT_EQ(ridOf(m_newRif), m_ridsBefore[m_rif]);
    EXPECT_EQ(ridOf(m_newNh0), m_ridsBefore[nextHop(0)]);
    EXPECT_NE(ridOf(m_newNh1), SAI_NULL_OBJECT_ID);
    EXPECT_NE(ridOf(m_newNh1), m_ridsBefore[nextHop(1)]);

    // The stand-in holds what the stored copy says, type by type and value
    // by value.
    const auto asicAfter = asicCounts();
    EXPECT_EQ(asicAfter, asicBefore);
    for (const auto& kv : storedCounts())
        EXPECT_EQ(asicAfter.count(kv.first) ? asicAfter.at(kv.first) : 0, kv.second) << kv.first;
    std::string mismatches;
    for (const auto& kv : temp) mismatches += readBack(kv.first, kv.second);
    EXPECT_EQ(mismatches, "");

    // The consistency check ran and found nothing; requests reach the ASIC
    // again under the new VIDs.
    EXPECT_NE(vexordSyslog().waitFor("performing consistency check"), "");
    for (const auto& line : vexordSyslog().lines()) EXPECT_EQ(line.find("missmatch"), std::string::npos) << line;
    EXPECT_EQ(getValue(nhKey(m_newNh1), "SAI_NEXT_HOP_ATTR_IP", "0.0.0.0"), "192.0.2.9");

    // The operations in execution order, in the current view's VIDs: the
    // stale route's remove first, the stale next hop's after the route
    // that released it.
    const std::string sw = sai_serialize_object_id(m_switchVid);
    EXPECT_EQ(readFile(m_tmp->path() + "/applyview.log"),
              "ASIC_OPERATIONS: 5\n"
              "ASIC_OPERATIONS on " +
                  sw +
                  " : 5\n"
                  "o remove: " +
                  routeKeyOf(1) +
                  "\n"
                  "o create: " +
                  nhKey(m_newNh1) +
                  "\n"
                  "a: SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID " +
                  m_rif +
                  "\n"
                  "a: SAI_NEXT_HOP_ATTR_IP 192.0.2.9\n"
                  "a: SAI_NEXT_HOP_ATTR_TYPE SAI_NEXT_HOP_TYPE_IP\n"
                  "o set: " +
                  routeKeyOf(0) +
                  "\n"
                  "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " +
                  m_newNh1 +
                  "\n"
                  "o create: " +
                  routeKeyOf(2) +
                  "\n"
                  "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " +
                  nextHop(0) +
                  "\n"
                  "o remove: " +
                  nhKey(nextHop(1)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, VexordApplyViewModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "async" : "sync"; });

}  // namespace
}  // namespace vexord_test

namespace vexord_test {
namespace {

// Everything a failed apply view must leave alone: the stored copy, the
// temporary view, the ID maps and every write the vendor library saw.
struct Untouched {
    std::map<std::string, std::map<std::string, std::string>> db;
    std::vector<uint64_t> writes;
};

class VexordApplyViewFailureTest : public VexordApplyViewTest {
protected:
    Untouched snapshot() { return {storedState(), writeCalls()}; }
    void expectUntouched(const Untouched& before) {
        EXPECT_EQ(storedState(), before.db);
        EXPECT_EQ(writeCalls(), before.writes);
    }
    // The main loop's failure path: a shutdown request for the switch.
    void expectShutdownRequest() {
        auto ntf = nextNotification();
        EXPECT_EQ(ntf.first, "switch_shutdown_request");
        sai_object_id_t vid = SAI_NULL_OBJECT_ID;
        if (!ntf.second.empty()) sai_deserialize_switch_shutdown_request(ntf.second, vid);
        EXPECT_EQ(vid, m_switchVid);
    }
    void writeRow(const std::string& key, const std::map<std::string, std::string>& row) {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        for (const auto& kv : row) c.hset(key, kv.first, kv.second);
    }
    void deleteKeys(const std::string& pattern) {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        for (const auto& key : c.keys(pattern)) c.del(key);
    }
    std::string otherSwitchKey() const {
        return "SAI_OBJECT_TYPE_SWITCH:" + sai_serialize_object_id(brontel::VirtualObjectIdManager::constructObjectId(
                                               SAI_OBJECT_TYPE_SWITCH, 1, 1, 0));
    }
};

class VexordApplyViewExecutionFailureTest : public VexordApplyViewFailureTest,
                                            public ::testing::WithParamInterface<bool> {};

// The fourth operation (the new route's create) fails: the three before it
// stay on the ASIC, the stored copy stays as it was, and service ends.
TEST_P(VexordApplyViewExecutionFailureTest, FailedOperationStopsExecution) {
    build(GetParam());
    replay();
    const auto before = snapshot();
    const auto asicBefore = asicCounts();
    vexordSyslog().clear();
    saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_STATUS_FAILURE);

    bool gotAnswer = false;
    EXPECT_EQ(applyView(&gotAnswer), SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    expectShutdownRequest();

    const std::string failed = "failed to execute api: create, key: " + routeKeyOf(2) + ", status: SAI_STATUS_FAILURE";
    EXPECT_NE(vexordSyslog().waitFor("field: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID, value: " + nextHop(0)), "");
    EXPECT_NE(vexordSyslog().waitFor("Error while executing asic operations, ASIC is in inconsistent state: :- "
                                     "asic_process_event: " +
                                     failed),
              "");
    EXPECT_NE(vexordSyslog().waitFor("Runtime error: :- asic_process_event: " + failed), "");

    // The stale route is gone, the new next hop exists, the last remove
    // never ran.
    auto asicAfter = asicCounts();
    EXPECT_EQ(asicAfter["SAI_OBJECT_TYPE_ROUTE_ENTRY"], asicBefore.at("SAI_OBJECT_TYPE_ROUTE_ENTRY") - 1);
    EXPECT_EQ(asicAfter["SAI_OBJECT_TYPE_NEXT_HOP"], asicBefore.at("SAI_OBJECT_TYPE_NEXT_HOP") + 1);
    EXPECT_EQ(saistub::callCount(saistub::Op::Create), before.writes[0] + 2);
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove), before.writes[1] + 1);
    EXPECT_EQ(saistub::callCount(saistub::Op::Set), before.writes[2] + 1);
    EXPECT_EQ(storedState(), before.db);
}

INSTANTIATE_TEST_SUITE_P(Modes, VexordApplyViewExecutionFailureTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "async" : "sync"; });

// The checks before anything is built: an exception, answered as a failure,
// with the ASIC and the database as they were.
struct FatalCase {
    const char* name;
    const char* message;  // with %s for the switch VID text, where it has one
    bool otherSwitch;     // the VID in the message is the other switch's
    std::function<void(VexordApplyViewFailureTest&)> tamper;
};

class VexordApplyViewFatalTest : public VexordApplyViewFailureTest, public ::testing::WithParamInterface<FatalCase> {
public:
    using VexordApplyViewFailureTest::deleteKeys;
    using VexordApplyViewFailureTest::otherSwitchKey;
    using VexordApplyViewFailureTest::writeRow;
};

TEST_P(VexordApplyViewFatalTest, FatalCheckTouchesNothing) {
    const auto& c = GetParam();
    build(false);
    replay();
    c.tamper(*this);
    const auto before = snapshot();
    vexordSyslog().clear();

    bool gotAnswer = false;
    EXPECT_EQ(applyView(&gotAnswer), SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    char message[256];
    std::string vid =
        c.otherSwitch ? otherSwitchKey().substr(otherSwitchKey().find(':') + 1) : sai_serialize_object_id(m_switchVid);
    snprintf(message, sizeof(message), c.message, vid.c_str());
    EXPECT_NE(vexordSyslog().waitFor(std::string(":- applyView: ") + message), "");
    expectShutdownRequest();
    expectUntouched(before);
}

const std::map<std::string, std::string> kInitSwitch = {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}};

INSTANTIATE_TEST_SUITE_P(
    Checks, VexordApplyViewFatalTest,
    ::testing::Values(
        FatalCase{"OneSwitchMoreInTemporaryView", "current view switches: 1 != temporary view switches: 2, FATAL",
                  false,
                  [](VexordApplyViewFailureTest& t) {
                      static_cast<VexordApplyViewFatalTest&>(t).writeRow(
                          "TEMP_ASIC_STATE:" + static_cast<VexordApplyViewFatalTest&>(t).otherSwitchKey(), kInitSwitch);
                  }},
        FatalCase{"MoreSwitchesThanDefined", "current asic view switches 2 != defined switches 1, FATAL", false,
                  [](VexordApplyViewFailureTest& t) {
                      auto& f = static_cast<VexordApplyViewFatalTest&>(t);
                      f.writeRow("ASIC_STATE:" + f.otherSwitchKey(), kInitSwitch);
                      f.writeRow("TEMP_ASIC_STATE:" + f.otherSwitchKey(), kInitSwitch);
                  }},
        FatalCase{"TemporaryViewOfAnotherSwitch", "switch VID %s missing from temporary view!, FATAL", false,
                  [](VexordApplyViewFailureTest& t) {
                      auto& f = static_cast<VexordApplyViewFatalTest&>(t);
                      f.deleteKeys("TEMP_ASIC_STATE:*");
                      f.writeRow("TEMP_ASIC_STATE:" + f.otherSwitchKey(), kInitSwitch);
                  }},
        FatalCase{"StoredSwitchUnknownToAsic", "switch VID %s missing from ASIC, FATAL", true,
                  [](VexordApplyViewFailureTest& t) {
                      auto& f = static_cast<VexordApplyViewFatalTest&>(t);
                      f.deleteKeys("ASIC_STATE:*");
                      f.deleteKeys("TEMP_ASIC_STATE:*");
                      f.writeRow("ASIC_STATE:" + f.otherSwitchKey(), kInitSwitch);
                      f.writeRow("TEMP_ASIC_STATE:" + f.otherSwitchKey(), kInitSwitch);
                  }}),
    [](const auto& info) { return info.param.name; });

// A temporary view edited by hand or cut short fails its comparison:
// answered as a failure, nothing changed, and service goes on.
TEST_F(VexordApplyViewFailureTest, BadTemporaryViewFailsComparison) {
    struct Case {
        const char* what;
        std::function<void()> tamper;
        const char* logged;
    } cases[] = {
        {"a next hop on an interface that exists nowhere",
         [&] {
             writeRow("TEMP_ASIC_STATE:" + nhKey(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 0x8ff)),
                      {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                       {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.77"},
                       {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x7ff)}});
         },
         "Exception: "},
        {"an attribute the metadata does not know",
         [&] {
             writeRow("TEMP_ASIC_STATE:" + nhKey(m_newNh0), {{"SAI_NEXT_HOP_ATTR_NO_SUCH_THING", "1"}});
         },
         "Exception: unknown attribute id: 'SAI_NEXT_HOP_ATTR_NO_SUCH_THING'"},
        {"the switch row cut off", [&] { deleteKeys("TEMP_ASIC_STATE:" + switchKey()); },
         "Exception: :- fromDump: only one switch is expected in ASIC view, got: 0 switches"},
    };
    build(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replay();
        c.tamper();
        const auto before = snapshot();
        vexordSyslog().clear();
        bool gotAnswer = false;
        EXPECT_EQ(applyView(&gotAnswer), SAI_STATUS_FAILURE);
        EXPECT_TRUE(gotAnswer);
        EXPECT_NE(vexordSyslog().waitFor(std::string(":- applyView: ") + c.logged), "");
        expectUntouched(before);
        // Service goes on, straight to the ASIC.
        EXPECT_EQ(getValue(nhKey(nextHop(0)), "SAI_NEXT_HOP_ATTR_IP", "0.0.0.0"), "192.0.2.1");
        EXPECT_TRUE(nextNotification(200).first.empty());
    }
}

// Rows that parse but that the vendor library would refuse: the comparison
// knows them from the metadata, so apply view fails before its first write,
// whether init view took them as requests or they were written straight
// into the temporary table.
TEST_F(VexordApplyViewFailureTest, ViewBreakingTheMetadataWritesNothing) {
    struct Case {
        const char* what;
        bool asRequest;
        std::function<void()> tamper;
        const char* logged;
    } cases[] = {
        {"a next hop of type IP without its address", true,
         [&] {
             create(nhKey(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 0x8f0)),
                    {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                     {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", m_newRif}});
         },
         "mandatory attribute SAI_NEXT_HOP_ATTR_IP is missing"},
        {"a route whose next hop is a virtual router", true,
         [&] {
             create(routeKeyOf(3), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", m_vr}});
         },
         "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID holds "},
        {"a group member without its next hop", false,
         [&] {
             auto group = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 0x900);
             writeRow("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP_GROUP:" + group,
                      {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_ECMP"}});
             writeRow("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" +
                          vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 0x901),
                      {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", group}});
         },
         "mandatory attribute SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID is missing"},
        {"a read-only attribute on a new object", false,
         [&] {
             writeRow("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP_GROUP:" + vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 0x902),
                      {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_ECMP"},
                       {"SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_COUNT", "2"}});
         },
         "SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_COUNT is read-only"},
        {"a route naming a next hop as its virtual router", false,
         [&] {
             auto key = routeKeyOf(4);
             auto vrAt = key.find(m_vr);
             ASSERT_NE(vrAt, std::string::npos);
             key.replace(vrAt, m_vr.size(), m_newNh0);
             writeRow("TEMP_ASIC_STATE:" + key, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", m_newNh0}});
         },
         "key member vr_id holds "},
        {"a create-only attribute changed on an object kept by its VID", false,
         [&] {
             writeRow("TEMP_ASIC_STATE:" + rifKey(m_rif),
                      {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", m_vr},
                       {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_SUB_PORT"}});
         },
         "SAI_ROUTER_INTERFACE_ATTR_TYPE"},
    };
    build(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replay();
        c.tamper();
        if (c.asRequest) settle();
        const auto before = snapshot();
        vexordSyslog().clear();
        bool gotAnswer = false;
        EXPECT_EQ(applyView(&gotAnswer), SAI_STATUS_FAILURE);
        EXPECT_TRUE(gotAnswer);
        auto line = vexordSyslog().waitFor(":- applyView: Exception: ");
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        expectUntouched(before);
        EXPECT_TRUE(nextNotification(200).first.empty());
        // Service goes on, straight to the ASIC.
        EXPECT_EQ(getValue(nhKey(nextHop(0)), "SAI_NEXT_HOP_ATTR_IP", "0.0.0.0"), "192.0.2.1");
    }
}

}  // namespace
}  // namespace vexord_test

namespace vexord_test {
namespace {

// No switch and nothing stored: apply view only clears the stored copy and
// the maps, and the operations file holds the total alone.
TEST_F(VexordApplyViewTest, NoSwitchClearsTheStoredCopy) {
    m_options->m_enableUnittests = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    {
        vobs::DBConnector c(kAsicDb, redis().socketPath(), 0);
        c.hset("VIDTORID", "oid:0x4000000000900", "oid:0x77");
        c.hset("RIDTOVID", "oid:0x77", "oid:0x4000000000900");
    }
    EXPECT_EQ(applyView(), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(storedState().empty());
    EXPECT_EQ(readFile(m_tmp->path() + "/applyview.log"), "ASIC_OPERATIONS: 0\n");
}

// A failed set that the workaround tolerates counts as done: apply view
// succeeds and the stored copy takes the temporary view's value.
TEST_F(VexordApplyViewTest, ToleratedSetFailureSucceeds) {
    const std::string mac = "02:11:22:33:44:55";
    build(false);
    replay({{"SAI_SWITCH_ATTR_SRC_MAC_ADDRESS", mac}});
    const auto sets = saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH);
    saistub::failNextCall(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH, SAI_STATUS_FAILURE,
                          SAI_SWITCH_ATTR_SRC_MAC_ADDRESS);
    vexordSyslog().clear();
    EXPECT_EQ(applyView(), SAI_STATUS_SUCCESS);
    EXPECT_EQ(saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH), sets + 1);
    EXPECT_NE(vexordSyslog().waitFor("setting SAI_SWITCH_ATTR_SRC_MAC_ADDRESS failed: SAI_STATUS_FAILURE, not all "
                                     "platforms support this attribute"),
              "");
    EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:" + switchKey())["SAI_SWITCH_ATTR_SRC_MAC_ADDRESS"], mac);
    EXPECT_TRUE(rows("TEMP_ASIC_STATE:").empty());
    EXPECT_EQ(getValue(nhKey(m_newNh0), "SAI_NEXT_HOP_ATTR_IP", "0.0.0.0"), "192.0.2.1");
}

// The first apply view of an express start compares nothing: fast API goes
// off on the switch, and a refusal is what the notify answers.
class VexordApplyViewFastBootTest : public VexordApplyViewTest, public ::testing::WithParamInterface<sai_status_t> {};

TEST_P(VexordApplyViewFastBootTest, FirstApplyViewTurnsFastApiOff) {
    m_options->m_startType = vexord::VEXORD_START_TYPE_EXPRESS_BOOT;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const sai_object_id_t rid = ridOf(sai_serialize_object_id(m_switchVid));
    if (GetParam() != SAI_STATUS_SUCCESS)
        saistub::failNextCall(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH, GetParam(), SAI_SWITCH_ATTR_FAST_API_ENABLE);
    vexordSyslog().clear();
    const auto sets = m_sai->switchBoolSets().size();
    EXPECT_EQ(applyView(), GetParam());
    auto recorded = m_sai->switchBoolSets();
    ASSERT_EQ(recorded.size(), sets + 1);
    EXPECT_EQ(recorded.back(), std::make_pair(std::string("SAI_SWITCH_ATTR_FAST_API_ENABLE"), false));
    if (GetParam() != SAI_STATUS_SUCCESS) {
        EXPECT_NE(vexordSyslog().waitFor(
                      "Failed to set SAI_SWITCH_ATTR_FAST_API_ENABLE=false: " + sai_serialize_status(GetParam()) +
                      " for switch RID: " + sai_serialize_object_id(rid)),
                  "");
    }
    for (const auto& line : vexordSyslog().lines()) EXPECT_EQ(line.find("srand seed"), std::string::npos) << line;
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, VexordApplyViewFastBootTest,
                         ::testing::Values(SAI_STATUS_SUCCESS, SAI_STATUS_NOT_SUPPORTED),
                         [](const auto& info) { return info.param == SAI_STATUS_SUCCESS ? "set" : "refused"; });

}  // namespace
}  // namespace vexord_test

namespace vexord_test {
namespace {

// Two switches, the second's temporary view broken: its comparison throws
// after the first's queued operations, and nothing reaches either ASIC.
TEST_F(VexordApplyViewFailureTest, SecondSwitchComparisonFailureExecutesNothing) {
    {
        std::string path = m_tmp->path() + "/context_config.json";
        std::ofstream f(path);
        f << R"({"contexts": [{"globalContext": 0, "name": "vexord", "asicDb": "ASIC_DB",)"
          << R"( "countersDb": "COUNTERS_DB", "flexCounterDb": "FLEX_COUNTER_DB", "zmqEnable": false,)"
          << R"( "switches": [{"index": 0, "hardwareInfo": ""}, {"index": 1, "hardwareInfo": "sw1"}]}]})";
        m_options->m_contextConfig = path;
    }
    build(false);
    const std::string secondKey = otherSwitchKey();
    const FV second = {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"},
                       {"SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO", "3:115,119,49"}};
    ASSERT_EQ(call(secondKey, "create", second), SAI_STATUS_SUCCESS);
    settle();
    replay();
    create(secondKey, second);
    // The second switch's view names a VLAN the metadata cannot parse.
    writeRow("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_VLAN:" +
                 sai_serialize_object_id(
                     brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_VLAN, 1, 0x40, 0)),
             {{"SAI_VLAN_ATTR_VLAN_ID", "not a number"}});
    const auto before = snapshot();
    vexordSyslog().clear();
    bool gotAnswer = false;
    EXPECT_EQ(applyView(&gotAnswer), SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    EXPECT_NE(vexordSyslog().waitFor(":- applyView: Exception: "), "");
    // The first switch was compared, and had operations queued.
    EXPECT_NE(vexordSyslog().waitFor("ASIC operations to execute: 5"), "");
    expectUntouched(before);
}

}  // namespace
}  // namespace vexord_test

namespace vexord_test {
namespace {

// A consistency check that fails after the stored copy was rebuilt: fatal
// with EnableUnittests, only logged without.
class VexordApplyViewCheckFailureTest : public VexordApplyViewFailureTest,
                                        public ::testing::WithParamInterface<bool> {};

TEST_P(VexordApplyViewCheckFailureTest, FailedCheckIsFatalOnlyInUnitTests) {
    const bool unittests = GetParam();
    m_options->m_enableUnittests = unittests;
    m_options->m_enableConsistencyCheck = true;
    build(false);
    replay();
    const Rows temp = rows("TEMP_ASIC_STATE:");
    // The check's read of the interface fails.
    saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_STATUS_FAILURE);
    vexordSyslog().clear();
    bool gotAnswer = false;
    EXPECT_EQ(applyView(&gotAnswer), unittests ? SAI_STATUS_FAILURE : SAI_STATUS_SUCCESS);
    EXPECT_TRUE(gotAnswer);
    EXPECT_NE(vexordSyslog().waitFor("failed to get SAI_ROUTER_INTERFACE_ATTR_"), "");
    if (unittests) {
        EXPECT_NE(vexordSyslog().waitFor(":- applyView: ASIC content is different than DB content!"), "");
        expectShutdownRequest();
    } else {
        EXPECT_TRUE(nextNotification(200).first.empty());
    }
    // Either way the stored copy was rebuilt first.
    EXPECT_TRUE(rows("TEMP_ASIC_STATE:").empty());
    const Rows stored = rows("ASIC_STATE:");
    for (const auto& kv : temp) EXPECT_TRUE(stored.count(kv.first)) << kv.first;
}

INSTANTIATE_TEST_SUITE_P(Options, VexordApplyViewCheckFailureTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "unittests" : "plain"; });

}  // namespace
}  // namespace vexord_test
