/*
 * Works out, as text lines, the set, create and remove operations that turn the current table dump
 * into the temporary one. oracleCompare() loads both dumps into a View each, and Oracle::compare()
 * then pairs objects, runs the transition passes and removes what is left over, in that order,
 * because each step relies on the statuses and ID maps filled by the one before. The views are
 * joined by RID: a temporary VID becomes a current one through tmp.v2r and then cur.r2v.
 * Operations are applied to the current view as they are queued, so later decisions see their
 * effect. Broken rules and unhandled cases throw, and the message becomes the error of the result.
 */
#include "OracleEngine.h"

#include "SaiAttr.h"

#include <VidHelper.h>
#include <sai_serialize.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace compare_test {

namespace {

// NOT_PROCESSED has no counterpart yet, MATCHED is known to be the same real object in both views
// but its attributes are still to be compared, REMOVED has left the current view, and FINAL needs
// no more work. compare() accepts its own result only when both views hold nothing but FINAL
// objects.
enum Status { NOT_PROCESSED = 0, MATCHED = 1, REMOVED = 2, FINAL = 3 };

using Attr = std::shared_ptr<vexord::SaiAttr>;

// Being noreturn, it can end a branch of a function that must return a value. The exception is
// caught in oracleCompare().
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// One object of a view, held by shared pointer in both View::all and View::byVid, so a change of
// status or attributes shows through either map.
struct Obj {
    sai_object_type_t type = SAI_OBJECT_TYPE_NULL;
    std::string typeName, key;
    sai_object_meta_key_t mk{};
    const sai_object_type_info_t* info = nullptr;
    // Ordered by attribute ID, which fixes the order in which sets are queued and attributes are
    // compared.
    std::map<sai_attr_id_t, Attr> attrs;
    int status = NOT_PROCESSED;
    // Set by createNew() on the temporary object and on its copy in the current view. A new object
    // has no RID, so this flag is what lets translate() accept its VID.
    bool created = false;

    bool isOid() const { return info->isobjectid; }
    // The key is a union, and object_id is its live member only for objects identified by an OID.
    // For an entry the same bytes hold a struct, hence the check.
    sai_object_id_t vid() const {
        if (!isOid()) fail("entry has no VID: " + key);
        return mk.objectkey.key.object_id;
    }
    Attr attr(sai_attr_id_t id) const {
        auto it = attrs.find(id);
        return it == attrs.end() ? nullptr : it->second;
    }
    // The VIDs the object names: attribute values, then entry key members.
    std::vector<sai_object_id_t> named() const {
        // Duplicates are kept, so an object that names a VID twice adds two to its reference
        // count. Null OIDs are dropped from attributes but not from entry keys.
        std::vector<sai_object_id_t> out;
        for (auto& kv : attrs)
            for (auto v : kv.second->getOidListFromAttribute())
                if (v != SAI_NULL_OBJECT_ID) out.push_back(v);
        // structmembers ends with a null pointer. The isOid() test comes first, so the array is
        // read for entries only.
        for (size_t i = 0; !isOid() && info->structmembers[i]; i++)
            if (info->structmembers[i]->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID)
                out.push_back(info->structmembers[i]->getoid(&mk));
        return out;
    }
};
using ObjP = std::shared_ptr<Obj>;

struct View {
    // The key text is the part of the dump key after the type, such as "oid:0x1". dummy() builds
    // the same form from the VID alone, so loaded and added objects share one key space.
    std::map<std::string, ObjP> all;  // by key text
    std::map<sai_object_id_t, ObjP> byVid;
    // In the current view these are copies of the switch's maps. In the temporary view they start
    // empty and grow as objects are paired, so a temporary VID found in v2r is one whose real
    // object is known.
    std::unordered_map<sai_object_id_t, sai_object_id_t> r2v, v2r;
    // Filled by load() only and read by createPreMatchMap(), which runs before the first removal.
    // Later changes to the view are not reflected here.
    std::unordered_map<std::string, std::vector<std::string>> routesByPrefix, neighborsByIp;
    // Temporary VID to the current VID it probably stands for. This is only a hint: byPreMatch()
    // uses it when that current object is still among the candidates.
    std::unordered_map<sai_object_id_t, sai_object_id_t> preMatch;
    sai_object_id_t defaultTrapGroupRid = SAI_NULL_OBJECT_ID;

    // Returns a separate list in key order, so callers can add to or remove from the view while
    // they walk it.
    std::vector<ObjP> ofType(sai_object_type_t t) const {
        std::vector<ObjP> out;
        for (auto& kv : all)
            if (kv.second->type == t) out.push_back(kv.second);
        return out;
    }
    // The statuses are those at the time of the call. A caller that changes objects during the
    // walk has to look at the status again.
    std::vector<ObjP> notProcessed(sai_object_type_t t) const {
        std::vector<ObjP> out;
        for (auto& o : ofType(t))
            if (o->status == NOT_PROCESSED) out.push_back(o);
        return out;
    }
    std::vector<ObjP> allNotProcessed() const {
        std::vector<ObjP> out;
        for (auto& kv : all)
            if (kv.second->status == NOT_PROCESSED) out.push_back(kv.second);
        return out;
    }
    // Walked afresh: how many times the objects of the view name the VID.
    int refCount(sai_object_id_t vid) const {
        // Counts mentions, not objects: two members naming a group give 2, and so does a single
        // object naming it twice. Removed objects are no longer in the map, so they stop counting
        // at once.
        int n = 0;
        for (auto& kv : all)
            for (auto v : kv.second->named()) n += v == vid;
        return n;
    }
    // Throws for an unknown VID instead of returning null, so callers use the result unchecked.
    ObjP atVid(sai_object_id_t vid) const {
        auto it = byVid.find(vid);
        if (it == byVid.end()) fail("map::at");
        return it->second;
    }
    // The key, the meta key and the type info must be set beforehand, since both maps are indexed
    // from them. Attributes may be filled in later through the shared pointer. An object with the
    // same key is replaced.
    void add(const ObjP& o) {
        all[o->key] = o;
        if (o->isOid()) byVid[o->vid()] = o;
    }
};

// Building from name and text gives an independent attribute, which is why it also serves to copy
// one from one view to the other.
Attr makeAttr(const std::string& name, const std::string& value) {
    return std::make_shared<vexord::SaiAttr>(name, value);
}

// Turns dump rows into objects and refuses a dump that lacks exactly one switch or names a VID it
// doesn't contain. The RID maps are not touched here; compare() fills them.
void load(View& v, const vexord::AsicView::TableDump& dump) {
    for (auto& row : dump) {
        auto o = std::make_shared<Obj>();
        // Only the first colon splits, as the key has colons of its own:
        // "SAI_OBJECT_TYPE_PORT:oid:0x1" gives the type SAI_OBJECT_TYPE_PORT and the key
        // "oid:0x1".
        auto colon = row.first.find(':');
        if (colon == std::string::npos) fail("failed to find colon in " + row.first);
        o->typeName = row.first.substr(0, colon);
        o->key = row.first.substr(colon + 1);
        sai_deserialize_object_meta_key(row.first, o->mk);
        o->type = o->mk.objecttype;
        o->info = sai_metadata_get_object_type_info(o->type);
        for (auto& fv : row.second) {
            // A row without attributes carries this placeholder field. createNew() writes
            // NULL=NULL for the same case.
            if (fv.first == "NULL") continue;
            auto a = makeAttr(fv.first, fv.second);
            o->attrs[a->getSaiAttr()->id] = a;
        }
        // The union member to read depends on the type, so each use below sits behind a type
        // check.
        auto& e = o->mk.objectkey.key;
        if (o->type == SAI_OBJECT_TYPE_ROUTE_ENTRY)
            v.routesByPrefix[sai_serialize_ip_prefix(e.route_entry.destination)].push_back(o->key);
        if (o->type == SAI_OBJECT_TYPE_NEIGHBOR_ENTRY)
            v.neighborsByIp[sai_serialize_ip_address(e.neighbor_entry.ip_address)].push_back(o->key);
        v.add(o);
    }
    size_t switches = v.ofType(SAI_OBJECT_TYPE_SWITCH).size();
    if (switches != 1) fail("only one switch is expected in ASIC view, got: " + std::to_string(switches));
    // Every VID named must be an object of the view.
    for (auto& kv : v.all)
        for (auto vid : kv.second->named())
            if (!v.byVid.count(vid)) fail("vid doesn't exist in reference map");
}

// Attributes are sorted as text, so two lists with the same content give the same line whatever
// their order. For instance "set", a port with key oid:0x1 and "A=1" give "set
// SAI_OBJECT_TYPE_PORT:oid:0x1 A=1".
std::string line(const std::string& op, const Obj& o, std::vector<std::string> attrs) {
    std::sort(attrs.begin(), attrs.end());
    std::string s = op + " " + o.typeName + ":" + o.key;
    for (auto& a : attrs) s += " " + a;
    return s;
}

// Good for a single comparison: both views must be loaded first, and compare() changes them as it
// goes.
class Oracle {
public:
    Oracle(std::shared_ptr<vexord::SaiSwitchInterface> sw, std::set<sai_object_id_t> removed,
           std::set<sai_object_type_t> breakBeforeMake)
        : m_sw(std::move(sw)), m_removed(std::move(removed)), m_break(std::move(breakBeforeMake)) {}

    View cur, tmp;
    // Removals of entries are collected apart from the rest, because oracleCompare() puts them
    // ahead of the other operations no matter when they were decided.
    std::vector<std::string> entryRemoves, ops;

    void compare() {
        cur.r2v = m_sw->getRidToVidMap();
        cur.v2r = m_sw->getVidToRidMap();
        // A RID belongs to the switch and not to a view, so both views share it. defaultOf() turns
        // it into a VID through the map of the view it is given.
        cur.defaultTrapGroupRid = tmp.defaultTrapGroupRid =
            m_sw->getSwitchDefaultAttrOid(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP);

        // The order matters. matchOids() fills tmp.r2v, populateExisting() skips the RIDs found
        // there and adds further matched objects, and createPreMatchMap() starts from whatever is
        // MATCHED by then.
        matchOids();
        populateExisting();
        createPreMatchMap();

        // The transition passes.
        auto sw = tmp.ofType(SAI_OBJECT_TYPE_SWITCH);
        if (!cur.ofType(SAI_OBJECT_TYPE_SWITCH).empty() || !sw.empty()) {
            if (cur.ofType(SAI_OBJECT_TYPE_SWITCH).size() != 1 || sw.size() != 1)
                fail("unsupported number of switches");
            if (cur.ofType(SAI_OBJECT_TYPE_SWITCH)[0]->vid() != sw[0]->vid()) fail("switch VIDs differ");
        }
        // A port has to be paired before the passes start, so a temporary port without a current
        // counterpart ends the comparison here and is not created.
        for (auto& p : tmp.ofType(SAI_OBJECT_TYPE_PORT))
            if (p->status != MATCHED) fail("port object status is not MATCHED");
        // The list is fixed before a pass starts, since removeExisting() can add dummies to the
        // temporary view while the pass is running.
        auto snapshot = [this] {
            std::vector<ObjP> v;
            for (auto& kv : tmp.all) v.push_back(kv.second);
            return v;
        };
        // Objects with a pre-match hint choose first, before other objects of their type can claim
        // the counterpart the hint points to.
        for (auto& o : snapshot())
            if ((o->type == SAI_OBJECT_TYPE_ACL_TABLE_GROUP || o->type == SAI_OBJECT_TYPE_ACL_ENTRY) &&
                tmp.preMatch.count(o->vid()))
                process(o);
        // process() first handles what an object names, so this pass also settles the router
        // interfaces in the neighbor keys, ahead of the general pass.
        for (auto& o : tmp.ofType(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY)) process(o);
        for (auto& o : snapshot())
            if (o->type != SAI_OBJECT_TYPE_ROUTE_ENTRY) process(o);
        // Routes wait until the end. While next hop groups are being matched, the routes of both
        // views are still unprocessed, and byGraph() needs them in that state.
        auto routes = tmp.ofType(SAI_OBJECT_TYPE_ROUTE_ENTRY);
        for (auto& o : routes)
            if (o->key.find("/0") != std::string::npos) process(o);
        for (auto& o : routes) process(o);

        bringDefaultTrapGroupToFinalState();

        // These dependent types are tried before the general sweep, in this order of types,
        // whereas the sweep follows the key order. An object still named by another is left for
        // the sweep.
        for (auto t : {SAI_OBJECT_TYPE_VLAN_MEMBER, SAI_OBJECT_TYPE_STP_PORT, SAI_OBJECT_TYPE_BRIDGE_PORT})
            for (auto& o : cur.notProcessed(t))
                if (o->status == NOT_PROCESSED && cur.refCount(o->vid()) == 0) removeExisting(o);
        // Removing an object releases those it names, so one round may not be enough: a group
        // named by two members is skipped while its count is 2 and goes in the next round once
        // both members are gone. Entries have no VID to be named by and go straight away. Each
        // removal takes an object out of NOT_PROCESSED, so the loop ends.
        while (true) {
            int removed = 0;
            for (auto& o : cur.allNotProcessed()) {
                if (o->status != NOT_PROCESSED) continue;
                if (!o->isOid() || cur.refCount(o->vid()) == 0) {
                    removeExisting(o);
                    removed++;
                }
            }
            if (removed == 0) break;
        }

        // What nothing claimed stays, and stands in the temporary view too.
        for (auto& o : cur.allNotProcessed()) {
            // Only OID objects are left at this point, because the sweep removes entries
            // unconditionally, so vid() doesn't throw.
            auto rid = cur.v2r.find(o->vid());
            if (rid == cur.v2r.end()) fail("out of range");
            auto t = dummy(tmp, rid->second, o->vid());
            o->status = FINAL;
            t->status = FINAL;
            for (auto& kv : o->attrs)
                t->attrs[kv.first] = makeAttr(kv.second->getStrAttrId(), kv.second->getStrAttrValue());
        }

        // Removed objects have already left the map, so an object found here without FINAL was
        // overlooked by the passes.
        for (auto* v : {&tmp, &cur})
            for (auto& kv : v->all)
                if (kv.second->status != FINAL) fail("objects were not processed");
    }

private:
    // Adds an object known only by its RID and VID, without attributes, and registers the pair in
    // both maps. Its status is NOT_PROCESSED, so the caller has to set the one it wants.
    ObjP dummy(View& v, sai_object_id_t rid, sai_object_id_t vid) {
        auto o = std::make_shared<Obj>();
        // No dump row exists for this object, so the type is derived from the VID.
        o->type = vexord::VidHelper::objectTypeQuery(vid);
        if (o->type == SAI_OBJECT_TYPE_NULL) fail("got null object type");
        o->typeName = sai_serialize_object_type(o->type);
        o->key = sai_serialize_object_id(vid);
        o->mk.objecttype = o->type;
        o->mk.objectkey.key.object_id = vid;
        o->info = sai_metadata_get_object_type_info(o->type);
        v.add(o);
        v.r2v[rid] = vid;
        v.v2r[vid] = rid;
        return o;
    }

    // A VID present in both views is taken as the same object. The pair is recorded in the
    // temporary maps and both sides become MATCHED, so such an object is updated in place and not
    // recreated.
    void matchOids() {
        for (auto& kv : tmp.byVid) {
            auto c = cur.byVid.find(kv.first);
            if (c == cur.byVid.end()) continue;
            auto rid = cur.v2r.find(kv.first);
            if (rid == cur.v2r.end()) fail("out of range");
            tmp.r2v[rid->second] = kv.first;
            tmp.v2r[kv.first] = rid->second;
            kv.second->status = MATCHED;
            c->second->status = MATCHED;
        }
    }

    // Adds to the temporary view objects that the switch discovered by itself and the temporary
    // dump doesn't list. Without this they would look unwanted and be taken for removal.
    void populateExisting() {
        if (tmp.ofType(SAI_OBJECT_TYPE_SWITCH).empty()) return;
        auto cold = m_sw->getColdBootDiscoveredVids();
        auto warm = m_sw->getWarmBootDiscoveredVids();
        auto warmNew = m_sw->getWarmBootNewDiscoveredVids();
        for (auto rid : m_sw->getDiscoveredRids()) {
            if (rid == SAI_NULL_OBJECT_ID || tmp.r2v.count(rid)) continue;
            auto vidIt = cur.r2v.find(rid);
            if (vidIt == cur.r2v.end()) fail("unable to find existing object RID in current view");
            auto vid = vidIt->second;
            // The caller reported this VID as removed, so it stays out of the temporary view and
            // its current object remains open to removal.
            if (m_removed.count(vid)) continue;
            auto t = vexord::VidHelper::objectTypeQuery(vid);
            bool internal = t == SAI_OBJECT_TYPE_QUEUE || t == SAI_OBJECT_TYPE_SCHEDULER_GROUP ||
                            t == SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP;
            // Objects found at cold boot or newly found at warm boot are kept whatever their type.
            // The plain warm boot set counts only for the three internal types: a queue in that
            // set alone is kept, a port in that set alone is skipped.
            if (!(warmNew.count(vid) || (warm.count(vid) && internal) || cold.count(vid))) continue;
            dummy(tmp, rid, vid);
            cur.atVid(vid)->status = MATCHED;
            tmp.atVid(vid)->status = MATCHED;
        }
    }

    // Takes two objects assumed to correspond and follows the attributes both have, pairing the
    // objects these name and descending into each new pair. It writes hints only and leaves
    // statuses alone. The first hint found for a VID is kept.
    void preMatchObject(const ObjP& c, const ObjP& t, std::set<std::string>& processed) {
        // Holds keys of temporary objects. Inserting before the walk also ends the recursion when
        // references form a cycle.
        if (!processed.insert(t->key).second) return;
        if (c->type != t->type) return;
        for (auto& kv : t->attrs) {
            auto ca = c->attr(kv.first);
            if (!ca) continue;
            auto tv = kv.second->getOidListFromAttribute();
            auto cv = ca->getOidListFromAttribute();
            // Only single references can be paired with confidence. If the attribute holds 0x1a
            // here and 0x2b in the current view, 0x1a is mapped to 0x2b; with two or more OIDs
            // nothing tells which belongs to which.
            if (tv.size() != 1 || cv.size() != 1) continue;
            if (tv[0] == SAI_NULL_OBJECT_ID || cv[0] == SAI_NULL_OBJECT_ID || tmp.preMatch.count(tv[0])) continue;
            auto cn = cur.atVid(cv[0]);
            auto tn = tmp.atVid(tv[0]);
            if (cn->type != tn->type) continue;
            tmp.preMatch[tv[0]] = cv[0];
            preMatchObject(cn, tn, processed);
        }
    }

    // Collects hints from three sources, the surest first: objects already MATCHED, routes with
    // the same prefix, then neighbors with the same IP address. The order counts because
    // preMatchObject() keeps a hint it already has.
    void createPreMatchMap() {
        std::set<std::string> processed;
        for (auto& kv : tmp.all) {
            auto& t = kv.second;
            if (t->status != MATCHED) continue;
            auto rid = tmp.v2r.at(t->vid());
            auto cvid = cur.r2v.find(rid);
            if (cvid == cur.r2v.end()) fail("out of range");
            preMatchObject(cur.atVid(cvid->second), t, processed);
        }
        for (auto& kv : tmp.routesByPrefix) {
            // A prefix used by several routes, for example in different virtual routers, doesn't
            // tell which route corresponds, so it must be unique in both views.
            if (kv.second.size() != 1) continue;
            auto c = cur.routesByPrefix.find(kv.first);
            if (c == cur.routesByPrefix.end() || c->second.size() != 1) continue;
            preMatchObject(cur.all.at(c->second[0]), tmp.all.at(kv.second[0]), processed);
        }
        for (auto& kv : tmp.neighborsByIp) {
            if (kv.second.size() != 1) continue;
            auto c = cur.neighborsByIp.find(kv.first);
            if (c == cur.neighborsByIp.end() || c->second.size() != 1) continue;
            auto cn = cur.all.at(c->second[0]);
            auto tn = tmp.all.at(kv.second[0]);
            preMatchObject(cn, tn, processed);
            if (processed.count(cn->key)) continue;
            // The router interface of a neighbor is in its key, which preMatchObject() doesn't
            // read, so that pair is added by hand and followed from there.
            auto crif = cn->mk.objectkey.key.neighbor_entry.rif_id;
            auto trif = tn->mk.objectkey.key.neighbor_entry.rif_id;
            tmp.preMatch[trif] = crif;
            preMatchObject(cur.atVid(crif), tmp.atVid(trif), processed);
        }
        if (!cur.ofType(SAI_OBJECT_TYPE_LAG_MEMBER).empty() || !cur.ofType(SAI_OBJECT_TYPE_ACL_ENTRY).empty())
            fail("oracle: LAG members and ACL entries are not handled");
    }

    // Does nothing when the temporary view knows the default trap group or when the group has been
    // processed already. Otherwise the comparison stops with an error.
    void bringDefaultTrapGroupToFinalState() {
        auto rid = cur.defaultTrapGroupRid;
        if (tmp.r2v.count(rid)) return;
        auto o = cur.atVid(cur.r2v.at(rid));
        if (o->status != NOT_PROCESSED) return;
        // Runs before the general failure, so an attribute that can't be reset is reported by its
        // own message.
        bringToDefault(o);
        fail("oracle: a default trap group missing from the temporary view is not handled");
    }

    // Gives the default of an attribute in the same text form as loaded values, or null when no
    // usable default is known. Callers differ on null: createOnlyDiffers() sees no difference,
    // setTransition() gives up on an update in place, and bringToDefault() throws.
    Attr defaultOf(const View& v, const sai_attr_metadata_t& meta) {
        if (meta.objecttype == SAI_OBJECT_TYPE_SWITCH &&
            (meta.attrid == SAI_SWITCH_ATTR_SRC_MAC_ADDRESS || meta.attrid == SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC))
            fail("oracle: switch MAC defaults are not handled");
        // Zeroed so that the empty list case, which fills in nothing more, is written with a count
        // of 0.
        sai_attribute_t a{};
        a.id = meta.attrid;
        switch (meta.defaultvaluetype) {
            case SAI_DEFAULT_VALUE_TYPE_CONST:
                switch (meta.attrvaluetype) {
                    case SAI_ATTR_VALUE_TYPE_BOOL:
                    case SAI_ATTR_VALUE_TYPE_UINT8:
                    case SAI_ATTR_VALUE_TYPE_INT8:
                    case SAI_ATTR_VALUE_TYPE_UINT16:
                    case SAI_ATTR_VALUE_TYPE_INT16:
                    case SAI_ATTR_VALUE_TYPE_UINT32:
                    case SAI_ATTR_VALUE_TYPE_INT32:
                    case SAI_ATTR_VALUE_TYPE_UINT64:
                    case SAI_ATTR_VALUE_TYPE_INT64:
                    case SAI_ATTR_VALUE_TYPE_POINTER:
                    case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                        // Copies the value union as it is, which is enough for the plain scalars
                        // and OIDs listed above. Constant defaults of other types yield null.
                        a.value = *meta.defaultvalue;
                        break;
                    default:
                        return nullptr;
                }
                break;
            case SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE: {
                if (meta.objecttype != SAI_OBJECT_TYPE_HOSTIF_TRAP || meta.attrid != SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP)
                    return nullptr;
                // The same group can have a different VID in each view, so the result depends on
                // the view passed in.
                auto it = v.r2v.find(v.defaultTrapGroupRid);
                if (it == v.r2v.end()) fail("default trap group RID doesn't exist in current view");
                a.value.oid = it->second;
                break;
            }
            case SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST:
                break;
            default:
                return nullptr;
        }
        return makeAttr(meta.attridname, sai_serialize_attr_value(meta, a));
    }

    // The best-match rules.
    bool equalLists(const std::vector<sai_object_id_t>& c, const std::vector<sai_object_id_t>& t) {
        if (c.size() != t.size()) return false;
        for (size_t i = 0; i < c.size(); i++) {
            if (c[i] == SAI_NULL_OBJECT_ID && t[i] == SAI_NULL_OBJECT_ID) continue;
            if (c[i] == SAI_NULL_OBJECT_ID || t[i] == SAI_NULL_OBJECT_ID) return false;
            if (vexord::VidHelper::objectTypeQuery(c[i]) != vexord::VidHelper::objectTypeQuery(t[i])) return false;
            auto tr = tmp.v2r.find(t[i]);
            // Without a RID the temporary object has no current counterpart so far, so it can't be
            // what the current list names.
            if (tr == tmp.v2r.end()) return false;
            auto cr = cur.v2r.find(c[i]);
            if (cr == cur.v2r.end()) fail("current VID exists but current RID is missing, FATAL");
            if (cr->second != tr->second) return false;
        }
        return true;
    }

    // An attribute missing on either side counts as unequal here, even if the other side holds the
    // default. Callers check defaults themselves.
    bool equalAttr(const Obj& c, const Obj& t, sai_attr_id_t id) {
        auto ca = c.attr(id), ta = t.attr(id);
        if (!ca || !ta) return false;
        const auto& meta = *ca->getAttrMetadata();
        // Only whether a pointer is set is compared, so two different non-null pointers count as
        // equal.
        if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_POINTER)
            return (ca->getSaiAttr()->value.ptr == nullptr) == (ta->getSaiAttr()->value.ptr == nullptr);
        if (ca->getStrAttrValue() == ta->getStrAttrValue()) return true;
        if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST) fail("oracle: QoS maps are not handled");
        if (meta.isoidattribute) return equalLists(ca->getOidListFromAttribute(), ta->getOidListFromAttribute());
        return false;
    }

    // Tells whether turning c into t would change a create-only attribute, which rules c out as a
    // candidate. A value on one side only is compared with the default, and an unknown default is
    // not held against c. setTransition() is stricter, so a candidate accepted here may still have
    // to be recreated.
    bool createOnlyDiffers(const Obj& c, const Obj& t) {
        for (auto& kv : t.attrs) {
            if (equalAttr(c, t, kv.first)) continue;
            const auto& meta = *kv.second->getAttrMetadata();
            if (!SAI_HAS_FLAG_CREATE_ONLY(meta.flags)) continue;
            if (c.attr(kv.first)) return true;
            auto def = defaultOf(cur, meta);
            if (def && def->getStrAttrValue() != kv.second->getStrAttrValue()) return true;
        }
        for (auto& kv : c.attrs) {
            if (t.attr(kv.first)) continue;
            const auto& meta = *kv.second->getAttrMetadata();
            if (!SAI_HAS_FLAG_CREATE_ONLY(meta.flags)) continue;
            auto def = defaultOf(tmp, meta);
            if (def && def->getStrAttrValue() != kv.second->getStrAttrValue()) return true;
        }
        return false;
    }

    // Holds the number of t's attributes that the current object already has with an equal value;
    // more of them means fewer sets.
    struct Candidate {
        uint64_t equal;
        ObjP obj;
    };

    ObjP byPreMatch(const Obj& t, const std::vector<Candidate>& cands) {
        auto p = tmp.preMatch.find(t.vid());
        if (p == tmp.preMatch.end()) return nullptr;
        for (auto& c : cands)
            if (c.obj->vid() == p->second) return c.obj;
        return nullptr;
    }

    // Chooses by what surrounds the object in the graph, not by its own attributes. Null means the
    // rule has no answer. generic() asks twice: with the full candidate list, and again with only
    // the best scored ones.
    ObjP byGraph(const Obj& t, const std::vector<Candidate>& cands) {
        if (auto o = byPreMatch(t, cands)) return o;
        switch (t.type) {
            case SAI_OBJECT_TYPE_NEXT_HOP_GROUP: {
                ObjP route;
                for (auto& r : tmp.notProcessed(SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
                    auto nh = r->attr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID);
                    if (nh && nh->getSaiAttr()->value.oid == t.vid()) {
                        route = r;
                        break;
                    }
                }
                if (!route) return nullptr;
                auto prefix = sai_serialize_ip_prefix(route->mk.objectkey.key.route_entry.destination);
                for (auto& cr : cur.notProcessed(SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
                    if (sai_serialize_ip_prefix(cr->mk.objectkey.key.route_entry.destination) != prefix) continue;
                    auto nh = cr->attr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID);
                    if (!nh) continue;
                    for (auto& c : cands)
                        if (c.obj->vid() == nh->getSaiAttr()->value.oid) return c.obj;
                }
                return nullptr;
            }
            case SAI_OBJECT_TYPE_ROUTER_INTERFACE: {
                auto type = t.attr(SAI_ROUTER_INTERFACE_ATTR_TYPE);
                if (!type) fail("object has no attribute");
                if (type->getStrAttrValue() != "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK") return nullptr;
                if (!tmp.notProcessed(SAI_OBJECT_TYPE_TUNNEL).empty()) fail("oracle: tunnels are not handled");
                return nullptr;
            }
            // Reached only with at least two candidates and no usable pre-match. With a single
            // candidate generic() returns earlier, so these types still compare as long as the
            // choice is clear.
            case SAI_OBJECT_TYPE_LAG:
            case SAI_OBJECT_TYPE_ACL_TABLE:
            case SAI_OBJECT_TYPE_ACL_COUNTER:
            case SAI_OBJECT_TYPE_ACL_TABLE_GROUP:
            case SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP:
            case SAI_OBJECT_TYPE_POLICER:
            case SAI_OBJECT_TYPE_WRED:
            case SAI_OBJECT_TYPE_BUFFER_POOL:
            case SAI_OBJECT_TYPE_BUFFER_PROFILE:
            case SAI_OBJECT_TYPE_TUNNEL_MAP:
                fail("oracle: the rule of " + t.typeName + " is not handled");
            default:
                return nullptr;
        }
    }

    // Counts the objects that refer to this one, directly or through others. A group with three
    // members scores 3, and 5 if one of the members is itself used by two more objects that
    // nothing uses.
    int childCount(const View& v, const Obj& o) {
        int sum = 0;
        for (size_t i = 0; o.info->revgraphmembers && o.info->revgraphmembers[i]; i++) {
            const auto* m = o.info->revgraphmembers[i];
            const auto* meta = m->attrmetadata;
            // Entry keys have no attribute metadata and are left out, as are read-only attributes
            // and those that hold more than a single OID.
            if (!meta || SAI_HAS_FLAG_READ_ONLY(meta->flags) || meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID)
                continue;
            for (auto& user : v.ofType(m->depobjecttype)) {
                auto a = user->attr(meta->attrid);
                if (!a || a->getSaiAttr()->value.oid != o.vid()) continue;
                sum++;
                // Users of the same type, ports and the switch are counted but not followed
                // further, which keeps the recursion from circling through them.
                if (meta->objecttype != o.type && meta->objecttype != SAI_OBJECT_TYPE_PORT &&
                    meta->objecttype != SAI_OBJECT_TYPE_SWITCH)
                    sum += childCount(v, *user);
            }
        }
        return sum;
    }

    // Narrows the unprocessed current objects down step by step: create-only conflicts, label,
    // graph, number of equal attributes, graph again, number of dependants, and finally a random
    // pick. Each step runs only if the ones before left a choice, so changing their order changes
    // the result.
    ObjP generic(const Obj& t) {
        std::vector<Candidate> cands;
        for (auto& c : cur.notProcessed(t.type)) {
            if (createOnlyDiffers(*c, t)) continue;
            uint64_t n = 0;
            for (auto& kv : t.attrs) n += equalAttr(*c, t, kv.first);
            cands.push_back({n, c});
        }
        if (cands.empty()) return nullptr;
        // A sole candidate is taken even when none of its attributes are equal.
        if (cands.size() == 1) return cands[0].obj;

        // Zero means that the type has no label rule.
        sai_attr_id_t label = t.type == SAI_OBJECT_TYPE_LAG              ? SAI_LAG_ATTR_LABEL
                              : t.type == SAI_OBJECT_TYPE_VIRTUAL_ROUTER ? SAI_VIRTUAL_ROUTER_ATTR_LABEL
                                                                         : 0;
        if (label && t.attr(label)) {
            std::vector<Candidate> same;
            for (auto& c : cands) {
                auto l = c.obj->attr(label);
                if (l && l->getStrAttrValue() == t.attr(label)->getStrAttrValue()) same.push_back(c);
            }
            if (same.size() == 1) return same[0].obj;
            if (!same.empty()) {
                // The sort is stable, so among equally good candidates with the same label the
                // first in key order wins.
                std::stable_sort(same.begin(), same.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.equal > b.equal; });
                return same[0].obj;
            }
        }
        if (auto o = byGraph(t, cands)) return o;

        std::stable_sort(cands.begin(), cands.end(),
                         [](const Candidate& a, const Candidate& b) { return a.equal > b.equal; });
        // At least two candidates exist at this point. Scores of 5, 3 and 3 decide for the first
        // one, while 5, 5 and 3 leave the first two tied for the steps below.
        if (cands[1].equal < cands[0].equal) return cands[0].obj;
        auto best = cands[0].equal;
        cands.erase(std::remove_if(cands.begin(), cands.end(), [best](const Candidate& c) { return c.equal != best; }),
                    cands.end());

        // The list is shorter now, so a rule that takes the first fitting candidate can give a
        // different answer than before.
        if (auto o = byGraph(t, cands)) return o;
        int want = childCount(tmp, t);
        std::vector<ObjP> exact;
        for (auto& c : cands)
            if (childCount(cur, *c.obj) == want) exact.push_back(c.obj);
        if (exact.size() == 1) return exact[0];
        // Draws from the tied candidates, not just those with the right number of dependants. The
        // result can be repeated only with the same seed, the same number of earlier draws and the
        // same candidate order.
        return cands.at(static_cast<size_t>(rand()) % cands.size()).obj;
    }

    // Replaces the temporary VIDs in an entry key by current ones, in place. False means the key
    // names an object without a RID, so no current entry can have that key. The key may be half
    // changed by then, so callers pass a copy.
    bool translateKey(sai_object_meta_key_t& mk) {
        const auto* info = sai_metadata_get_object_type_info(mk.objecttype);
        for (size_t i = 0; info->structmembers[i]; i++) {
            const auto* m = info->structmembers[i];
            if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
            auto rid = tmp.v2r.find(m->getoid(&mk));
            if (rid == tmp.v2r.end()) return false;
            auto vid = cur.r2v.find(rid->second);
            if (vid == cur.r2v.end()) fail("found temporary RID but current VID doesn't exist, FATAL");
            m->setoid(&mk, vid->second);
        }
        return true;
    }

    // Finds the current object that t should be turned into, or null if it has to be created. What
    // t names must have been processed already, otherwise its references can't be compared by RID.
    ObjP bestMatch(const Obj& t) {
        // MATCHED pairs have the same VID in both views, so the temporary VID can be looked up
        // directly.
        if (t.isOid() && t.status == MATCHED) return cur.atVid(t.vid());
        if (t.type == SAI_OBJECT_TYPE_SWITCH) {
            auto sws = cur.ofType(SAI_OBJECT_TYPE_SWITCH);
            if (sws.empty()) return nullptr;
            if (sws.size() > 1) fail("found switches declared in current view, not supported");
            if (sws[0]->status != NOT_PROCESSED) fail("found switch object in current view, but it status is, FATAL");
            return sws[0];
        }
        // An entry is identified by its key alone, so no candidates are weighed: either the
        // translated key exists or the entry is new.
        if (!t.isOid()) {
            auto mk = t.mk;
            if (!translateKey(mk)) return nullptr;
            auto text = sai_serialize_object_meta_key(mk);
            // The map is keyed without the type, so the text up to the first colon is cut off.
            auto it = cur.all.find(text.substr(text.find(':') + 1));
            if (it == cur.all.end() || it->second->type != t.type) return nullptr;
            if (it->second->status != NOT_PROCESSED) fail("found entry in current view, but it status is, FATAL");
            return it->second;
        }
        return generic(t);
    }

    // Transitions.
    sai_object_id_t translate(sai_object_id_t vid) {
        auto rid = tmp.v2r.find(vid);
        if (rid != tmp.v2r.end()) {
            auto cv = cur.r2v.find(rid->second);
            if (cv == cur.r2v.end()) fail("RID was not found in current view");
            return cv->second;
        }
        auto o = tmp.byVid.find(vid);
        if (o == tmp.byVid.end()) fail("temporary VID not found in temporary view");
        if (!o->second->created) fail("VID was not found in temporary view, was object created? FIXME");
        return vid;
    }

    // Works on a fresh copy, so the temporary view keeps its own VIDs.
    Attr translated(const Attr& a) {
        auto out = makeAttr(a->getStrAttrId(), a->getStrAttrValue());
        if (!out->isObjectIdAttr()) return out;
        auto& v = out->getRWSaiAttr()->value;
        switch (out->getAttrMetadata()->attrvaluetype) {
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                if (v.oid != SAI_NULL_OBJECT_ID) v.oid = translate(v.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                for (uint32_t i = 0; i < v.objlist.count; i++)
                    if (v.objlist.list[i] != SAI_NULL_OBJECT_ID) v.objlist.list[i] = translate(v.objlist.list[i]);
                break;
            default:
                fail("oracle: ACL object values are not handled");
        }
        // Comes after the OIDs were edited in place, because queueSet() and createNew() write out
        // the text form.
        out->updateValue();
        return out;
    }

    // Stores the value as well as queueing the operation, so reference counts and later
    // comparisons already see the new state. The attribute must hold current VIDs.
    void queueSet(const ObjP& c, const Attr& a) {
        c->attrs[a->getSaiAttr()->id] = a;
        ops.push_back(line("set", *c, {a->getStrAttrId() + "=" + a->getStrAttrValue()}));
    }

    void setOnCurrent(const ObjP& c, const Attr& a) {
        if (!SAI_HAS_FLAG_CREATE_AND_SET(a->getAttrMetadata()->flags)) fail("can't set attribute, not CREATE_AND_SET");
        queueSet(c, translated(a));
    }

    // Walks the differences between c and t and returns false if sets alone can't remove them.
    // process() calls it first with perform off, so no set is queued for an object that turns out
    // to need recreating, and then again with perform on. Even the trial run may copy attributes
    // into t, and the second run then finds them equal.
    bool setTransition(const ObjP& c, const ObjP& t, bool perform) {
        std::set<sai_attr_id_t> seen;
        for (auto& kv : std::map<sai_attr_id_t, Attr>(t->attrs)) {
            seen.insert(kv.first);
            const auto& meta = *kv.second->getAttrMetadata();
            if (c->attr(kv.first)) {
                if (equalAttr(*c, *t, kv.first)) continue;
                if (SAI_HAS_FLAG_CREATE_AND_SET(meta.flags)) {
                    if (perform) setOnCurrent(c, kv.second);
                    continue;
                }
                // A MATCHED object must stay, so a difference that calls for recreation is an
                // error and not a reason to replace it.
                if (c->status == MATCHED) fail("CAN'T be updated when MATCHED and CREATE_ONLY, FATAL");
                return false;
            }
            if (SAI_HAS_FLAG_CREATE_AND_SET(meta.flags) && !meta.isconditional) {
                auto def = defaultOf(cur, meta);
                // The current object lacks the attribute and so has the default. If that is the
                // wanted value, no operation is needed.
                if (def && def->getStrAttrValue() == kv.second->getStrAttrValue()) continue;
                if (perform) setOnCurrent(c, kv.second);
                continue;
            }
            // Such a value can be neither set nor reached by recreating a MATCHED object, so the
            // difference is accepted.
            if (c->status == MATCHED && SAI_HAS_FLAG_CREATE_ONLY(meta.flags)) continue;
            return false;
        }
        // Read before the loop, which may add attributes to t. An object added by dummy() starts
        // out empty, and its current values are then adopted instead of being seen as differences.
        bool tempWasEmpty = t->attrs.empty();
        for (auto& kv : std::map<sai_attr_id_t, Attr>(c->attrs)) {
            if (seen.count(kv.first)) continue;
            const auto& meta = *kv.second->getAttrMetadata();
            // Conditional and mandatory attributes are not reset to a default. They are kept on
            // MATCHED objects where the cases below allow it; otherwise the update in place is
            // given up.
            if (meta.isconditional || SAI_HAS_FLAG_MANDATORY_ON_CREATE(meta.flags)) {
                if (c->status == MATCHED && SAI_HAS_FLAG_CREATE_AND_SET(meta.flags)) {
                    if (meta.objecttype == SAI_OBJECT_TYPE_PORT && meta.attrid == SAI_PORT_ATTR_SPEED) continue;
                    if (meta.objecttype == SAI_OBJECT_TYPE_SCHEDULER_GROUP)
                        fail("oracle: scheduler groups are not handled");
                    if (tempWasEmpty && !meta.isoidattribute) {
                        t->attrs[kv.first] = makeAttr(kv.second->getStrAttrId(), kv.second->getStrAttrValue());
                        continue;
                    }
                    return false;
                }
                if (c->status == MATCHED && SAI_HAS_FLAG_CREATE_ONLY(meta.flags)) {
                    t->attrs[kv.first] = makeAttr(kv.second->getStrAttrId(), kv.second->getStrAttrValue());
                    continue;
                }
                return false;
            }
            if (meta.flags != SAI_ATTR_FLAGS_CREATE_ONLY && meta.flags != SAI_ATTR_FLAGS_CREATE_AND_SET)
                fail("we should not get here, we have a bug");
            // The temporary object leaves the attribute out and so asks for the default. A
            // different current value is set back, unless the attribute is create-only, in which
            // case the object has to be recreated.
            auto def = defaultOf(cur, meta);
            if (!def) return false;
            if (def->getStrAttrValue() == kv.second->getStrAttrValue()) continue;
            if (meta.flags == SAI_ATTR_FLAGS_CREATE_ONLY) return false;
            if (perform) setOnCurrent(c, def);
        }
        return true;
    }

    // Adds a copy of t to the current view with its references translated and queues the create.
    // Everything t names must be paired or created by now, or translate() throws.
    void createNew(const ObjP& t) {
        auto o = std::make_shared<Obj>();
        o->type = t->type;
        o->typeName = t->typeName;
        o->key = t->key;
        o->mk = t->mk;
        o->info = t->info;
        // The key of an entry contains VIDs and has to be rewritten with its text. An OID object
        // keeps its temporary VID as its new current one.
        if (!t->isOid()) {
            for (size_t i = 0; o->info->structmembers[i]; i++) {
                const auto* m = o->info->structmembers[i];
                if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID)
                    m->setoid(&o->mk, translate(m->getoid(&o->mk)));
            }
            auto text = sai_serialize_object_meta_key(o->mk);
            o->key = text.substr(text.find(':') + 1);
        }
        o->created = t->created = true;
        std::vector<std::string> attrs;
        for (auto& kv : t->attrs) {
            auto a = translated(kv.second);
            o->attrs[kv.first] = a;
            attrs.push_back(a->getStrAttrId() + "=" + a->getStrAttrValue());
        }
        if (attrs.empty()) attrs.push_back("NULL=NULL");
        cur.add(o);
        ops.push_back(line("create", *o, attrs));
        o->status = FINAL;
        t->status = FINAL;
    }

    // Resets an object that can't be removed, queueing a set for each attribute that differs from
    // its default. It throws if an attribute can't be set or has no known default.
    void bringToDefault(const ObjP& c) {
        for (auto& kv : std::map<sai_attr_id_t, Attr>(c->attrs)) {
            const auto& meta = *kv.second->getAttrMetadata();
            if (!SAI_HAS_FLAG_CREATE_AND_SET(meta.flags)) fail("attribute is not CREATE_AND_SET, bug?");
            if (meta.defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_NONE) fail("attribute default value type is NONE");
            auto def = defaultOf(cur, meta);
            if (!def) fail("Can't get default value for present current attr, FIXME");
            // The default was looked up in the current view, so its VIDs need no translation.
            if (def->getStrAttrValue() != kv.second->getStrAttrValue()) queueSet(c, def);
        }
        c->status = FINAL;
    }

    // Requires an unprocessed object that nothing names. It ends in one of two ways: a
    // non-removable object is reset to defaults and kept as FINAL, while others are taken out of
    // the view and marked REMOVED.
    void removeExisting(const ObjP& c) {
        if (c->status != NOT_PROCESSED) fail("FATAL: removing object with status, logic error");
        if (c->isOid() && cur.refCount(c->vid()) != 0) fail("can't remove existing object since reference count");
        if (c->type == SAI_OBJECT_TYPE_SWITCH) fail("switch can't be removed from current view, not supported yet");
        if (c->isOid() && m_sw->isNonRemovableRid(cur.v2r.at(c->vid()))) {
            bringToDefault(c);
            // It stays, and the temporary view holds it as it stays.
            auto t = dummy(tmp, cur.v2r.at(c->vid()), c->vid());
            for (auto& kv : c->attrs)
                t->attrs[kv.first] = makeAttr(kv.second->getStrAttrId(), kv.second->getStrAttrValue());
            t->status = FINAL;
            return;
        }
        // Once out of the map, the object's own references no longer count, which can free the
        // objects it named.
        cur.all.erase(c->key);
        if (c->isOid()) {
            cur.byVid.erase(c->vid());
            auto rid = cur.v2r.at(c->vid());
            cur.r2v.erase(rid);
            cur.v2r.erase(c->vid());
        }
        // Lists made earlier may still hold this object, and the status tells their loops to skip
        // it.
        c->status = REMOVED;
        (c->isOid() ? ops : entryRemoves).push_back(line("remove", *c, {}));
    }

    // Closes a pair after its sets were queued and ties the temporary VID to the current RID. With
    // current 0x10 on RID 0x5 and temporary 0x20, tmp.v2r[0x20] becomes 0x5, and translate(0x20)
    // then gives 0x10.
    void updateStatus(const ObjP& c, const ObjP& t) {
        if (c->status != t->status || (c->status != NOT_PROCESSED && c->status != MATCHED))
            fail("unexpected status combination");
        c->status = t->status = FINAL;
        if (t->isOid()) {
            auto rid = cur.v2r.find(c->vid());
            if (rid == cur.v2r.end()) fail("out of range");
            tmp.r2v[rid->second] = t->vid();
            tmp.v2r[t->vid()] = rid->second;
        }
    }

    // Brings one temporary object to FINAL, after first doing the same for the objects it names in
    // attributes and key. This depth-first order ensures that references can be translated when
    // the object's own turn comes.
    void process(const ObjP& t) {
        if (t->status == FINAL) return;
        // Meeting an object that is still being worked on means it names itself through others. No
        // order of creation could satisfy that, and the recursion would not end.
        if (!m_inProgress.insert(t.get()).second) fail("oracle: reference cycle");
        for (auto& kv : std::map<sai_attr_id_t, Attr>(t->attrs))
            for (auto vid : kv.second->getOidListFromAttribute())
                if (vid != SAI_NULL_OBJECT_ID) process(tmp.atVid(vid));
        for (size_t i = 0; !t->isOid() && t->info->structmembers[i]; i++)
            if (t->info->structmembers[i]->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID)
                process(tmp.atVid(t->info->structmembers[i]->getoid(&t->mk)));
        m_inProgress.erase(t.get());
        if (t->status == FINAL) return;

        auto c = bestMatch(*t);
        if (!c) {
            // Comes before createNew() so that the removals are queued ahead of the create.
            breakBeforeMake(nullptr, *t);
            createNew(t);
            return;
        }
        if (setTransition(c, t, false)) {
            setTransition(c, t, true);
            updateStatus(c, t);
            return;
        }
        // A MATCHED object is the same real object on both sides, so it can't be replaced by a new
        // one.
        if (t->status == MATCHED) fail("performObjectSetTransition on MATCHED object FAILED! bug?");
        if (t->type == SAI_OBJECT_TYPE_SWITCH) fail("we should not get switch object here, bug?");
        // The old OID object may still be named by others, so unless its type is in the
        // break-before-make set it stays until the final sweep. An old entry has to go now,
        // because its replacement has the same key and would overwrite it in the map.
        if (t->isOid())
            breakBeforeMake(c, *t);
        else
            removeExisting(c);
        createNew(t);
    }

    // Break before make: the old object, and what must go with it, is
    // removed before its replacement is created.
    void breakBeforeMake(ObjP c, const Obj& t) {
        if (!m_break.count(t.type)) return;
        // Matching found no counterpart, yet an old object may be in the way of the new one. The
        // unprocessed object with the most equal attributes is taken, this time without regard to
        // create-only differences.
        if (!c) {
            std::vector<Candidate> cands;
            for (auto& o : cur.notProcessed(t.type)) {
                uint64_t n = 0;
                for (auto& kv : t.attrs) n += equalAttr(*o, t, kv.first);
                cands.push_back({n, o});
            }
            if (cands.empty()) return;
            std::stable_sort(cands.begin(), cands.end(),
                             [](const Candidate& a, const Candidate& b) { return a.equal > b.equal; });
            c = cands[0].obj;
        }
        removeTree(c);
    }

    // Removes an object together with the users that can't exist without it. Users go first, so
    // that the reference count is zero when the object's own turn comes.
    void removeTree(const ObjP& c) {
        if (c->isOid() && cur.refCount(c->vid()) != 0) {
            for (size_t i = 0; c->info->revgraphmembers && c->info->revgraphmembers[i]; i++) {
                const auto* m = c->info->revgraphmembers[i];
                if (m->structmember) fail("struct fields not supported yet, FIXME");
                const auto* meta = m->attrmetadata;
                for (auto& user : cur.ofType(m->depobjecttype)) {
                    // FINAL users are passed over. If one of them still names the object,
                    // removeExisting() throws at the end.
                    if (user->status != NOT_PROCESSED && user->status != MATCHED) continue;
                    auto a = user->attr(meta->attrid);
                    if (!a) continue;
                    if (meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID &&
                        meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID)
                        fail("attr value type not supported yet, FIXME");
                    if (a->getOid() != c->vid()) continue;
                    bool matched = user->status == MATCHED;
                    // A create-only link can't be pointed elsewhere, so the user has to be removed
                    // as well, unless it is MATCHED and must stay.
                    if (meta->iscreateonly) {
                        if (matched)
                            fail(meta->iscreateandset ? "matched break the link is not implemented yet"
                                                      : "remove on attr not supported, FIXME");
                        removeTree(user);
                        continue;
                    }
                    if (!meta->iscreateandset) fail("remove on attr not supported, FIXME");
                    if (matched) fail("matched break the link is not implemented yet, FIXME");
                    if (meta->allownullobjectid) fail("break the link is not implemented yet, FIXME");
                    // The link could be set, but null is not allowed in it, so the user is removed
                    // along with the object.
                    removeTree(user);
                }
            }
        }
        removeExisting(c);
    }

    std::shared_ptr<vexord::SaiSwitchInterface> m_sw;
    std::set<sai_object_id_t> m_removed;
    std::set<sai_object_type_t> m_break;
    // The objects on the current recursion path of process(), not those visited so far. Each is
    // taken out once the objects it names are done.
    std::set<const Obj*> m_inProgress;
};

}  // namespace

// Runs a comparison from start to end. On failure the result has the error text and no operations,
// because these are copied only after compare() returns.
OracleResult oracleCompare(const std::shared_ptr<vexord::SaiSwitchInterface>& sw,
                           const vexord::AsicView::TableDump& current, const vexord::AsicView::TableDump& temp,
                           const std::set<sai_object_id_t>& initViewRemovedVids, uint32_t seed,
                           const std::set<sai_object_type_t>& breakBeforeMake) {
    OracleResult r;
    // Fixes the random pick in generic(), so the same input and seed give the same operations.
    srand(seed);
    Oracle o(sw, initViewRemovedVids, breakBeforeMake);
    try {
        load(o.cur, current);
        load(o.tmp, temp);
        o.compare();
    } catch (const std::exception& e) {
        r.error = e.what();
        return r;
    }
    r.operations = o.entryRemoves;
    r.operations.insert(r.operations.end(), o.ops.begin(), o.ops.end());
    return r;
}

// Writes the operations queued by the view under comparison in the form line() uses, with sorted
// attributes, so both results can be compared as plain strings.
std::vector<std::string> queueLines(const vexord::AsicView& current) {
    std::vector<std::string> out;
    for (auto& op : current.asicGetOperations()) {
        auto& [key, what, attrs] = *op.m_entry;
        std::vector<std::string> texts;
        for (auto& a : attrs) texts.push_back(a.first + "=" + a.second);
        std::sort(texts.begin(), texts.end());
        std::string s = what + " " + key;
        for (auto& t : texts) s += " " + t;
        out.push_back(s);
    }
    return out;
}

}  // namespace compare_test
