/*
 * Answers by exhaustive walks what could be asked of indexes and remembered counts. makeFinder()
 * puts the walking finder into the comparison, and its dependencyTreeCount() recounts the tree
 * below an object at each call. The partner and referrer methods return whole lists without
 * narrowing them, and removalLoop() rescans the unprocessed objects until none is left or a pass
 * removes nothing.
 */
#include "LiteralEngine.h"

#include <vobs/logger.h>

#include <set>

namespace literal {

using vexord::AsicView;
using vexord::SaiObj;

namespace {

// Adds up the direct users through writable object-id attributes and the counts of those users.
// Two users with three users each give 2 + 3 + 3 = 8. inProgress holds just the path from the
// root, so an object reached by two paths is counted twice, while one met again on its own path
// throws.
int childCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj, std::set<const SaiObj*>& inProgress) {
    if (!inProgress.insert(obj.get()).second) {
        VOBS_LOG_THROW("reference cycle at %s:%s", obj->m_typeName.c_str(), obj->m_keyText.c_str());
    }

    int sum = 0;
    const auto* info = obj->m_typeInfo;
    for (size_t i = 0; info->revgraphmembers && info->revgraphmembers[i]; i++) {
        const auto* meta = info->revgraphmembers[i]->attrmetadata;
        if (!meta || SAI_HAS_FLAG_READ_ONLY(meta->flags) || meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID)
            continue;
        auto users = BestCandidateFinder::findUsageCount(view, obj, meta->objecttype, meta->attrid);
        sum += static_cast<int>(users.size());
        // Users of the object's own type, ports and switches are counted but not descended into,
        // so a cycle within one type does not throw.
        if (meta->objecttype == obj->getObjectType() || meta->objecttype == SAI_OBJECT_TYPE_PORT ||
            meta->objecttype == SAI_OBJECT_TYPE_SWITCH)
            continue;
        for (auto& user : users) sum += childCount(view, user, inProgress);
    }

    inProgress.erase(obj.get());
    return sum;
}

}  // namespace

int BestCandidateFinder::findAllChildsInDependencyTreeCount(const AsicView& view,
                                                            const std::shared_ptr<const SaiObj>& obj) {
    std::set<const SaiObj*> inProgress;
    return childCount(view, obj, inProgress);
}

std::vector<std::shared_ptr<SaiObj>> BestCandidateFinder::findUsageCount(const AsicView& view,
                                                                         const std::shared_ptr<const SaiObj>& obj,
                                                                         sai_object_type_t objectType,
                                                                         sai_attr_id_t attrId) {
    return findUsageCountByWalk(view, obj, objectType, attrId);
}

int BestCandidateFinder::dependencyTreeCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj) {
    return findAllChildsInDependencyTreeCount(view, obj);
}

vexord::CandidateList BestCandidateFinder::scoreGenericCandidates(const std::shared_ptr<const SaiObj>& temporaryObj) {
    std::vector<vexord::CandidateScore> candidates;
    for (auto& cur : currentView().getNotProcessedObjectsByObjectType(temporaryObj->getObjectType())) {
        uint64_t n = 0;
        if (scoreCandidate(cur, *temporaryObj, n)) candidates.push_back({n, cur});
    }
    return candidates;
}

std::shared_ptr<vexord::BestCandidateFinder> ComparisonLogic::makeFinder(AsicView& current, AsicView& temp) {
    return std::make_shared<BestCandidateFinder>(current, temp, switchInterface());
}

ComparisonLogic::PartnerLookup ComparisonLogic::partnerLookup(const std::vector<std::shared_ptr<SaiObj>>& tempObjs,
                                                              sai_attr_id_t, bool) {
    // Captures the list by reference and returns it uncopied, so tempObjs must outlive the
    // returned lookup.
    return [&tempObjs](const SaiObj&) -> const std::vector<std::shared_ptr<SaiObj>>& { return tempObjs; };
}

std::vector<std::shared_ptr<SaiObj>> ComparisonLogic::referrersToVisit(const AsicView& current, const SaiObj&,
                                                                       sai_object_type_t dependentType,
                                                                       const sai_attr_metadata_t&) {
    return current.getObjectsByObjectType(dependentType);
}

void ComparisonLogic::removalLoop(AsicView& current, AsicView& temp) {
    while (true) {
        auto notProcessed = current.getAllNotProcessedObjects();
        if (notProcessed.empty()) break;

        int count = 0;
        for (auto& obj : notProcessed) {
            // The list was taken before this pass, and an earlier removal may have changed this
            // object's status since.
            if (obj->getObjectStatus() != vexord::NOT_PROCESSED) continue;
            // getVid() throws for an entry, so that test comes first. An object still referred to
            // is skipped; if its user comes later in the list and goes in this pass, the next pass
            // can take it.
            if (!obj->isOidObject() || current.getVidReferenceCount(obj->getVid()) == 0) {
                removeExistingObjectFromCurrentView(current, temp, obj);
                count++;
            }
        }
        // Objects that refer to one another would otherwise keep the loop running forever; they
        // stay unprocessed.
        if (count == 0) break;
        VOBS_LOG_NOTICE("loop removed %d objects", count);
    }
}

}  // namespace literal
