// Buffer profiles and pools told apart through the MATCHED queues and
// priority groups that use them; ACL tables, groups and counters through
// ports, LAG members, the pre-matched group and ACL entry fields.
#include "BestCandidateFinder.h"
#include "GraphRules.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

using graph_rules::currentVidOf;
using graph_rules::firstCandidate;
using graph_rules::holds;
using graph_rules::oidOf;

namespace {

// Pairs a kind of user with the attribute through which it names its buffer profile, so that one
// loop can serve both queues and priority groups.
struct ProfileUser {
    sai_object_type_t type;
    sai_attr_id_t profile;
};

const ProfileUser kQueues{SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_BUFFER_PROFILE_ID};
const ProfileUser kPriorityGroups{SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP,
                                  SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE};

// The MATCHED users of a temporary profile, in key-text order.
std::vector<std::shared_ptr<SaiObj>> matchedProfileUsers(const AsicView& temp, sai_object_id_t profileVid,
                                                         const ProfileUser& user) {
    std::vector<std::shared_ptr<SaiObj>> out;
    for (auto& u : temp.getObjectUsers(profileVid, user.type, user.profile))
        if (u->getObjectStatus() == MATCHED) out.push_back(u);
    return out;
}

// The not-processed candidate counter of the first current entry that has
// the field with the same value.
std::shared_ptr<SaiObj> counterByEntryField(const AsicView& current, const SaiAttr& field,
                                            const std::vector<std::shared_ptr<SaiObj>>& currentEntries,
                                            const CandidateList& candidates) {
    sai_attr_id_t id = field.getAttrMetadata()->attrid;
    // Values are compared as text. An entry that has the value but no counter, or whose counter is
    // processed or not a candidate, is passed over and the search goes on.
    for (auto& f : currentEntries) {
        auto same = f->tryGetSaiAttr(id);
        if (!same || same->getStrAttrValue() != field.getStrAttrValue()) continue;
        auto counter = f->tryGetSaiAttr(SAI_ACL_ENTRY_ATTR_ACTION_COUNTER);
        if (!counter) continue;
        auto cc = current.m_objectsByVid.at(counter->getOid());
        if (cc->getObjectStatus() != NOT_PROCESSED) continue;
        if (auto found = firstCandidate(candidates, cc->getVid())) return found;
    }
    return nullptr;
}

}  // namespace

// Goes from the temporary profile to its MATCHED users, finds each user in the current view under
// the same VID, and reads which profile it uses there. If a matched queue uses T in the temporary
// view and C in the current one, C is the answer, provided it is a candidate. Returns null when no
// user leads to a candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForBufferProfile(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // The order is the preference: priority groups are looked at only after every matched queue
    // has failed to give a candidate.
    static const ProfileUser passes[] = {kQueues, kPriorityGroups};
    for (auto& pass : passes) {
        for (auto& q : matchedProfileUsers(m_temporaryView, temporaryObj->getVid(), pass)) {
            auto cq = m_currentView.m_objectsByVid.at(q->getVid());
            auto profile = cq->tryGetSaiAttr(pass.profile);
            if (!profile) continue;
            // A current profile outside the candidates does not end the search; the next user is
            // tried.
            if (auto found = firstCandidate(candidates, profile->getOid())) {
                // This compares addresses, so pass has to stay a reference into the array. A copy
                // would never equal the first element, and the message would then name the wrong
                // kind of user.
                if (&pass == &passes[0])
                    VOBS_LOG_INFO("found best BUFFER PROFILE based on queues %s", found->m_keyText.c_str());
                else
                    VOBS_LOG_INFO("found best BUFFER PROFILE based on IPG %s", found->m_keyText.c_str());
                return found;
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for BUFFER_PROFILE using queues and ipgs");
    return nullptr;
}

// Works like the buffer profile search with one more link at each end: temporary pool, temporary
// profile in it, matched user, the same user in the current view, its current profile, and that
// profile's pool. Returns the first pool reached that is a candidate, or null.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForBufferPool(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    static const ProfileUser passes[] = {kQueues, kPriorityGroups};
    // Only profiles still waiting to be processed serve as links here; a temporary profile that
    // already has another status is not followed, even if it names this pool.
    for (auto& b : m_temporaryView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_BUFFER_PROFILE)) {
        if (!holds(*b, SAI_BUFFER_PROFILE_ATTR_POOL_ID, temporaryObj->getVid())) continue;
        for (auto& pass : passes) {
            for (auto& q : matchedProfileUsers(m_temporaryView, b->getVid(), pass)) {
                auto cq = m_currentView.m_objectsByVid.at(q->getVid());
                sai_object_id_t profileVid = oidOf(*cq, pass.profile);
                // Has to come before the at() below, which throws for an id that has no object in
                // the current view.
                if (profileVid == SAI_NULL_OBJECT_ID) continue;
                auto cb = m_currentView.m_objectsByVid.at(profileVid);
                auto pool = cb->tryGetSaiAttr(SAI_BUFFER_PROFILE_ATTR_POOL_ID);
                if (!pool) continue;
                // Several profiles can share a pool, so a miss here moves on to the next user,
                // then the next kind of user, then the next profile.
                if (auto found = firstCandidate(candidates, pool->getOid())) {
                    if (&pass == &passes[0])
                        VOBS_LOG_INFO("found best BUFFER POOL based on buffer profile and queue %s",
                                      found->m_keyText.c_str());
                    else
                        VOBS_LOG_INFO("found best BUFFER POOL based on buffer profile and ingress priority group %s",
                                      found->m_keyText.c_str());
                    return found;
                }
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for BUFFER_POOL using buffer profile, ipg and queue");
    return nullptr;
}

// Tries two routes and returns the first candidate found. The first follows the table to its
// group, to a port bound to that group, to the same port in the current view, and down through
// that port's current group to its tables. The second needs no port and relies on a group pairing
// already recorded in the pre-match map.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForAclTable(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    auto tempMembers = m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER);
    auto currentMembers = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER);
    auto tempPorts = m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_PORT);
    for (auto& m : tempMembers) {
        if (m->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID)->getOid() != temporaryObj->getVid()) continue;
        sai_object_id_t group = m->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID)->getOid();
        for (auto& t : tempPorts) {
            // Only the ingress binding is followed, here and on the current side, so a group bound
            // solely as egress is left to the second route.
            if (!holds(*t, SAI_PORT_ATTR_INGRESS_ACL, group)) continue;
            // Ports are expected to have the same VID in both views; at() throws if the current
            // view has no such port.
            auto ct = m_currentView.m_objectsByVid.at(t->getVid());
            auto cg = ct->tryGetSaiAttr(SAI_PORT_ATTR_INGRESS_ACL);
            if (!cg) continue;
            // A group can hold several tables, and the first one that is a candidate wins. If the
            // current group holds A and B and only B is a candidate, A is passed over and B
            // returned.
            for (auto& cm : currentMembers) {
                if (cm->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID)->getOid() != cg->getOid())
                    continue;
                auto table = cm->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID)->getOid();
                if (auto found = firstCandidate(candidates, table)) {
                    VOBS_LOG_INFO("found ACL table candidate %s using port %s", found->m_keyText.c_str(),
                                  t->m_keyText.c_str());
                    return found;
                }
            }
        }
    }

    // This route uses only members not yet processed, in both views, whereas the port route above
    // takes members of any status.
    auto currentNotProcessed = m_currentView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER);
    for (auto& m : m_temporaryView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER)) {
        if (m->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID)->getOid() != temporaryObj->getVid()) continue;
        auto tg = m_temporaryView.m_objectsByVid.at(
            m->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID)->getOid());
        // The map leads from a temporary VID to a current one, which is why its result can be
        // compared directly with the group ids of current members. A group without an entry gives
        // no hint and is skipped.
        auto pre = m_temporaryView.m_preMatchMap.find(tg->getVid());
        if (pre == m_temporaryView.m_preMatchMap.end()) continue;
        for (auto& cm : currentNotProcessed) {
            if (cm->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID)->getOid() != pre->second) continue;
            auto table = cm->getSaiAttr(SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID)->getOid();
            if (auto found = firstCandidate(candidates, table)) {
                VOBS_LOG_INFO("found ACL table candidate %s using pre match ACL TABLE GROUP %s",
                              found->m_keyText.c_str(), tg->m_keyText.c_str());
                return found;
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for ACL_TABLE using port");
    return nullptr;
}

// Looks for something bound to the temporary group and takes the group bound in the same place in
// the current view. Ports are tried first because they can be looked up directly by VID; LAGs come
// second and have to be paired through their member ports. Returns null when neither gives a
// candidate.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForAclTableGroup(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    auto tempPorts = m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_PORT);
    // The same attribute is read on both sides, so an ingress group is never paired through an
    // egress binding. All ports are tried for ingress before any is tried for egress.
    for (sai_attr_id_t id : {SAI_PORT_ATTR_INGRESS_ACL, SAI_PORT_ATTR_EGRESS_ACL}) {
        for (auto& t : tempPorts) {
            if (!holds(*t, id, temporaryObj->getVid())) continue;
            VOBS_LOG_DEBUG("found port candidate %s for ACL table group", t->m_keyText.c_str());
            auto ct = m_currentView.m_objectsByVid.at(t->getVid());
            auto acl = ct->tryGetSaiAttr(id);
            if (!acl) continue;
            if (auto found = firstCandidate(candidates, acl->getOid())) {
                VOBS_LOG_INFO("found ALC table group candidate %s using port %s", found->m_keyText.c_str(),
                              t->m_keyText.c_str());
                return found;
            }
        }
    }

    // Both member lists hold only members not yet processed, while the LAGs walked below may have
    // any status. They are fetched once, ahead of the nested loops.
    auto tempMembers = m_temporaryView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    auto currentMembers = m_currentView.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    for (auto& l : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_LAG)) {
        if (!holds(*l, SAI_LAG_ATTR_INGRESS_ACL, temporaryObj->getVid())) continue;
        VOBS_LOG_INFO("found LAG candidate: lag status %d", static_cast<int>(l->getObjectStatus()));
        // The LAG's own VID is not looked up in the current view; a shared port makes the link. If
        // temporary LAG L holds this group and has port P, and the current member for P belongs to
        // LAG M, the ingress ACL of M is the group to test.
        for (auto& m : tempMembers) {
            if (m->getSaiAttr(SAI_LAG_MEMBER_ATTR_LAG_ID)->getOid() != l->getVid()) continue;
            sai_object_id_t port = m->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
            VOBS_LOG_INFO("found tmp LAG member port! %s", sai_serialize_object_id(port).c_str());
            // Translates the port into the current view's id first, since the comparison below is
            // against ids held by current members.
            sai_object_id_t currentPort = currentVidOf(m_temporaryView, m_currentView, port);
            for (auto& cm : currentMembers) {
                if (cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid() != currentPort) continue;
                sai_object_id_t lag = cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_LAG_ID)->getOid();
                VOBS_LOG_INFO("found current LAG member: %s", cm->m_keyText.c_str());
                auto cl = m_currentView.m_objectsByVid.at(lag);
                auto acl = cl->tryGetSaiAttr(SAI_LAG_ATTR_INGRESS_ACL);
                // A current LAG with no ingress ACL says nothing about the group, so the search
                // goes on with the next member.
                if (!acl) continue;
                if (auto found = firstCandidate(candidates, acl->getOid())) {
                    VOBS_LOG_INFO("found best ACL table group match based on LAG ingress acl: %s",
                                  found->m_keyText.c_str());
                    return found;
                }
            }
        }
    }
    VOBS_LOG_NOTICE("failed to find best candidate for ACL_TABLE_GROUP using port");
    return nullptr;
}

// Collects the candidates that belong to the same ACL table, and answers at once when there are
// none or just one. With several, it looks at the entries that use the temporary counter and seeks
// a current entry with an equal field value, whose counter then becomes the answer. Failing that,
// it falls back to the first counter collected.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForAclCounter(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    std::vector<std::shared_ptr<SaiObj>> byTable;
    sai_object_id_t counterTable = oidOf(*temporaryObj, SAI_ACL_COUNTER_ATTR_TABLE_ID);
    for (auto& tt : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_TABLE)) {
        // A counter without a table, or whose table is not FINAL, leaves the list empty and so
        // gets null below. The table therefore has to be settled before its counters for this
        // search to help.
        if (counterTable == SAI_NULL_OBJECT_ID || counterTable != tt->getVid() || tt->getObjectStatus() != FINAL)
            continue;
        // The table's id is translated because candidates name their table by its current VID.
        sai_object_id_t ct = currentVidOf(m_temporaryView, m_currentView, tt->getVid());
        for (auto& c : candidates)
            if (holds(*c.object, SAI_ACL_COUNTER_ATTR_TABLE_ID, ct)) byTable.push_back(c.object);
    }

    if (byTable.empty()) {
        VOBS_LOG_NOTICE("failed to find best candidate for ACL_COUNTER using ACL table");
        return nullptr;
    }
    if (byTable.size() == 1) {
        VOBS_LOG_NOTICE("found best ACL counter match based on ACL table: %s", byTable[0]->m_keyText.c_str());
        return byTable[0];
    }
    VOBS_LOG_INFO("more than 1 (%zu) best match on acl counter using acl table", byTable.size());

    auto currentEntries = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY);
    for (auto& e : m_temporaryView.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY)) {
        if (!holds(*e, SAI_ACL_ENTRY_ATTR_ACTION_COUNTER, temporaryObj->getVid())) continue;
        std::vector<std::shared_ptr<SaiAttr>> listed;
        // Priority goes in front so that it is compared before the other fields. It turns up again
        // among all the attributes, where the repeat only fails a second time.
        if (auto prio = e->tryGetSaiAttr(SAI_ACL_ENTRY_ATTR_PRIORITY)) listed.push_back(prio);
        for (auto& kv : e->getAllAttributes()) listed.push_back(kv.second);
        for (auto& x : listed) {
            const auto* meta = x->getAttrMetadata();
            // Actions are left out, and so are fields that carry object ids: the match is on text,
            // and the same object may have different ids in the two views.
            if (!(meta->isaclfield || meta->attrid == SAI_ACL_ENTRY_ATTR_PRIORITY) || meta->isoidattribute) continue;
            if (auto found = counterByEntryField(m_currentView, *x, currentEntries, candidates)) {
                VOBS_LOG_NOTICE("found best ACL counter match based on ACL entry field: %s, %s",
                                found->m_keyText.c_str(), meta->attridname);
                return found;
            }
        }
    }
    // Entries did not settle it, so the order of the candidates decides between counters of the
    // same table.
    VOBS_LOG_NOTICE("found best ACL counter match based on ACL table: %s", byTable[0]->m_keyText.c_str());
    return byTable[0];
}

}  // namespace vexord
