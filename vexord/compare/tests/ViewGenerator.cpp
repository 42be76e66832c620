/*
 * Builds pairs of view dumps, a current one and a temporary one, for tests that compare views.
 * Each generator seeds a Builder, fills a State of numbered objects through it, copies that state,
 * edits the copy, and then calls renumber and finish, which turn both states into dumps with VIDs
 * and RIDs. Objects refer to each other by plain ids until that last step, so an object present in
 * both states has one id even when its two VIDs differ. Random choices are drawn from the
 * Builder's one seeded engine, so adding, removing or reordering a draw changes everything
 * generated after it. The generators range from small states full of lookalikes to large route and
 * ACL tables.
 */
#include "ViewGenerator.h"

#include "ViewFixture.h"

#include <functional>
#include <random>

namespace compare_test {

namespace {

// An object of a view before it has VIDs: references name other objects by
// identity, so one state can be written under two numberings.
struct Obj {
    Obj(sai_object_type_t t, std::map<std::string, std::string> v, std::map<std::string, int> r)
        : type(t), values(std::move(v)), refs(std::move(r)) {}

    sai_object_type_t type;
    // Attributes written to the dump as they stand, keyed by attribute name.
    std::map<std::string, std::string> values;
    // Attributes whose value is another object's id. The id becomes a VID only in write, which
    // looks it up in the state being written, so an id left here after its object is gone makes
    // that lookup throw.
    std::map<std::string, int> refs;
    // Entries: the object their key names (the router interface of a
    // neighbour, the router of a route) and their address or prefix.
    int keyRef = -1;
    // Together with type and keyRef this identifies an entry within its state; see hasEntry.
    std::string keyAddress;

    // Entries are keyed by text built from their router or router interface, not by a VID of their
    // own. That is why renumber and finish pass over them, and why an entry's key still changes
    // when the object in keyRef is renumbered.
    bool isEntry() const { return type == SAI_OBJECT_TYPE_ROUTE_ENTRY || type == SAI_OBJECT_TYPE_NEIGHBOR_ENTRY; }
};

using State = std::map<int, Obj>;
using vexord::AsicView;

// Holds what both states of a pair share: the random engine, the id counter and the sets that
// decide which VIDs change. The states themselves are passed in, so one helper serves the current
// and the temporary one. Call base first, edit next, then renumber once on the finished temporary
// state, then finish.
class Builder {
public:
    explicit Builder(uint32_t seed) : m_rng(seed) {}

    // Gives 0 to n-1, so 1 + pick(3) means one to three. For n of 0 it returns 0 without drawing.
    size_t pick(size_t n) { return n ? static_cast<size_t>(m_rng() % n) : 0; }
    // True for percent out of 100 remainders: 0 never holds and 100 holds for sure, though both
    // still use up a draw.
    bool chance(unsigned percent) { return m_rng() % 100 < percent; }
    template <typename T>
    const T& any(const std::vector<T>& v) {
        // The vector must not be empty: pick(0) returns 0, which would index past the end. Callers
        // check for emptiness first or use lists that have at least one element.
        return v[pick(v.size())];
    }

    int add(State& s, Obj obj) {
        // The counter never goes back and is shared by both states, so an object added to the
        // temporary state after the copy cannot take the id of one in the current state. Rising
        // ids also make a walk over a State follow creation order.
        int id = m_next++;
        s.emplace(id, std::move(obj));
        return id;
    }
    // A discovered object: the switch made it and keeps its VID for ever.
    int addDiscovered(State& s, Obj obj) {
        int id = add(s, std::move(obj));
        // Membership here exempts the object from renumber and makes finish list it as discovered.
        m_discovered.insert(id);
        return id;
    }

    // Removes the object and, first, everything that names it.
    void drop(State& s, int id) {
        // The users are gathered before anything is erased, because the recursive calls erase from
        // the same map and could invalidate the iterator of this walk.
        std::vector<int> users;
        for (auto& kv : s) {
            bool uses = kv.second.keyRef == id;
            for (auto& r : kv.second.refs) uses = uses || r.second == id;
            if (uses) users.push_back(kv.first);
        }
        // Dropping a router interface thus takes its neighbours and next hops, then the group
        // members and routes that lead to those next hops. An id reached a second time has no
        // users left and its erase does nothing. The recursion ends because references form no
        // cycles.
        for (int u : users) drop(s, u);
        s.erase(id);
    }

    std::vector<int> ofType(const State& s, sai_object_type_t type) const {
        // Callers get a separate list of ids, so they can add to or erase from the state while
        // looping over it. The list does not follow later changes, so take a new one after
        // dropping or re-addressing objects.
        std::vector<int> ids;
        for (auto& kv : s)
            if (kv.second.type == type) ids.push_back(kv.first);
        return ids;
    }

    bool hasEntry(const State& s, sai_object_type_t type, int keyRef, const std::string& address) const {
        // Two entries with the same type, keyRef and address would be written to one dump key and
        // their attributes would mix, for example a drop action beside a next hop. This walks the
        // whole state, which suits the small views; the large generators produce distinct prefixes
        // instead.
        for (auto& kv : s)
            if (kv.second.type == type && kv.second.keyRef == keyRef && kv.second.keyAddress == address) return true;
        return false;
    }

    // The temporary numbering: what the client created gets a new VID, most
    // of the time.
    void renumber(const State& temp, unsigned percent) {
        // Objects in m_recreated are taken without a draw; the rest are drawn at the given
        // percentage. The choice goes into m_renumbered, which write reads for the temporary view,
        // so edits to that state belong before this call.
        for (auto& kv : temp)
            if (!m_discovered.count(kv.first) && !kv.second.isEntry() &&
                (m_recreated.count(kv.first) || chance(percent)))
                m_renumbered.insert(kv.first);
        // An object the client kept names only objects it kept too.
        for (bool grew = true; grew;) {
            // Passes repeat until one adds nothing, so the result does not depend on the order of
            // ids. If a virtual router gets a new VID, its router interfaces follow, then their
            // next hops, then the group members naming those.
            grew = false;
            for (auto& kv : temp) {
                // Entries have no VID to change, and discovered objects keep theirs even when they
                // point at something renumbered: a port bound to a recreated ACL table group is
                // the same port with another attribute value.
                if (kv.second.isEntry() || m_renumbered.count(kv.first) || m_discovered.count(kv.first)) continue;
                // The insert stands before the "||" so that it runs even when grew is already
                // true.
                for (auto& r : kv.second.refs)
                    if (m_renumbered.count(r.second)) grew = m_renumbered.insert(kv.first).second || grew;
            }
        }
    }

    // Turns ids into text. Each id in refs or keyRef must exist in s, as must the switch, or the
    // at() in the lambda throws.
    AsicView::TableDump write(const State& s, bool temporary) const {
        auto vid = [&](int id) {
            auto type = s.at(id).type;
            // A renumbered object has 1000000 added to its id, so id 7 is numbered 1000007 in the
            // temporary view and 7 in the current one. The two ranges stay apart as long as ids
            // remain below 1000000.
            bool fresh = temporary && m_renumbered.count(id);
            return vidOf(type, static_cast<uint64_t>(id) + (fresh ? 1000000u : 0u));
        };
        AsicView::TableDump dump;
        for (auto& kv : s) {
            auto& obj = kv.second;
            std::string key;
            if (obj.type == SAI_OBJECT_TYPE_ROUTE_ENTRY) {
                // The router's VID is resolved here, so a route under a renumbered router appears
                // under a different key in the two dumps although the route itself was not
                // touched.
                key = routeKeyText(vid(m_switch), vid(obj.keyRef), obj.keyAddress);
            } else if (obj.type == SAI_OBJECT_TYPE_NEIGHBOR_ENTRY) {
                key = neighborKeyText(vid(m_switch), vid(obj.keyRef), obj.keyAddress);
            } else {
                key = oidText(vid(kv.first));
            }
            auto& attrs = dump[dumpKey(obj.type, key)];
            for (auto& v : obj.values) attrs[v.first] = v.second;
            for (auto& r : obj.refs) attrs[r.first] = oidText(vid(r.second));
            // Objects without attributes, such as the virtual routers made here, still get one
            // field in their row.
            if (attrs.empty()) attrs["NULL"] = "NULL";
        }
        return dump;
    }

    GeneratedViews finish(const State& current, const State& temp) const {
        GeneratedViews g;
        // Both dumps come from the same ids; the flag alone decides whether m_renumbered is
        // applied.
        g.current = write(current, false);
        g.temp = write(temp, true);
        g.switchVid = vidOf(SAI_OBJECT_TYPE_SWITCH, static_cast<uint64_t>(m_switch));
        // RIDs are given for the current state only. An object that exists just in the temporary
        // state, or has a new VID there, has no entry for that VID in vidToRid.
        for (auto& kv : current) {
            if (kv.second.isEntry()) continue;
            sai_object_id_t vid = vidOf(kv.second.type, static_cast<uint64_t>(kv.first));
            g.vidToRid[vid] = ridOf(vid);
            if (m_discovered.count(kv.first)) {
                // The same discovery is recorded twice, by RID in one set and by VID in the other,
                // and makeSwitch passes on both.
                g.discoveredRids.insert(ridOf(vid));
                g.coldBootVids.insert(vid);
            }
        }
        // These two attributes tell the switch which trap group and virtual router are its
        // defaults. Both ids come from base, and both objects are discovered, so their VIDs are
        // equal in the two views.
        g.defaultAttrRids[SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP] =
            ridOf(vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, static_cast<uint64_t>(m_trapGroup)));
        g.defaultAttrRids[SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID] =
            ridOf(vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, static_cast<uint64_t>(m_defaultVr)));
        return g;
    }

    // The objects every switch starts with.
    void base(State& s, size_t ports) {
        // Sets the ids that write and finish depend on, so it has to run before either. On a new
        // Builder the switch gets id 2, the default virtual router 3, the trap group 4 and the
        // ports 5 onwards.
        m_switch = addDiscovered(s, {SAI_OBJECT_TYPE_SWITCH, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, {}});
        m_defaultVr = addDiscovered(s, {SAI_OBJECT_TYPE_VIRTUAL_ROUTER, {}, {}});
        m_trapGroup = addDiscovered(s, {SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {}, {}});
        for (size_t i = 0; i < ports; i++)
            m_ports.push_back(addDiscovered(s, {SAI_OBJECT_TYPE_PORT, {{"SAI_PORT_ATTR_SPEED", "100000"}}, {}}));
    }

    int rif(State& s, int vr, int port, const std::string& mac) {
        return add(
            s, {SAI_OBJECT_TYPE_ROUTER_INTERFACE,
                {{"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT"},
                 {"SAI_ROUTER_INTERFACE_ATTR_SRC_MAC_ADDRESS", mac}},
                {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vr}, {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", port}}});
    }
    int nextHop(State& s, int rif, const std::string& ip) {
        return add(s, {SAI_OBJECT_TYPE_NEXT_HOP,
                       {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"}, {"SAI_NEXT_HOP_ATTR_IP", ip}},
                       {{"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", rif}}});
    }
    int group(State& s) {
        return add(s, {SAI_OBJECT_TYPE_NEXT_HOP_GROUP,
                       {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}},
                       {}});
    }
    int member(State& s, int group, int nh) {
        return add(s, {SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER,
                       {},
                       {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", group},
                        {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", nh}}});
    }
    int neighbor(State& s, int rif, const std::string& ip, const std::string& mac) {
        Obj n{SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, {{"SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS", mac}}, {}};
        // The interface is held in keyRef rather than refs, as it belongs to the key and not to
        // the attributes. drop checks keyRef too, so the neighbour still goes with its interface.
        n.keyRef = rif;
        n.keyAddress = ip;
        return add(s, std::move(n));
    }
    // A route to the target, or a dropping route without one.
    int route(State& s, int vr, const std::string& prefix, int target) {
        // Does not look for an existing route with the same router and prefix; the caller has to
        // keep the pair unique.
        Obj r{SAI_OBJECT_TYPE_ROUTE_ENTRY, {}, {}};
        if (target < 0)
            r.values["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"] = "SAI_PACKET_ACTION_DROP";
        else
            r.refs["SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"] = target;
        r.keyRef = vr;
        r.keyAddress = prefix;
        return add(s, std::move(r));
    }

    // The next hops and groups a route may lead to; -1 drops.
    std::vector<int> targets(const State& s) const {
        auto t = ofType(s, SAI_OBJECT_TYPE_NEXT_HOP);
        auto g = ofType(s, SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
        t.insert(t.end(), g.begin(), g.end());
        // With -1 added the list is never empty, so it can go straight to any, and dropping routes
        // come up as often as any single next hop or group.
        t.push_back(-1);
        return t;
    }
    void repoint(State& s, int route, int target) {
        auto& r = s.at(route);
        // Both maps are cleared, since a route carries either a drop action or a next hop and the
        // old one must not linger beside the new one.
        r.refs.clear();
        r.values.clear();
        if (target < 0)
            r.values["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"] = "SAI_PACKET_ACTION_DROP";
        else
            r.refs["SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"] = target;
    }
    // The same next hop on another address: a new object that takes over
    // every reference to the old one.
    void readdress(State& s, int nh, const std::string& ip) { readdress(s, {{nh, ip}}); }
    // Several at once, in one walk over the state; a next hop named twice
    // moves to its first address.
    void readdress(State& s, const std::vector<std::pair<int, std::string>>& moves) {
        // Maps each old next hop to its replacement. The new ones are created before the walk, on
        // the same router interface as the old, and ids missing from the state are skipped.
        std::map<int, int> fresh;
        for (auto& m : moves)
            if (s.count(m.first) && !fresh.count(m.first))
                fresh[m.first] = nextHop(s, s.at(m.first).refs.at("SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID"), m.second);
        // One walk serves all moves, whatever their number. The new next hops are walked too but
        // do not change, as they name a router interface and the keys of fresh are next hops.
        for (auto& kv : s) {
            for (auto& r : kv.second.refs) {
                auto f = fresh.find(r.second);
                if (f == fresh.end()) continue;
                r.second = f->second;
                // a group member names its next hop at creation only: the
                // client makes a new one
                if (!kv.second.isEntry()) m_recreated.insert(kv.first);
            }
        }
        // The old objects go last, when nothing names them any more; drop would have taken their
        // routes and group members along.
        for (auto& f : fresh) s.erase(f.first);
    }

    std::mt19937 m_rng;
    // The next free id for both states. As ids start at 2, neither 0 nor the -1 used for "no
    // target" can be mistaken for an object.
    int m_next = 2;
    int m_switch = 0, m_defaultVr = 0, m_trapGroup = 0;
    std::vector<int> m_ports;
    // These three sets hold ids, not VIDs, so they apply to either state. A discovered id never
    // enters m_renumbered, and an id in m_recreated enters it at renumber whatever the percentage.
    std::set<int> m_discovered;
    std::set<int> m_renumbered;
    std::set<int> m_recreated;
};

// Objects told apart only through their neighbours, from tiny pools: trap
// groups with policers and traps, WRED profiles and buffer profiles and
// pools on discovered queues and priority groups, loopbacks under tunnels
// with termination entries, tunnel maps with entries, ACL table groups
// bound to ports and LAGs, ACL counters used by entries.
void neighbourObjects(Builder& b, State& s, const std::vector<int>& lags) {
    // Calls make between 0 and n times and returns the ids. The result may be empty, hence the
    // checks before any() is used on these lists below.
    auto some = [&](size_t n, const std::function<int()>& make) {
        std::vector<int> ids;
        for (size_t i = 0, k = b.pick(n + 1); i < k; i++) ids.push_back(make());
        return ids;
    };
    auto policers = some(2, [&] {
        return b.add(s, {SAI_OBJECT_TYPE_POLICER,
                         {{"SAI_POLICER_ATTR_METER_TYPE", "SAI_METER_TYPE_PACKETS"},
                          {"SAI_POLICER_ATTR_MODE", "SAI_POLICER_MODE_SR_TCM"}},
                         {}});
    });
    auto trapGroups = some(2, [&] {
        Obj g{SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {}, {}};
        if (!policers.empty() && b.chance(70)) g.refs["SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER"] = b.any(policers);
        return b.add(s, std::move(g));
    });
    // Adding the discovered group means there is always a group to choose, so a trap may share the
    // switch's own group or use one the client created.
    trapGroups.push_back(b.m_trapGroup);
    for (const char* type : {"SAI_HOSTIF_TRAP_TYPE_BGP", "SAI_HOSTIF_TRAP_TYPE_LLDP", "SAI_HOSTIF_TRAP_TYPE_LACP"})
        if (b.chance(60))
            b.add(s, {SAI_OBJECT_TYPE_HOSTIF_TRAP,
                      {{"SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE", type},
                       {"SAI_HOSTIF_TRAP_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_TRAP"}},
                      {{"SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP", b.any(trapGroups)}}});

    auto wreds = some(2, [&] {
        return b.add(s, {SAI_OBJECT_TYPE_WRED, {{"SAI_WRED_ATTR_GREEN_ENABLE", "true"}}, {}});
    });
    auto pools = some(2, [&] {
        return b.add(
            s, {SAI_OBJECT_TYPE_BUFFER_POOL,
                {{"SAI_BUFFER_POOL_ATTR_TYPE", "SAI_BUFFER_POOL_TYPE_INGRESS"}, {"SAI_BUFFER_POOL_ATTR_SIZE", "1000"}},
                {}});
    });
    std::vector<int> profiles;
    // A profile must name a pool, so without pools there are no profiles and the queues below stay
    // unbound.
    if (!pools.empty())
        profiles = some(3, [&] {
            return b.add(s, {SAI_OBJECT_TYPE_BUFFER_PROFILE,
                             {{"SAI_BUFFER_PROFILE_ATTR_RESERVED_BUFFER_SIZE", "0"}},
                             {{"SAI_BUFFER_PROFILE_ATTR_POOL_ID", b.any(pools)}}});
        });
    // Two to four queues, told apart by index. They are discovered objects with references to
    // created ones, so they keep their VIDs while the profiles they name may get new ones.
    for (size_t i = 0, n = 2 + b.pick(3); i < n; i++) {
        Obj q{SAI_OBJECT_TYPE_QUEUE,
              {{"SAI_QUEUE_ATTR_TYPE", "SAI_QUEUE_TYPE_UNICAST"}, {"SAI_QUEUE_ATTR_INDEX", std::to_string(i)}},
              {}};
        if (!wreds.empty() && b.chance(70)) q.refs["SAI_QUEUE_ATTR_WRED_PROFILE_ID"] = b.any(wreds);
        if (!profiles.empty() && b.chance(70)) q.refs["SAI_QUEUE_ATTR_BUFFER_PROFILE_ID"] = b.any(profiles);
        b.addDiscovered(s, std::move(q));
    }
    for (size_t i = 0, n = 1 + b.pick(2); i < n; i++) {
        Obj pg{
            SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, {{"SAI_INGRESS_PRIORITY_GROUP_ATTR_INDEX", std::to_string(i)}}, {}};
        if (!profiles.empty() && b.chance(70))
            pg.refs["SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE"] = b.any(profiles);
        b.addDiscovered(s, std::move(pg));
    }

    // These are router interfaces like those on ports, so code that later lists that type, such as
    // the edits in tieRichViews, meets loopbacks too. Dropping one takes its tunnels along.
    auto loopbacks = some(2, [&] {
        return b.add(s, {SAI_OBJECT_TYPE_ROUTER_INTERFACE,
                         {{"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}},
                         {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", b.m_defaultVr}}});
    });
    const std::vector<std::string> addresses = {"", "192.0.2.10", "192.0.2.11"};
    if (!loopbacks.empty()) {
        // Underlay and overlay are drawn separately and may turn out to be the same loopback.
        auto tunnels = some(2, [&] {
            Obj t{SAI_OBJECT_TYPE_TUNNEL,
                  {{"SAI_TUNNEL_ATTR_TYPE", "SAI_TUNNEL_TYPE_IPINIP"}},
                  {{"SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE", b.any(loopbacks)},
                   {"SAI_TUNNEL_ATTR_OVERLAY_INTERFACE", b.any(loopbacks)}}};
            auto& src = b.any(addresses);
            if (!src.empty()) t.values["SAI_TUNNEL_ATTR_ENCAP_SRC_IP"] = src;
            return b.add(s, std::move(t));
        });
        for (size_t i = 0, n = tunnels.empty() ? 0 : b.pick(3); i < n; i++)
            b.add(s, {SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY,
                      {{"SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_TYPE", "SAI_TUNNEL_TERM_TABLE_ENTRY_TYPE_P2MP"},
                       {"SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_TUNNEL_TYPE", "SAI_TUNNEL_TYPE_IPINIP"},
                       {"SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP", b.chance(50) ? "198.51.100.1" : "198.51.100.2"}},
                      {{"SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_VR_ID", b.m_defaultVr},
                       {"SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_ACTION_TUNNEL_ID", b.any(tunnels)}}});
    }

    auto maps = some(2, [&] {
        return b.add(
            s, {SAI_OBJECT_TYPE_TUNNEL_MAP, {{"SAI_TUNNEL_MAP_ATTR_TYPE", "SAI_TUNNEL_MAP_TYPE_VNI_TO_VLAN_ID"}}, {}});
    });
    // The key VNI comes from the loop index, 1000 and then 1001, so two entries never share one,
    // even within the same map.
    for (size_t i = 0, n = maps.empty() ? 0 : b.pick(3); i < n; i++)
        b.add(s, {SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY,
                  {{"SAI_TUNNEL_MAP_ENTRY_ATTR_TUNNEL_MAP_TYPE", "SAI_TUNNEL_MAP_TYPE_VNI_TO_VLAN_ID"},
                   {"SAI_TUNNEL_MAP_ENTRY_ATTR_VNI_ID_KEY", std::to_string(1000 + i)},
                   {"SAI_TUNNEL_MAP_ENTRY_ATTR_VLAN_ID_VALUE", b.chance(50) ? "10" : "20"}},
                  {{"SAI_TUNNEL_MAP_ENTRY_ATTR_TUNNEL_MAP", b.any(maps)}}});

    for (size_t i = 0, n = b.pick(2); i < n; i++)
        b.add(s, {SAI_OBJECT_TYPE_ACL_TABLE, {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}}, {}});
    // Read from the state and not collected above, because the caller may already have added a
    // table of its own.
    auto tables = b.ofType(s, SAI_OBJECT_TYPE_ACL_TABLE);
    auto aclGroups = some(2, [&] {
        return b.add(
            s,
            {SAI_OBJECT_TYPE_ACL_TABLE_GROUP, {{"SAI_ACL_TABLE_GROUP_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}}, {}});
    });
    for (size_t i = 0, n = aclGroups.empty() || tables.empty() ? 0 : b.pick(3); i < n; i++)
        b.add(s, {SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER,
                  {{"SAI_ACL_TABLE_GROUP_MEMBER_ATTR_PRIORITY", "1"}},
                  {{"SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID", b.any(aclGroups)},
                   {"SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID", b.any(tables)}}});
    if (!aclGroups.empty()) {
        // The ACL bindings are written onto objects that already exist. A bound LAG has a lower id
        // than the group it names, and it gets a new VID whenever that group does; a port, being
        // discovered, does not.
        for (int port : b.m_ports) {
            if (b.chance(40)) s.at(port).refs["SAI_PORT_ATTR_INGRESS_ACL"] = b.any(aclGroups);
            if (b.chance(30)) s.at(port).refs["SAI_PORT_ATTR_EGRESS_ACL"] = b.any(aclGroups);
        }
        for (int lag : lags)
            if (b.chance(50)) s.at(lag).refs["SAI_LAG_ATTR_INGRESS_ACL"] = b.any(aclGroups);
    }
    std::vector<int> counters;
    if (!tables.empty())
        counters = some(3, [&] {
            return b.add(s, {SAI_OBJECT_TYPE_ACL_COUNTER, {}, {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", b.any(tables)}}});
        });
    // At most one entry per counter, placed in the counter's own table so that the two agree. Some
    // counters are left with no entry using them.
    for (int c : counters)
        if (b.chance(70))
            b.add(s, {SAI_OBJECT_TYPE_ACL_ENTRY,
                      {{"SAI_ACL_ENTRY_ATTR_PRIORITY", b.chance(50) ? "20" : "30"}},
                      {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", s.at(c).refs.at("SAI_ACL_COUNTER_ATTR_TABLE_ID")},
                       {"SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", c}}});
}

}  // namespace

std::shared_ptr<TestSwitch> GeneratedViews::makeSwitch() const {
    // Relies on finish having put the switch into vidToRid, which it does because base adds the
    // switch to the current state.
    auto sw = std::make_shared<TestSwitch>(switchVid, vidToRid.at(switchVid));
    sw->m_vidToRid = vidToRid;
    sw->m_discovered = discoveredRids;
    sw->m_coldBootDiscoveredVids = coldBootVids;
    for (auto& kv : defaultAttrRids) sw->setDefaultAttrRid(kv.first, kv.second);
    return sw;
}

// Draws from very small pools so that many objects have equal attributes and differ only in what
// surrounds them. The temporary state then gets a little of many kinds of edit, and most but not
// all VIDs change.
GeneratedViews tieRichViews(uint32_t seed) {
    Builder b(seed);
    State s;
    b.base(s, 2);

    const std::vector<std::string> macs = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
    const std::vector<std::string> ips = {"192.0.2.1", "192.0.2.2"};
    const std::vector<std::string> prefixes = {"198.51.100.0/24", "203.0.113.0/24", "0.0.0.0/0"};

    std::vector<int> vrs = {b.m_defaultVr};
    for (size_t i = 0, n = 1 + b.pick(3); i < n; i++) vrs.push_back(b.add(s, {SAI_OBJECT_TYPE_VIRTUAL_ROUTER, {}, {}}));
    std::vector<int> rifs;
    // Two to four interfaces over two ports with one MAC, so some may agree in router, port and
    // MAC and be told apart only by what refers to them.
    for (size_t i = 0, n = 2 + b.pick(3); i < n; i++) rifs.push_back(b.rif(s, b.any(vrs), b.any(b.m_ports), macs[0]));
    std::vector<int> nhs;
    for (size_t i = 0, n = 2 + b.pick(4); i < n; i++) nhs.push_back(b.nextHop(s, b.any(rifs), b.any(ips)));
    // a CREATE_ONLY size on some groups, spelt out or left to its default
    const std::vector<std::string> sizes = {"", "0", "8"};
    auto sizedGroup = [&](State& st) {
        int g = b.group(st);
        auto& size = b.any(sizes);
        if (!size.empty()) st.at(g).values["SAI_NEXT_HOP_GROUP_ATTR_CONFIGURED_SIZE"] = size;
        return g;
    };
    std::vector<int> groups;
    for (size_t i = 0, n = b.pick(4); i < n; i++) groups.push_back(sizedGroup(s));
    std::set<std::pair<int, int>> members;
    for (size_t i = 0, n = groups.empty() ? 0 : b.pick(6); i < n; i++) {
        auto m = std::make_pair(b.any(groups), b.any(nhs));
        // The set keeps a next hop from joining the same group twice; a repeated draw is simply
        // skipped, so there may be fewer members than draws.
        if (members.insert(m).second) b.member(s, m.first, m.second);
    }
    // Takes the state as a parameter to serve both views. n counts attempts: a router and prefix
    // already present are passed over, which keeps route keys unique.
    auto addRoutes = [&](State& st, size_t n) {
        auto t = b.targets(st);
        auto vrIds = b.ofType(st, SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
        for (size_t i = 0; i < n; i++) {
            int vr = b.any(vrIds);
            auto& p = b.any(prefixes);
            if (!b.hasEntry(st, SAI_OBJECT_TYPE_ROUTE_ENTRY, vr, p)) b.route(st, vr, p, b.any(t));
        }
    };
    auto addNeighbors = [&](State& st, size_t n) {
        auto r = b.ofType(st, SAI_OBJECT_TYPE_ROUTER_INTERFACE);
        if (r.empty()) return;
        for (size_t i = 0; i < n; i++) {
            int rif = b.any(r);
            auto& ip = b.any(ips);
            if (!b.hasEntry(st, SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, rif, ip)) b.neighbor(st, rif, ip, b.any(macs));
        }
    };
    addRoutes(s, 2 + b.pick(6));
    addNeighbors(s, b.pick(4));

    // LAGs on the ports, and ACL entries whose priorities tie
    std::vector<int> lags;
    for (size_t i = 0, n = b.pick(3); i < n; i++) lags.push_back(b.add(s, {SAI_OBJECT_TYPE_LAG, {}, {}}));
    auto lagMembers = [&](State& st) {
        auto l = b.ofType(st, SAI_OBJECT_TYPE_LAG);
        // Without a LAG there is nothing to join. Otherwise each port joins at most one LAG, as
        // the loop visits it once.
        if (l.empty()) return;
        for (int port : b.m_ports)
            if (b.chance(60))
                b.add(st, {SAI_OBJECT_TYPE_LAG_MEMBER,
                           {},
                           {{"SAI_LAG_MEMBER_ATTR_LAG_ID", b.any(l)}, {"SAI_LAG_MEMBER_ATTR_PORT_ID", port}}});
    };
    lagMembers(s);
    const std::vector<std::string> catchAll = {"", "SAI_ACL_IP_TYPE_IP&mask:0xffffffff",
                                               "SAI_ACL_IP_TYPE_ARP&mask:0xffffffff"};
    auto aclEntries = [&](State& st, size_t n) {
        auto tables = b.ofType(st, SAI_OBJECT_TYPE_ACL_TABLE);
        if (tables.empty()) return;
        for (size_t i = 0; i < n; i++) {
            Obj e{SAI_OBJECT_TYPE_ACL_ENTRY,
                  {{"SAI_ACL_ENTRY_ATTR_PRIORITY", b.chance(50) ? "999" : "10"}},
                  {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", b.any(tables)}}};
            auto& extra = b.any(catchAll);
            if (!extra.empty()) e.values["SAI_ACL_ENTRY_ATTR_FIELD_ACL_IP_TYPE"] = extra;
            b.add(st, std::move(e));
        }
    };
    if (b.chance(50))
        b.add(s, {SAI_OBJECT_TYPE_ACL_TABLE, {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}}, {}});
    // Runs before neighbourObjects, so these entries can only use the table added just above. The
    // later call on the temporary state may also pick the table added there.
    aclEntries(s, b.pick(4));

    neighbourObjects(b, s, lags);

    // the temporary view: dropped, re-addressed, re-pointed and new objects
    State t = s;
    // Each type is listed anew when its turn comes, so objects already removed along with an
    // earlier type are not considered again.
    for (auto type : {SAI_OBJECT_TYPE_NEXT_HOP, SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, SAI_OBJECT_TYPE_ROUTE_ENTRY,
                      SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, SAI_OBJECT_TYPE_LAG_MEMBER, SAI_OBJECT_TYPE_ACL_ENTRY,
                      SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_OBJECT_TYPE_NEXT_HOP_GROUP}) {
        for (int id : b.ofType(t, type))
            if (t.count(id) && b.chance(15)) b.drop(t, id);
    }
    // The comparison works as a coin toss between two addresses outside the ips pool, so a moved
    // next hop never looks like one from the current state.
    for (int id : b.ofType(t, SAI_OBJECT_TYPE_NEXT_HOP))
        if (b.chance(20)) b.readdress(t, id, b.any(ips) == ips[0] ? "192.0.2.3" : "192.0.2.4");
    {
        // Listed after the re-addressing, since that erased some next hops; a route pointed at an
        // erased id would make write throw.
        auto targets = b.targets(t);
        for (int id : b.ofType(t, SAI_OBJECT_TYPE_ROUTE_ENTRY))
            if (b.chance(30)) b.repoint(t, id, b.any(targets));
    }
    for (int id : b.ofType(t, SAI_OBJECT_TYPE_NEIGHBOR_ENTRY))
        if (b.chance(30)) t.at(id).values["SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS"] = b.any(macs);
    {
        auto r = b.ofType(t, SAI_OBJECT_TYPE_ROUTER_INTERFACE);
        for (size_t i = 0, n = r.empty() ? 0 : b.pick(3); i < n; i++) b.nextHop(t, b.any(r), b.any(ips));
    }
    // Comes before the groups are listed, so the new group can receive members below, or may stay
    // empty.
    if (b.chance(40)) sizedGroup(t);
    auto g = b.ofType(t, SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
    auto n = b.ofType(t, SAI_OBJECT_TYPE_NEXT_HOP);
    for (size_t i = 0, k = g.empty() || n.empty() ? 0 : b.pick(3); i < k; i++) b.member(t, b.any(g), b.any(n));
    addRoutes(t, b.pick(4));
    addNeighbors(t, b.pick(3));
    aclEntries(t, b.pick(2));
    // Term entries are handled before tunnels, and dropping a tunnel then removes whatever term
    // entries still name it.
    for (auto type : {SAI_OBJECT_TYPE_HOSTIF_TRAP, SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY,
                      SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER, SAI_OBJECT_TYPE_TUNNEL})
        for (int id : b.ofType(t, type))
            if (t.count(id) && b.chance(15)) b.drop(t, id);
    {
        // queues and priority groups move to another profile or WRED
        auto profiles = b.ofType(t, SAI_OBJECT_TYPE_BUFFER_PROFILE);
        auto wreds = b.ofType(t, SAI_OBJECT_TYPE_WRED);
        for (auto type : {SAI_OBJECT_TYPE_QUEUE, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP}) {
            for (int id : b.ofType(t, type)) {
                // Assigning through refs either replaces a binding or adds one where there was
                // none. The WRED attribute is limited to queues by the type check.
                auto& refs = t.at(id).refs;
                if (!profiles.empty() && b.chance(20))
                    refs[type == SAI_OBJECT_TYPE_QUEUE ? "SAI_QUEUE_ATTR_BUFFER_PROFILE_ID"
                                                       : "SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE"] =
                        b.any(profiles);
                if (type == SAI_OBJECT_TYPE_QUEUE && !wreds.empty() && b.chance(20))
                    refs["SAI_QUEUE_ATTR_WRED_PROFILE_ID"] = b.any(wreds);
            }
        }
    }

    // At 70 percent the temporary view mixes kept and new VIDs, before those forced by recreation
    // or by references to renumbered objects.
    b.renumber(t, 70);
    return b.finish(s, t);
}

// Imitates a routing setup that grows with the number of routes: a port-based underlay, ECMP
// groups, mostly /32 routes, and a few percent of change between the views.
GeneratedViews realisticViews(uint32_t seed, size_t routes) {
    Builder b(seed);
    State s;
    // One more port for every 2000 routes: 20000 routes give 18 ports, and the cap of 64 is
    // reached at 112000.
    size_t ports = std::min<size_t>(64, 8 + routes / 2000);
    b.base(s, ports);

    std::vector<int> vrs = {b.m_defaultVr};
    for (size_t i = 0, n = 1 + b.pick(3); i < n; i++) vrs.push_back(b.add(s, {SAI_OBJECT_TYPE_VIRTUAL_ROUTER, {}, {}}));

    std::vector<int> nhs;
    for (size_t p = 0; p < ports; p++) {
        int vr = b.chance(75) ? b.m_defaultVr : b.any(vrs);
        int rif = b.rif(s, vr, b.m_ports[p], "02:00:00:00:00:01");
        for (size_t k = 0, n = 1 + b.pick(3); k < n; k++) {
            // Odd host numbers, so k of 0, 1 and 2 gives .1, .3 and .5. The neighbour and the next
            // hop share this address and interface.
            auto ip = "10." + std::to_string(p) + ".0." + std::to_string(2 * k + 1);
            char mac[32];
            snprintf(mac, sizeof mac, "02:00:00:00:%02zX:%02zX", p % 256, k % 256);
            b.neighbor(s, rif, ip, mac);
            nhs.push_back(b.nextHop(s, rif, ip));
        }
    }
    std::vector<int> groups;
    for (size_t i = 0, n = 4 + routes / 500; i < n; i++) {
        int g = b.group(s);
        groups.push_back(g);
        std::set<int> used;
        for (size_t k = 0, m = 2 + b.pick(3); k < m; k++) {
            int nh = b.any(nhs);
            // Repeated draws are skipped, so a group planned with two to four members may end up
            // with fewer.
            if (used.insert(nh).second) b.member(s, g, nh);
        }
    }

    // every prefix in one VRF, some in two
    auto target = [&] {
        // One draw splits the routes: 70 percent to groups, 27 percent to single next hops and 3
        // percent dropped.
        auto r = b.pick(100);
        if (r < 70) return b.any(groups);
        if (r < 97) return b.any(nhs);
        return -1;
    };
    b.route(s, b.m_defaultVr, "0.0.0.0/0", b.any(groups));
    for (size_t i = 0; i < routes; i++) {
        std::string prefix = "172." + std::to_string(16 + (i >> 16) % 16) + "." + std::to_string((i >> 8) % 256) + "." +
                             std::to_string(i % 256) + "/32";
        int vr = b.any(vrs);
        b.route(s, vr, prefix, target());
        if (b.chance(15)) {
            int other = b.any(vrs);
            // The same router again would repeat the key just written, so the second route is left
            // out then.
            if (other != vr) b.route(s, other, prefix, target());
        }
    }

    State t = s;
    // route churn: some go, some move, some come
    for (int id : b.ofType(t, SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
        // A plain erase is enough because nothing refers to a route, and it avoids the walk over
        // the whole state that drop makes.
        if (b.chance(3))
            t.erase(id);
        else if (b.chance(3))
            b.repoint(t, id, target());
    }
    // New routes use a range the current view lacks. They must be added before next hops move,
    // because target draws from nhs, whose ids may be erased from the temporary state by
    // readdress.
    for (size_t i = 0, n = routes / 30 + 1; i < n; i++) {
        std::string prefix = "100.64." + std::to_string((i >> 8) % 256) + "." + std::to_string(i % 256) + "/32";
        b.route(t, b.any(vrs), prefix, target());
    }
    // a few next hops move to another address, a few neighbours to another
    // MAC, and groups gain and lose members
    for (int nh : nhs)
        if (b.chance(2)) b.readdress(t, nh, "10.255." + std::to_string(nh % 256) + ".1");
    // No neighbour in the current view has this MAC, so each one chosen really changes.
    for (int id : b.ofType(t, SAI_OBJECT_TYPE_NEIGHBOR_ENTRY))
        if (b.chance(3)) t.at(id).values["SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS"] = "02:00:00:00:FF:FF";
    // Read again from the state, as nhs still holds the ids of next hops that have just been
    // replaced.
    auto liveNhs = b.ofType(t, SAI_OBJECT_TYPE_NEXT_HOP);
    for (int id : b.ofType(t, SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER))
        if (b.chance(3)) t.erase(id);
    for (int g : groups)
        if (b.chance(5)) b.member(t, g, b.any(liveNhs));

    // At 100 percent everything the client created gets a new VID, and the discovered objects
    // alone keep theirs.
    b.renumber(t, 100);
    return b.finish(s, t);
}

// Sizes everything from shape.routes and lays most of it out by index rather than by chance, for
// large views. Without churn the two states are equal and the views differ only in numbering.
GeneratedViews scaledViews(uint32_t seed, const ScaledShape& shape) {
    Builder b(seed);
    State s;
    const size_t ports = 64;
    b.base(s, ports);

    std::vector<int> vrs = {b.m_defaultVr};
    for (int i = 0; i < 3; i++) vrs.push_back(b.add(s, {SAI_OBJECT_TYPE_VIRTUAL_ROUTER, {}, {}}));
    std::vector<int> rifs;
    for (size_t p = 0; p < ports; p++) rifs.push_back(b.rif(s, vrs[p % vrs.size()], b.m_ports[p], "02:00:00:00:00:01"));

    // Completes a net that ends in a dot with three octets: net "10." and i of 70000 give
    // 10.1.17.112. Results are distinct for i below 16777216.
    auto address = [](const char* net, size_t i) {
        return std::string(net) + std::to_string((i >> 16) % 256) + "." + std::to_string((i >> 8) % 256) + "." +
               std::to_string(i % 256);
    };
    std::vector<int> nhs;
    for (size_t i = 0, n = std::max<size_t>(8, shape.routes / 10); i < n; i++) {
        int rif = rifs[i % ports];
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:00:%02zX:%02zX:%02zX", (i >> 16) % 256, (i >> 8) % 256, i % 256);
        b.neighbor(s, rif, address("10.", i), mac);
        nhs.push_back(b.nextHop(s, rif, address("10.", i)));
    }
    std::vector<int> groups;
    for (size_t i = 0, n = std::max<size_t>(4, shape.routes / 20); i < n; i++) {
        int g = b.group(s);
        groups.push_back(g);
        // Each group takes four next hops in a row, distinct because there are at least eight. The
        // index wraps: with 1000 routes there are 100 next hops and 50 groups, so group 25 starts
        // at 25 * 4 % 100 = 0 and has the same members as group 0.
        for (size_t k = 0; k < 4; k++) b.member(s, g, nhs[(i * 4 + k) % nhs.size()]);
    }
    auto target = [&] { return b.chance(70) ? b.any(groups) : b.any(nhs); };

    auto prefixOf = [&](const char* net, size_t i) { return address(net, i) + "/32"; };
    auto addRoutes = [&](State& st, const char* net, size_t from, size_t count) {
        // The step is inside the body because a pass writes one route or two. With twoVrfs an odd
        // count is rounded up: 5 gives passes at 0, 2 and 4, hence six routes.
        for (size_t i = from; i < from + count;) {
            if (shape.twoVrfs) {
                size_t v = b.pick(vrs.size());
                b.route(st, vrs[v], prefixOf(net, i / 2), target());
                // The next router in the list, wrapping at the end, always differs from the first,
                // so the pair shares a prefix but not a key. The targets are drawn separately.
                b.route(st, vrs[(v + 1) % vrs.size()], prefixOf(net, i / 2), target());
                i += 2;
            } else {
                b.route(st, b.any(vrs), prefixOf(net, i), target());
                i++;
            }
        }
    };
    addRoutes(s, "172.", 0, shape.routes);

    State t = s;
    if (shape.churn) {
        for (int id : b.ofType(t, SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
            // One draw decides: 5 percent of the routes go, 10 percent are pointed elsewhere and
            // the rest stay.
            auto r = b.pick(100);
            if (r < 5)
                t.erase(id);
            else if (r < 15)
                b.repoint(t, id, target());
        }
        addRoutes(t, "100.", 0, shape.routes / 20);
        // Moves come last, as target above still draws from nhs. The same next hop may be drawn
        // twice, which readdress allows, and a single batch means one walk over a large state
        // instead of one per move.
        std::vector<std::pair<int, std::string>> moves;
        for (size_t i = 0, n = nhs.size() / 100 + 1; i < n; i++)
            moves.emplace_back(nhs[b.pick(nhs.size())], address("11.", i));
        b.readdress(t, moves);
    }
    b.renumber(t, 100);
    return b.finish(s, t);
}

// One table with a counter for each entry, and no edits to the copy, so the views describe the
// same ACLs under different VIDs.
GeneratedViews aclViews(uint32_t seed, size_t entries) {
    Builder b(seed);
    State s;
    b.base(s, 8);
    int table = b.add(
        s, {SAI_OBJECT_TYPE_ACL_TABLE,
            {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}, {"SAI_ACL_TABLE_ATTR_FIELD_SRC_IP", "true"}},
            {}});
    for (size_t i = 0; i < entries; i++) {
        int counter = b.add(s, {SAI_OBJECT_TYPE_ACL_COUNTER,
                                {{"SAI_ACL_COUNTER_ATTR_ENABLE_PACKET_COUNT", "true"}},
                                {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", table}}});
        std::string ip = "10." + std::to_string((i >> 16) % 256) + "." + std::to_string((i >> 8) % 256) + "." +
                         std::to_string(i % 256);
        b.add(s, {SAI_OBJECT_TYPE_ACL_ENTRY,
                  {{"SAI_ACL_ENTRY_ATTR_PRIORITY", std::to_string(1000 + i)},
                   {"SAI_ACL_ENTRY_ATTR_FIELD_SRC_IP", ip + "&mask:255.255.255.255"},
                   {"SAI_ACL_ENTRY_ATTR_ACTION_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}},
                  {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", table}, {"SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", counter}}});
    }
    State t = s;
    b.renumber(t, 100);
    return b.finish(s, t);
}

}  // namespace compare_test
