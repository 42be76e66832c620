// Candidates told apart through an object that uses them and whose current
// counterpart is known or recognisable: a trap by its trap type, a port, a
// queue, a tunnel, a route prefix.
#include "BestCandidateFinder.h"
#include "GraphRules.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>

namespace vexord {

using graph_rules::firstCandidate;
using graph_rules::holds;
using graph_rules::oidOf;

// Goes from the temporary group to a temporary trap in it, to a current trap of the same type, to
// that trap's group. If the temporary group holds the LLDP trap and the current LLDP trap sits in
// group H, H is returned, provided it is among the candidates. The first hit wins; null means that
// no trap led to a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForHostifTrapGroup(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // Traps are taken whatever their status, because a trap that is already matched still tells
    // which group it belongs to.
    auto currentTraps = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP);
    for (auto& t : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP)) {
        if (!holds(*t, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP, temporaryObj->getVid())) continue;
        auto type = t->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE);
        VOBS_LOG_INFO("trap type: %s", type->getStrAttrValue().c_str());
        for (auto& c : currentTraps) {
            // A trap type is a plain enum value without VIDs, so its text can be compared across
            // the views as it stands.
            if (c->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE)->getStrAttrValue() != type->getStrAttrValue()) continue;
            auto group = c->tryGetSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP);
            if (!group) continue;
            // The group may be missing from the candidates; the search then goes on with the next
            // trap.
            if (auto found = firstCandidate(candidates, group->getOid())) {
                VOBS_LOG_INFO("found best HOSTIF TRAP GROUP based on hostif trap %s", found->m_keyText.c_str());
                return found;
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for HOSTIF_TRAP_GROUP using hostif trap");
    return nullptr;
}

// The trap group rule with one more step on both sides: temporary policer, a group that uses it, a
// trap in that group, the current trap of the same type, its group and that group's policer. The
// groups themselves need not be matched, as the trap type alone links the views.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForPolicer(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // Both trap lists are fetched once, before the loops that walk them again for each group.
    auto tempTraps = m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP);
    auto currentTraps = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP);
    for (auto& g : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP)) {
        if (!holds(*g, SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER, temporaryObj->getVid())) continue;
        for (auto& t : tempTraps) {
            if (!holds(*t, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP, g->getVid())) continue;
            auto type = t->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE);
            VOBS_LOG_INFO("trap type: %s", type->getStrAttrValue().c_str());
            for (auto& c : currentTraps) {
                if (c->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE)->getStrAttrValue() != type->getStrAttrValue())
                    continue;
                sai_object_id_t groupVid = oidOf(*c, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP);
                // A current trap without a group must be skipped before the lookup below, since
                // at() throws for a VID the view does not hold.
                if (groupVid == SAI_NULL_OBJECT_ID) continue;
                auto cg = m_currentView.m_objectsByVid.at(groupVid);
                auto policer = cg->tryGetSaiAttr(SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER);
                if (!policer) continue;
                if (auto found = firstCandidate(candidates, policer->getOid())) {
                    VOBS_LOG_INFO("found best POLICER based on hostif trap group %s", found->m_keyText.c_str());
                    return found;
                }
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for POLICER using hostif trap group");
    return nullptr;
}

// Pairs LAGs through a port they share: the temporary LAG's first unprocessed member names a port,
// and the current unprocessed member on that port names the current LAG. With a temporary member
// on port P and a current member joining P to LAG L, L is returned if it is a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForLag(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    std::shared_ptr<SaiObj> member;
    // One member decides: the loop stops at the first one that belongs to this LAG, and the ports
    // of further members are not tried.
    for (auto& m : m_temporaryView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER)) {
        if (m->getSaiAttr(SAI_LAG_MEMBER_ATTR_LAG_ID)->getOid() != temporaryObj->getVid()) continue;
        member = m;
        break;
    }
    if (!member) {
        VOBS_LOG_NOTICE("failed to find temporary LAG member for LAG %s",
                        sai_serialize_object_id(temporaryObj->getVid()).c_str());
        return nullptr;
    }
    VOBS_LOG_NOTICE("found temp LAG member %s which uses temp LAG member %s", temporaryObj->m_keyText.c_str(),
                    member->m_keyText.c_str());

    sai_object_id_t port = member->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
    if (port == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_NOTICE("failed to find temporary LAG member for LAG %s",
                        sai_serialize_object_id(temporaryObj->getVid()).c_str());
        return nullptr;
    }

    for (auto& cm : m_currentView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER)) {
        // Compares a temporary VID with a current one untranslated, so it relies on the port
        // having the same VID in both views.
        if (cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid() != port) continue;
        VOBS_LOG_NOTICE("found current LAG member %s which uses PORT %s", cm->m_keyText.c_str(),
                        sai_serialize_object_id(port).c_str());
        sai_object_id_t lag = cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_LAG_ID)->getOid();
        if (auto found = firstCandidate(candidates, lag)) {
            VOBS_LOG_NOTICE("found best candidate for temp LAG %s which is current LAG %s using PORT %s",
                            temporaryObj->m_keyText.c_str(), sai_serialize_object_id(lag).c_str(),
                            sai_serialize_object_id(port).c_str());
            return found;
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for LAG using LAG member and port");
    return nullptr;
}

namespace {

// The loopback that tunnel c of the current view uses where tunnel t of the
// temporary view uses the temporary interface.
std::shared_ptr<SaiObj> interfaceThroughTunnel(const SaiObj& rif, const SaiObj& t, const SaiObj& c,
                                               const CandidateList& candidates) {
    // The underlay side is tried first, so it wins when the interface serves the tunnel on both
    // sides.
    static const sai_attr_id_t sides[] = {SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE, SAI_TUNNEL_ATTR_OVERLAY_INTERFACE};
    for (auto& side : sides) {
        auto ci = c.tryGetSaiAttr(side);
        // The side has to be the same in both tunnels: an interface that is the underlay of t is
        // paired with the underlay of c, not with its overlay.
        if (!ci || !holds(t, side, rif.getVid())) continue;
        if (auto found = firstCandidate(candidates, ci->getOid())) {
            if (side == SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE)
                VOBS_LOG_INFO("found best ROUTER_INTERFACE based on TUNNEL underlay interface %s",
                              found->m_keyText.c_str());
            else
                VOBS_LOG_INFO("found best ROUTER_INTERFACE based on TUNNEL overlay interface %s",
                              found->m_keyText.c_str());
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// Recognises a loopback by the tunnel that uses it, in two passes: first tunnels with equal encap
// source address, then tunnels whose termination entries share a destination address. The second
// pass runs when the first gives no candidate. Both leave the choice of interface to
// interfaceThroughTunnel.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForRouterInterface(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // Other interface types are turned away, as the passes below look at tunnel interfaces alone.
    if (temporaryObj->getSaiAttr(SAI_ROUTER_INTERFACE_ATTR_TYPE)->getSaiAttr()->value.s32 !=
        SAI_ROUTER_INTERFACE_TYPE_LOOPBACK) {
        VOBS_LOG_WARN("RIF %s is not LOOPBACK", temporaryObj->m_keyText.c_str());
        return nullptr;
    }

    // Tunnels already processed on either side are left out, so a loopback used by such tunnels
    // alone gets null here.
    auto tempTunnels = m_temporaryView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL);
    if (!tempTunnels.empty()) {
        auto currentTunnels = m_currentView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL);
        for (auto& t : tempTunnels) {
            auto src = t->tryGetSaiAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP);
            if (!src) continue;
            for (auto& c : currentTunnels) {
                auto csrc = c->tryGetSaiAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP);
                // The address is plain text without VIDs, so equal text means equal source in both
                // views. Tunnels that lack the attribute are left to the second pass.
                if (!csrc || csrc->getStrAttrValue() != src->getStrAttrValue()) continue;
                if (auto found = interfaceThroughTunnel(*temporaryObj, *t, *c, candidates)) return found;
            }
        }

        // Termination entries by tunnel, both views: the pass pairs tunnels
        // whose entries share a destination address.
        auto entriesByTunnel = [](AsicView& view) {
            std::map<sai_object_id_t, std::vector<std::shared_ptr<SaiObj>>> by;
            for (auto& e : view.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY)) {
                auto tunnel = e->tryGetSaiAttr(SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_ACTION_TUNNEL_ID);
                // Entries kept here have both the tunnel and the destination address, so the pass
                // below can read the address without testing for it.
                if (!tunnel || !e->hasAttr(SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP)) continue;
                by[tunnel->getOid()].push_back(e);
            }
            return by;
        };
        auto tempEntries = entriesByTunnel(m_temporaryView);
        auto currentEntries = entriesByTunnel(m_currentView);
        // Static, so that the lookup can return a reference also for a tunnel without entries.
        static const std::vector<std::shared_ptr<SaiObj>> none;
        auto of = [](const std::map<sai_object_id_t, std::vector<std::shared_ptr<SaiObj>>>& by,
                     sai_object_id_t vid) -> const std::vector<std::shared_ptr<SaiObj>>& {
            auto it = by.find(vid);
            return it == by.end() ? none : it->second;
        };
        for (auto& t : tempTunnels) {
            // The references point into the two maps, which stay unchanged for the whole pass.
            auto& es = of(tempEntries, t->getVid());
            if (es.empty()) continue;
            for (auto& c : currentTunnels) {
                auto& fs = of(currentEntries, c->getVid());
                for (auto& e : es) {
                    auto& dst = e->getSaiAttr(SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP)->getStrAttrValue();
                    for (auto& f : fs) {
                        // One shared destination is enough to pair the tunnels. If t has entries
                        // for D1 and D2 and c has one for D2, the pair is tried at D2.
                        if (f->getSaiAttr(SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP)->getStrAttrValue() != dst) continue;
                        if (auto found = interfaceThroughTunnel(*temporaryObj, *t, *c, candidates)) return found;
                    }
                }
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for LOOPBACK ROUTER_INTERFACE using tunnel");
    return nullptr;
}

// Recognises a map by a VLAN id that one of its entries carries. If an entry of the temporary map
// has VLAN 100 and a current entry with VLAN 100 belongs to map M, M is returned when it is
// unmatched and a candidate. Entries without a VLAN id value are no help and are passed over.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForTunnelMap(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    auto currentEntries = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY);
    for (auto& e : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY)) {
        if (!holds(*e, SAI_TUNNEL_MAP_ENTRY_ATTR_TUNNEL_MAP, temporaryObj->getVid())) continue;
        auto vlan = e->tryGetSaiAttr(SAI_TUNNEL_MAP_ENTRY_ATTR_VLAN_ID_VALUE);
        if (!vlan) continue;
        for (auto& f : currentEntries) {
            auto fvlan = f->tryGetSaiAttr(SAI_TUNNEL_MAP_ENTRY_ATTR_VLAN_ID_VALUE);
            if (!fvlan || fvlan->getSaiAttr()->value.u16 != vlan->getSaiAttr()->value.u16) continue;
            sai_object_id_t mapVid = oidOf(*f, SAI_TUNNEL_MAP_ENTRY_ATTR_TUNNEL_MAP);
            // Keeps the null VID out of at() below, which would throw for it.
            if (mapVid == SAI_NULL_OBJECT_ID) continue;
            auto cm = m_currentView.m_objectsByVid.at(mapVid);
            // A current map that already has its partner cannot be given to a second temporary
            // map.
            if (cm->getObjectStatus() == MATCHED) continue;
            if (auto found = firstCandidate(candidates, cm->getVid())) {
                VOBS_LOG_INFO("found best TUNNEL MAP based on tunnel map entry vlan id value %s",
                              found->m_keyText.c_str());
                return found;
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for TUNNEL_MAP using tunnel map entry vlan id value");
    return nullptr;
}

// Uses queues as the fixed point: a matched queue is known in both views, so the profile its
// current counterpart holds is the natural partner of the temporary profile. Queues that are not
// matched yet are skipped.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForWred(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    for (auto& q : m_temporaryView.getObjectUsers(temporaryObj->getVid(), SAI_OBJECT_TYPE_QUEUE,
                                                  SAI_QUEUE_ATTR_WRED_PROFILE_ID)) {
        if (q->getObjectStatus() != MATCHED) continue;
        // Looks up the temporary queue's VID in the current view, which relies on a matched queue
        // having one VID in both; at() throws if the current view lacks it.
        auto cq = m_currentView.m_objectsByVid.at(q->getVid());
        sai_object_id_t wred = oidOf(*cq, SAI_QUEUE_ATTR_WRED_PROFILE_ID);
        // The current queue may have no profile yet; another queue that uses the temporary profile
        // may still lead to one.
        if (wred == SAI_NULL_OBJECT_ID) continue;
        if (auto found = firstCandidate(candidates, wred)) {
            VOBS_LOG_INFO("found best WRED based on queue %s", found->m_keyText.c_str());
            return found;
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for WRED using queue");
    return nullptr;
}

// Pairs groups through a route prefix. If the first unprocessed temporary route on the group goes
// to prefix X, the current unprocessed routes to X are tried in key order, and the first whose
// next hop is a candidate decides. Just that one temporary route is asked, so its prefix settles
// the result.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForNextHopGroup(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // The first not-processed temporary route on the group, in key-text order.
    auto route = m_temporaryView.getFirstObjectUser(
        temporaryObj->getVid(), SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID,
        [](const SaiObj& r) { return r.getObjectStatus() == NOT_PROCESSED; });
    if (!route) {
        VOBS_LOG_NOTICE("failed to find route candidate for NHG: %s", temporaryObj->m_keyText.c_str());
        return nullptr;
    }
    VOBS_LOG_NOTICE("Found route candidate for NHG: %s: %s", temporaryObj->m_keyText.c_str(), route->m_keyText.c_str());

    // The current routes with that prefix, in key-text order. A loaded route
    // that is gone was removed: no route under its key is still to process.
    auto prefix = sai_serialize_ip_prefix(route->m_metaKey.objectkey.key.route_entry.destination);
    // The index is keyed by destination alone, so current routes to the prefix are found whatever
    // the rest of their key says, such as the virtual router.
    auto loaded = m_currentView.m_routesByPrefix.find(prefix);
    if (loaded != m_currentView.m_routesByPrefix.end()) {
        std::vector<std::shared_ptr<SaiObj>> sorted;
        sorted.reserve(loaded->second.size());
        // The index does not own its routes: lock() yields null for one that has been destroyed,
        // and it drops out here.
        for (auto& held : loaded->second)
            if (auto r = held.lock()) sorted.push_back(std::move(r));
        auto byKey = [](const std::shared_ptr<SaiObj>& a, const std::shared_ptr<SaiObj>& b) {
            return a->m_keyText < b->m_keyText;
        };
        std::sort(sorted.begin(), sorted.end(), byKey);
        for (size_t i = 0; i < sorted.size(); i++) {
            const auto& key = sorted[i]->m_keyText;
            // After sorting, routes with the same key are neighbours, so comparing with the one
            // before is enough to try a key once.
            if (i > 0 && sorted[i - 1]->m_keyText == key) continue;
            // The route is fetched again by key, so the status and next hop read below come from
            // the object the view holds now, not from one the index still points to.
            auto it = m_currentView.m_routeEntries.find(key);
            if (it == m_currentView.m_routeEntries.end()) continue;
            auto& cr = it->second;
            if (cr->getObjectStatus() != NOT_PROCESSED) continue;
            auto nh = cr->tryGetSaiAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID);
            if (!nh) continue;
            // The next hop id may name something other than a group, such as a single next hop;
            // that is not among the candidates and the next route is tried.
            if (auto found = firstCandidate(candidates, nh->getOid())) {
                VOBS_LOG_NOTICE("Found NHG candidate %s", found->m_keyText.c_str());
                return found;
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for NEXT_HOP_GROUP using route_entry");
    return nullptr;
}

}  // namespace vexord
