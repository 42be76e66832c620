// Which temporary objects are the current ones: by VID, by discovery, and by
// the likely partners of objects under new VIDs.
#include "ComparisonLogic.h"

#include <SaiSwitchInterface.h>
#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>

namespace vexord {

namespace {

// The ACL entry attribute that tells apart entries of the catch-all priority.
constexpr sai_attr_id_t kAclEntryCatchAllAttrId = 0x1027;

// Types that matchOids leaves out of its cold-boot remark and that populateExistingObjects carries
// over when a warm boot discovered them.
bool isInternalQueueType(sai_object_type_t ot) {
    return ot == SAI_OBJECT_TYPE_QUEUE || ot == SAI_OBJECT_TYPE_SCHEDULER_GROUP ||
           ot == SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP;
}

// A route or neighbour of the loaded dump: nothing leaves a view before
// the pre-match, so it is the object the view holds under its key.
std::shared_ptr<SaiObj> loaded(const std::weak_ptr<SaiObj>& entry) {
    auto obj = entry.lock();
    if (!obj) VOBS_LOG_THROW("a loaded entry left the view before the pre-match");
    return obj;
}

}  // namespace

// Serves log lines: without a vendor library the RID is reported under the NULL object type
// instead of failing.
std::string ComparisonLogic::ridTypeText(sai_object_id_t rid) const {
    auto ot = m_vendorSai ? m_vendorSai->objectTypeQuery(rid) : SAI_OBJECT_TYPE_NULL;
    return sai_serialize_object_type(ot);
}

// Pairs objects by VID: one present in both views is the same object, so the temporary view takes
// over its RID. populateExistingObjects relies on this through hasRid, and createPreMatchMap
// through m_vidToRid, so both need these entries in place first.
void ComparisonLogic::matchOids(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();

    auto coldVids = m_switch->getColdBootDiscoveredVids();

    // In VID order, as the log tells them.
    std::vector<std::pair<sai_object_id_t, SaiObj*>> byVid;
    byVid.reserve(temp.m_objectsByVid.size());
    for (auto& kv : temp.m_objectsByVid) byVid.emplace_back(kv.first, kv.second.get());
    // VIDs are map keys and so unique; the pointer in the pair never decides the order.
    std::sort(byVid.begin(), byVid.end());

    for (auto [vid, tempObj] : byVid) {
        auto cur = current.m_objectsByVid.find(vid);
        if (cur == current.m_objectsByVid.end()) continue;

        // Throws if the current view holds the object without a RID, since a match with no RID to
        // hand over would leave the temporary maps incomplete.
        sai_object_id_t rid = current.m_vidToRid.at(vid);
        temp.m_ridToVid[rid] = vid;
        temp.m_vidToRid[vid] = rid;

        cur->second->setObjectStatus(MATCHED);
        tempObj->setObjectStatus(MATCHED);

        VOBS_LOG_INFO("matched %s RID %s VID %s", tempObj->m_typeName.c_str(), sai_serialize_object_id(rid).c_str(),
                      sai_serialize_object_id(vid).c_str());

        auto ot = tempObj->getObjectType();
        // This affects the log alone; the objects stay MATCHED either way.
        if (coldVids.find(vid) == coldVids.end() && ot != SAI_OBJECT_TYPE_PORT && !isInternalQueueType(ot)) {
            VOBS_LOG_INFO("matched %s VID %s was not in cold boot, possible only GET?", tempObj->m_typeName.c_str(),
                          sai_serialize_object_id(vid).c_str());
        }
    }

    VOBS_LOG_NOTICE("matched oids");
}

// Adds a dummy object to the temporary view for discovered objects it does not mention, and marks
// both sides MATCHED. Which ones qualify depends on the boot lists below; the rest are logged and
// left as they are.
void ComparisonLogic::populateExistingObjects(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("populate existing objects");

    auto rids = m_switch->getDiscoveredRids();
    // With no switch in the temporary view nothing is added, so an empty view stays empty here.
    if (temp.getObjectsByObjectType(SAI_OBJECT_TYPE_SWITCH).empty()) {
        VOBS_LOG_NOTICE("no switch present in temporary view, skipping");
        return;
    }

    auto coldVids = m_switch->getColdBootDiscoveredVids();
    auto warmVids = m_switch->getWarmBootDiscoveredVids();
    auto warmNewVids = m_switch->getWarmBootNewDiscoveredVids();

    for (sai_object_id_t rid : rids) {
        if (rid == SAI_NULL_OBJECT_ID) continue;

        // Covers what matchOids paired, whose RIDs are already in the temporary maps; a dummy
        // would be a second object for the same RID.
        if (temp.hasRid(rid)) {
            VOBS_LOG_INFO("temporary view has existing %s RID %s", ridTypeText(rid).c_str(),
                          sai_serialize_object_id(rid).c_str());
            continue;
        }

        auto it = current.m_ridToVid.find(rid);
        // Each discovered RID that gets this far must have a VID in the current view, because the
        // dummy is created under that same VID.
        if (it == current.m_ridToVid.end()) {
            VOBS_LOG_THROW("unable to find existing object RID %s in current view",
                           sai_serialize_object_id(rid).c_str());
        }
        sai_object_id_t vid = it->second;

        // Has to come before the copy decision: a VID on the cold-boot list would otherwise return
        // as a dummy although it was removed during init view.
        if (m_initViewRemovedVids.find(vid) != m_initViewRemovedVids.end()) {
            VOBS_LOG_INFO("object was removed in init view: %s RID %s VID %s", ridTypeText(rid).c_str(),
                          sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(vid).c_str());
            continue;
        }

        bool isNew = warmNewVids.count(vid) != 0;
        // A VID qualifies if it is newly found by a warm boot, is on the cold-boot list, or is on
        // the warm-boot list with an internal queue type. For example, a queue found only on the
        // warm-boot list is copied, while a port found only there is skipped.
        bool copy = isNew || (warmVids.count(vid) && isInternalQueueType(VidHelper::objectTypeQuery(vid))) ||
                    coldVids.count(vid);
        if (!copy) {
            VOBS_LOG_INFO("object is not on default existing list: %s RID %s VID %s", ridTypeText(rid).c_str(),
                          sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(vid).c_str());
            continue;
        }

        if (isNew) {
            VOBS_LOG_NOTICE("creating temporary object for new discovered VID %s:%s",
                            sai_serialize_object_type(VidHelper::objectTypeQuery(vid)).c_str(),
                            sai_serialize_object_id(vid).c_str());
        }

        // Must precede the status changes, since the at(vid) on the temporary view finds the
        // object that this call creates.
        temp.createDummyExistingObject(rid, vid);
        VOBS_LOG_INFO("populate existing %s RID %s VID %s", ridTypeText(rid).c_str(),
                      sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(vid).c_str());

        current.m_objectsByVid.at(vid)->setObjectStatus(MATCHED);
        temp.m_objectsByVid.at(vid)->setObjectStatus(MATCHED);
    }
}

// Fills m_preMatchMap, from temporary VID to the likely current VID, by spreading out from pairs
// that are already known or easy to recognise. MATCHED objects go first, then unique routes and
// neighbours, LAG members and ACL entries. The order matters because the attribute walk keeps the
// first partner it finds for a VID, and all passes share one processed set.
void ComparisonLogic::createPreMatchMap(const AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("create preMatch map");

    ProcessedSet processed;
    processed.reserve(temp.m_allObjects.size());

    for (auto& kv : temp.m_allObjects) {
        auto& tempObj = kv.second;
        // getVid throws for an object without an object id, so this loop relies on MATCHED being
        // held by object-id objects alone at this point. Their RID leads to the current partner.
        if (tempObj->getObjectStatus() != MATCHED) continue;

        sai_object_id_t rid = temp.m_vidToRid.at(tempObj->getVid());
        sai_object_id_t currentVid = current.m_ridToVid.at(rid);
        createPreMatchMapForObject(current, temp, current.m_objectsByVid.at(currentVid), tempObj, processed);
    }

    for (auto& kv : temp.m_routesByPrefix) {
        if (kv.second.size() != 1) continue;
        auto cur = current.m_routesByPrefix.find(kv.first);
        if (cur == current.m_routesByPrefix.end() || cur->second.size() != 1) continue;

        createPreMatchMapForObject(current, temp, loaded(cur->second[0]), loaded(kv.second[0]), processed);
    }

    for (auto& kv : temp.m_neighborsByIp) {
        if (kv.second.size() != 1) continue;
        auto cur = current.m_neighborsByIp.find(kv.first);
        if (cur == current.m_neighborsByIp.end() || cur->second.size() != 1) continue;

        auto currentNeighbor = loaded(cur->second[0]);
        auto tempNeighbor = loaded(kv.second[0]);
        createPreMatchMapForObject(current, temp, currentNeighbor, tempNeighbor, processed);

        // The set holds key texts of temporary objects, and the call above has put this
        // neighbour's there. A current neighbour with the same key text is therefore found, and
        // its RIF needs no pairing.
        if (processed.count(currentNeighbor->m_keyText)) continue;

        // The RIF sits in the neighbour's key, not in an attribute, so the attribute walk above
        // cannot reach it and it is paired by hand.
        sai_object_id_t currentRif = currentNeighbor->m_metaKey.objectkey.key.neighbor_entry.rif_id;
        sai_object_id_t tempRif = tempNeighbor->m_metaKey.objectkey.key.neighbor_entry.rif_id;
        VOBS_LOG_INFO("pre match Neighbor RIF: cur: %s, tmp: %s", sai_serialize_object_id(currentRif).c_str(),
                      sai_serialize_object_id(tempRif).c_str());
        // A plain assignment, so it replaces an earlier partner of this RIF, whereas the attribute
        // walk leaves an existing entry alone.
        temp.m_preMatchMap[tempRif] = currentRif;

        // Continues from the RIF pair, so that objects its attributes refer to, such as the
        // virtual router, are paired as well.
        createPreMatchMapForObject(current, temp, current.m_objectsByVid.at(currentRif),
                                   temp.m_objectsByVid.at(tempRif), processed);
    }

    cretePreMatchForLagMembers(current, temp, processed);

    // Counts for the closing log line; pre-matching records partners but changes no object's
    // status.
    size_t notMatched = 0;
    for (auto& kv : temp.m_oidObjects) {
        if (kv.second->getObjectStatus() != MATCHED) notMatched++;
    }

    cretePreMatchForAclEntries(current, temp, processed);

    VOBS_LOG_NOTICE("preMatch map size: %zu, tmp oid obj: %zu", temp.m_preMatchMap.size(), notMatched);
}

// Compares the attributes both objects carry and, where each holds exactly one object id, records
// the pair and goes on with the two objects referred to. If a temporary route points to next hop
// 0xA and the current one to 0x7, the map gains 0xA -> 0x7, and the attributes of those next hops
// are walked next.
void ComparisonLogic::createPreMatchMapForObject(const AsicView& current, AsicView& temp,
                                                 const std::shared_ptr<SaiObj>& currentObj,
                                                 const std::shared_ptr<SaiObj>& temporaryObj, ProcessedSet& processed) {
    VOBS_LOG_ENTER();

    // Marking comes before the walk, which ends recursion on reference cycles and ties a temporary
    // object to the first partner it is walked with. The mark stays even when the type test below
    // fails.
    if (!processed.insert(temporaryObj->m_keyText).second) return;
    if (currentObj->getObjectType() != temporaryObj->getObjectType()) return;

    for (auto& kv : temporaryObj->getAllAttributes()) {
        auto& tempAttr = kv.second;
        if (!currentObj->hasAttr(kv.first)) continue;
        auto currentAttr = currentObj->getSaiAttr(kv.first);

        auto tempVids = tempAttr->getOidListFromAttribute();
        auto currentVids = currentAttr->getOidListFromAttribute();
        // Two lists of several ids do not say which id belongs to which, and an empty one offers
        // nothing to pair.
        if (tempVids.size() != 1 || currentVids.size() != 1) continue;

        sai_object_id_t tempVid = tempVids[0];
        sai_object_id_t currentVid = currentVids[0];
        if (tempVid == SAI_NULL_OBJECT_ID || currentVid == SAI_NULL_OBJECT_ID) continue;
        if (temp.m_preMatchMap.find(tempVid) != temp.m_preMatchMap.end()) continue;

        auto currentNext = current.m_objectsByVid.at(currentVid);
        auto tempNext = temp.m_objectsByVid.at(tempVid);
        // One attribute may refer to several types: a route can point to a next hop in one view
        // and a next hop group in the other, and those are no partners.
        if (currentNext->getObjectType() != tempNext->getObjectType()) continue;

        VOBS_LOG_INFO("inserting pre match entry for %s:%s: 0x%lx (tmp) -> 0x%lx (cur)",
                      temporaryObj->m_keyText.c_str(), tempAttr->getAttrMetadata()->attridname, tempVid, currentVid);
        // Stored before the recursion, so a reference back to this VID finds it taken.
        temp.m_preMatchMap[tempVid] = currentVid;
        createPreMatchMapForObject(current, temp, currentNext, tempNext, processed);
    }
}

namespace {

using Objects = std::vector<std::shared_ptr<SaiObj>>;

// The temporary objects by the value text of one attribute, in key-text
// order, so that a current object walks only those that may be its partner.
// With an object lacking the attribute every object stays a candidate of
// every value: the walk then meets (and refuses) it where a walk over all of
// them would.
class PartnerIndex {
public:
    // Keeps a reference to the caller's vector, which must outlive the index; the buckets hold
    // their own shared pointers.
    PartnerIndex(const Objects& temp, sai_attr_id_t id, bool byOid) : m_all(temp), m_id(id), m_byOid(byOid) {
        for (auto& obj : temp) {
            auto attr = obj->tryGetSaiAttr(id);
            if (!attr) {
                // The buckets filled so far are incomplete, but candidatesOf ignores them once
                // this flag is false.
                m_complete = false;
                return;
            }
            m_byValue[valueOf(*attr)].push_back(obj);
        }
    }

    // The result refers to the caller's vector or to a member of the index, so no copy is made. A
    // value that no temporary object has yields the empty list, while a current object lacking the
    // attribute gets the full one.
    const Objects& candidatesOf(const SaiObj& currentObj) const {
        auto attr = currentObj.tryGetSaiAttr(m_id);
        if (!m_complete || !attr) return m_all;
        auto it = m_byValue.find(valueOf(*attr));
        return it == m_byValue.end() ? m_none : it->second;
    }

private:
    // Both filling and lookup go through here, so their keys agree. By object id, getOid throws
    // for an attribute that holds none.
    std::string valueOf(const SaiAttr& attr) const {
        return m_byOid ? sai_serialize_object_id(attr.getOid()) : attr.getStrAttrValue();
    }

    const Objects& m_all;
    sai_attr_id_t m_id;
    bool m_byOid;
    bool m_complete = true;
    std::unordered_map<std::string, Objects> m_byValue;
    // A member rather than a local, because candidatesOf returns a reference to it.
    Objects m_none;
};

}  // namespace

// The returned function shares ownership of the index but not of tempObjs, which the caller must
// keep alive while using it.
ComparisonLogic::PartnerLookup ComparisonLogic::partnerLookup(const std::vector<std::shared_ptr<SaiObj>>& tempObjs,
                                                              sai_attr_id_t id, bool byOid) {
    auto index = std::make_shared<PartnerIndex>(tempObjs, id, byOid);
    // The return type is spelled out because a deduced one would copy the vector on each call.
    return [index](const SaiObj& currentObj) -> const std::vector<std::shared_ptr<SaiObj>>& {
        return index->candidatesOf(currentObj);
    };
}

// Pairs LAG members that have the same port VID. A current member takes the first free match and
// stops, and the walk marks that temporary member as processed, so it cannot be taken twice.
void ComparisonLogic::cretePreMatchForLagMembers(const AsicView& current, AsicView& temp, ProcessedSet& processed) {
    VOBS_LOG_ENTER();

    auto currentMembers = current.getObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    auto tempMembers = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    auto byPort = partnerLookup(tempMembers, SAI_LAG_MEMBER_ATTR_PORT_ID, true);

    for (auto& cm : currentMembers) {
        if (processed.count(cm->m_keyText)) continue;
        for (auto& tm : byPort(*cm)) {
            if (processed.count(tm->m_keyText)) continue;
            auto cPort = cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
            auto tPort = tm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
            // Still needed after the lookup, which may have returned the full list. getSaiAttr
            // throws for a member without a port id.
            if (cPort != tPort) continue;

            VOBS_LOG_INFO("pre match Lag Member: cur: %s, tmp: %s", cm->m_keyText.c_str(), tm->m_keyText.c_str());
            temp.m_preMatchMap[tm->getVid()] = cm->getVid();
            createPreMatchMapForObject(current, temp, cm, tm, processed);
            break;
        }
    }
}

// Pairs ACL entries by priority in the same one-to-one way; isAclEntryPartner has the last word on
// each candidate.
void ComparisonLogic::cretePreMatchForAclEntries(const AsicView& current, AsicView& temp, ProcessedSet& processed) {
    VOBS_LOG_ENTER();

    auto currentEntries = current.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY);
    auto tempEntries = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY);
    auto byPriority = partnerLookup(tempEntries, SAI_ACL_ENTRY_ATTR_PRIORITY, false);

    for (auto& ce : currentEntries) {
        if (processed.count(ce->m_keyText)) continue;
        for (auto& te : byPriority(*ce)) {
            if (processed.count(te->m_keyText)) continue;
            if (!isAclEntryPartner(*ce, *te)) continue;

            auto& prio = ce->getSaiAttr(SAI_ACL_ENTRY_ATTR_PRIORITY)->getStrAttrValue();
            VOBS_LOG_NOTICE("pre match Acl Entry: cur: %s, tmp: %s, using prio: %s", ce->m_keyText.c_str(),
                            te->m_keyText.c_str(), prio.c_str());
            temp.m_preMatchMap[te->getVid()] = ce->getVid();
            createPreMatchMapForObject(current, temp, ce, te, processed);
            break;
        }
    }
}

// Equal priority texts are enough, except for 999, where both entries must also carry the
// catch-all attribute with equal text. Two entries at 100 are partners; two at 999 are not if one
// of them lacks that attribute.
bool ComparisonLogic::isAclEntryPartner(const SaiObj& currentEntry, const SaiObj& tempEntry) {
    // The shared pointer returned here is a temporary, but the entry's own map keeps the attribute
    // alive, so the reference stays valid.
    auto& cPrio = currentEntry.getSaiAttr(SAI_ACL_ENTRY_ATTR_PRIORITY)->getStrAttrValue();
    auto& tPrio = tempEntry.getSaiAttr(SAI_ACL_ENTRY_ATTR_PRIORITY)->getStrAttrValue();
    if (cPrio != tPrio) return false;
    if (cPrio != "999") return true;
    auto cAttr = currentEntry.tryGetSaiAttr(kAclEntryCatchAllAttrId);
    auto tAttr = tempEntry.tryGetSaiAttr(kAclEntryCatchAllAttrId);
    return cAttr && tAttr && cAttr->getStrAttrValue() == tAttr->getStrAttrValue();
}

// Handles a default trap group that the temporary view does not mention: it goes back to its
// default state and is then kept in the temporary view.
void ComparisonLogic::bringDefaultTrapGroupToFinalState(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();

    sai_object_id_t rid = current.m_defaultTrapGroupRid;
    if (temp.hasRid(rid)) return;

    sai_object_id_t vid = current.m_ridToVid.at(rid);
    auto obj = current.m_objectsByVid.at(vid);
    // Any other status means the group has already been dealt with.
    if (obj->getObjectStatus() != NOT_PROCESSED) return;
    bringNonRemovableObjectToDefaultState(current, obj);
    keepDefaultInTemporaryView(current, temp, obj);
}

bool ComparisonLogic::isNonRemovableObject(const AsicView& current, const AsicView& /*temp*/,
                                           const std::shared_ptr<SaiObj>& currentObj) const {
    VOBS_LOG_ENTER();

    // Comes first because getVid throws for an entry without an object id; such entries are never
    // reported as non-removable here.
    if (!currentObj->isOidObject()) return false;
    sai_object_id_t rid = current.m_vidToRid.at(currentObj->getVid());
    return m_switch->isNonRemovableRid(rid);
}

}  // namespace vexord
