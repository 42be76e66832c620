// The finder's shared predicates, the entry and switch rules, and the
// defaults of attributes an object does not list.
#include "BestCandidateFinder.h"

#include <SaiSwitchInterface.h>
#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <cstring>

namespace vexord {

// An attribute that either object does not list is unequal here; defaults are not consulted. Where
// the texts differ, QoS map lists and object ids get a second comparison that can still find them
// equal.
bool BestCandidateFinder::hasEqualAttribute(const AsicView& current, const AsicView& temp, const SaiObj& currentObj,
                                            const SaiObj& temporaryObj, sai_attr_id_t id) {
    auto c = currentObj.tryGetSaiAttr(id);
    auto t = temporaryObj.tryGetSaiAttr(id);
    if (!c || !t) return false;

    const auto* meta = t->getAttrMetadata();
    if (meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_POINTER) {
        void* cp = c->getSaiAttr()->value.ptr;
        void* tp = t->getSaiAttr()->value.ptr;
        if ((cp == nullptr) != (tp == nullptr)) {
            VOBS_LOG_NOTICE("current ptr on %s is %p, tmp ptr is %p", meta->attridname, cp, tp);
            return false;
        }
        // Pointers match when both are null or both are set; the addresses do not have to agree.
        return true;
    }

    if (c->getStrAttrValue() == t->getStrAttrValue()) return true;

    if (meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST) return hasEqualQosMapList(*c, *t);
    // The two views can hold different VIDs for one object, so ids with unequal text are compared
    // through their RIDs.
    if (meta->isoidattribute) {
        auto cv = c->getOidListFromAttribute();
        auto tv = t->getOidListFromAttribute();
        return hasEqualObjectList(current, temp, static_cast<uint32_t>(cv.size()), cv.data(),
                                  static_cast<uint32_t>(tv.size()), tv.data());
    }
    return false;
}

// Lists are compared position by position, so order counts: RIDs 5, 6 against 6, 5 are unequal.
// Two empty lists are equal, and two nulls at the same position match without a RID.
bool BestCandidateFinder::hasEqualObjectList(const AsicView& current, const AsicView& temp, uint32_t currentCount,
                                             const sai_object_id_t* currentVids, uint32_t tempCount,
                                             const sai_object_id_t* tempVids) {
    if (currentCount != tempCount) return false;

    for (uint32_t i = 0; i < currentCount; i++) {
        sai_object_id_t cv = currentVids[i];
        sai_object_id_t tv = tempVids[i];
        if (cv == SAI_NULL_OBJECT_ID && tv == SAI_NULL_OBJECT_ID) continue;
        if (cv == SAI_NULL_OBJECT_ID || tv == SAI_NULL_OBJECT_ID) return false;
        if (VidHelper::objectTypeQuery(cv) != VidHelper::objectTypeQuery(tv)) return false;

        auto tr = temp.m_vidToRid.find(tv);
        // Without a RID the temporary object has no current counterpart yet, so the reference
        // counts as different. Referenced objects therefore have to be paired before the objects
        // that refer to them.
        if (tr == temp.m_vidToRid.end()) {
            VOBS_LOG_INFO("temporary RID doesn't exist (VID %s), attributes are not equal",
                          sai_serialize_object_id(tv).c_str());
            return false;
        }
        auto cr = current.m_vidToRid.find(cv);
        // The current view's maps come from the switch, so a VID there without a RID means broken
        // state, not a difference, and the comparison stops.
        if (cr == current.m_vidToRid.end()) {
            VOBS_LOG_THROW("current VID %s exists but current RID is missing, FATAL",
                           sai_serialize_object_id(cv).c_str());
        }
        if (cr->second != tr->second) return false;
    }
    return true;
}

bool BestCandidateFinder::hasEqualQosMapList(const sai_qos_map_list_t& a, const sai_qos_map_list_t& b) {
    if (a.count != b.count) return false;
    if ((a.count && !a.list) || (b.count && !b.list)) return false;

    // Sorting the item texts makes the order irrelevant but still counts duplicates: x, x, y
    // differs from x, y, y although both have three items.
    auto texts = [](const sai_qos_map_list_t& l) {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < l.count; i++) v.push_back(sai_serialize_qos_map_item(l.list[i]));
        std::sort(v.begin(), v.end());
        return v;
    };
    if (texts(a) != texts(b)) return false;
    VOBS_LOG_NOTICE("qos map are equal, but has different order");
    return true;
}

bool BestCandidateFinder::hasEqualQosMapList(const SaiAttr& a, const SaiAttr& b) {
    return hasEqualQosMapList(a.getSaiAttr()->value.qosmap, b.getSaiAttr()->value.qosmap);
}

// Rewrites the object ids inside an entry's key from temporary VIDs to current ones. When it
// fails, members before the failing one are already rewritten, so pass a copy and discard it on
// failure.
bool BestCandidateFinder::exchangeTemporaryVidToCurrentVid(sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();

    const auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (!info || !info->isnonobjectid) {
        VOBS_LOG_THROW("expected non object id, but got: %s", sai_serialize_object_type(metaKey.objecttype).c_str());
    }

    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const auto* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;

        sai_object_id_t tempVid = m->getoid(&metaKey);
        // For example, temporary VID 0x22 with RID 0x5 becomes current VID 0x11 when the current
        // view maps RID 0x5 to 0x11. A temporary VID with no RID has nothing to be translated to,
        // so no current key can match.
        auto tr = m_temporaryView.m_vidToRid.find(tempVid);
        if (tr == m_temporaryView.m_vidToRid.end()) return false;
        auto cv = m_currentView.m_ridToVid.find(tr->second);
        if (cv == m_currentView.m_ridToVid.end()) {
            VOBS_LOG_THROW("found temporary RID %s but current VID doesn't exist, FATAL",
                           sai_serialize_object_id(tr->second).c_str());
        }
        m->setoid(&metaKey, cv->second);
    }
    return true;
}

// Entries have no VID to match by, so the temporary key is translated to current VIDs and looked
// up as text. Null means that a referenced object has no RID yet or that the current view has no
// such entry.
std::shared_ptr<SaiObj> BestCandidateFinder::findEntry(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                       const AsicView::ObjectMap& entries, const char* noun) {
    sai_object_meta_key_t key = temporaryObj->m_metaKey;
    if (!exchangeTemporaryVidToCurrentVid(key)) return nullptr;

    std::string text = sai_serialize_object_meta_key(key);
    // The serialized key starts with the type and a colon, which the keys of the maps leave out.
    // Cutting at the first colon matters because the rest, such as an IPv6 address, can contain
    // more of them.
    text.erase(0, text.find(':') + 1);

    auto it = entries.find(text);
    if (it == entries.end()) {
        VOBS_LOG_DEBUG("unable to find %s %s in current asic view", noun, text.c_str());
        return nullptr;
    }
    // One key names one current entry, so an entry whose status has already moved on cannot be
    // taken a second time.
    if (it->second->getObjectStatus() != NOT_PROCESSED) {
        VOBS_LOG_THROW("found %s %s in current view, but it status is %d, FATAL", noun, text.c_str(),
                       it->second->getObjectStatus());
    }
    return it->second;
}

// The FDB, neighbor, route, inseg and NAT finders differ in the map they search and the noun they
// log; the key translation and the status check are in findEntry.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForFdbEntry(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    return findEntry(temporaryObj, m_currentView.m_fdbEntries, "fdb entry");
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForNeighborEntry(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    return findEntry(temporaryObj, m_currentView.m_neighborEntries, "neighbor entry");
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForRouteEntry(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    return findEntry(temporaryObj, m_currentView.m_routeEntries, "route entry");
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForInsegEntry(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    return findEntry(temporaryObj, m_currentView.m_insegEntries, "inseg entry");
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForNatEntry(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();
    return findEntry(temporaryObj, m_currentView.m_natEntries, "NAT entry");
}

// The temporary switch plays no part in the choice: more than one switch in the current view
// throws, so the single one is the match or there is none.
std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForSwitch(
    const std::shared_ptr<const SaiObj>& /*temporaryObj*/) {
    VOBS_LOG_ENTER();

    auto switches = m_currentView.getObjectsByObjectType(SAI_OBJECT_TYPE_SWITCH);
    if (switches.empty()) {
        VOBS_LOG_NOTICE("unable to find switch object in current view");
        return nullptr;
    }
    if (switches.size() > 1) {
        VOBS_LOG_THROW("found %zu switches declared in current view, not supported", switches.size());
    }
    if (switches[0]->getObjectStatus() != NOT_PROCESSED) {
        VOBS_LOG_THROW("found switch object %s in current view, but it status is %d, FATAL",
                       switches[0]->m_keyText.c_str(), switches[0]->getObjectStatus());
    }
    return switches[0];
}

// Builds the value an attribute has when an object does not list it. Null means that no default is
// defined or that this code cannot build it, so a caller must not read null as a zero value.
std::shared_ptr<SaiAttr> BestCandidateFinder::getSaiAttrFromDefaultValue(const AsicView& view,
                                                                         const std::shared_ptr<SaiSwitchInterface>& sw,
                                                                         const sai_attr_metadata_t& meta) {
    VOBS_LOG_ENTER();

    sai_attribute_t attr;
    memset(&attr, 0, sizeof(attr));
    attr.id = meta.attrid;

    // The lambda reads attr by reference when it is called, so the value must be filled in before
    // make runs.
    auto make = [&] { return std::make_shared<SaiAttr>(meta.attridname, sai_serialize_attr_value(meta, attr, false)); };

    if (meta.objecttype == SAI_OBJECT_TYPE_SWITCH && meta.attrid == SAI_SWITCH_ATTR_SRC_MAC_ADDRESS) {
        sw->getDefaultMacAddress(attr.value.mac);
        VOBS_LOG_NOTICE("bringing default %s", meta.attridname);
        return make();
    }
    if (meta.objecttype == SAI_OBJECT_TYPE_SWITCH && meta.attrid == SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC) {
        sw->getVxlanDefaultRouterMacAddress(attr.value.mac);
        VOBS_LOG_NOTICE("bringing default %s", meta.attridname);
        return make();
    }

    switch (meta.defaultvaluetype) {
        case SAI_DEFAULT_VALUE_TYPE_NONE:
            return nullptr;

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
                    // With no default value in the metadata the zeroed attr stands, which gives
                    // false, 0 or a null id.
                    if (meta.defaultvalue) attr.value = *meta.defaultvalue;
                    return make();
                case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_BOOL:
                case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_INT8:
                    return nullptr;
                default:
                    VOBS_LOG_ERROR("serialization type %s is not supported yet, FIXME",
                                   sai_serialize_attr_value_type(meta.attrvaluetype).c_str());
                    return nullptr;
            }

        case SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE:
            if (meta.objecttype == SAI_OBJECT_TYPE_HOSTIF_TRAP && meta.attrid == SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP) {
                VOBS_LOG_NOTICE("bring default trap group on %s", meta.attridname);
                // Both views are given the same trap group RID, but the VID is looked up in the
                // view passed in, so the result fits the ids of that view.
                auto it = view.m_ridToVid.find(view.m_defaultTrapGroupRid);
                if (it == view.m_ridToVid.end()) {
                    VOBS_LOG_THROW("default trap group RID 0x%lx doesn't exist in current view",
                                   view.m_defaultTrapGroupRid);
                }
                attr.value.oid = it->second;
                return make();
            }
            break;

        case SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST:
            // The zeroed attr has count 0 and a null list, which is the empty list.
            return make();

        default:
            break;
    }

    VOBS_LOG_ERROR("default value type %d is not supported yet for %s, FIXME", meta.defaultvaluetype, meta.attridname);
    return nullptr;
}

}  // namespace vexord
