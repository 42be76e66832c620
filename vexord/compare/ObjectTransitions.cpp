// How one temporary object becomes part of the current view: kept and set,
// re-created, or replaced with its old copy removed first. Objects it refers
// to are always dealt with first, so no CREATE or SET names an object the
// current view does not yet hold.
#include "BestCandidateFinder.h"
#include "ComparisonLogic.h"
#include "OperationCheck.h"

#include <SaiSwitchInterface.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <map>

namespace vexord {

namespace {

// Attribute-map order is a hash order; walking by id keeps SETs reproducible.
std::map<sai_attr_id_t, std::shared_ptr<SaiAttr>> byId(const SaiObj& obj) {
    // The result is a separate map sharing the attribute pointers, so a caller may SET or add
    // attributes on the object while it walks this copy without disturbing the iteration.
    return {obj.getAllAttributes().begin(), obj.getAllAttributes().end()};
}

// Removes the object from the set when the scope ends, however it ends.
class InProgress {
public:
    // The constructor does not check for an earlier entry. If the object were already in the set,
    // the inner guard's destructor would erase the outer guard's mark, so callers test membership
    // before building one.
    InProgress(std::set<const SaiObj*>& set, const SaiObj* obj) : m_set(set), m_obj(obj) { m_set.insert(obj); }
    ~InProgress() { m_set.erase(m_obj); }
    // A copy would erase the mark when it died, while the original scope was still running.
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    // Held by reference, so the set has to outlive the guard; here it is a member of
    // ComparisonLogic.
    std::set<const SaiObj*>& m_set;
    // Objects are told apart by address, and the guard does not own them.
    const SaiObj* m_obj;
};

}  // namespace

// Settles what the object refers to, looks for a counterpart in the current view, then tries the
// change without side effects on the ASIC before doing it. It recurses through
// procesObjectAttributesForViewTransition, and m_inTransition holds the objects on the present
// recursion path.
void ComparisonLogic::processObjectForViewTransition(AsicView& current, AsicView& temp,
                                                     const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    // An object that several others refer to is reached once per referrer; after the first visit
    // has finished it, later visits end here.
    if (temporaryObj->getObjectStatus() == FINAL) return;

    if (m_inTransition.count(temporaryObj.get())) {
        // A MATCHED object exists under its VID already; its referrers may
        // name it before its own transition ends.
        if (temporaryObj->getObjectStatus() == MATCHED) return;
        VOBS_LOG_THROW("reference cycle at %s:%s", temporaryObj->m_typeName.c_str(), temporaryObj->m_keyText.c_str());
    }
    // Placed after the cycle test, because inserting first would make each object look like its
    // own cycle. The mark also goes away if something below throws.
    InProgress guard(m_inTransition, temporaryObj.get());

    VOBS_LOG_INFO("processing: %s:%s", temporaryObj->m_typeName.c_str(), temporaryObj->m_keyText.c_str());

    // Must come before the search and any SET or CREATE below, since translating this object's
    // VIDs throws when a referenced object has neither a RID in the temporary view nor been
    // created.
    procesObjectAttributesForViewTransition(current, temp, temporaryObj);

    auto finder = makeFinder(current, temp);
    auto candidate = finder->findCurrentBestMatch(temporaryObj);

    if (!candidate) {
        VOBS_LOG_INFO("failed to find best match %s %s in current view, will create new object",
                      temporaryObj->m_typeName.c_str(), temporaryObj->m_keyText.c_str());
        // With no candidate to hand over, breakBeforeMake gets null and searches for a similar
        // object to remove by itself.
        breakBeforeMake(current, temp, nullptr, temporaryObj);
        createNewObjectFromTemporaryObject(current, temp, temporaryObj);
        return;
    }

    VOBS_LOG_INFO("found best match %s: current: %s temporary: %s", temporaryObj->m_typeName.c_str(),
                  candidate->m_keyText.c_str(), temporaryObj->m_keyText.c_str());

    // Trial run: perform is false, so no SET goes out. Without it, a change that fails on the
    // third attribute would leave two SETs applied to an object that is then replaced.
    if (performObjectSetTransition(current, temp, candidate, temporaryObj, false)) {
        // The VID is registered once the trial has shown that the candidate will be kept, and
        // before the real pass. A MATCHED object is left out because its VID is in the current
        // view already.
        if (temporaryObj->isOidObject() && temporaryObj->getObjectStatus() != MATCHED) {
            current.insertNewVidReference(temporaryObj->getVid());
        }
        // The result is not tested, as the trial run has just accepted the same pair of objects.
        performObjectSetTransition(current, temp, candidate, temporaryObj, true);
        updateObjectStatus(current, temp, candidate, temporaryObj);
        return;
    }

    // A MATCHED object has to keep its identity, so falling through to removal and re-creation is
    // not an option when the trial fails.
    if (temporaryObj->getObjectStatus() == MATCHED) {
        VOBS_LOG_THROW("performObjectSetTransition on MATCHED object (%s) FAILED! bug?",
                       temporaryObj->m_keyText.c_str());
    }
    // Replacing a switch is ruled out here; removeExistingObjectFromCurrentView refuses one as
    // well.
    if (temporaryObj->getObjectType() == SAI_OBJECT_TYPE_SWITCH) {
        VOBS_LOG_THROW("we should not get switch object here, bug?");
    }

    // An object with a VID can be created beside its old copy under another VID, so the old one
    // goes first just for types the break configuration names. An entry is identified by its key,
    // so its old copy is removed regardless of that configuration.
    if (temporaryObj->isOidObject()) {
        breakBeforeMake(current, temp, candidate, temporaryObj);
    } else {
        removeExistingObjectFromCurrentView(current, temp, candidate);
    }

    VOBS_LOG_INFO("found best match, but set failed: %s: current: %s temporary: %s", temporaryObj->m_typeName.c_str(),
                  candidate->m_keyText.c_str(), temporaryObj->m_keyText.c_str());
    createNewObjectFromTemporaryObject(current, temp, temporaryObj);
}

void ComparisonLogic::procesObjectAttributesForViewTransition(AsicView& current, AsicView& temp,
                                                              const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("%s %s", temporaryObj->m_typeName.c_str(), temporaryObj->m_keyText.c_str());

    // Going by attribute id also fixes the order in which dependencies are processed, and with it
    // the order of the operations they cause.
    for (auto& kv : byId(*temporaryObj)) {
        VOBS_LOG_INFO("attr %s", kv.second->getStrAttrId().c_str());
        for (sai_object_id_t vid : kv.second->getOidListFromAttribute()) {
            // A null id names no object, so there is nothing to process; without the skip it would
            // be looked up below like a real VID.
            if (vid == SAI_NULL_OBJECT_ID) continue;
            VOBS_LOG_INFO("- processing attr VID %s", sai_serialize_object_id(vid).c_str());
            // The lookup uses at, so a VID the temporary view does not hold ends the transition
            // with an exception instead of adding an empty entry.
            processObjectForViewTransition(current, temp, temp.m_objectsByVid.at(vid));
        }
    }

    // Objects identified by a VID have no key struct to search. Entries go on, because their keys
    // can hold object ids too.
    if (temporaryObj->isOidObject()) return;

    const auto* info = temporaryObj->m_typeInfo;
    // The member list ends with a null pointer and may itself be null, hence both tests.
    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const auto* m = info->structmembers[i];
        // In a route entry, for instance, the switch id and virtual router id pass this test while
        // the destination prefix does not.
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t vid = m->getoid(&temporaryObj->m_metaKey);
        VOBS_LOG_INFO("- processing %s (%s) VID %s", temporaryObj->m_typeName.c_str(), m->membername,
                      sai_serialize_object_id(vid).c_str());
        processObjectForViewTransition(current, temp, temp.m_objectsByVid.at(vid));
    }
}

// Decides whether SETs alone can turn currentObj into temporaryObj, and sends them when perform is
// true. The first loop covers what the temporary object holds, the second what the current object
// alone holds and must go back to a default. False means re-creation is needed. Even with perform
// false, attributes of a MATCHED object may be copied into temporaryObj.
bool ComparisonLogic::performObjectSetTransition(AsicView& current, AsicView& temp,
                                                 const std::shared_ptr<SaiObj>& currentObj,
                                                 const std::shared_ptr<SaiObj>& temporaryObj, bool perform) {
    VOBS_LOG_ENTER();

    std::set<sai_attr_id_t> seen;
    // A MATCHED object cannot be re-created, so several branches below tolerate a create-only
    // difference or throw where an unmatched object would just return false.
    bool currentMatched = currentObj->getObjectStatus() == MATCHED;

    for (auto& kv : byId(*temporaryObj)) {
        auto& tempAttr = kv.second;
        const auto* meta = tempAttr->getAttrMetadata();
        VOBS_LOG_INFO("first pass (temp): attr %s", tempAttr->getStrAttrId().c_str());
        // Recorded before the comparison, whatever its outcome, so that the second loop does not
        // reset an attribute the temporary object asks for.
        seen.insert(kv.first);

        if (currentObj->hasAttr(kv.first)) {
            auto currentAttr = currentObj->getSaiAttr(kv.first);
            VOBS_LOG_INFO("compare attr value curr %s vs temp %s", currentAttr->getStrAttrValue().c_str(),
                          tempAttr->getStrAttrValue().c_str());
            // Both views are passed because one object can have different VIDs in the two, so
            // differing text does not by itself mean a different reference.
            if (BestCandidateFinder::hasEqualAttribute(current, temp, *currentObj, *temporaryObj, kv.first)) continue;

            // Example: current 1500 and temporary 9100 on a settable attribute gives one SET to
            // 9100 in the real pass and none in the trial. The same difference on a create-only
            // attribute of an unmatched object returns false below.
            if (SAI_HAS_FLAG_CREATE_AND_SET(meta->flags)) {
                VOBS_LOG_DEBUG("Attr %s can be updated from %s to %s", meta->attridname,
                               currentAttr->getStrAttrValue().c_str(), tempAttr->getStrAttrValue().c_str());
                if (perform) setAttributeOnCurrentObject(current, temp, currentObj, tempAttr);
                continue;
            }
            if (currentMatched) {
                VOBS_LOG_THROW("Attr %s CAN'T be updated from %s to %s on VID %s when MATCHED and CREATE_ONLY, FATAL",
                               meta->attridname, currentAttr->getStrAttrValue().c_str(),
                               tempAttr->getStrAttrValue().c_str(), temporaryObj->m_keyText.c_str());
            }
            VOBS_LOG_WARN("Attr %s CAN'T be updated from %s to %s since it's CREATE_ONLY", meta->attridname,
                          currentAttr->getStrAttrValue().c_str(), tempAttr->getStrAttrValue().c_str());
            return false;
        }

        // Conditional attributes are kept out: whether one applies depends on other attributes, so
        // its absence cannot simply be read as its default being in force.
        if (SAI_HAS_FLAG_CREATE_AND_SET(meta->flags) && !meta->isconditional) {
            VOBS_LOG_INFO("Missing current attr %s can be set to %s", meta->attridname,
                          tempAttr->getStrAttrValue().c_str());
            auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(current, m_switch, *meta);
            // An absent attribute stands at its default, so asking for that same value changes
            // nothing. With a default of 64, an explicit 64 sends no SET and an explicit 128 does.
            if (def && def->getStrAttrValue() == tempAttr->getStrAttrValue()) {
                VOBS_LOG_NOTICE("explicit %s:%s is the same as default, no need for ASIC SET action", meta->attridname,
                                tempAttr->getStrAttrValue().c_str());
            } else if (perform) {
                setAttributeOnCurrentObject(current, temp, currentObj, tempAttr);
            }
            continue;
        }
        // The value was fixed when the object was made, and a MATCHED object is not made again, so
        // the difference is passed over instead of failing the transition.
        if (currentMatched && SAI_HAS_FLAG_CREATE_ONLY(meta->flags)) {
            VOBS_LOG_INFO("Skipping create only attr on matched object: %s:%s", meta->attridname,
                          tempAttr->getStrAttrValue().c_str());
            continue;
        }
        VOBS_LOG_WARN("Missing current attr %s (conditional: %d) CAN'T be set to %s, flags: 0x%x, FIXME",
                      meta->attridname, meta->isconditional, tempAttr->getStrAttrValue().c_str(), meta->flags);
        return false;
    }

    // Read before the loop because the loop itself adds attributes. If two are to be transferred,
    // testing emptiness inside the loop would accept the first and reject the second.
    bool tempWasEmpty = temporaryObj->getAllAttributes().empty();

    for (auto& kv : byId(*currentObj)) {
        if (seen.count(kv.first)) continue;
        auto& currentAttr = kv.second;
        const auto* meta = currentAttr->getAttrMetadata();
        const auto& name = currentAttr->getStrAttrId();
        const auto& value = currentAttr->getStrAttrValue();
        VOBS_LOG_INFO("first pass (curr): attr %s", name.c_str());

        if (currentObj->isOidObject()) {
            auto rid = current.m_vidToRid.find(currentObj->getVid());
            if (rid != current.m_vidToRid.end() && m_switch->isDiscoveredRid(rid->second)) {
                VOBS_LOG_INFO(
                    "performing default on existing object VID %s: %s: %s, we need default dependency "
                    "TREE, FIXME",
                    currentObj->m_keyText.c_str(), name.c_str(), value.c_str());
            }
        }

        // Such an attribute is not reset through the ordinary default lookup further down; what
        // happens depends on whether the object is MATCHED and whether the attribute can be set.
        if (meta->isconditional || SAI_HAS_FLAG_MANDATORY_ON_CREATE(meta->flags)) {
            if (currentMatched && SAI_HAS_FLAG_CREATE_AND_SET(meta->flags)) {
                // Speed has no default to return to, so the port keeps its present value and the
                // transition still counts as possible.
                if (meta->objecttype == SAI_OBJECT_TYPE_PORT && meta->attrid == SAI_PORT_ATTR_SPEED) {
                    VOBS_LOG_WARN(
                        "No previous value specified on %s (VID), can't bring to default, leaving attr "
                        "unchanged: %s:%s",
                        temporaryObj->m_keyText.c_str(), name.c_str(), value.c_str());
                    continue;
                }
                if (meta->objecttype == SAI_OBJECT_TYPE_SCHEDULER_GROUP &&
                    meta->attrid == SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID) {
                    // Stays null unless the switch reports a default RID that the current view
                    // also maps to a VID; the SET then clears the profile.
                    sai_object_id_t defVid = SAI_NULL_OBJECT_ID;
                    if (current.hasVid(currentObj->getVid())) {
                        sai_object_id_t groupRid = current.m_vidToRid.at(currentObj->getVid());
                        // The switch is asked by RID, while the views and attributes work with
                        // VIDs, so the group's VID is turned into a RID here and the answer is
                        // turned back below.
                        sai_object_id_t defRid = m_switch->getDefaultValueForOidAttr(groupRid, meta->attrid);
                        if (defRid != SAI_NULL_OBJECT_ID && current.hasRid(defRid)) {
                            defVid = current.m_ridToVid.at(defRid);
                            VOBS_LOG_DEBUG("found default rid %s, vid %s for %s",
                                           sai_serialize_object_id(defRid).c_str(),
                                           sai_serialize_object_id(defVid).c_str(), meta->attridname);
                        }
                    }
                    auto def = std::make_shared<SaiAttr>(name, sai_serialize_object_id(defVid));
                    if (perform) setAttributeOnCurrentObject(current, temp, currentObj, def);
                    continue;
                }
                // Restricted to non-object-id values, so no VID of the current view is copied into
                // the temporary one by this branch.
                if (tempWasEmpty && !meta->isoidattribute) {
                    VOBS_LOG_WARN(
                        "current attr is MoC|CaS and object is MATCHED: %s transferring %s:%s to temp "
                        "object (was empty)",
                        currentObj->m_keyText.c_str(), name.c_str(), value.c_str());
                    // Happens in the trial run too. In the real pass the attribute is then part of
                    // the temporary object, so the first loop meets it and marks it as seen,
                    // although tempWasEmpty is false by that time.
                    temporaryObj->setAttr(std::make_shared<SaiAttr>(name, value));
                    continue;
                }
                VOBS_LOG_ERROR(
                    "current attribute is mandatory on create, crate and set, and object MATCHED, FIXME "
                    "%s %s:%s",
                    currentObj->m_keyText.c_str(), name.c_str(), value.c_str());
                return false;
            }
            if (currentMatched && SAI_HAS_FLAG_CREATE_ONLY(meta->flags)) {
                VOBS_LOG_INFO("Skipping create only attr on matched object: %s:%s", name.c_str(), value.c_str());
                // The test silences the warning for the queue type; the copy below is made for it
                // just the same.
                if (name != "SAI_QUEUE_ATTR_TYPE") {
                    VOBS_LOG_WARN(
                        "current attr is CREATE_ONLY and object is MATCHED: %s transferring %s:%s to temp "
                        "object",
                        currentObj->m_keyText.c_str(), name.c_str(), value.c_str());
                }
                // The value cannot change on a kept object, so the temporary object takes it over
                // and both describe what is really there.
                temporaryObj->setAttr(std::make_shared<SaiAttr>(name, value));
                continue;
            }
            VOBS_LOG_ERROR(
                "Present current attr %s:%s is conditional or MANDATORY_ON_CREATE, we don't expect this "
                "here, FIXME",
                name.c_str(), value.c_str());
            // For an unmatched object this sends the caller to re-creation, where the temporary
            // object's own attributes decide the outcome.
            return false;
        }

        // This compares the whole flag word, not single bits. Mandatory attributes have left the
        // loop above, so plain create-only and plain create-and-set are the two values expected; a
        // read-only attribute, for example, throws.
        if (meta->flags != SAI_ATTR_FLAGS_CREATE_ONLY && meta->flags != SAI_ATTR_FLAGS_CREATE_AND_SET) {
            VOBS_LOG_THROW(
                "we should not get here, we have a bug, current present attribute %s:%s has some wrong "
                "flags 0x%x",
                name.c_str(), value.c_str(), meta->flags);
        }

        auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(current, m_switch, *meta);
        if (!def) {
            VOBS_LOG_WARN("Can't get default value for present current attr %s:%s, FIXME", name.c_str(), value.c_str());
            // Without a known default there is no value to SET, so the attribute cannot be dropped
            // by changing the object in place.
            return false;
        }
        // Example with a default of 64: a current 64 needs nothing, a settable 128 is SET back to
        // 64, and a create-only 128 returns false.
        if (def->getStrAttrValue() == value) {
            VOBS_LOG_INFO("Present current attr %s value %s is the same as default value, no action needed",
                          name.c_str(), value.c_str());
            continue;
        }
        if (meta->flags == SAI_ATTR_FLAGS_CREATE_ONLY) {
            VOBS_LOG_WARN("Present current attr %s:%s has default that CAN'T be set to %s since it's CREATE_ONLY",
                          name.c_str(), value.c_str(), def->getStrAttrValue().c_str());
            return false;
        }
        VOBS_LOG_INFO("Present current attr %s:%s has default that can be set to %s", name.c_str(), value.c_str(),
                      def->getStrAttrValue().c_str());
        if (perform) setAttributeOnCurrentObject(current, temp, currentObj, def);
    }

    return true;
}

// Translation comes first so that the check sees the VIDs the SET will carry. The check throws
// before the view is touched, so a refused attribute leaves the current object unchanged.
void ComparisonLogic::setAttributeOnCurrentObject(AsicView& current, AsicView& temp,
                                                  const std::shared_ptr<SaiObj>& currentObj,
                                                  const std::shared_ptr<SaiAttr>& attr) {
    VOBS_LOG_ENTER();

    auto translated = translateTemporaryVidsToCurrentVids(current, temp, attr);
    checkSetAgainstMetadata(*currentObj, *translated);
    current.asicSetAttribute(currentObj, translated);
}

// Builds a separate object for the current view with references translated, leaving the temporary
// object's own key and attributes as they were. An object identified by a VID keeps its temporary
// VID as its VID in the current view.
void ComparisonLogic::createNewObjectFromTemporaryObject(AsicView& current, AsicView& temp,
                                                         const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("creating object %s:%s", temporaryObj->m_typeName.c_str(), temporaryObj->m_keyText.c_str());

    auto obj = std::make_shared<SaiObj>();
    obj->m_typeName = temporaryObj->m_typeName;
    obj->m_keyText = temporaryObj->m_keyText;
    // The key struct is copied by value, so the setoid calls below change the new object and not
    // the temporary one.
    obj->m_metaKey = temporaryObj->m_metaKey;
    obj->m_typeInfo = temporaryObj->m_typeInfo;

    if (!temporaryObj->isOidObject()) {
        const auto* info = obj->m_typeInfo;
        for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
            const auto* m = info->structmembers[i];
            if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
            // No null test here: a null key member would reach the translation and be looked up
            // like any other VID.
            m->setoid(&obj->m_metaKey, translateTemporaryVidToCurrentVid(current, temp, m->getoid(&obj->m_metaKey)));
        }
        auto& key = obj->m_metaKey.objectkey.key;
        // The key text contains the object ids of the key, so it must be rebuilt after translation
        // or it would still name temporary VIDs. An entry type without a case here throws, so a
        // new one has to be added.
        switch (obj->getObjectType()) {
            case SAI_OBJECT_TYPE_FDB_ENTRY:
                obj->m_keyText = sai_serialize_fdb_entry(key.fdb_entry);
                break;
            case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
                obj->m_keyText = sai_serialize_neighbor_entry(key.neighbor_entry);
                break;
            case SAI_OBJECT_TYPE_ROUTE_ENTRY:
                obj->m_keyText = sai_serialize_route_entry(key.route_entry);
                break;
            case SAI_OBJECT_TYPE_INSEG_ENTRY:
                obj->m_keyText = sai_serialize_inseg_entry(key.inseg_entry);
                break;
            case SAI_OBJECT_TYPE_NAT_ENTRY:
                obj->m_keyText = sai_serialize_nat_entry(key.nat_entry);
                break;
            default:
                VOBS_LOG_THROW("unexpected non object id type: %s", obj->m_typeName.c_str());
        }
    }

    obj->m_created = true;
    // The mark on the temporary object is what lets translateTemporaryVidToCurrentVid accept its
    // VID unchanged when a referrer is translated later.
    temporaryObj->m_created = true;

    for (auto& kv : byId(*temporaryObj)) obj->setAttr(translateTemporaryVidsToCurrentVids(current, temp, kv.second));

    // Runs after key and attributes are complete, since a mandatory or conditional attribute can
    // be judged only against the full set.
    checkCreateAgainstMetadata(*obj);
    current.asicCreateObject(obj);
    // FINAL is set after the create has gone through. It ends later visits early, and it keeps the
    // new object from being removed, as removal demands NOT_PROCESSED.
    obj->setObjectStatus(FINAL);
    temporaryObj->setObjectStatus(FINAL);
}

// Does nothing unless the break configuration names the object's type. Otherwise it removes the
// given current object with its referrers or, when given null, the most similar one it can find.
void ComparisonLogic::breakBeforeMake(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                                      const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    if (!m_breakConfig->shouldBreakBeforeMake(temporaryObj->getObjectType())) return;

    if (currentObj) {
        removeCurrentObjectDependencyTree(current, temp, currentObj);
        return;
    }

    auto finder = makeFinder(current, temp);
    // A weaker search than the one for a best match, whose result was null in this case: the
    // object found is meant for removal, not for reuse.
    auto similar = finder->findSimilarBestMatch(temporaryObj);
    if (!similar) {
        VOBS_LOG_WARN("similar best match is null, not removing");
        return;
    }
    removeCurrentObjectDependencyTree(current, temp, similar);
}

// Removes depth first, referrers before the object they use, because removal throws while a
// reference count is above zero. If C refers to B and B to A, a call for A removes C, then B, then
// A.
void ComparisonLogic::removeCurrentObjectDependencyTree(AsicView& current, AsicView& temp,
                                                        const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();

    // Covers the objects on the present removal path, so a chain of references leading back to one
    // of them throws instead of recursing without end.
    auto guard = enterRemoval(*currentObj);
    if (!guard) {
        VOBS_LOG_THROW("reference cycle at %s:%s", currentObj->m_typeName.c_str(), currentObj->m_keyText.c_str());
    }

    if (currentObj->isOidObject()) {
        int32_t refs = current.getVidReferenceCount(currentObj->getVid());
        if (refs != 0) {
            VOBS_LOG_INFO("similar best match has reference count: %d, will need to remove other objects", refs);

            const auto* info = currentObj->m_typeInfo;
            // The type's metadata lists the attributes through which objects of other types can
            // refer to it, ended by a null pointer.
            for (size_t i = 0; info->revgraphmembers && info->revgraphmembers[i]; i++) {
                const auto* member = info->revgraphmembers[i];
                if (member->structmember) VOBS_LOG_THROW("struct fields not supported yet, FIXME");
                const auto* meta = member->attrmetadata;
                VOBS_LOG_INFO("used on %s:%s", sai_serialize_object_type(member->depobjecttype).c_str(),
                              meta->attridname);

                // The users arrive as a vector of their own, so removing one during the walk does
                // not upset the iteration.
                for (auto& user : referrersToVisit(current, *currentObj, member->depobjecttype, *meta)) {
                    auto status = user->getObjectStatus();
                    // Status is read afresh for each user, so one already removed by an earlier
                    // recursion is skipped. A FINAL user that still refers here is skipped too,
                    // and its reference then makes the removal at the end throw.
                    if (status != NOT_PROCESSED && status != MATCHED) continue;
                    auto attr = user->tryGetSaiAttr(meta->attrid);
                    if (!attr) continue;
                    if (meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID &&
                        meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID) {
                        VOBS_LOG_THROW("attr value type %d, not supported yet, FIXME", meta->attrvaluetype);
                    }
                    // Needed when the users come from the walk over a whole type, which also
                    // returns objects referring to something else or to nothing.
                    if (attr->getOid() != currentObj->getVid()) continue;

                    VOBS_LOG_INFO("found reference object: %s", user->m_keyText.c_str());
                    bool matched = status == MATCHED;
                    if (meta->iscreateonly) {
                        if (!matched) {
                            // A create-only reference cannot be pointed elsewhere, so the referrer
                            // itself has to go first.
                            removeCurrentObjectDependencyTree(current, temp, user);
                            continue;
                        }
                        if (meta->iscreateandset)
                            VOBS_LOG_THROW("matched break the link is not implemented yet, FIXME");
                        VOBS_LOG_THROW("remove on %s, obj status: %d, not supported, FIXME", meta->attridname, status);
                    }
                    if (!meta->iscreateandset) {
                        VOBS_LOG_THROW("remove on %s, obj status: %d, not supported, FIXME", meta->attridname, status);
                    }
                    if (matched) VOBS_LOG_THROW("matched break the link is not implemented yet, FIXME");
                    if (meta->allownullobjectid) VOBS_LOG_THROW("break the link is not implemented yet, FIXME");
                    // The reference can be SET but may not be null, so it cannot be cleared and
                    // the referrer is removed as well.
                    removeCurrentObjectDependencyTree(current, temp, user);
                }
            }
        }
    }

    removeExistingObjectFromCurrentView(current, temp, currentObj);
}

std::vector<std::shared_ptr<SaiObj>> ComparisonLogic::referrersToVisit(const AsicView& current,
                                                                       const SaiObj& currentObj,
                                                                       sai_object_type_t dependentType,
                                                                       const sai_attr_metadata_t& meta) {
    // An object-id attribute is answered by the view's usage index; the
    // other value types are walked, so that a holder of one is refused.
    if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID && meta.objecttype == dependentType) {
        return current.getObjectUsers(currentObj.getVid(), dependentType, meta.attrid);
    }
    // Returns objects whether or not they refer to currentObj; the caller sorts them out by
    // attribute and VID.
    return current.getObjectsByObjectType(dependentType);
}

// Null means the object is already being removed further up the call chain. Otherwise the caller
// must hold the result for the whole removal: the pointer is typed void but still runs the
// InProgress destructor, which clears the mark.
std::shared_ptr<void> ComparisonLogic::enterRemoval(const SaiObj& obj) {
    if (m_inRemoval.count(&obj)) return nullptr;
    return std::make_shared<InProgress>(m_inRemoval, &obj);
}

void ComparisonLogic::removeExistingObjectFromCurrentView(AsicView& current, AsicView& temp,
                                                          const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();

    // A MATCHED or FINAL object belongs to the result, and a REMOVED one is gone, so removal
    // accepts NOT_PROCESSED alone.
    if (currentObj->getObjectStatus() != NOT_PROCESSED) {
        VOBS_LOG_THROW("FATAL: removing object with status: %d, logic error", currentObj->getObjectStatus());
    }
    if (currentObj->isOidObject()) {
        // Referrers must be gone by now. This function does not remove them, so entries and
        // objects passed in directly meet the same rule.
        int32_t refs = current.getVidReferenceCount(currentObj->getVid());
        if (refs != 0) {
            VOBS_LOG_THROW("can't remove existing object %s:%s since reference count is %d, FIXME",
                           currentObj->m_typeName.c_str(), currentObj->m_keyText.c_str(), refs);
        }
    }
    if (currentObj->getObjectType() == SAI_OBJECT_TYPE_SWITCH) {
        VOBS_LOG_THROW("switch can't be removed from current view, not supported yet");
    }

    // Such an object stays in the current view with its attributes reset and ends as FINAL, not
    // REMOVED.
    if (isNonRemovableObject(current, temp, currentObj)) {
        bringNonRemovableObjectToDefaultState(current, currentObj);
        keepDefaultInTemporaryView(current, temp, currentObj);
        return;
    }

    current.asicRemoveObject(currentObj);
    currentObj->setObjectStatus(REMOVED);
}

// Stands in for removal, so each attribute the object holds must be settable and have a default
// that can be found; otherwise it throws. SETs sent for earlier attributes are not taken back in
// that case.
void ComparisonLogic::bringNonRemovableObjectToDefaultState(AsicView& current,
                                                            const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();

    for (auto& kv : byId(*currentObj)) {
        const auto* meta = kv.second->getAttrMetadata();
        if (!SAI_HAS_FLAG_CREATE_AND_SET(meta->flags)) {
            VOBS_LOG_THROW("attribute %s is not CREATE_AND_SET, bug?", meta->attridname);
        }
        if (meta->defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_NONE) {
            VOBS_LOG_THROW("attribute %s default value type is NONE, bug?", meta->attridname);
        }
        auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(current, m_switch, *meta);
        if (!def) {
            VOBS_LOG_THROW("Can't get default value for present current attr %s:%s, FIXME", meta->attridname,
                           kv.second->getStrAttrValue().c_str());
        }
        // The default was worked out against the current view, so it goes out without translation,
        // and an attribute already at its default causes no SET.
        if (def->getStrAttrValue() != kv.second->getStrAttrValue()) current.asicSetAttribute(currentObj, def);
    }
    currentObj->setObjectStatus(FINAL);
}

// Goes through the RID when the temporary view knows one, as the RID is common to both views. If
// temporary VID 7 has RID 100 and the current view maps RID 100 to VID 3, the result is 3. A VID 8
// without a RID stays 8, provided its object was created.
sai_object_id_t ComparisonLogic::translateTemporaryVidToCurrentVid(const AsicView& current, const AsicView& temp,
                                                                   sai_object_id_t tempVid) const {
    auto rid = temp.m_vidToRid.find(tempVid);
    if (rid != temp.m_vidToRid.end()) {
        auto vid = current.m_ridToVid.find(rid->second);
        if (vid == current.m_ridToVid.end()) {
            VOBS_LOG_THROW("RID %s was not found in current view", sai_serialize_object_id(rid->second).c_str());
        }
        VOBS_LOG_DEBUG("translated temp VID %s using RID %s to current VID %s",
                       sai_serialize_object_id(tempVid).c_str(), sai_serialize_object_id(rid->second).c_str(),
                       sai_serialize_object_id(vid->second).c_str());
        return vid->second;
    }

    auto obj = temp.m_objectsByVid.find(tempVid);
    if (obj == temp.m_objectsByVid.end()) {
        VOBS_LOG_THROW("temporary VID %s not found in temporary view", sai_serialize_object_id(tempVid).c_str());
    }
    if (!obj->second->m_created) {
        VOBS_LOG_THROW("VID %s was not found in temporary view, was object created? FIXME",
                       sai_serialize_object_id(tempVid).c_str());
    }
    VOBS_LOG_DEBUG("translated temp VID %s to current, since object was created",
                   sai_serialize_object_id(tempVid).c_str());
    return tempVid;
}

// Works on a copy rebuilt from the attribute's text, so the temporary object keeps its own VIDs
// and can be compared or translated again.
std::shared_ptr<SaiAttr> ComparisonLogic::translateTemporaryVidsToCurrentVids(
    const AsicView& current, const AsicView& temp, const std::shared_ptr<SaiAttr>& attr) const {
    auto out = std::make_shared<SaiAttr>(attr->getStrAttrId(), attr->getStrAttrValue());
    if (!out->isObjectIdAttr()) return out;

    auto translate = [&](sai_object_id_t& vid) {
        // Null refers to nothing and has no counterpart to look up, so it stays null; the lookup
        // would throw for it.
        if (vid != SAI_NULL_OBJECT_ID) vid = translateTemporaryVidToCurrentVid(current, temp, vid);
    };
    auto translateList = [&](sai_object_list_t& list) {
        for (uint32_t i = 0; i < list.count; i++) translate(list.list[i]);
    };

    auto& value = out->getRWSaiAttr()->value;
    switch (out->getAttrMetadata()->attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            translate(value.oid);
            break;
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            translateList(value.objlist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
            // The id in a disabled field or action is not in use and need not name a known object,
            // so it is left alone here and in the ACL cases below.
            if (value.aclfield.enable) translate(value.aclfield.data.oid);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            if (value.aclfield.enable) translateList(value.aclfield.data.objlist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
            if (value.aclaction.enable) translate(value.aclaction.parameter.oid);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            if (value.aclaction.enable) translateList(value.aclaction.parameter.objlist);
            break;
        default:
            break;
    }
    // The ids were changed in place inside the raw value, so this has to run before the text form
    // is read by later checks and comparisons.
    out->updateValue();
    return out;
}

}  // namespace vexord
