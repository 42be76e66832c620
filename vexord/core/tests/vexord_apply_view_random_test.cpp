// Apply view over seeded random states, as a client that restarts would
// drive it: INIT_VIEW, the whole state re-created under fresh VIDs, then
// APPLY_VIEW. Each state holds two VRFs with loopback interfaces, next hops
// and routes, buffer pools and profiles, ACL tables with entries and
// counters; attributes are set, changed and left to their defaults from one
// state to the next. After each apply the stand-in is read back: every
// stored attribute, the defaults of those left out, the objects per type,
// and no VID naming an object the stand-in no longer holds.
#include "vexord_objects_fixture.h"

#include <brontel/VirtualObjectIdManager.h>
#include <mervash/SaiAttributeList.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace vexord_test {
namespace {

using Row = std::map<std::string, std::string>;

// One object of a state, references by the names of other objects.
struct Item {
    sai_object_type_t type;
    // The name is how refs of later items find this object. Routes leave it empty, as nothing
    // refers to them and their key is made of VRF and prefix.
    std::string name;
    Row values;
    // Names stay unresolved until rowsOf turns them into VIDs, so the description of a state does
    // not depend on the VIDs it is replayed under.
    std::map<std::string, std::string> refs;
    // A route: its VRF's name and prefix.
    std::string vrf, prefix;
};

// The types the states are made of; the switch's own objects aside, the
// stand-in must hold exactly the stored number of each.
const sai_object_type_t kStateTypes[] = {
    SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_OBJECT_TYPE_NEXT_HOP,
    SAI_OBJECT_TYPE_ROUTE_ENTRY,    SAI_OBJECT_TYPE_BUFFER_POOL,      SAI_OBJECT_TYPE_BUFFER_PROFILE,
    SAI_OBJECT_TYPE_ACL_TABLE,      SAI_OBJECT_TYPE_ACL_COUNTER,      SAI_OBJECT_TYPE_ACL_ENTRY};

// A state drawn from small pools, so that consecutive states share most
// objects and differ in a few attributes; in dependency order.
std::vector<Item> randomState(std::mt19937& rng) {
    // Returns 0 to n - 1 and needs n above zero. The pools that any() draws from must therefore
    // not be empty, which is why next hops, buffer pools and ACL tables are counted as 1 +
    // pick(...).
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
    auto any = [&](const std::vector<std::string>& v) { return v[pick(v.size())]; };
    std::vector<Item> items;

    Item vr2{SAI_OBJECT_TYPE_VIRTUAL_ROUTER, "vr2", {}, {}, "", ""};
    // Leaves the attribute out in half the states and sets true or false in a quarter each. Going
    // from a set value to none makes the apply restore the default.
    if (chance(50)) vr2.values["SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE"] = chance(50) ? "true" : "false";
    items.push_back(vr2);
    // "vr" has no item of its own: it is the switch's default virtual router, whose VID rowsOf
    // puts in beforehand.
    std::vector<std::string> vrfs = {"vr", "vr2"}, rifs, nhs;
    for (auto& vrf : vrfs) {
        rifs.push_back("rif-" + vrf);
        items.push_back({SAI_OBJECT_TYPE_ROUTER_INTERFACE,
                         rifs.back(),
                         {{"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}},
                         {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vrf}},
                         "",
                         ""});
    }
    std::vector<std::string> ips = {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
    // Shuffling gives nh0 a different address from state to state while the next hops within one
    // state stay distinct. At most three of the four addresses are used, so ips[i] stays in range.
    std::shuffle(ips.begin(), ips.end(), rng);
    for (size_t i = 0, n = 1 + pick(3); i < n; i++) {
        nhs.push_back("nh" + std::to_string(i));
        items.push_back({SAI_OBJECT_TYPE_NEXT_HOP,
                         nhs.back(),
                         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"}, {"SAI_NEXT_HOP_ATTR_IP", ips[i]}},
                         {{"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", any(rifs)}},
                         "",
                         ""});
    }
    for (auto& vrf : vrfs) {
        for (const char* prefix : {"198.51.100.0/24", "203.0.113.0/24", "10.0.0.0/8"}) {
            // Each of the two VRFs may hold each of the three prefixes, so a state has between
            // none and six routes.
            if (!chance(70)) continue;
            Item route{SAI_OBJECT_TYPE_ROUTE_ENTRY, "", {}, {}, vrf, prefix};
            // A route has either a packet action or a next hop, not both. When it changes from one
            // to the other between states, the attribute no longer given has to be reset.
            if (chance(20))
                route.values["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"] = "SAI_PACKET_ACTION_DROP";
            else
                route.refs["SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"] = any(nhs);
            items.push_back(route);
        }
    }

    std::vector<std::string> pools;
    for (size_t i = 0, n = 1 + pick(2); i < n; i++) {
        pools.push_back("pool" + std::to_string(i));
        items.push_back({SAI_OBJECT_TYPE_BUFFER_POOL,
                         pools.back(),
                         {{"SAI_BUFFER_POOL_ATTR_TYPE",
                           chance(50) ? "SAI_BUFFER_POOL_TYPE_INGRESS" : "SAI_BUFFER_POOL_TYPE_EGRESS"},
                          {"SAI_BUFFER_POOL_ATTR_SIZE", chance(50) ? "1000" : "2000"}},
                         {},
                         "",
                         ""});
    }
    // From none to three, so a state may drop the profiles of the one before it altogether.
    for (size_t i = 0, n = pick(4); i < n; i++) {
        Item profile{SAI_OBJECT_TYPE_BUFFER_PROFILE,
                     "profile" + std::to_string(i),
                     {{"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", chance(50) ? "0" : "64"},
                      {"SAI_BUFFER_PROFILE_ATTR_SHARED_DYNAMIC_TH", chance(50) ? "0" : "1"}},
                     {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", any(pools)}},
                     "",
                     ""};
        if (chance(50)) profile.values["SAI_BUFFER_PROFILE_ATTR_XOFF_TH"] = "128";
        items.push_back(profile);
    }

    std::vector<std::string> tables;
    for (size_t i = 0, n = 1 + pick(2); i < n; i++) {
        tables.push_back("table" + std::to_string(i));
        items.push_back(
            {SAI_OBJECT_TYPE_ACL_TABLE,
             tables.back(),
             {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}, {"SAI_ACL_TABLE_ATTR_FIELD_SRC_IP", "true"}},
             {},
             "",
             ""});
    }
    for (size_t i = 0, n = pick(5); i < n; i++) {
        Item entry{SAI_OBJECT_TYPE_ACL_ENTRY,
                   "entry" + std::to_string(i),
                   {{"SAI_ACL_ENTRY_ATTR_PRIORITY", any({"10", "20", "30"})},
                    {"SAI_ACL_ENTRY_ATTR_FIELD_SRC_IP", any({"10.0.0.1", "10.0.0.2"}) + "&mask:255.255.255.255"},
                    {"SAI_ACL_ENTRY_ATTR_ACTION_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}},
                   {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", any(tables)}},
                   "",
                   ""};
        if (chance(50)) {
            // The counter belongs to the same table as its entry. It is pushed before the entry,
            // because rowsOf can resolve only names it has already met.
            Item counter{SAI_OBJECT_TYPE_ACL_COUNTER,
                         "counter" + std::to_string(i),
                         {{"SAI_ACL_COUNTER_ATTR_ENABLE_PACKET_COUNT", chance(50) ? "true" : "false"}},
                         {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", entry.refs.at("SAI_ACL_ENTRY_ATTR_TABLE_ID")}},
                         "",
                         ""};
            entry.refs["SAI_ACL_ENTRY_ATTR_ACTION_COUNTER"] = counter.name;
            items.push_back(counter);
        }
        items.push_back(entry);
    }
    return items;
}

// The value types whose default the stand-in answers in the stored form.
bool plainValue(const sai_attr_metadata_t& meta) {
    // Enum attributes are included, as SAI describes them as INT32. Object IDs and lists are not,
    // so their defaults go unchecked.
    switch (meta.attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_BOOL:
        case SAI_ATTR_VALUE_TYPE_UINT8:
        case SAI_ATTR_VALUE_TYPE_INT8:
        case SAI_ATTR_VALUE_TYPE_UINT16:
        case SAI_ATTR_VALUE_TYPE_UINT32:
        case SAI_ATTR_VALUE_TYPE_INT32:
        case SAI_ATTR_VALUE_TYPE_UINT64:
            return true;
        default:
            return false;
    }
}

class VexordApplyViewRandomTest : public VexordObjectsTest {
protected:
    void SetUp() override {
        VexordObjectsTest::SetUp();
        // The options are changed after the base SetUp and before the test calls start(), which is
        // when they have to be in place.
        m_options->m_enableTempView = true;
        m_options->m_enableSaiBulkSupport = true;
    }

    // The rows of a state under the VIDs numbered from base.
    std::map<std::string, Row> rowsOf(const std::vector<Item>& items, uint64_t base) {
        std::map<std::string, std::string> vids = {{"vr", m_vr}};
        // Each named item takes the next number; routes take none. With bases of 0x1000 times the
        // seed, state 2 starts at 0x2000, so VIDs stay fresh as long as a state has fewer than
        // 4096 named items.
        uint64_t next = base;
        std::map<std::string, Row> rows;
        for (auto& item : items) {
            std::string key;
            if (item.type == SAI_OBJECT_TYPE_ROUTE_ENTRY) {
                key = routeKey(vids.at(item.vrf), item.prefix);
            } else {
                vids[item.name] = vidOf(item.type, next++);
                key = sai_serialize_object_type(item.type) + ":" + vids[item.name];
            }
            Row row = item.values;
            // at() throws for a name not yet numbered, so a state must list an object before
            // whatever refers to it.
            for (auto& r : item.refs) row[r.first] = vids.at(r.second);
            rows.emplace(key, row);
            // The returned map is sorted by key, so the order of creation is kept apart in
            // m_order. It is only appended to here; the caller has to clear it first.
            m_order.push_back(key);
        }
        return rows;
    }

    // The state replayed after INIT_VIEW and applied.
    sai_status_t applyState(const std::vector<Item>& items, uint64_t base) {
        EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
        EXPECT_EQ(call(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
        m_order.clear();
        m_wanted = rowsOf(items, base);
        // Creation follows m_order, not the map. By key text an ACL entry would come before the
        // ACL table it refers to.
        for (auto& key : m_order) {
            const Row& row = m_wanted.at(key);
            EXPECT_EQ(call(key, "create", FV(row.begin(), row.end())), SAI_STATUS_SUCCESS) << key;
        }
        return request("SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW", "notify", {}, "notify");
    }

    sai_object_id_t rid(const std::map<std::string, std::string>& v2r, sai_object_id_t vid) {
        if (vid == SAI_NULL_OBJECT_ID) return vid;
        auto it = v2r.find(sai_serialize_object_id(vid));
        // A missing pair is recorded as a failure and the null ID returned, so the remaining
        // attributes are still compared.
        if (it == v2r.end()) {
            ADD_FAILURE() << "no RID for " << sai_serialize_object_id(vid);
            return SAI_NULL_OBJECT_ID;
        }
        return oidOf(it->second);
    }

    // Every stored attribute of the state's objects, and the default of each
    // plain create-and-set attribute left out, as the stand-in holds it.
    void expectAsicHoldsWanted() {
        vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
        auto v2r = db.hgetall("VIDTORID");
        for (auto& [key, row] : m_wanted) {
            SCOPED_TRACE(key);
            auto stored = db.hgetall("ASIC_STATE:" + key);
            // After the apply the stored view must hold the new VIDs with exactly the attributes
            // the client sent. Restored defaults must not appear in it, and an object without
            // attributes has the NULL placeholder.
            EXPECT_EQ(stored, row.empty() ? Row({{"NULL", "NULL"}}) : row);
            sai_object_meta_key_t mk{};
            sai_deserialize_object_meta_key(key, mk);
            const auto* info = sai_metadata_get_object_type_info(mk.objecttype);
            if (info->isnonobjectid) {
                for (size_t i = 0; info->structmembers[i]; i++) {
                    const auto* m = info->structmembers[i];
                    if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) m->setoid(&mk, rid(v2r, m->getoid(&mk)));
                }
            } else {
                mk.objectkey.key.object_id = rid(v2r, mk.objectkey.key.object_id);
            }
            for (size_t i = 0; info->attrmetadata[i]; i++) {
                const auto& meta = *info->attrmetadata[i];
                auto given = row.find(meta.attridname);
                bool byDefault = given == row.end();
                // An attribute left out is checked only if it could have been changed earlier and
                // has a constant, plain default. A route without a packet action must thus read
                // SAI_PACKET_ACTION_FORWARD again, even if it dropped packets in the previous
                // state.
                if (byDefault && (!SAI_HAS_FLAG_CREATE_AND_SET(meta.flags) || !plainValue(meta) ||
                                  meta.defaultvaluetype != SAI_DEFAULT_VALUE_TYPE_CONST))
                    continue;
                sai_attribute_t want{};
                want.id = meta.attrid;
                std::string wantText;
                if (byDefault) {
                    want.value = *meta.defaultvalue;
                    wantText = sai_serialize_attr_value(meta, want);
                } else {
                    mervash::SaiAttributeList list(mk.objecttype, {{given->first, given->second}}, false);
                    want = list.get_attr_list()[0];
                    if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) want.value.oid = rid(v2r, want.value.oid);
                    if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID)
                        want.value.aclaction.parameter.oid = rid(v2r, want.value.aclaction.parameter.oid);
                    wantText = sai_serialize_attr_value(meta, want);
                }
                // The list is built from text just to get an attribute of the right ID and shape
                // for get() to fill.
                mervash::SaiAttributeList got(mk.objecttype, {{meta.attridname, byDefault ? wantText : given->second}},
                                              false);
                sai_status_t status = m_sai->get(mk, 1, got.get_attr_list());
                // Checked on its own, since after a failed get the attribute may still hold the
                // expected value it was built from, and the comparison alone would pass.
                EXPECT_EQ(status, SAI_STATUS_SUCCESS) << meta.attridname;
                EXPECT_EQ(sai_serialize_attr_value(meta, got.get_attr_list()[0]), wantText)
                    << meta.attridname << (byDefault ? " (left to its default)" : "");
            }
        }
    }

    // As many objects of each state type on the stand-in as stored, and
    // every stored VID naming a live object.
    void expectCountsAndLiveReferences() {
        vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
        std::map<sai_object_type_t, size_t> stored;
        for (const auto& key : db.keys("ASIC_STATE:*")) {
            sai_object_meta_key_t mk{};
            // The table prefix is cut off, as the parser expects the type name first.
            sai_deserialize_object_meta_key(key.substr(std::string("ASIC_STATE:").size()), mk);
            stored[mk.objecttype]++;
        }
        std::map<sai_object_type_t, size_t> onAsic;
        for (auto& kv : saistub::objectCounts(ridOf(sai_serialize_object_id(m_switchVid))))
            onAsic[kv.first] = kv.second;
        for (auto type : kStateTypes) {
            // The default virtual router is the switch's and stored as well.
            EXPECT_EQ(onAsic[type], stored[type]) << sai_serialize_object_type(type);
        }
        for (auto& kv : db.hgetall("VIDTORID")) {
            sai_object_id_t vid = oidOf(kv.first);
            auto type = brontel::VirtualObjectIdManager::objectTypeQuery(vid);
            // VIDs of other types are passed over, since the check covers only types the states
            // are made of. For those, a pair whose object is no longer stored is a leftover.
            if (std::find(std::begin(kStateTypes), std::end(kStateTypes), type) == std::end(kStateTypes)) continue;
            EXPECT_TRUE(db.exists("ASIC_STATE:" + sai_serialize_object_type(type) + ":" + kv.first)) << kv.first;
        }
    }

    std::vector<std::string> m_order;
    std::map<std::string, Row> m_wanted;
};

TEST_F(VexordApplyViewRandomTest, RandomStatesReachTheAsic) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // The very first INIT_VIEW leaves requests going to the ASIC.
    ASSERT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    prepare(false);

    const uint32_t firstSeed = 1, seeds = 40;
    for (uint32_t seed = firstSeed; seed < firstSeed + seeds; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fresh generator per seed makes the drawn state depend on the seed alone.
        std::mt19937 rng(seed);
        auto state = randomState(rng);
        // States are applied one on top of another in the same process, so each apply moves from
        // the previous seed's state to this one. Reproducing a failure at seed 5 needs the states
        // before it as well.
        ASSERT_EQ(applyState(state, 0x1000 * uint64_t(seed)), SAI_STATUS_SUCCESS);
        expectAsicHoldsWanted();
        expectCountsAndLiveReferences();
        // The checks use EXPECT and do not end the test themselves. Going on would start the next
        // state from a wrong one and report faults that only follow from the first.
        if (HasFailure()) {
            std::fprintf(stderr, "apply view random state failed at seed %u\n", seed);
            break;
        }
    }
}

}  // namespace
}  // namespace vexord_test
