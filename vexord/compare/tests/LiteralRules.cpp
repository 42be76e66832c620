// The best-match rules that the library answers through its indexes,
// written as the plain walks over whole types they stand for.
#include "GraphRules.h"
#include "LiteralEngine.h"

#include <sai_serialize.h>
#include <vobs/logger.h>
#include <functional>

namespace literal {

using vexord::AsicView;
using vexord::CandidateList;
using vexord::CandidateScore;
using vexord::SaiObj;
using vexord::graph_rules::firstCandidate;
using vexord::graph_rules::holds;
using vexord::graph_rules::oidOf;

namespace {

// Translates a temporary interface through a pair of tunnels, t of the temporary view and c of the
// current one. If rif is the underlay interface of t, the underlay interface of c is the answer,
// provided it is among the candidates; otherwise the overlay side is tried in the same way. For an
// interface that serves as both, underlay goes first.
std::shared_ptr<SaiObj> interfaceTest(const SaiObj& rif, const SaiObj& t, const SaiObj& c,
                                      const CandidateList& candidates) {
    if (c.hasAttr(SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE) && holds(t, SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE, rif.getVid())) {
        if (auto found = firstCandidate(candidates, oidOf(c, SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE))) {
            VOBS_LOG_INFO("found best ROUTER_INTERFACE based on TUNNEL underlay interface %s",
                          found->m_keyText.c_str());
            return found;
        }
    }
    if (c.hasAttr(SAI_TUNNEL_ATTR_OVERLAY_INTERFACE) && holds(t, SAI_TUNNEL_ATTR_OVERLAY_INTERFACE, rif.getVid())) {
        if (auto found = firstCandidate(candidates, oidOf(c, SAI_TUNNEL_ATTR_OVERLAY_INTERFACE))) {
            VOBS_LOG_INFO("found best ROUTER_INTERFACE based on TUNNEL overlay interface %s", found->m_keyText.c_str());
            return found;
        }
    }
    return nullptr;
}

// The first candidate the current counterpart of a MATCHED user of the
// temporary profile names, walking every object of the user type.
std::shared_ptr<SaiObj> throughMatchedUsers(const AsicView& current, const AsicView& temp, sai_object_id_t profile,
                                            sai_object_type_t type, sai_attr_id_t attr,
                                            const std::function<std::shared_ptr<SaiObj>(const SaiObj&)>& answer) {
    // Takes objects of whatever status, since the wanted users are MATCHED and no longer among the
    // unprocessed ones.
    for (auto& q : temp.getObjectsByObjectType(type)) {
        if (!holds(*q, attr, profile) || q->getObjectStatus() != vexord::MATCHED) continue;
        // A MATCHED user goes by one VID in both views, so its own VID finds the counterpart; at()
        // throws if it is not there. A null answer sends the walk on to the next user.
        if (auto found = answer(*current.m_objectsByVid.at(q->getVid()))) return found;
    }
    return nullptr;
}

}  // namespace

// Picks a current loopback interface by pairing tunnels in two stages: first those with the same
// encapsulation source, then those whose termination entries have the same destination. The first
// pair that yields a candidate ends the search, so the order of the loops decides between several.
// A missing type attribute makes getSaiAttr() throw.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForRouterInterface(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    if (temporaryObj->getSaiAttr(SAI_ROUTER_INTERFACE_ATTR_TYPE)->getSaiAttr()->value.s32 !=
        SAI_ROUTER_INTERFACE_TYPE_LOOPBACK) {
        VOBS_LOG_WARN("RIF %s is not LOOPBACK", temporaryObj->m_keyText.c_str());
        return nullptr;
    }
    auto tt = temporaryView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL);
    if (!tt.empty()) {
        for (auto& t : tt) {
            // There is no source to compare here, but the second stage below still considers this
            // tunnel.
            if (!t->hasAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP)) continue;
            for (auto& c : currentView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL)) {
                // Presence is tested before the read, as getSaiAttr() throws on a missing id. The
                // sources are compared as text.
                if (!c->hasAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP) ||
                    c->getSaiAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP)->getStrAttrValue() !=
                        t->getSaiAttr(SAI_TUNNEL_ATTR_ENCAP_SRC_IP)->getStrAttrValue())
                    continue;
                if (auto found = interfaceTest(*temporaryObj, *t, *c, candidates)) return found;
            }
        }
        // Reached when equal sources gave no candidate. Sources no longer matter here: t and c
        // form a pair if an entry e naming t and an entry f naming c have the same destination.
        const auto tunnelId = SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_ACTION_TUNNEL_ID;
        const auto dstIp = SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP;
        for (auto& t : tt) {
            for (auto& c : currentView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL)) {
                for (auto& e :
                     temporaryView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY)) {
                    if (!e->hasAttr(tunnelId) || !e->hasAttr(dstIp) || !holds(*e, tunnelId, t->getVid())) continue;
                    for (auto& f :
                         currentView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY)) {
                        if (!f->hasAttr(tunnelId) || !f->hasAttr(dstIp) || !holds(*f, tunnelId, c->getVid()) ||
                            f->getSaiAttr(dstIp)->getStrAttrValue() != e->getSaiAttr(dstIp)->getStrAttrValue())
                            continue;
                        if (auto found = interfaceTest(*temporaryObj, *t, *c, candidates)) return found;
                    }
                }
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for LOOPBACK ROUTER_INTERFACE using tunnel");
    return nullptr;
}

// Follows a MATCHED queue from one view to the other. Say temporary profile 9 is used by queue 4,
// and current queue 4 names profile 7: then 7 is the answer if it is a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForWred(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    auto found = throughMatchedUsers(currentView(), temporaryView(), temporaryObj->getVid(), SAI_OBJECT_TYPE_QUEUE,
                                     SAI_QUEUE_ATTR_WRED_PROFILE_ID, [&](const SaiObj& cq) -> std::shared_ptr<SaiObj> {
                                         sai_object_id_t w = oidOf(cq, SAI_QUEUE_ATTR_WRED_PROFILE_ID);
                                         return w == SAI_NULL_OBJECT_ID ? nullptr : firstCandidate(candidates, w);
                                     });
    if (found) {
        VOBS_LOG_INFO("found best WRED based on queue %s", found->m_keyText.c_str());
        return found;
    }
    VOBS_LOG_NOTICE("failed to find best candidate for WRED using queue");
    return nullptr;
}

// Goes from the group to a temporary route that uses it, then to current routes with the same
// destination prefix, and takes the candidate that one of them names.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForNextHopGroup(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    std::shared_ptr<SaiObj> route;
    for (auto& r : temporaryView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
        if (!holds(*r, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID, temporaryObj->getVid())) continue;
        // The first user settles the prefix; if it leads nowhere, further routes of the group are
        // not tried.
        route = r;
        break;
    }
    if (!route) {
        VOBS_LOG_NOTICE("failed to find route candidate for NHG: %s", temporaryObj->m_keyText.c_str());
        return nullptr;
    }
    VOBS_LOG_NOTICE("Found route candidate for NHG: %s: %s", temporaryObj->m_keyText.c_str(), route->m_keyText.c_str());
    auto prefix = sai_serialize_ip_prefix(route->m_metaKey.objectkey.key.route_entry.destination);
    for (auto& cr : currentView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_ROUTE_ENTRY)) {
        // Only the destination is compared, so the virtual router and switch in the two route keys
        // may differ.
        if (sai_serialize_ip_prefix(cr->m_metaKey.objectkey.key.route_entry.destination) != prefix) continue;
        if (!cr->hasAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID)) continue;
        // The next hop may be something other than a candidate; the walk then goes on to another
        // route with the prefix.
        if (auto found = firstCandidate(candidates, oidOf(*cr, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID))) {
            VOBS_LOG_NOTICE("Found NHG candidate %s", found->m_keyText.c_str());
            return found;
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for NEXT_HOP_GROUP using route_entry");
    return nullptr;
}

// Goes from the profile through a MATCHED user to the profile its counterpart names. Queues are
// exhausted before ingress priority groups are looked at, so a priority group decides only if no
// queue gives a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForBufferProfile(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    auto byProfile = [&](sai_attr_id_t attr) {
        // attr is copied because the returned function outlives the parameter of byProfile;
        // candidates outlives both and can be held by reference.
        return [&candidates, attr](const SaiObj& cq) -> std::shared_ptr<SaiObj> {
            return cq.hasAttr(attr) ? firstCandidate(candidates, oidOf(cq, attr)) : nullptr;
        };
    };
    if (auto found =
            throughMatchedUsers(currentView(), temporaryView(), temporaryObj->getVid(), SAI_OBJECT_TYPE_QUEUE,
                                SAI_QUEUE_ATTR_BUFFER_PROFILE_ID, byProfile(SAI_QUEUE_ATTR_BUFFER_PROFILE_ID))) {
        VOBS_LOG_INFO("found best BUFFER PROFILE based on queues %s", found->m_keyText.c_str());
        return found;
    }
    if (auto found =
            throughMatchedUsers(currentView(), temporaryView(), temporaryObj->getVid(),
                                SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE,
                                byProfile(SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE))) {
        VOBS_LOG_INFO("found best BUFFER PROFILE based on IPG %s", found->m_keyText.c_str());
        return found;
    }
    VOBS_LOG_NOTICE("failed to find best candidate for BUFFER_PROFILE using queues and ipgs");
    return nullptr;
}

// Takes one step more than the profile rule, since users name a pool through a profile. With
// temporary pool 2 named by profile 5, profile 5 by MATCHED queue 4, current queue 4 naming
// profile 8 and profile 8 naming pool 3, the answer is 3 if it is a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForBufferPool(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    auto byPool = [&](sai_attr_id_t attr) {
        return [this, &candidates, attr](const SaiObj& cq) -> std::shared_ptr<SaiObj> {
            sai_object_id_t profile = oidOf(cq, attr);
            // Tested before the lookup, since at() throws for a VID the view does not hold.
            if (profile == SAI_NULL_OBJECT_ID) return nullptr;
            auto cb = currentView().m_objectsByVid.at(profile);
            if (!cb->hasAttr(SAI_BUFFER_PROFILE_ATTR_POOL_ID)) return nullptr;
            return firstCandidate(candidates, oidOf(*cb, SAI_BUFFER_PROFILE_ATTR_POOL_ID));
        };
    };
    // Queues and then priority groups are tried for one profile before the next profile is looked
    // at.
    for (auto& b : temporaryView().getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_BUFFER_PROFILE)) {
        if (!holds(*b, SAI_BUFFER_PROFILE_ATTR_POOL_ID, temporaryObj->getVid())) continue;
        if (auto found =
                throughMatchedUsers(currentView(), temporaryView(), b->getVid(), SAI_OBJECT_TYPE_QUEUE,
                                    SAI_QUEUE_ATTR_BUFFER_PROFILE_ID, byPool(SAI_QUEUE_ATTR_BUFFER_PROFILE_ID))) {
            VOBS_LOG_INFO("found best BUFFER POOL based on buffer profile and queue %s", found->m_keyText.c_str());
            return found;
        }
        if (auto found =
                throughMatchedUsers(currentView(), temporaryView(), b->getVid(), SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP,
                                    SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE,
                                    byPool(SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE))) {
            VOBS_LOG_INFO("found best BUFFER POOL based on buffer profile and ingress priority group %s",
                          found->m_keyText.c_str());
            return found;
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for BUFFER_POOL using buffer profile, ipg and queue");
    return nullptr;
}

}  // namespace literal
