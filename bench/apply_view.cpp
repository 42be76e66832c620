// Apply-view comparison of a data-centre router at 1,000 routes and each
// tenfold size up to the largest (the argument; 100,000 by default), in two
// shapes (unique prefixes; every prefix in two VRFs) and two scenarios (the
// same content under new VIDs; route and next-hop churn), and of one ACL
// table of 500 and of 8,000 renumbered entries with a counter each.
//
// Per case, each side's work per object of the two views:
// - floor: both tables read from a private Redis (the keys, then every
//   hash in one pipelined stream) and every row parsed, its key and each
//   attribute value, into SAI values that are then dropped; no view is
//   built and nothing is indexed;
// - load: the comparison's two views built from the same rows, with every
//   index they keep for the comparison;
// - compare: compareViews (matching, pre-matching, transitions, removals)
//   and the reordering of the removes, over the loaded views.
// The figure is floor / compare at the largest size, in its worst case:
// comparing should cost no more than about three times reading the views
// (goal: >= 0.3 at 100,000 routes). For the ACL table the figure is the
// compare time per entry at 8,000 against 500 (goal: within 3x). At the
// smallest sizes the plain-walk engine must queue the same operations, text
// and order, and so must the standalone oracle for the routed views.
//
// Two more phases per route case, printed beside the others: the execution
// of the queued operations on the stand-in vendor library (the current view
// first made on it) and the rewrite of the stored copy from the temporary
// view in one transaction on the private Redis. One comparison per case
// serves all phases. To keep the run under a minute, the largest size runs
// only its two extreme cases, the same content renumbered (unique
// prefixes) and the most operations (two VRFs, churn), and neither executes
// its operations nor writes its stored copy: making a 100,000-route view
// on the stand-in, executing and writing would take ten seconds more.
#include "AsicView.h"
#include "ComparisonLogic.h"
#include "OracleEngine.h"
#include "RedisClient.h"
#include "ServiceMethodTable.h"
#include "StoredCopy.h"
#include "TestSwitch.h"
#include "VendorSai.h"
#include "VidHelper.h"
#include "ViewGenerator.h"

#include <hiredis/hiredis.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
    double floor, load, compare, reorder;
    std::vector<std::string> operations;
};

std::vector<std::string> operationLines(const vexord::AsicView& current) {
    std::vector<std::string> lines;
    for (auto& op : current.asicGetWithOptimizedRemoveOperations()) {
        std::string line = std::get<1>(*op.m_entry) + " " + std::get<0>(*op.m_entry);
        for (auto& a : std::get<2>(*op.m_entry)) line += " " + a.first + "=" + a.second;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The plain-walk engine's operations over the generator's switch model.
std::vector<std::string> plainOperations(const compare_test::GeneratedViews& g) {
    compare_test::Comparison c(g.makeSwitch(), g.current, g.temp);
    c.restart(g.initViewRemovedVids, 1, true);
    c.logic->compareViews();
    return operationLines(*c.current);
}

// Both views as the stored copy and the temporary table on the private
// Redis, in place of whatever the last case left there; one pipelined
// stream of HSETs, untimed.
void storeViews(vobs::DBConnector& db, const compare_test::GeneratedViews& g) {
    db.flushdb();
    redisContext* ctx = db.getContext();
    size_t pending = 0;
    auto drain = [&] {
        for (; pending > 0; pending--) {
            void* raw = nullptr;
            if (redisGetReply(ctx, &raw) != REDIS_OK || !raw) throw std::runtime_error("lost the private Redis");
            freeReplyObject(raw);
        }
    };
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto* view : {&g.current, &g.temp}) {
        const std::string prefix = view == &g.current ? "ASIC_STATE:" : "TEMP_ASIC_STATE:";
        for (auto& kv : *view) {
            std::string key = prefix + kv.first;
            argv = {"HSET", key.c_str()};
            lens = {4, key.size()};
            for (auto& fv : kv.second) {
                argv.push_back(fv.first.c_str());
                lens.push_back(fv.first.size());
                argv.push_back(fv.second.c_str());
                lens.push_back(fv.second.size());
            }
            redisAppendCommandArgv(ctx, int(argv.size()), argv.data(), lens.data());
            if (++pending == 4096) drain();
        }
    }
    drain();
}

// The floor: both tables read back, every hash in one pipelined stream
// of HGETALLs, and every row parsed; the values go at once.
double readAndParse(vobs::DBConnector& db) {
    auto start = Clock::now();
    redisContext* ctx = db.getContext();
    for (const std::string prefix : {"ASIC_STATE:", "TEMP_ASIC_STATE:"}) {
        auto keys = db.keys(prefix + "*");
        const size_t batch = 4096;
        for (size_t from = 0; from < keys.size(); from += batch) {
            size_t to = std::min(keys.size(), from + batch);
            for (size_t k = from; k < to; k++) redisAppendCommand(ctx, "HGETALL %b", keys[k].data(), keys[k].size());
            for (size_t k = from; k < to; k++) {
                void* raw = nullptr;
                if (redisGetReply(ctx, &raw) != REDIS_OK || !raw) throw std::runtime_error("lost the private Redis");
                std::unique_ptr<redisReply, void (*)(void*)> reply(static_cast<redisReply*>(raw), freeReplyObject);
                sai_object_meta_key_t mk{};
                sai_deserialize_object_meta_key(keys[k].substr(prefix.size()), mk);
                for (size_t e = 0; e + 1 < reply->elements; e += 2) {
                    std::string field(reply->element[e]->str, reply->element[e]->len);
                    if (field == "NULL") continue;
                    const sai_attr_metadata_t* meta = nullptr;
                    sai_deserialize_attr_id(field, meta);
                    sai_attribute_t attr{};
                    attr.id = meta->attrid;
                    sai_deserialize_attr_value(std::string(reply->element[e + 1]->str, reply->element[e + 1]->len),
                                               *meta, attr);
                    sai_deserialize_free_attribute_value(meta->attrvaluetype, attr);
                }
            }
        }
    }
    return since(start);
}

// The stand-in vendor library with room for the largest case.
std::shared_ptr<vexord::VendorSai> startVendor(vexord::ServiceMethodTable& table,
                                               std::map<std::string, std::string>& profile) {
    table.profileGetValue = [&profile](sai_switch_profile_id_t, const char* variable) -> const char* {
        auto it = variable ? profile.find(variable) : profile.end();
        return it == profile.end() ? nullptr : it->second.c_str();
    };
    table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
    auto sai = std::make_shared<vexord::VendorSai>();
    if (sai->apiInitialize(0, table.getServiceMethodTable()) != SAI_STATUS_SUCCESS)
        throw std::runtime_error("the stand-in vendor library did not initialise");
    return sai;
}

sai_object_id_t getOid(vexord::VendorSai& sai, sai_object_id_t sw, sai_attr_id_t id) {
    sai_attribute_t attr{};
    attr.id = id;
    if (sai.get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &attr) != SAI_STATUS_SUCCESS)
        throw std::runtime_error("cannot read a switch attribute");
    return attr.value.oid;
}

// A new switch on the stand-in holding the current view: the generated
// switch's own objects are the stand-in's, the rest is created on it. The
// switch model then maps every VID to its real RID.
std::shared_ptr<compare_test::TestSwitch> makeOnAsic(vexord::VendorSai& sai, const compare_test::GeneratedViews& g) {
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t swRid = SAI_NULL_OBJECT_ID;
    if (sai.create(SAI_OBJECT_TYPE_SWITCH, &swRid, SAI_NULL_OBJECT_ID, 1, &init) != SAI_STATUS_SUCCESS)
        throw std::runtime_error("cannot create the switch");

    std::unordered_map<sai_object_id_t, sai_object_id_t> rids;
    rids[g.switchVid] = swRid;
    std::vector<sai_object_id_t> ports(256);
    {
        sai_attribute_t attr{};
        attr.id = SAI_SWITCH_ATTR_PORT_LIST;
        attr.value.objlist.count = uint32_t(ports.size());
        attr.value.objlist.list = ports.data();
        if (sai.get(SAI_OBJECT_TYPE_SWITCH, swRid, 1, &attr) != SAI_STATUS_SUCCESS)
            throw std::runtime_error("cannot read the port list");
        ports.resize(attr.value.objlist.count);
    }
    size_t port = 0;
    auto fakeToVid = [&g](sai_object_id_t fakeRid) {
        for (auto& kv : g.vidToRid)
            if (kv.second == fakeRid) return kv.first;
        return sai_object_id_t(SAI_NULL_OBJECT_ID);
    };
    for (auto& kv : g.defaultAttrRids) {
        sai_object_id_t vid = fakeToVid(kv.second);
        if (vid != SAI_NULL_OBJECT_ID) rids[vid] = getOid(sai, swRid, kv.first);
    }
    for (sai_object_id_t vid : g.coldBootVids)
        if (vexord::VidHelper::objectTypeQuery(vid) == SAI_OBJECT_TYPE_PORT) rids[vid] = ports.at(port++);

    auto rid = [&rids](sai_object_id_t vid) {
        if (vid == SAI_NULL_OBJECT_ID) return vid;
        auto it = rids.find(vid);
        if (it == rids.end()) throw std::runtime_error("no RID for " + sai_serialize_object_id(vid));
        return it->second;
    };
    // Referenced types first; each key read once.
    const sai_object_type_t order[] = {SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_OBJECT_TYPE_ROUTER_INTERFACE,
                                       SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, SAI_OBJECT_TYPE_NEXT_HOP,
                                       SAI_OBJECT_TYPE_NEXT_HOP_GROUP, SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER,
                                       SAI_OBJECT_TYPE_ROUTE_ENTRY};
    using Row = vexord::AsicView::TableDump::value_type;
    std::map<sai_object_type_t, std::vector<std::pair<sai_object_meta_key_t, const Row*>>> rows;
    for (auto& row : g.current) {
        sai_object_meta_key_t mk{};
        sai_deserialize_object_meta_key(row.first, mk);
        if (std::find(std::begin(order), std::end(order), mk.objecttype) != std::end(order))
            rows[mk.objecttype].emplace_back(mk, &row);
    }
    for (auto type : order) {
        for (auto [mk, rowp] : rows[type]) {
            const auto& row = *rowp;
            const auto* info = sai_metadata_get_object_type_info(type);
            sai_object_id_t vid = info->isnonobjectid ? SAI_NULL_OBJECT_ID : mk.objectkey.key.object_id;
            if (vid != SAI_NULL_OBJECT_ID && rids.count(vid)) continue;  // the switch's own
            std::vector<mervash::FieldValue> pairs(row.second.begin(), row.second.end());
            mervash::SaiAttributeList list(type, pairs, false);
            for (uint32_t i = 0; i < list.get_attr_count(); i++) {
                auto& a = list.get_attr_list()[i];
                if (sai_metadata_get_attr_metadata(type, a.id)->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID)
                    a.value.oid = rid(a.value.oid);
            }
            for (size_t i = 0; info->isnonobjectid && info->structmembers[i]; i++) {
                const auto* m = info->structmembers[i];
                if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) m->setoid(&mk, rid(m->getoid(&mk)));
            }
            if (sai.create(mk, swRid, list.get_attr_count(), list.get_attr_list()) != SAI_STATUS_SUCCESS)
                throw std::runtime_error("cannot create " + row.first);
            if (vid != SAI_NULL_OBJECT_ID) rids[vid] = mk.objectkey.key.object_id;
        }
    }

    auto sw = std::make_shared<compare_test::TestSwitch>(g.switchVid, swRid);
    for (auto& kv : rids) sw->addObject(kv.first, kv.second, g.coldBootVids.count(kv.first) != 0);
    for (auto& kv : g.defaultAttrRids) {
        sai_object_id_t vid = fakeToVid(kv.second);
        if (vid != SAI_NULL_OBJECT_ID) sw->setDefaultAttrRid(kv.first, rids.at(vid));
    }
    return sw;
}

struct Applied {
    double execute, rewrite;
    size_t operations, objects;
};

// The case compared over its switch made on the stand-in, when applied (or
// over the generator's switch model): loads both views, compares and
// reorders them and, when applied, executes the operations there and writes
// the stored copy; the switch goes afterwards.
std::pair<Run, std::optional<Applied>> measure(vexord::VendorSai& sai, vexord::RedisClient& client,
                                               vobs::DBConnector& db, const compare_test::GeneratedViews& g,
                                               bool applied) {
    auto sw = applied ? makeOnAsic(sai, g) : g.makeSwitch();
    Run r{};
    storeViews(db, g);
    r.floor = readAndParse(db);
    auto start = Clock::now();
    compare_test::Comparison c(sw, g.current, g.temp);
    r.load = since(start);
    c.logic = std::make_unique<vexord::ComparisonLogic>(
        std::shared_ptr<vexord::VendorSai>(&sai, [](vexord::VendorSai*) {}), sw, nullptr, g.initViewRemovedVids,
        c.current, c.temp, c.breakConfig, 1);
    start = Clock::now();
    c.logic->compareViews();
    r.compare = since(start);
    start = Clock::now();
    r.operations = operationLines(*c.current);
    r.reorder = since(start);
    if (!applied) return {r, std::nullopt};

    // The generator numbers its switch object like any other object; the
    // switch that the VID layout gives its objects is the same one.
    auto& vidToRid = c.current->m_vidToRid;
    for (auto& kv : vidToRid) {
        if (kv.first == g.switchVid) continue;
        vidToRid[vexord::VidHelper::switchIdQuery(kv.first)] = sw->getRid();
        break;
    }
    Applied a{};
    a.operations = c.current->asicGetOperationsCount();
    start = Clock::now();
    c.logic->executeOperationsOnAsic();
    a.execute = since(start);
    start = Clock::now();
    auto copy = vexord::storedCopyOf({c.temp});
    client.replaceAsicState(copy.objects, copy.vidToRid);
    a.rewrite = since(start);
    a.objects = copy.objects.size();
    if (sai.remove(SAI_OBJECT_TYPE_SWITCH, sw->getRid()) != SAI_STATUS_SUCCESS)
        throw std::runtime_error("cannot remove the switch");
    return {r, a};
}

// The engines' operations, text and order, where the plain walk is quick.
bool sameAsPlain(const compare_test::GeneratedViews& g, const Run& r) {
    auto plain = plainOperations(g);
    if (plain == r.operations) return true;
    size_t at = 0;
    while (at < plain.size() && at < r.operations.size() && plain[at] == r.operations[at]) at++;
    std::fprintf(stderr, "the engines disagree at operation %zu of %zu against %zu: %s against %s\n", at,
                 r.operations.size(), plain.size(), at < r.operations.size() ? r.operations[at].c_str() : "(none)",
                 at < plain.size() ? plain[at].c_str() : "(none)");
    return false;
}

// The standalone oracle's queue against the library's, text and order,
// over routed views, where its walks are quick enough.
bool sameAsOracle(const compare_test::GeneratedViews& g) {
    compare_test::Comparison c(g.makeSwitch(), g.current, g.temp);
    c.restart(g.initViewRemovedVids, 1);
    c.logic->compareViews();
    auto library = compare_test::queueLines(*c.current);
    auto oracle = compare_test::oracleCompare(g.makeSwitch(), g.current, g.temp, g.initViewRemovedVids, 1);
    if (oracle.error.empty() && oracle.operations == library) return true;
    std::fprintf(stderr, "the oracle disagrees: %s (%zu operations against %zu)\n",
                 oracle.error.empty() ? "another queue" : oracle.error.c_str(), oracle.operations.size(),
                 library.size());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::vector<size_t> sizes;
    for (size_t n = 1000; n < largest; n *= 10) sizes.push_back(n);
    sizes.push_back(largest);

    zuvex::testing::RedisServer redis;
    // The client loads its flush script from the build tree.
    setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
    vexord::RedisClient client(std::make_shared<vobs::DBConnector>("ASIC_DB", 0));
    vobs::DBConnector db("ASIC_DB", 0);
    std::map<std::string, std::string> profile = {{"SAI_NUM_PORTS", "64"},
                                                  {"SAI_OBJECT_CAPACITY", std::to_string(4 * largest + 65536)}};
    vexord::ServiceMethodTable table;
    auto sai = startVendor(table, profile);

    double worst = 0, smallestPerRoute = 0, largestPerRoute = 0;
    struct {
        double work, floor;
        const char* name;
    } worstCase{0, 0, ""};
    for (size_t routes : sizes) {
        double perRoute = 0;
        for (bool twoVrfs : {false, true}) {
            for (bool churn : {false, true}) {
                auto g = compare_test::scaledViews(1, {routes, twoVrfs, churn});
                // At the largest size only the two extremes: nothing to
                // do but match, and the most operations.
                if (routes == sizes.back() && twoVrfs != churn) continue;
                bool applied = routes < sizes.back();
                auto [r, a] = measure(*sai, client, db, g, applied);
                if (routes == sizes.front() && (!sameAsPlain(g, r) || !sameAsOracle(g))) return 1;
                double work = r.compare + r.reorder;
                perRoute = std::max(perRoute, work / routes);
                std::printf(
                    "%6zu routes, %-13s %-9s floor %.3f s, load %.3f s, compare %.3f s, reorder %.3f s, %.2f us per "
                    "route, %zu operations\n",
                    routes, twoVrfs ? "two VRFs," : "unique,", churn ? "churn:" : "renumber:", r.floor, r.load,
                    r.compare, r.reorder, 1e6 * work / routes, r.operations.size());
                if (routes == sizes.back() && work / r.floor > worst) {
                    worst = work / r.floor;
                    worstCase = {work, r.floor, twoVrfs ? "two VRFs, churn" : "unique, renumber"};
                }
                if (!a) continue;
                std::printf(
                    "%6zu routes, %-13s %-9s execute %.3f s (%zu operations, %.2f us each), stored copy %.3f s "
                    "(%zu objects, %.2f us each)\n",
                    routes, twoVrfs ? "two VRFs," : "unique,", churn ? "churn:" : "renumber:", a->execute,
                    a->operations, a->operations ? 1e6 * a->execute / a->operations : 0.0, a->rewrite, a->objects,
                    1e6 * a->rewrite / a->objects);
            }
        }
        if (routes == sizes.front()) smallestPerRoute = perRoute;
        if (routes == sizes.back()) largestPerRoute = perRoute;
    }

    const size_t aclSizes[] = {500, 8000};
    double aclPerEntry[2] = {0, 0};
    for (size_t i = 0; i < 2; i++) {
        size_t entries = aclSizes[i];
        auto g = compare_test::aclViews(1, entries);
        auto [r, a] = measure(*sai, client, db, g, false);
        if (i == 0 && !sameAsPlain(g, r)) return 1;
        double work = r.compare + r.reorder;
        aclPerEntry[i] = work / entries;
        std::printf(
            "%6zu ACL entries, renumber: floor %.3f s, load %.3f s, compare %.3f s, reorder %.3f s, %.2f us per "
            "entry, %zu operations\n",
            entries, r.floor, r.load, r.compare, r.reorder, 1e6 * aclPerEntry[i], r.operations.size());
    }

    std::printf("compare per route: %.2f us at %zu routes, %.2f us at %zu (goal: within 2x)\n", 1e6 * largestPerRoute,
                sizes.back(), 1e6 * smallestPerRoute, sizes.front());
    // Within 3x the time per entry: the smaller table's rate over the
    // larger's at least a third.
    std::printf("figure[acl]: compare %.2f us per entry at %zu ACL entries\n", 1e6 * aclPerEntry[1], aclSizes[1]);
    std::printf("baseline[acl]: compare %.2f us per entry at %zu ACL entries\n", 1e6 * aclPerEntry[0], aclSizes[0]);
    std::printf("goal[acl]: >= 0.33\n");
    std::printf("ratio[acl]: %.2f\n", aclPerEntry[0] / aclPerEntry[1]);
    std::printf("figure: compare and reorder %.3f s at %zu routes (%s, the worst case)\n", worstCase.work, sizes.back(),
                worstCase.name);
    std::printf("baseline: floor %.3f s, both tables read from Redis (pipelined) and every row parsed, no view built\n",
                worstCase.floor);
    std::printf("goal: >= 0.3\n");
    std::printf("ratio: %.2f\n", 1.0 / worst);
    return 0;
}
