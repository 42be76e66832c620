#include "LiteralEngine.h"

#include <vobs/logger.h>

#include <set>

namespace literal {

using vexord::AsicView;
using vexord::SaiObj;

namespace {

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
    std::vector<std::shared_ptr<SaiObj>> users;
    sai_object_id_t vid = obj->getVid();
    for (auto& user : view.getObjectsByObjectType(objectType)) {
        auto attr = user->tryGetSaiAttr(attrId);
        if (!attr) continue;
        if (attr->getAttrMetadata()->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
            VOBS_LOG_THROW("attribute %s is not oid attribute, or not oid attr, bug!", attr->getStrAttrId().c_str());
        }
        if (attr->getOid() == vid) users.push_back(user);
    }
    return users;
}

int BestCandidateFinder::dependencyTreeCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj) {
    return findAllChildsInDependencyTreeCount(view, obj);
}

std::shared_ptr<vexord::BestCandidateFinder> ComparisonLogic::makeFinder(AsicView& current, AsicView& temp) {
    return std::make_shared<BestCandidateFinder>(current, temp, switchInterface());
}

void ComparisonLogic::cretePreMatchForLagMembers(const AsicView& current, AsicView& temp, ProcessedSet& processed) {
    auto currentMembers = current.getObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    auto tempMembers = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_LAG_MEMBER);
    for (auto& cm : currentMembers) {
        if (processed.count(cm->m_keyText)) continue;
        for (auto& tm : tempMembers) {
            if (processed.count(tm->m_keyText)) continue;
            auto cPort = cm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
            auto tPort = tm->getSaiAttr(SAI_LAG_MEMBER_ATTR_PORT_ID)->getOid();
            if (cPort != tPort) continue;
            VOBS_LOG_INFO("pre match Lag Member: cur: %s, tmp: %s", cm->m_keyText.c_str(), tm->m_keyText.c_str());
            temp.m_preMatchMap[tm->getVid()] = cm->getVid();
            createPreMatchMapForObject(current, temp, cm, tm, processed);
            break;
        }
    }
}

void ComparisonLogic::cretePreMatchForAclEntries(const AsicView& current, AsicView& temp, ProcessedSet& processed) {
    auto currentEntries = current.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY);
    auto tempEntries = temp.getObjectsByObjectType(SAI_OBJECT_TYPE_ACL_ENTRY);
    for (auto& ce : currentEntries) {
        if (processed.count(ce->m_keyText)) continue;
        for (auto& te : tempEntries) {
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
            if (obj->getObjectStatus() != vexord::NOT_PROCESSED) continue;
            if (!obj->isOidObject() || current.getVidReferenceCount(obj->getVid()) == 0) {
                removeExistingObjectFromCurrentView(current, temp, obj);
                count++;
            }
        }
        if (count == 0) break;
        VOBS_LOG_NOTICE("loop removed %d objects", count);
    }
}

}  // namespace literal
