/*
 * Brings the current view to the state of the temporary view and checks that both agree at the
 * end. The constructor loads the current view's RID/VID maps from the switch; the temporary view's
 * maps gain entries as objects are paired. compareViews then runs its steps in a fixed order:
 * matching, transitions for the temporary objects, removal of stale current objects, and a
 * transfer of what is left over. An object's status records its progress and must end as FINAL in
 * both views. RIDs link the views, since one object can have a different VID in each.
 */
#include "ComparisonLogic.h"

#include "BestCandidateFinder.h"
#include "CandidateIndex.h"

#include <SaiSwitchInterface.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstdlib>

namespace vexord {

// The views change as soon as this runs: current gets the switch's maps, and both get the same
// default trap group RID, from which a default value is later resolved. The vendor interface and
// the notification handler are not checked for null here.
ComparisonLogic::ComparisonLogic(std::shared_ptr<brontel::SaiInterface> vendorSai,
                                 std::shared_ptr<SaiSwitchInterface> sw, std::shared_ptr<NotificationHandler> handler,
                                 const std::set<sai_object_id_t>& initViewRemovedVids,
                                 std::shared_ptr<AsicView> currentView, std::shared_ptr<AsicView> temporaryView,
                                 std::shared_ptr<BreakConfig> breakConfig, uint32_t seed)
    : m_vendorSai(std::move(vendorSai)),
      m_switch(std::move(sw)),
      m_initViewRemovedVids(initViewRemovedVids),
      m_currentView(std::move(currentView)),
      m_temporaryView(std::move(temporaryView)),
      m_notificationHandler(std::move(handler)),
      m_breakConfig(std::move(breakConfig)),
      m_candidateIndex(std::make_unique<CandidateIndex>()) {
    VOBS_LOG_ENTER();

    if (!m_switch || !m_currentView || !m_temporaryView || !m_breakConfig) {
        VOBS_LOG_THROW("comparison needs a switch, both views and a break config");
    }

    m_currentView->m_ridToVid = m_switch->getRidToVidMap();
    m_currentView->m_vidToRid = m_switch->getVidToRidMap();

    sai_object_id_t trapGroup = m_switch->getSwitchDefaultAttrOid(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP);
    m_currentView->m_defaultTrapGroupRid = trapGroup;
    m_temporaryView->m_defaultTrapGroupRid = trapGroup;

    VOBS_LOG_NOTICE("srand seed for switch %s: %u", sai_serialize_object_id(m_switch->getVid()).c_str(), seed);
    // srand seeds the generator that the whole process shares, so another srand call changes what
    // rand returns afterwards. The seed is logged so that the same sequence can be set up again.
    srand(seed);
}

ComparisonLogic::~ComparisonLogic() = default;

std::shared_ptr<BestCandidateFinder> ComparisonLogic::makeFinder(AsicView& current, AsicView& temp) {
    return std::make_shared<BestCandidateFinder>(current, temp, m_switch, m_candidateIndex.get());
}

void ComparisonLogic::compareViews() {
    VOBS_LOG_ENTER();

    AsicView& current = *m_currentView;
    AsicView& temp = *m_temporaryView;

    matchOids(current, temp);
    populateExistingObjects(current, temp);
    checkInternalObjects(current, temp);
    createPreMatchMap(current, temp);
    logViewObjectCount(current, temp);
    applyViewTransition(current, temp);
    // Must come before the status checks: it turns what is left over in the current view into
    // FINAL and gives it a counterpart in the temporary view.
    transferNotProcessed(current, temp);

    VOBS_LOG_NOTICE("ASIC operations to execute: %zu", current.asicGetOperationsCount());

    temp.checkObjectsStatus();
    VOBS_LOG_NOTICE("all temporary view objects were processed to FINAL state");
    current.checkObjectsStatus();
    VOBS_LOG_NOTICE("all current view objects were processed to FINAL state");

    checkMap(current, temp);

    if (current.m_allObjects.size() != temp.m_allObjects.size()) {
        VOBS_LOG_THROW("wrong number of all objects current: %zu vs temp %zu, FIXME", current.m_allObjects.size(),
                       temp.m_allObjects.size());
    }
}

// The passes overlap: a neighbor or default route handled early comes up again in a later pass, so
// processObjectForViewTransition must accept objects that are already done. The two checks at the
// top throw before the first transition is made.
void ComparisonLogic::applyViewTransition(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("comparison logic");

    checkSwitch(current, temp);
    checkMatchedPorts(temp);

    // Copies of the object lists: transitions add and drop objects of the
    // views while a pass walks them.
    auto all = [&temp] {
        std::vector<std::shared_ptr<SaiObj>> objs;
        objs.reserve(temp.m_allObjects.size());
        for (auto& kv : temp.m_allObjects) objs.push_back(kv.second);
        return objs;
    };

    for (auto& obj : all()) {
        auto ot = obj->getObjectType();
        if (ot != SAI_OBJECT_TYPE_ACL_TABLE_GROUP && ot != SAI_OBJECT_TYPE_ACL_ENTRY) continue;
        if (temp.m_preMatchMap.find(obj->getVid()) == temp.m_preMatchMap.end()) continue;
        VOBS_LOG_INFO("processing explicit pre match: %s:%s", obj->m_typeName.c_str(), obj->m_keyText.c_str());
        processObjectForViewTransition(current, temp, obj);
    }
    for (auto& obj : temp.getObjectsByObjectType(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY)) {
        processObjectForViewTransition(current, temp, obj);
    }
    for (auto& obj : all()) {
        // Routes are held back until the other temporary objects have had their turn, because
        // route keys and attributes refer to such objects and can be translated once those have
        // RIDs.
        if (obj->getObjectType() != SAI_OBJECT_TYPE_ROUTE_ENTRY) processObjectForViewTransition(current, temp, obj);
    }
    auto routes = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_ROUTE_ENTRY);
    for (auto& obj : routes) {
        if (obj->m_keyText.find("/0") != std::string::npos) processObjectForViewTransition(current, temp, obj);
    }
    for (auto& obj : routes) processObjectForViewTransition(current, temp, obj);

    // Removal takes NOT_PROCESSED objects, so the default trap group must have its final status
    // before stale objects are removed.
    bringDefaultTrapGroupToFinalState(current, temp);

    removeStaleObjects(current, temp);
}

// VLAN members and STP ports refer to bridge ports, so removing them first can bring a bridge
// port's reference count to 0 before its turn comes. Objects that are still referenced then are
// left to removalLoop.
void ComparisonLogic::removeStaleObjects(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();

    for (auto ot : {SAI_OBJECT_TYPE_VLAN_MEMBER, SAI_OBJECT_TYPE_STP_PORT, SAI_OBJECT_TYPE_BRIDGE_PORT}) {
        for (auto& obj : current.getNotProcessedObjectsByObjectType(ot)) {
            // An earlier removal of this pass may have changed its state.
            if (obj->getObjectStatus() != NOT_PROCESSED) continue;
            if (current.getVidReferenceCount(obj->getVid()) == 0) {
                removeExistingObjectFromCurrentView(current, temp, obj);
            }
        }
    }

    removalLoop(current, temp);
}

namespace {

// Entries have no VID that others could refer to, so the status alone decides for them.
bool removableNow(const AsicView& current, const SaiObj& obj) {
    return obj.getObjectStatus() == NOT_PROCESSED &&
           (!obj.isOidObject() || current.getVidReferenceCount(obj.getVid()) == 0);
}

// The VIDs whose reference counts the removal of the object may lower.
std::vector<sai_object_id_t> namedVids(const SaiObj& obj) {
    std::vector<sai_object_id_t> vids;
    for (auto& kv : obj.getAllAttributes()) {
        for (auto vid : kv.second->getOidListFromAttribute())
            if (vid != SAI_NULL_OBJECT_ID) vids.push_back(vid);
    }
    // An entry also holds VIDs in its key, such as a route's virtual router, and these have to be
    // collected as well.
    if (obj.isOidObject()) return vids;
    const auto* info = obj.m_typeInfo;
    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const auto* m = info->structmembers[i];
        if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) vids.push_back(m->getoid(&obj.m_metaKey));
    }
    return vids;
}

}  // namespace

// For example, let b be the only unreferenced stale object, holding the last references to a and
// c. The first pass removes b and then c, which sorts after it; a waits for the second pass. The
// third pass finds nothing and ends the loop, so the log reports 2 and then 1. Stale objects that
// refer to each other in a circle stay behind for transferNotProcessed.
void ComparisonLogic::removalLoop(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();

    // Each pass removes, in key-text order, the stale objects that nothing
    // references when their turn comes. Only those are kept here: a removal
    // adds the objects it left unreferenced, to this pass when they sort
    // after it and to the next one otherwise.
    AsicView::ObjectMap ready;
    for (auto& obj : current.getAllNotProcessedObjects())
        if (removableNow(current, *obj)) ready.emplace(obj->m_keyText, obj);

    while (true) {
        int count = 0;
        for (auto it = ready.begin(); it != ready.end();) {
            auto obj = it->second;
            // The key is copied because erase destroys the map's own, and the walk needs it to
            // find its place again.
            std::string key = it->first;
            ready.erase(it);
            if (removableNow(current, *obj)) {
                auto released = namedVids(*obj);
                removeExistingObjectFromCurrentView(current, temp, obj);
                count++;
                for (auto vid : released) {
                    auto named = current.m_objectsByVid.find(vid);
                    if (named != current.m_objectsByVid.end() && removableNow(current, *named->second))
                        ready.emplace(named->second->m_keyText, named->second);
                }
            }
            // Searching by key instead of keeping an iterator picks up objects just added after
            // this one, even when this one was the last in the map.
            it = ready.upper_bound(key);
        }
        if (count == 0) break;
        VOBS_LOG_NOTICE("loop removed %d objects", count);
    }
}

// Gives leftover current objects a FINAL counterpart with the same VID and RID in the temporary
// view, so that the closing checks can pass. Setting FINAL also ends the loop, since the next
// query no longer returns these objects.
void ComparisonLogic::transferNotProcessed(AsicView& current, AsicView& temp) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("calling transferNotProcessed");

    while (true) {
        auto notProcessed = current.getAllNotProcessedObjects();
        if (notProcessed.empty()) break;

        VOBS_LOG_WARN("we have %zu not processed objects on current view, moving to temp view", notProcessed.size());

        for (auto& obj : notProcessed) {
            sai_object_id_t vid = obj->getVid();
            // The lookup throws when the VID has no RID, which ends the comparison before this
            // object is moved.
            sai_object_id_t rid = current.m_vidToRid.at(vid);

            temp.createDummyExistingObject(rid, vid);
            obj->setObjectStatus(FINAL);
            auto tempObj = temp.m_objectsByVid.at(vid);
            tempObj->setObjectStatus(FINAL);

            VOBS_LOG_WARN("moved %s VID %s RID %s to temporary view, and marked FINAL", obj->m_typeName.c_str(),
                          obj->m_keyText.c_str(), sai_serialize_object_id(rid).c_str());
            copyAttributes(*obj, *tempObj);
        }
    }
}

void ComparisonLogic::copyAttributes(const SaiObj& from, SaiObj& to) {
    // Ordered by id so the copy is the same every run.
    std::map<sai_attr_id_t, std::shared_ptr<SaiAttr>> attrs(from.getAllAttributes().begin(),
                                                            from.getAllAttributes().end());
    for (auto& kv : attrs) {
        auto& id = kv.second->getStrAttrId();
        auto& value = kv.second->getStrAttrValue();
        to.setAttr(std::make_shared<SaiAttr>(id, value));
        VOBS_LOG_WARN(" * with attr: %s: %s", id.c_str(), value.c_str());
    }
}

// The temporary copy becomes FINAL here, but the status of currentObj is left to the caller.
void ComparisonLogic::keepDefaultInTemporaryView(AsicView& current, AsicView& temp,
                                                 const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();

    // The object stays on the ASIC with its defaults; the temporary view,
    // which the database copy is rewritten from, must hold it too, or the
    // two views' RID/VID maps can never agree.
    sai_object_id_t vid = currentObj->getVid();
    sai_object_id_t rid = current.m_vidToRid.at(vid);
    // A RID that the temporary view already knows has its object there, and a second object for it
    // would break the one-to-one mapping.
    if (temp.hasRid(rid)) return;

    auto tempObj = temp.createDummyExistingObject(rid, vid);
    tempObj->setObjectStatus(FINAL);
    VOBS_LOG_NOTICE("kept non-removable %s VID %s RID %s in temporary view with its default values",
                    currentObj->m_typeName.c_str(), currentObj->m_keyText.c_str(),
                    sai_serialize_object_id(rid).c_str());
    copyAttributes(*currentObj, *tempObj);
}

// Closes a pair. Both objects must be NOT_PROCESSED or both MATCHED, so a pair cannot be closed
// twice: FINAL on either side throws.
void ComparisonLogic::updateObjectStatus(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                                         const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    auto cs = currentObj->getObjectStatus();
    auto ts = temporaryObj->getObjectStatus();
    if (!((cs == NOT_PROCESSED && ts == NOT_PROCESSED) || (cs == MATCHED && ts == MATCHED))) {
        VOBS_LOG_THROW("unexpected status combination: current %d, temporary %d", cs, ts);
    }

    currentObj->setObjectStatus(FINAL);
    temporaryObj->setObjectStatus(FINAL);

    if (temporaryObj->isOidObject()) {
        sai_object_id_t tempVid = temporaryObj->getVid();
        sai_object_id_t currentVid = currentObj->getVid();
        sai_object_id_t rid = current.m_vidToRid.at(currentVid);

        VOBS_LOG_INFO("remapped current VID %s to temp VID %s using RID %s",
                      sai_serialize_object_id(currentVid).c_str(), sai_serialize_object_id(tempVid).c_str(),
                      sai_serialize_object_id(rid).c_str());

        // If current VID 0x11 has RID 0x5 and the temporary VID is 0x22, the temporary view now
        // maps 0x5 to 0x22 and 0x22 to 0x5. The finder's attribute and key comparisons read these
        // maps, which is why a referenced object has to be closed before the objects that refer to
        // it can match.
        temp.m_ridToVid[rid] = tempVid;
        temp.m_vidToRid[tempVid] = rid;
        return;
    }

    VOBS_LOG_INFO("remapped %s current %s to temp %s", temporaryObj->m_typeName.c_str(), currentObj->m_keyText.c_str(),
                  temporaryObj->m_keyText.c_str());

    // Entries have no RID, so they are linked by key text in both directions. The two texts can
    // differ, because the keys contain VIDs.
    auto ot = temporaryObj->getObjectType();
    // Sized once for every entry of the type: growing rehashes long keys.
    auto mapOf = [ot](AsicView& view) -> std::unordered_map<std::string, std::string>& {
        auto& map = view.m_nonObjectIdMap[ot];
        if (map.empty()) {
            auto type = view.m_objectsByType.find(ot);
            if (type != view.m_objectsByType.end()) map.reserve(type->second.size());
        }
        return map;
    };
    mapOf(temp)[temporaryObj->m_keyText] = currentObj->m_keyText;
    mapOf(current)[currentObj->m_keyText] = temporaryObj->m_keyText;
}

// The warnings do not influence the comparison, and equal counts do not mean that no operations
// will follow, since attributes can still differ.
void ComparisonLogic::logViewObjectCount(const AsicView& current, const AsicView& temp) {
    VOBS_LOG_ENTER();

    auto countOf = [](const AsicView& v, sai_object_type_t ot) -> size_t {
        auto it = v.m_objectsByType.find(ot);
        return it == v.m_objectsByType.end() ? 0 : it->second.size();
    };

    bool differ = false;
    const auto& info = sai_metadata_enum_sai_object_type_t;
    for (size_t i = 1; i < info.valuescount; i++) {
        auto ot = static_cast<sai_object_type_t>(info.values[i]);
        size_t c = countOf(current, ot);
        size_t t = countOf(temp, ot);
        if (c == t) continue;
        VOBS_LOG_WARN("object count for %s on current view %zu is different than on temporary view: %zu",
                      sai_serialize_object_type(ot).c_str(), c, t);
        differ = true;
    }
    if (differ) VOBS_LOG_WARN("object count is different on both view, there will be ASIC OPERATIONS!");
}

// Accepts no switch in both views, or one in each with the same VID. A switch on one side alone
// throws, just as two on a side do.
void ComparisonLogic::checkSwitch(const AsicView& current, const AsicView& temp) {
    VOBS_LOG_ENTER();

    auto c = current.getObjectsByObjectType(SAI_OBJECT_TYPE_SWITCH);
    auto t = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_SWITCH);
    if (c.empty() && t.empty()) return;
    if (c.size() != 1 || t.size() != 1) {
        VOBS_LOG_THROW("unsupported number of switches: current %zu, temp %zu", c.size(), t.size());
    }
    if (c[0]->getVid() != t[0]->getVid()) {
        VOBS_LOG_THROW("Current switch VID %s is different than temporary VID %s", c[0]->m_keyText.c_str(),
                       t[0]->m_keyText.c_str());
    }
}

// A port that is still unmatched stops the comparison here, before the first transition; the
// current view's ports are not looked at.
void ComparisonLogic::checkMatchedPorts(const AsicView& temp) {
    VOBS_LOG_ENTER();

    for (auto& port : temp.getObjectsByObjectType(SAI_OBJECT_TYPE_PORT)) {
        if (port->getObjectStatus() != MATCHED) {
            VOBS_LOG_THROW("port %s object status is not MATCHED (%d)", port->m_keyText.c_str(),
                           port->getObjectStatus());
        }
    }
    VOBS_LOG_NOTICE("all ports are matched");
}

// Unlike the port check, this one reports and goes on: a mismatch in count or status is logged and
// the comparison continues.
void ComparisonLogic::checkInternalObjects(const AsicView& current, const AsicView& temp) {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("check internal objects");

    for (auto ot : {SAI_OBJECT_TYPE_QUEUE, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP}) {
        auto c = current.getObjectsByObjectType(ot);
        auto t = temp.getObjectsByObjectType(ot);
        if (c.size() != t.size()) {
            VOBS_LOG_WARN("different number of objects %s, curr: %zu, tmp %zu (not expected if warm boot)",
                          sai_serialize_object_type(ot).c_str(), c.size(), t.size());
        }
        for (auto& o : c) {
            if (o->getObjectStatus() != MATCHED) {
                VOBS_LOG_ERROR("object status is not MATCHED on curr: %s:%s", o->m_typeName.c_str(),
                               o->m_keyText.c_str());
            }
        }
        for (auto& o : t) {
            if (o->getObjectStatus() != MATCHED) {
                VOBS_LOG_ERROR("object status is not MATCHED on temp: %s:%s", o->m_typeName.c_str(),
                               o->m_keyText.c_str());
            }
        }
    }
}

// Equal sizes are taken as agreement, and the contents are not compared in that case. On a
// difference the maps are walked in both directions, because one walk cannot find RIDs that its
// own side lacks, and the throw follows whatever the walks report.
void ComparisonLogic::checkMap(const AsicView& current, const AsicView& temp) const {
    VOBS_LOG_ENTER();

    if (current.m_ridToVid.size() == temp.m_ridToVid.size() && current.m_vidToRid.size() == temp.m_vidToRid.size()) {
        return;
    }

    checkMap(current.m_ridToVid, "current R2V", current.m_vidToRid, "current V2R", temp.m_ridToVid, "temp R2V",
             temp.m_vidToRid, "temp V2R");
    checkMap(temp.m_ridToVid, "temp R2V", temp.m_vidToRid, "temp V2R", current.m_ridToVid, "current R2V",
             current.m_vidToRid, "current V2R");

    current.dumpVidToAsicOperatioId();

    VOBS_LOG_THROW("wrong number of vid/rid items in map, forgot to translate? R2V: %zu:%zu, V2R: %zu:%zu, FIXME",
                   current.m_ridToVid.size(), temp.m_ridToVid.size(), current.m_vidToRid.size(),
                   temp.m_vidToRid.size());
}

// Mismatches are logged, not thrown. VIDs are not compared across the views, as RID 0x5 may be
// 0x11 in one and 0x22 in the other. What must hold is that a view's two maps mirror each other,
// and that the other view knows the RID and lists its own VID for it.
void ComparisonLogic::checkMap(const RidToVid& ridToVid, const char* ridToVidName, const RidToVid& vidToRid,
                               const char* vidToRidName, const RidToVid& otherRidToVid, const char* otherRidToVidName,
                               const RidToVid& otherVidToRid, const char* otherVidToRidName) const {
    VOBS_LOG_ENTER();

    for (auto& kv : ridToVid) {
        sai_object_id_t rid = kv.first;
        sai_object_id_t vid = kv.second;

        auto own = vidToRid.find(vid);
        if (own == vidToRid.end()) {
            VOBS_LOG_ERROR("%s (0x%lx:0x%lx) is missing from %s", ridToVidName, rid, vid, vidToRidName);
        } else if (own->second != rid) {
            VOBS_LOG_ERROR("mismatch on %s (0x%lx:0x%lx) vs %s (0x%lx:0x%lx)", ridToVidName, rid, vid, vidToRidName,
                           vid, own->second);
        }

        auto other = otherRidToVid.find(rid);
        if (other == otherRidToVid.end()) {
            VOBS_LOG_ERROR("%s (0x%lx:0x%lx) is missing from %s", ridToVidName, rid, vid, otherRidToVidName);
        } else if (otherVidToRid.find(other->second) == otherVidToRid.end()) {
            VOBS_LOG_ERROR("%s (0x%lx:0x%lx) is missing from %s", ridToVidName, rid, other->second, otherVidToRidName);
        }
    }
}

}  // namespace vexord
