// VendorSai against the stand-in vendor library.
#include "vendor_fixture.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <vobs/logger.h>
#include <zuvex/testing/syslog_capture.h>

using namespace std::chrono_literals;
using saistub::Op;
using vexord::VendorSai;
using vexord_test::VendorSaiTest;

namespace {

sai_route_entry_t routeEntry(sai_object_id_t sw, sai_object_id_t vr) {
    sai_route_entry_t r;
    // Clears the union bytes that an IPv4 address does not use, which would otherwise be
    // indeterminate.
    std::memset(&r, 0, sizeof(r));
    r.switch_id = sw;
    r.vr_id = vr;
    r.destination.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
    r.destination.addr.ip4 = htonl(0xc0000200);  // 192.0.2.0/24
    r.destination.mask.ip4 = htonl(0xffffff00);
    return r;
}

TEST_F(VendorSaiTest, InitializeUninitializeInitialize) {
    initialize();
    // The adapter refuses a second start by itself: the call count on the next line stays at 1.
    EXPECT_EQ(m_sai->apiInitialize(0, m_table.getServiceMethodTable()), SAI_STATUS_FAILURE);
    EXPECT_EQ(saistub::callCount(Op::ApiInitialize, SAI_OBJECT_TYPE_NULL), 1u);
    sai_object_id_t sw = createSwitch();
    EXPECT_NE(sw, SAI_NULL_OBJECT_ID);
    EXPECT_EQ(m_sai->objectTypeQuery(sw), SAI_OBJECT_TYPE_SWITCH);

    EXPECT_EQ(m_sai->apiUninitialize(), SAI_STATUS_SUCCESS);
    EXPECT_EQ(m_sai->apiUninitialize(), SAI_STATUS_FAILURE);
    // Preset to 1 to show that the refused create leaves it alone. The same variable receives a
    // real id further down.
    sai_object_id_t vr = 1;
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, &vr, sw, 0, nullptr), SAI_STATUS_FAILURE);
    EXPECT_EQ(vr, 1u);

    initialize();
    // The switch is created anew, because the earlier id belongs to the session that was shut
    // down.
    sw = createSwitch();
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, &vr, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    EXPECT_EQ(m_sai->objectTypeQuery(vr), SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
    EXPECT_EQ(m_sai->switchIdQuery(vr), sw);
}

TEST_F(VendorSaiTest, InitializeWithoutTableMakesNoCall) {
    EXPECT_EQ(m_sai->apiInitialize(0, nullptr), SAI_STATUS_INVALID_PARAMETER);
    // The missing table is noticed before the library is called, and the start that follows shows
    // that the refusal left the adapter usable.
    EXPECT_EQ(saistub::callCount(Op::ApiInitialize, SAI_OBJECT_TYPE_NULL), 0u);
    initialize();
}

// The library's version is checked during apiInitialize, after the library itself has been
// started. A version that is too low or cannot be read therefore has to be answered by shutting
// the library down again.
TEST_F(VendorSaiTest, ApiVersionGate) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        sai_status_t expected;
    };
    const std::vector<Case> cases = {
        {"version query fails",
         [] { saistub::failNextCall(Op::QueryApiVersion, SAI_OBJECT_TYPE_NULL, SAI_STATUS_NOT_SUPPORTED); },
         SAI_STATUS_NOT_SUPPORTED},
        {"version 10899 is too old", [] { saistub::setApiVersion(10899); }, SAI_STATUS_FAILURE},
        {"version 10900 is the minimum", [] { saistub::setApiVersion(10900); }, SAI_STATUS_SUCCESS},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clears the settings and call counts of the previous case, so the counts below belong to
        // this case alone.
        saistub::resetControl();
        // An adapter of its own for the case; the fixture's adapter stays uninitialised throughout
        // and does not add to the counts.
        auto sai = std::make_shared<VendorSai>();
        tc.arrange();
        EXPECT_EQ(sai->apiInitialize(0, m_table.getServiceMethodTable()), tc.expected);
        if (tc.expected == SAI_STATUS_SUCCESS) {
            EXPECT_EQ(saistub::callCount(Op::ApiUninitialize, SAI_OBJECT_TYPE_NULL), 0u);
            // Destroying an initialised adapter uninitialises the library, which the count going
            // from 0 to 1 shows.
            sai.reset();
            EXPECT_EQ(saistub::callCount(Op::ApiUninitialize, SAI_OBJECT_TYPE_NULL), 1u);
            continue;
        }
        // Refused: the library was initialised and is taken down again, so
        // the adapter is not initialised and a later start finds it clean.
        EXPECT_EQ(saistub::callCount(Op::ApiUninitialize, SAI_OBJECT_TYPE_NULL), 1u);
        EXPECT_EQ(sai->objectTypeQuery(1), SAI_OBJECT_TYPE_NULL);
        sai_object_id_t id = 0;
        EXPECT_EQ(sai->create(SAI_OBJECT_TYPE_SWITCH, &id, 0, 0, nullptr), SAI_STATUS_FAILURE);
        // Removes the arranged fault, so the same adapter object can now start.
        saistub::resetControl();
        EXPECT_EQ(sai->apiInitialize(0, m_table.getServiceMethodTable()), SAI_STATUS_SUCCESS);
        sai.reset();
    }
}

// Before initialisation the adapter must answer for itself: a failure status, outputs untouched
// and no call to the vendor. One call stands for each family, because the families have separate
// entry points.
TEST_F(VendorSaiTest, EveryFamilyRefusesBeforeInitialize) {
    // The outputs start with values that a refusal would not produce, such as 7, 5, 9 and 0xabcd,
    // and are compared again after the calls.
    sai_object_id_t id = 7;
    sai_attribute_t attr{};
    sai_route_entry_t route = routeEntry(1, 2);
    sai_status_t statuses[1] = {SAI_STATUS_SUCCESS};
    uint32_t count = 0;
    const sai_attribute_t* lists[1] = {&attr};
    sai_stat_id_t stat = 0;
    uint64_t counter = 5;
    uint32_t reg = 0xabcd;
    sai_attr_capability_t cap{};
    uint64_t avail = 9;
    const std::vector<std::pair<const char*, std::function<sai_status_t()>>> calls = {
        {"create", [&] { return m_sai->create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, &id, 1, 0, nullptr); }},
        {"remove", [&] { return m_sai->remove(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1); }},
        {"set", [&] { return m_sai->set(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, &attr); }},
        {"get", [&] { return m_sai->get(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, 1, &attr); }},
        {"typed entry create", [&] { return m_sai->create(&route, 0, nullptr); }},
        {"typed bulk create",
         [&] { return m_sai->bulkCreate(1, &route, &count, lists, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, statuses); }},
        {"bulk create by type",
         [&] {
             return m_sai->bulkCreate(SAI_OBJECT_TYPE_LAG_MEMBER, 1, 1, &count, lists,
                                      SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, &id, statuses);
         }},
        {"statistics", [&] { return m_sai->getStats(SAI_OBJECT_TYPE_PORT, 1, 1, &stat, &counter); }},
        {"bulk statistics",
         [&] {
             return m_sai->bulkGetStats(1, SAI_OBJECT_TYPE_PORT, 0, nullptr, 0, nullptr, SAI_STATS_MODE_READ, statuses,
                                        &counter);
         }},
        {"capability", [&] { return m_sai->queryAttributeCapability(1, SAI_OBJECT_TYPE_PORT, 0, &cap); }},
        {"availability", [&] { return m_sai->objectTypeGetAvailability(1, SAI_OBJECT_TYPE_VLAN, 0, nullptr, &avail); }},
        {"fdb flush", [&] { return m_sai->flushFdbEntries(1, 0, nullptr); }},
        {"mdio", [&] { return m_sai->switchMdioRead(1, 0, 0, 1, &reg); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        EXPECT_EQ(call.second(), SAI_STATUS_FAILURE);
    }
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(statuses[0], SAI_STATUS_SUCCESS);
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(reg, 0xabcdu);
    EXPECT_EQ(avail, 9u);
    // The two queries return an id or a type and have no status, so null is their way to refuse.
    EXPECT_EQ(m_sai->objectTypeQuery(1), SAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(m_sai->switchIdQuery(1), SAI_NULL_OBJECT_ID);
    const std::pair<Op, sai_object_type_t> vendorCalls[] = {{Op::Create, SAI_OBJECT_TYPE_VIRTUAL_ROUTER},
                                                            {Op::Remove, SAI_OBJECT_TYPE_VIRTUAL_ROUTER},
                                                            {Op::Set, SAI_OBJECT_TYPE_VIRTUAL_ROUTER},
                                                            {Op::Get, SAI_OBJECT_TYPE_VIRTUAL_ROUTER},
                                                            {Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY},
                                                            {Op::BulkCreate, SAI_OBJECT_TYPE_ROUTE_ENTRY},
                                                            {Op::BulkCreate, SAI_OBJECT_TYPE_LAG_MEMBER},
                                                            {Op::GetStats, SAI_OBJECT_TYPE_PORT},
                                                            {Op::QueryAttributeCapability, SAI_OBJECT_TYPE_PORT},
                                                            {Op::ObjectTypeGetAvailability, SAI_OBJECT_TYPE_VLAN},
                                                            {Op::FlushFdbEntries, SAI_OBJECT_TYPE_FDB_FLUSH},
                                                            {Op::MdioRead, SAI_OBJECT_TYPE_SWITCH}};
    for (const auto& c : vendorCalls)
        EXPECT_EQ(saistub::callCount(c.first, c.second), 0u) << int(c.first) << " " << int(c.second);
}

TEST_F(VendorSaiTest, MissingBulkMembersAndApisAnswerNotSupported) {
    // The gaps are made before initialize because the adapter queries the vendor's APIs during
    // that call.
    ASSERT_TRUE(saistub::nullMethod(SAI_API_ROUTE, "create_route_entries"));
    ASSERT_TRUE(saistub::nullMethod(SAI_API_LAG, "create_lag_members"));
    saistub::withholdApi(SAI_API_DROX_VIP);
    saistub::withholdApi(SAI_API_FDB);
    initialize();
    sai_object_id_t sw = createSwitch();

    sai_route_entry_t route =
        routeEntry(sw, getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID));
    sai_vip_entry_t vip{};
    sai_eni_ether_address_map_entry_t eni{};
    uint32_t count = 0;
    sai_attribute_t attr{};
    const sai_attribute_t* lists[1] = {&attr};
    sai_attribute_t* outLists[1] = {&attr};
    // 0x55 and the ITEM_NOT_FOUND below are values that none of the cases returns, so any write to
    // them is noticed.
    sai_object_id_t ids[1] = {0x55};
    sai_status_t st[1] = {SAI_STATUS_ITEM_NOT_FOUND};
    const auto mode = SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR;
    sai_stat_st_capability_list_t stcap{};

    struct Case {
        const char* name;
        std::function<sai_status_t()> call;
        sai_status_t expected;
    };
    // Two refusals are kept apart. NOT_SUPPORTED means there is no vendor function for the
    // operation, because its member is null, its API is withheld or the type has none.
    // NOT_IMPLEMENTED means the adapter does not serve the operation for that type, whatever the
    // vendor offers.
    const std::vector<Case> cases = {
        {"typed bulk member left null", [&] { return m_sai->bulkCreate(1, &route, &count, lists, mode, st); },
         SAI_STATUS_NOT_SUPPORTED},
        {"typed bulk of a withheld api", [&] { return m_sai->bulkCreate(1, &vip, &count, lists, mode, st); },
         SAI_STATUS_NOT_SUPPORTED},
        {"typed bulk set without a set column", [&] { return m_sai->bulkSet(1, &eni, &attr, mode, st); },
         SAI_STATUS_NOT_SUPPORTED},
        {"typed bulk get", [&] { return m_sai->bulkGet(1, &route, &count, outLists, mode, st); },
         SAI_STATUS_NOT_IMPLEMENTED},
        {"by-type member left null",
         [&] { return m_sai->bulkCreate(SAI_OBJECT_TYPE_LAG_MEMBER, sw, 1, &count, lists, mode, ids, st); },
         SAI_STATUS_NOT_SUPPORTED},
        {"by-type operation not served",
         [&] { return m_sai->bulkSet(SAI_OBJECT_TYPE_NEXT_HOP, 1, ids, &attr, mode, st); }, SAI_STATUS_NOT_IMPLEMENTED},
        {"bulk get served for ports only",
         [&] { return m_sai->bulkGet(SAI_OBJECT_TYPE_QUEUE, 1, ids, &count, outLists, mode, st); },
         SAI_STATUS_NOT_IMPLEMENTED},
        {"fdb flush of a withheld api", [&] { return m_sai->flushFdbEntries(sw, 0, nullptr); },
         SAI_STATUS_NOT_SUPPORTED},
        {"statistics-state capability", [&] { return m_sai->queryStatsStCapability(sw, SAI_OBJECT_TYPE_PORT, &stcap); },
         SAI_STATUS_NOT_IMPLEMENTED},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(tc.call(), tc.expected);
        // Callers therefore cannot rely on the status array after such a return; the returned
        // status is all they get.
        EXPECT_EQ(st[0], SAI_STATUS_ITEM_NOT_FOUND);  // statuses untouched on a refusal
        EXPECT_EQ(ids[0], 0x55u);
    }
    EXPECT_EQ(saistub::callCount(Op::BulkCreate, SAI_OBJECT_TYPE_ROUTE_ENTRY), 0u);
    EXPECT_EQ(saistub::callCount(Op::BulkCreate, SAI_OBJECT_TYPE_LAG_MEMBER), 0u);
    EXPECT_EQ(saistub::callCount(Op::FlushFdbEntries, SAI_OBJECT_TYPE_FDB_FLUSH), 0u);
}

TEST_F(VendorSaiTest, OperationsReachTheVendorLibrary) {
    initialize();
    sai_object_id_t sw = createSwitch();
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);

    // A failed create leaves the caller's ID alone.
    saistub::failNextCall(Op::Create, SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_STATUS_INSUFFICIENT_RESOURCES);
    sai_object_id_t newVr = 0x42;
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, &newVr, sw, 0, nullptr), SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(newVr, 0x42u);

    // Typed entry through the meta-key form of the base.
    sai_route_entry_t route = routeEntry(sw, vr);
    sai_attribute_t action{};
    action.id = SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION;
    action.value.s32 = SAI_PACKET_ACTION_DROP;
    sai_object_meta_key_t mk{};
    // The object type in the key selects which member of the union is read, so both have to be set
    // together.
    mk.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    mk.objectkey.key.route_entry = route;
    EXPECT_EQ(m_sai->create(mk, sw, 1, &action), SAI_STATUS_SUCCESS);
    sai_attribute_t read{};
    read.id = SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION;
    // Reads through the typed overload what was created through the key, which shows that both
    // forms reach the same entry.
    EXPECT_EQ(m_sai->get(&route, 1, &read), SAI_STATUS_SUCCESS);
    EXPECT_EQ(read.value.s32, SAI_PACKET_ACTION_DROP);
    // A duplicate create and a second remove bring back the vendor's own status unchanged.
    EXPECT_EQ(m_sai->create(&route, 1, &action), SAI_STATUS_ITEM_ALREADY_EXISTS);
    EXPECT_EQ(m_sai->remove(&route), SAI_STATUS_SUCCESS);
    EXPECT_EQ(m_sai->remove(&route), SAI_STATUS_ITEM_NOT_FOUND);

    // Bulk by object type passes the switch through and returns the new IDs.
    sai_object_id_t lag = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_LAG, &lag, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    std::vector<sai_object_id_t> ports(8);
    sai_attribute_t list{};
    list.id = SAI_SWITCH_ATTR_PORT_LIST;
    // The count goes in as the room available, 8, and comes back as the number of ports, 4, as the
    // fixture's profile says.
    list.value.objlist.count = 8;
    list.value.objlist.list = ports.data();
    ASSERT_EQ(m_sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &list), SAI_STATUS_SUCCESS);
    ASSERT_EQ(list.value.objlist.count, 4u);
    // Two members with two attributes each. The bulk call takes one attribute count and one list
    // pointer per object.
    sai_attribute_t memberAttrs[2][2] = {};
    for (int i = 0; i < 2; i++) {
        memberAttrs[i][0].id = SAI_LAG_MEMBER_ATTR_LAG_ID;
        memberAttrs[i][0].value.oid = lag;
        memberAttrs[i][1].id = SAI_LAG_MEMBER_ATTR_PORT_ID;
        memberAttrs[i][1].value.oid = ports[i];
    }
    uint32_t counts[2] = {2, 2};
    const sai_attribute_t* lists[2] = {memberAttrs[0], memberAttrs[1]};
    sai_object_id_t members[2] = {};
    // Preset to a failure, so the success checked below must have been written by the call.
    sai_status_t st[2] = {SAI_STATUS_FAILURE, SAI_STATUS_FAILURE};
    EXPECT_EQ(m_sai->bulkCreate(SAI_OBJECT_TYPE_LAG_MEMBER, sw, 2, counts, lists, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR,
                                members, st),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[0], SAI_STATUS_SUCCESS);
    // Checks the second id, which shows that the array was filled beyond its first element.
    EXPECT_EQ(m_sai->objectTypeQuery(members[1]), SAI_OBJECT_TYPE_LAG_MEMBER);

    // Statistics: the only argument check.
    sai_stat_id_t ids[1] = {SAI_PORT_STAT_IF_IN_OCTETS};
    uint64_t values[1] = {1};
    EXPECT_EQ(m_sai->getStats(SAI_OBJECT_TYPE_PORT, ports[0], 1, ids, nullptr), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m_sai->getStats(SAI_OBJECT_TYPE_PORT, ports[0], 1, ids, values), SAI_STATUS_SUCCESS);

    uint32_t reg = 0;
    // The status is not looked at here, just that the read arrived at the vendor.
    m_sai->switchMdioRead(sw, 0, 0, 1, &reg);
    EXPECT_EQ(saistub::callCount(Op::MdioRead, SAI_OBJECT_TYPE_SWITCH), 1u);
}

TEST_F(VendorSaiTest, LogLevelsAreKeptEvenWhenRefused) {
    // NOTICE is the level reported for an API whose level was never set.
    EXPECT_EQ(m_sai->logGet(SAI_API_PORT), SAI_LOG_LEVEL_NOTICE);
    // Each refusal is the library's own status, passed through; the level
    // is kept whatever the library said.
    struct Case {
        const char* name;
        std::function<void()> before;
        sai_api_t api;
        sai_log_level_t level;
        sai_status_t status;
    };
    // The cases build on one another: the second one initialises the adapter, and the ones after
    // it run in that state.
    const Case cases[] = {
        {"before initialisation", [] {}, SAI_API_PORT, SAI_LOG_LEVEL_DEBUG, SAI_STATUS_UNINITIALIZED},
        {"initialised", [&] { initialize(); }, SAI_API_PORT, SAI_LOG_LEVEL_INFO, SAI_STATUS_SUCCESS},
        {"withheld API", [] { saistub::withholdApi(SAI_API_ROUTE); }, SAI_API_ROUTE, SAI_LOG_LEVEL_ERROR,
         SAI_STATUS_NOT_SUPPORTED},
        {"level out of range", [] {}, SAI_API_VLAN, static_cast<sai_log_level_t>(SAI_LOG_LEVEL_CRITICAL + 1),
         SAI_STATUS_INVALID_PARAMETER},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.before();
        EXPECT_EQ(m_sai->logSet(tc.api, tc.level), tc.status);
        EXPECT_EQ(m_sai->logGet(tc.api), tc.level);
    }
    // The port level from the second case is still there after the route and VLAN cases, so levels
    // are kept per API.
    EXPECT_EQ(m_sai->logGet(SAI_API_PORT), SAI_LOG_LEVEL_INFO);
}

// A switch shell may keep the vendor's set call from returning for a long time, so that one
// attribute is set without the API lock. The first half shows another thread getting through
// meanwhile; the second half shows that an ordinary set still keeps others out.
TEST_F(VendorSaiTest, SwitchShellSetRunsWithoutTheApiLock) {
    initialize();
    sai_object_id_t sw = createSwitch();

    // The vendor parks inside the shell set; another thread's get completes.
    saistub::blockNextCall(Op::Set, SAI_OBJECT_TYPE_SWITCH);
    sai_attribute_t shell{};
    shell.id = SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE;
    shell.value.booldata = true;
    // launch::async forces a thread of its own. A deferred call would not run before get(), so
    // nothing would ever reach the blocking point.
    auto setDone = std::async(std::launch::async, [&] { return m_sai->set(SAI_OBJECT_TYPE_SWITCH, sw, &shell); });
    // The get may start only once the set is known to be inside the vendor; otherwise it could
    // finish first and prove nothing.
    ASSERT_TRUE(saistub::waitUntilBlocked(5s));
    auto getDone = std::async(std::launch::async, [&] {
        sai_attribute_t a{};
        a.id = SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS;
        return m_sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &a);
    });
    // The five seconds are just an upper bound for a failing run, as the wait ends as soon as the
    // get completes.
    EXPECT_EQ(getDone.wait_for(5s), std::future_status::ready);
    // Has to come before setDone.get(), which would otherwise wait for a call that nobody
    // releases.
    saistub::releaseBlockedCall();
    EXPECT_EQ(setDone.get(), SAI_STATUS_SUCCESS);
    EXPECT_EQ(getDone.get(), SAI_STATUS_SUCCESS);

    // Any other set holds the lock: the get waits until the set returns.
    saistub::blockNextCall(Op::Set, SAI_OBJECT_TYPE_SWITCH);
    sai_attribute_t other{};
    other.id = SAI_SWITCH_ATTR_FDB_AGING_TIME;
    other.value.u32 = 300;
    setDone = std::async(std::launch::async, [&] { return m_sai->set(SAI_OBJECT_TYPE_SWITCH, sw, &other); });
    ASSERT_TRUE(saistub::waitUntilBlocked(5s));
    getDone = std::async(std::launch::async, [&] {
        sai_attribute_t a{};
        a.id = SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS;
        return m_sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &a);
    });
    // Here the timeout is the expected outcome, so the wait is short: it adds its full length to
    // each run.
    EXPECT_EQ(getDone.wait_for(100ms), std::future_status::timeout);
    saistub::releaseBlockedCall();
    EXPECT_EQ(setDone.get(), SAI_STATUS_SUCCESS);
    // Once the set has returned the lock is free, and the waiting get completes with a normal
    // result.
    EXPECT_EQ(getDone.get(), SAI_STATUS_SUCCESS);
}

TEST_F(VendorSaiTest, ProfileValuesReachTheVendorThroughTheTableSlot) {
    // Three tables bound at once (slots 0, 1, 2): the vendor is handed the
    // last one and must be answered by its handler, not by the others.
    vexord::ServiceMethodTable other;
    // The three tables answer differently for the port count: 4 from the fixture, 2 from this one
    // and 6 from ours. The number of active ports read below thus names the handler that was
    // asked.
    other.profileGetValue = [](sai_switch_profile_id_t, const char*) -> const char* { return "2"; };
    vexord::ServiceMethodTable ours;
    ours.profileGetValue = [](sai_switch_profile_id_t, const char* v) -> const char* {
        return v && std::string(v) == "SAI_NUM_PORTS" ? "6" : nullptr;
    };
    ours.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
    ASSERT_NE(ours.getServiceMethodTable(), other.getServiceMethodTable());
    ASSERT_NE(ours.getServiceMethodTable(), m_table.getServiceMethodTable());
    ASSERT_EQ(m_sai->apiInitialize(0, ours.getServiceMethodTable()), SAI_STATUS_SUCCESS);
    sai_object_id_t sw = createSwitch();
    sai_attribute_t a{};
    a.id = SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS;
    ASSERT_EQ(m_sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &a), SAI_STATUS_SUCCESS);
    EXPECT_EQ(a.value.u32, 6u);
    // The table is a local of this test and is destroyed before TearDown runs, so leaving the
    // reset to TearDown would be too late.
    m_sai.reset();  // the library must not outlive the table it was given
}

}  // namespace

namespace {

// Checks the exact text of the adapter's log lines, first before initialisation, then for a
// refused version and finally for operations that are not available. waitFor returns an empty
// string when the expected line does not arrive.
TEST_F(VendorSaiTest, LogLines) {
    zuvex::testing::SyslogCapture capture;
    // The minimum priority belongs to the logger as a whole and not to this test, so it is saved
    // here and put back at the end.
    auto saved = vobs::Logger::getMinPrio();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);

    sai_route_entry_t route = routeEntry(1, 2);
    m_sai->create(&route, 0, nullptr);
    // The line contains the full signature of the method, so a change to its parameter types
    // changes this text as well.
    EXPECT_NE(capture.waitFor(":- create: virtual sai_status_t vexord::VendorSai::create(const sai_route_entry_t*, "
                              "uint32_t, const sai_attribute_t*): api not initialized"),
              "");
    m_sai->objectTypeQuery(1);
    EXPECT_NE(capture.waitFor("vexord::VendorSai::objectTypeQuery(sai_object_id_t): SAI API not initialized"), "");

    // Only the vendor's version is below the minimum of 10900. The headers' version, 11601, is
    // above it, but the message names both.
    saistub::setApiVersion(10899);
    m_sai->apiInitialize(0, m_table.getServiceMethodTable());
    EXPECT_NE(capture.waitFor(":- apiInitialize: SAI API vendor version: 10899"), "");
    EXPECT_NE(capture.waitFor(":- apiInitialize: SAI API min version: 10900"), "");
    EXPECT_NE(capture.waitFor(":- apiInitialize: SAI API headers version: 11601"), "");
    EXPECT_NE(capture.waitFor("SAI implementation API version 10899 or SAI headers API version 11601 does not meet "
                              "minimum version requirements, min version required: 10900"),
              "");

    // Drops the low version set above; without this the initialize below would be refused again.
    saistub::resetControl();
    ASSERT_TRUE(saistub::nullMethod(SAI_API_ROUTE, "create_route_entries"));
    saistub::withholdApi(SAI_API_DROX_VIP);
    saistub::withholdApi(SAI_API_DROX_FLOW);
    initialize();
    // Two APIs are withheld. The route API does not count, because its table is returned and just
    // one member in it is null.
    EXPECT_NE(capture.waitFor(":- apiInitialize: sai_api_query failed for 2 apis"), "");
    uint32_t count = 0;
    sai_status_t st[1];
    sai_attribute_t attr{};
    const sai_attribute_t* lists[1] = {&attr};
    m_sai->bulkCreate(1, &route, &count, lists, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, st);
    EXPECT_NE(capture.waitFor(":- bulkCreate: create_route_entries is not supported"), "");
    // Zero objects and null arrays are enough here, since the type is refused before the arrays
    // matter.
    m_sai->bulkSet(SAI_OBJECT_TYPE_NEXT_HOP, 0, nullptr, nullptr, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, st);
    EXPECT_NE(capture.waitFor(":- bulkSet: not implemented SAI_OBJECT_TYPE_NEXT_HOP, FIXME"), "");

    vobs::Logger::setMinPrio(saved);
}

}  // namespace
