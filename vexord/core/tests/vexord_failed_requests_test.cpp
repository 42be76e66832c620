// Failed requests followed by a restart: whatever a refusal, a late failure
// or a request half applied left behind, the next start succeeds and holds
// what the caller was told.
#include "vexord_objects_fixture.h"

#include <mervash/SaiAttributeList.h>

#include <functional>

namespace vexord_test {
namespace {

// Makes requests fail, restarts the service and compares the database with what the caller had
// been told. Each case is one row of a parameterised table: the test starts the service in the
// case's mode and runs its function, which sends the requests, checks the answer or notification
// and returns an Outcome for restartAndCheck. Where the vendor has to fail, the stub is armed just
// before the request meant to hit it. The check after the restart reads the stored rows and both
// ID maps, so a half-applied request shows up in either.
struct Outcome {
    std::vector<std::string> present;           // object keys that must be there after the restart
    std::map<std::string, std::string> fields;  // "key|field" -> value they must hold
    std::vector<std::string> absent;
};

class FailedRequestTest : public VexordObjectsTest {
protected:
    std::string vr(uint64_t index) const { return vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, index); }
    static std::string vrKey(const std::string& vid) { return "SAI_OBJECT_TYPE_VIRTUAL_ROUTER:" + vid; }

    // A request of the current mode; in asynchronous mode it is followed by
    // a get, whose answer shows it was served (or never answers once the
    // service ended).
    void send(const std::string& key, const std::string& op, const FV& fvs) {
        m_client->set(key, fvs, op);
        // An unanswered create gives no sign of being finished; requests are served in order, so
        // the answered get proves the create is done before the case goes on.
        if (m_async) getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    }

    // Ends the first service and starts a second one over the same Redis content. The options
    // object is kept, so the bulk setting of the case still applies, but the second start is
    // synchronous whatever mode the case used.
    void restartAndCheck(const Outcome& outcome) {
        stop("COLD");
        m_vexord.reset();
        m_sai.reset();
        saistub::resetControl();
        // The capture is shared by the whole test program; without this, an error logged earlier
        // would be taken for one of the second start.
        vexordSyslog().clear();
        start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
        settle();
        // A zero time-out looks only at lines already logged, so settle has to come first. An
        // empty result means there was no such line.
        EXPECT_EQ(vexordSyslog().waitFor("Runtime error during vexord init", std::chrono::milliseconds(0)), "");
        auto v2r = hgetall(kAsicDb, "VIDTORID");
        auto r2v = hgetall(kAsicDb, "RIDTOVID");
        // The maps must be exact inverses. Two VIDs sharing one RID would give sizes 2 and 1, and
        // a RID missing from the second map reads as an empty string, which equals no VID.
        EXPECT_EQ(v2r.size(), r2v.size());
        for (const auto& kv : v2r) EXPECT_EQ(r2v[kv.second], kv.first);
        for (const auto& key : outcome.present) {
            EXPECT_TRUE(exists(kAsicDb, "ASIC_STATE:" + key)) << key;
            // Cuts at the first colon, because the VID has one of its own:
            // SAI_OBJECT_TYPE_PORT:oid:0x0 gives oid:0x0.
            EXPECT_TRUE(v2r.count(key.substr(key.find(':') + 1))) << key;
        }
        for (const auto& kv : outcome.fields) {
            auto bar = kv.first.find('|');
            // A missing row or field reads as an empty string and so fails the comparison too.
            EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:" + kv.first.substr(0, bar))[kv.first.substr(bar + 1)], kv.second)
                << kv.first;
        }
        for (const auto& key : outcome.absent) {
            EXPECT_FALSE(exists(kAsicDb, "ASIC_STATE:" + key)) << key;
            // Checked apart from the row, since a mapping can outlive the object it belonged to.
            EXPECT_FALSE(v2r.count(key.substr(key.find(':') + 1))) << key;
        }
    }

    bool m_async = false;
};

// Case holds a function taking this class, while the class takes Case as its parameter type, so
// one of them has to be declared first.
class FailedRequestTable;

struct Case {
    const char* name;
    bool async;
    bool saiBulk;
    std::function<Outcome(FailedRequestTable&)> run;
};

// The case functions are not members of the fixture, so the protected helpers they call are made
// public here.
class FailedRequestTable : public FailedRequestTest, public ::testing::WithParamInterface<Case> {
public:
    using FailedRequestTest::bulk;
    using FailedRequestTest::call;
    using FailedRequestTest::m_client;
    using FailedRequestTest::nextHop;
    using FailedRequestTest::nextHopAttrs;
    using FailedRequestTest::nextNotification;
    using FailedRequestTest::ridOf;
    using FailedRequestTest::send;
    using FailedRequestTest::vidOf;
    using FailedRequestTest::vr;
    using FailedRequestTest::vrKey;
};

TEST_P(FailedRequestTable, TheNextStartHoldsWhatTheCallerWasTold) {
    const Case& c = GetParam();
    m_async = c.async;
    // Has to be set before start, which hands the options to the service's constructor.
    m_options->m_enableSaiBulkSupport = c.saiBulk;
    start(c.async ? SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC : SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    prepare(c.async);
    Outcome outcome = c.run(*this);
    restartAndCheck(outcome);
}

// Answers of one bulk request: its overall status and per-object statuses.
FV statuses(std::initializer_list<const char*> s) {
    // A bulk answer carries each status as a field name with an empty value, in request order, so
    // repeated statuses are kept.
    FV out;
    for (const char* v : s) out.emplace_back(v, "");
    return out;
}

// Only the first object naming the VID reaches the vendor, on either path.
// Next hops: the vendor has a bulk create and remove for them.
Outcome sameVidTwiceInOneCreate(FailedRequestTable& t) {
    std::string a = t.nextHop(0);
    uint64_t creates = saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_NEXT_HOP);
    FV out;
    EXPECT_EQ(t.bulk("bulkcreate", "NEXT_HOP", {{a, t.nextHopAttrs(0)}, {a, t.nextHopAttrs(1)}}, &out),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(out, statuses({"SAI_STATUS_SUCCESS", "SAI_STATUS_ITEM_ALREADY_EXISTS"}));
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_NEXT_HOP), creates + 1);
    const std::string key = "SAI_OBJECT_TYPE_NEXT_HOP:" + a;
    // The address tells which entry was stored: it is the one from nextHopAttrs(0), so the refused
    // duplicate did not overwrite the row.
    return Outcome{{key}, {{key + "|SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"}}, {}};
}

Outcome removeNamingOneVidTwice(FailedRequestTable& t) {
    std::string a = t.nextHop(0);
    FV attrs;
    mervash::Globals::splitFieldValues(t.nextHopAttrs(0), attrs);
    EXPECT_EQ(t.call("SAI_OBJECT_TYPE_NEXT_HOP:" + a, "create", attrs), SAI_STATUS_SUCCESS);
    FV out;
    EXPECT_EQ(t.bulk("bulkremove", "NEXT_HOP", {{a, ""}, {a, ""}}, &out), SAI_STATUS_FAILURE);
    EXPECT_EQ(out.size(), 2u);
    // EXPECT_EQ does not stop the function, so a short answer must not be indexed.
    if (out.size() == 2) {
        EXPECT_EQ(out[0].first, "SAI_STATUS_SUCCESS");
        // Only failure is required here; the exact status of the second entry is left open.
        EXPECT_NE(out[1].first, "SAI_STATUS_SUCCESS");
    }
    return Outcome{{}, {}, {"SAI_OBJECT_TYPE_NEXT_HOP:" + a}};
}

// The last four rows run two shared functions with vendor bulk calls on and off, so both paths
// must give the same result. Row names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRequestTable,
    ::testing::Values(
        Case{"AsyncCreateRefusedByTheVendor", true, false,
             [](FailedRequestTable& t) {
                 std::string a = t.vr(0x900);
                 saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_VIRTUAL_ROUTER,
                                       SAI_STATUS_INSUFFICIENT_RESOURCES);
                 // Sent without the get that send adds, because after the refusal that get might
                 // never be answered; the notification is awaited instead.
                 t.m_client->set(t.vrKey(a), {{"SAI_VIRTUAL_ROUTER_ATTR_LABEL", "a"}}, "create");
                 EXPECT_EQ(t.nextNotification().first, "switch_shutdown_request");
                 return Outcome{{}, {}, {t.vrKey(a)}};
             }},
        Case{"AsyncSetRefusedByTheVendor", true, false,
             [](FailedRequestTable& t) {
                 std::string a = t.vr(0x900);
                 t.send(t.vrKey(a), "create", {{"SAI_VIRTUAL_ROUTER_ATTR_LABEL", "old"}});
                 saistub::failNextCall(saistub::Op::Set, SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_STATUS_FAILURE);
                 t.m_client->set(t.vrKey(a), {{"SAI_VIRTUAL_ROUTER_ATTR_LABEL", "new"}}, "set");
                 EXPECT_EQ(t.nextNotification().first, "switch_shutdown_request");
                 // The refused value must not reach the stored copy, so the restart still finds
                 // the label from the create.
                 return Outcome{{t.vrKey(a)}, {{t.vrKey(a) + "|SAI_VIRTUAL_ROUTER_ATTR_LABEL", "old"}}, {}};
             }},
        Case{"BulkPortCreateFailingAfterTheVendorCall", false, true,
             [](FailedRequestTable& t) {
                 std::string p0 = t.vidOf(SAI_OBJECT_TYPE_PORT, 0x900), p1 = t.vidOf(SAI_OBJECT_TYPE_PORT, 0x901);
                 uint64_t removes = saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_PORT);
                 // The create itself succeeds; the failure comes when the lane list is read back
                 // from a new port.
                 saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE,
                                       SAI_PORT_ATTR_HW_LANE_LIST);
                 FV out;
                 EXPECT_EQ(t.bulk("bulkcreate", "PORT",
                                  {{p0, "SAI_PORT_ATTR_HW_LANE_LIST=2:100,101|SAI_PORT_ATTR_SPEED=100000"},
                                   {p1, "SAI_PORT_ATTR_HW_LANE_LIST=2:102,103|SAI_PORT_ATTR_SPEED=100000"}},
                                  &out),
                           SAI_STATUS_FAILURE);
                 // The request failed as a whole, so there are no per-object statuses.
                 EXPECT_TRUE(out.empty());
                 // Both ports left the ASIC again.
                 EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_PORT), removes + 2);
                 return Outcome{{}, {}, {"SAI_OBJECT_TYPE_PORT:" + p0, "SAI_OBJECT_TYPE_PORT:" + p1}};
             }},
        Case{"OneByOneRemoveFailingHalfWay", false, false,
             [](FailedRequestTable& t) {
                 std::string a = t.vr(0x900), unknown = t.vr(0x901);
                 EXPECT_EQ(t.call(t.vrKey(a), "create", {}), SAI_STATUS_SUCCESS);
                 FV out;
                 EXPECT_EQ(t.bulk("bulkremove", "VIRTUAL_ROUTER", {{a, ""}, {unknown, ""}}, &out), SAI_STATUS_FAILURE);
                 // The first remove stands although the overall status is a failure, so the router
                 // must stay gone after the restart.
                 EXPECT_EQ(out, statuses({"SAI_STATUS_SUCCESS", "SAI_STATUS_FAILURE"}));
                 return Outcome{{}, {}, {t.vrKey(a)}};
             }},
        Case{"AsyncOneByOneRemoveFailingHalfWay", true, false,
             [](FailedRequestTable& t) {
                 std::string a = t.vr(0x900), unknown = t.vr(0x901);
                 t.send(t.vrKey(a), "create", {});
                 t.m_client->set("SAI_OBJECT_TYPE_VIRTUAL_ROUTER", {{a, ""}, {unknown, ""}}, "bulkremove");
                 EXPECT_EQ(t.nextNotification().first, "switch_shutdown_request");
                 return Outcome{{}, {}, {t.vrKey(a)}};
             }},
        Case{"SameVidTwiceInOneVendorBulkCreate", false, true, sameVidTwiceInOneCreate},
        Case{"SameVidTwiceInOneOneByOneCreate", false, false, sameVidTwiceInOneCreate},
        Case{"VendorBulkRemoveNamingOneVidTwice", false, true, removeNamingOneVidTwice},
        Case{"OneByOneRemoveNamingOneVidTwice", false, false, removeNamingOneVidTwice}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexord_test
