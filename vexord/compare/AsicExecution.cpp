// Execution of a comparison's queued operations on the ASIC: current-view
// VIDs become RIDs, new RIDs are recorded in both views. Built into a target
// of its own, since the notification handler it needs brings in the vendor
// library.
#include "ComparisonLogic.h"

#include <NotificationHandler.h>
#include <SaiSwitchInterface.h>
#include <VidHelper.h>
#include <WorkaroundHelper.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <map>

namespace vexord {

namespace {

// The key's type name: the text up to its first colon.
std::string typeNameOfKey(const std::string& key) { return key.substr(0, key.find(':')); }

// Serves the debug log alone; an api outside the three gives "unknown" and is refused later by the
// handler's own switch.
const char* commonApiName(sai_common_api_t api) {
    switch (api) {
        case SAI_COMMON_API_CREATE:
            return "create";
        case SAI_COMMON_API_REMOVE:
            return "remove";
        case SAI_COMMON_API_SET:
            return "set";
        default:
            return "unknown";
    }
}

}  // namespace

// Logs the queue in its original order, then runs it in the order that
// asicGetWithOptimizedRemoveOperations gives. Execution stops at the first failure and nothing
// already done is rolled back, which is why an exception from here means that the ASIC matches
// neither view.
void ComparisonLogic::executeOperationsOnAsic() {
    VOBS_LOG_ENTER();

    AsicView& current = *m_currentView;
    AsicView& temp = *m_temporaryView;

    VOBS_LOG_NOTICE("operations to execute on ASIC: %zu", current.asicGetOperationsCount());

    try {
        VOBS_LOG_TIMER("asic apply");

        current.dumpVidToAsicOperatioId();

        VOBS_LOG_NOTICE("NOT optimized operations");
        for (const auto& op : current.asicGetOperations()) {
            const auto& entry = *op.m_entry;
            VOBS_LOG_NOTICE("%s: %s", std::get<1>(entry).c_str(), std::get<0>(entry).c_str());
            const auto& values = std::get<2>(entry);
            // A set with a known old value is logged on one line with both values, and continue
            // skips the plain listing. The test for empty values guards the access to values[0].
            if (std::get<1>(entry) == "set" && !op.m_previousValue.empty() && !values.empty()) {
                VOBS_LOG_NOTICE("- %s %s (current: %s)", values[0].first.c_str(), values[0].second.c_str(),
                                op.m_previousValue.c_str());
                continue;
            }
            for (const auto& fv : values) VOBS_LOG_NOTICE("- %s %s", fv.first.c_str(), fv.second.c_str());
        }

        VOBS_LOG_NOTICE("optimized operations!");
        // One reordering serves the log, the counts and the run: the view
        // caches it until its queue changes.
        const auto ops = current.asicGetWithOptimizedRemoveOperations();
        // Counts by the type part of the key: two keys that start with
        // "SAI_OBJECT_TYPE_ROUTE_ENTRY:" give one line with 2. A key without a colon would count
        // under its whole text.
        std::map<std::string, int> perType;
        for (const auto& op : ops) {
            const auto& entry = *op.m_entry;
            VOBS_LOG_NOTICE("%s: %s", std::get<1>(entry).c_str(), std::get<0>(entry).c_str());
            perType[typeNameOfKey(std::get<0>(entry))]++;
        }
        for (const auto& kv : perType) VOBS_LOG_NOTICE("operations on %s: %d", kv.first.c_str(), kv.second);

        // The order matters beyond the removes: a create records its RID in the current view, and
        // a later operation that refers to the new object finds it there.
        for (const auto& op : ops) {
            sai_status_t status = asic_process_event(current, temp, *op.m_entry);
            // A failed vendor call already throws inside asic_process_event, so a status other
            // than success arrives here for an operation name it does not know.
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_THROW("status of last operation was: %s, ASIC will be in inconsistent state, exiting",
                               sai_serialize_status(status).c_str());
            }
        }
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Error while executing asic operations, ASIC is in inconsistent state: %s", e.what());
        // The bare throw passes on the original exception with its type, after the log has
        // recorded the state of the ASIC.
        throw;
    }

    VOBS_LOG_NOTICE("performed all operations on asic successfully");
}

// Runs one queued operation: parse the key, turn the attribute texts into a SAI list, replace VIDs
// by RIDs, then call the vendor through the handler for the kind of key. It throws when the
// handler reports a failure and returns a status other than success only for an unknown operation
// name.
sai_status_t ComparisonLogic::asic_process_event(AsicView& current, AsicView& temp, const OperationEntry& operation) {
    VOBS_LOG_ENTER();

    const std::string& key = std::get<0>(operation);
    const std::string& op = std::get<1>(operation);
    const auto& values = std::get<2>(operation);

    // This is a local copy, so the handlers can overwrite its ids with RIDs while the queued entry
    // keeps its VID text.
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);
    VOBS_LOG_INFO("key: %s op: %s", key.c_str(), op.c_str());

    sai_common_api_t api;
    if (op == "create") {
        api = SAI_COMMON_API_CREATE;
    } else if (op == "remove") {
        api = SAI_COMMON_API_REMOVE;
    } else if (op == "set") {
        api = SAI_COMMON_API_SET;
    } else {
        VOBS_LOG_ERROR("api %s is not implemented on %s", op.c_str(), key.c_str());
        return SAI_STATUS_NOT_SUPPORTED;
    }

    // attrList is taken from this object, so list has to stay alive until the vendor call has
    // returned.
    mervash::SaiAttributeList list(metaKey.objecttype, values, false);
    uint32_t attrCount = list.get_attr_count();
    sai_attribute_t* attrList = list.get_attr_list();

    // Translation works in place and has to come before the vendor call, which knows RIDs and not
    // VIDs. It runs for removes too, where an empty value list makes it a no-op.
    asic_translate_vid_to_rid_list(current, temp, metaKey.objecttype, attrCount, attrList);

    // Runs on the parsed list before the vendor call, so that the call gets the list as the
    // handler leaves it. Without a handler the list goes on as parsed.
    if (metaKey.objecttype == SAI_OBJECT_TYPE_SWITCH && m_notificationHandler) {
        m_notificationHandler->updateNotificationsPointers(attrCount, attrList);
    }

    const auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    // Entries such as routes have a struct as key and no id of their own, so they need their
    // members translated. A type without type info falls to the generic path.
    sai_status_t status = info && info->isnonobjectid
                              ? asic_handle_non_object_id(current, temp, metaKey, api, attrCount, attrList)
                              : asic_handle_generic(current, temp, metaKey, api, attrCount, attrList);
    if (status != SAI_STATUS_SUCCESS) {
        // Logs the queue's own texts, which still hold VIDs and can be compared with the
        // operations logged before the run.
        for (const auto& fv : values) VOBS_LOG_ERROR("field: %s, value: %s", fv.first.c_str(), fv.second.c_str());
        VOBS_LOG_THROW("failed to execute api: %s, key: %s, status: %s", op.c_str(), key.c_str(),
                       sai_serialize_status(status).c_str());
    }
    return SAI_STATUS_SUCCESS;
}

// Handles objects that have an id of their own. On a create the vendor supplies the RID; on a
// remove or set the VID in metaKey is replaced by its RID first.
sai_status_t ComparisonLogic::asic_handle_generic(AsicView& current, AsicView& temp, sai_object_meta_key_t& metaKey,
                                                  sai_common_api_t api, uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();

    if (!m_vendorSai) VOBS_LOG_THROW("comparison has no vendor SAI to execute on");

    const std::string typeName = sai_serialize_object_type(metaKey.objecttype);
    VOBS_LOG_DEBUG("generic %s for %s", commonApiName(api), typeName.c_str());

    // Saved now because metaKey's id is overwritten in all three cases below, while the maps, the
    // logs and the workaround check still need the VID.
    sai_object_id_t vid = metaKey.objectkey.key.object_id;
    sai_status_t status;

    switch (api) {
        case SAI_COMMON_API_CREATE: {
            // The switch's VID is derived from the object's VID, so the switch must already have a
            // RID in the current view, or the translation throws.
            sai_object_id_t switchRid = asic_translate_vid_to_rid(current, temp, VidHelper::switchIdQuery(vid));
            status = m_vendorSai->create(metaKey, switchRid, attrCount, attrList);
            if (status == SAI_STATUS_SUCCESS) {
                // After a successful create metaKey carries the new RID in place of the VID.
                sai_object_id_t rid = metaKey.objectkey.key.object_id;
                // The current view needs the pair for later operations in this run. The temporary
                // view gets the same pair, so both views agree on the RID of the new object.
                current.m_ridToVid[rid] = vid;
                current.m_vidToRid[vid] = rid;
                temp.m_ridToVid[rid] = vid;
                temp.m_vidToRid[vid] = rid;
                VOBS_LOG_INFO("saved VID %s to RID %s", sai_serialize_object_id(vid).c_str(),
                              sai_serialize_object_id(rid).c_str());
            } else {
                VOBS_LOG_ERROR("failed to create %s %s", typeName.c_str(), sai_serialize_status(status).c_str());
            }
            return status;
        }
        case SAI_COMMON_API_REMOVE: {
            // The translation may find the VID only in m_removedVidToRid, so it has to come before
            // the erase below; the other way round it would throw.
            sai_object_id_t rid = asic_translate_vid_to_rid(current, temp, vid);
            metaKey.objectkey.key.object_id = rid;
            current.m_removedVidToRid.erase(vid);
            status = m_vendorSai->remove(metaKey);
            if (status == SAI_STATUS_SUCCESS) {
                // The switch keeps its own references to discovered RIDs, and they are dropped
                // only once the vendor has confirmed the removal.
                if (m_switch->isDiscoveredRid(rid)) m_switch->removeExistingObjectReference(rid);
            } else {
                VOBS_LOG_ERROR("remove %s RID: %s VID %s failed: %s", typeName.c_str(),
                               sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(vid).c_str(),
                               sai_serialize_status(status).c_str());
            }
            return status;
        }
        case SAI_COMMON_API_SET: {
            metaKey.objectkey.key.object_id = asic_translate_vid_to_rid(current, temp, vid);
            // The set and both workaround checks read attrList[0], so an empty list must stop
            // here.
            if (attrCount == 0)
                VOBS_LOG_THROW("set of %s %s without attribute", typeName.c_str(),
                               sai_serialize_object_id(vid).c_str());
            status = m_vendorSai->set(metaKey, attrList);
            // Either check may turn a failed set into a success. The second one gets the saved
            // vid, because metaKey now holds the RID and the view is searched by VID.
            if (WorkaroundHelper::isSetAttributeWorkaround(metaKey.objecttype, attrList[0].id, status) ||
                WorkaroundHelper::isSetAttributeWorkaroundDuringApplyView(current, vid, attrList[0].id, status)) {
                return SAI_STATUS_SUCCESS;
            }
            return status;
        }
        default:
            VOBS_LOG_ERROR("other apis not implemented");
            return SAI_STATUS_FAILURE;
    }
}

// Handles entries whose key is a struct. Nothing is recorded in the RID maps after a create, since
// an entry has no VID of its own, and metaKey holds RIDs from the translation onwards, also in the
// error text.
sai_status_t ComparisonLogic::asic_handle_non_object_id(AsicView& current, AsicView& temp,
                                                        sai_object_meta_key_t& metaKey, sai_common_api_t api,
                                                        uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();

    if (!m_vendorSai) VOBS_LOG_THROW("comparison has no vendor SAI to execute on");

    asic_translate_vid_to_rid_non_object_id(current, temp, metaKey);

    switch (api) {
        case SAI_COMMON_API_CREATE:
            // A SAI entry carries its switch id inside the key, already translated above, so no
            // separate switch is passed.
            return m_vendorSai->create(metaKey, SAI_NULL_OBJECT_ID, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return m_vendorSai->remove(metaKey);
        case SAI_COMMON_API_SET:
            if (attrCount == 0)
                VOBS_LOG_THROW("set of %s without attribute", sai_serialize_object_meta_key(metaKey).c_str());
            return m_vendorSai->set(metaKey, attrList);
        default:
            VOBS_LOG_ERROR("other apis not implemented");
            return SAI_STATUS_FAILURE;
    }
}

// Gives the RID the ASIC knows for a VID. Null stays null, since an unset reference is a legal
// attribute value; a VID found in neither map throws, because passing it on would hand the vendor
// a meaningless id.
sai_object_id_t ComparisonLogic::asic_translate_vid_to_rid(const AsicView& current, const AsicView& /*temp*/,
                                                           sai_object_id_t vid) const {
    VOBS_LOG_ENTER();

    if (vid == SAI_NULL_OBJECT_ID) return SAI_NULL_OBJECT_ID;

    auto it = current.m_vidToRid.find(vid);
    if (it == current.m_vidToRid.end()) {
        // The fallback lets queued operations still name a VID that has left m_vidToRid, such as
        // the remove of that very object.
        it = current.m_removedVidToRid.find(vid);
        if (it == current.m_removedVidToRid.end()) {
            VOBS_LOG_THROW("unable to find VID %s in current view", sai_serialize_object_id(vid).c_str());
        }
    }
    VOBS_LOG_INFO("translated VID 0x%lx to RID 0x%lx", static_cast<unsigned long>(vid),
                  static_cast<unsigned long>(it->second));
    return it->second;
}

void ComparisonLogic::asic_translate_list_vid_to_rid(const AsicView& current, const AsicView& temp,
                                                     sai_object_list_t& list) const {
    // Overwrites the list in place and keeps its length and order; a count of 0 never touches the
    // pointer.
    for (uint32_t i = 0; i < list.count; i++) list.list[i] = asic_translate_vid_to_rid(current, temp, list.list[i]);
}

// Which member of the value union holds ids depends on the attribute's metadata, so each attribute
// is looked up by object type and id, and missing metadata throws. Values are changed in place and
// must be translated once only: a second pass would look up RIDs as if they were VIDs.
void ComparisonLogic::asic_translate_vid_to_rid_list(const AsicView& current, const AsicView& temp,
                                                     sai_object_type_t objectType, uint32_t attrCount,
                                                     sai_attribute_t* attrList) const {
    VOBS_LOG_ENTER();

    for (uint32_t i = 0; i < attrCount; i++) {
        sai_attribute_t& attr = attrList[i];
        const auto* meta = sai_metadata_get_attr_metadata(objectType, attr.id);
        if (meta == nullptr) {
            VOBS_LOG_THROW("unable to get metadata for object type %s, attribute %d",
                           sai_serialize_object_type(objectType).c_str(), attr.id);
        }
        auto& value = attr.value;
        switch (meta->attrvaluetype) {
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                value.oid = asic_translate_vid_to_rid(current, temp, value.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                asic_translate_list_vid_to_rid(current, temp, value.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
                // A disabled ACL field or action carries no meaningful id, and translating what is
                // left in the union could throw for a VID that does not exist.
                if (value.aclfield.enable)
                    value.aclfield.data.oid = asic_translate_vid_to_rid(current, temp, value.aclfield.data.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
                if (value.aclfield.enable) asic_translate_list_vid_to_rid(current, temp, value.aclfield.data.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
                if (value.aclaction.enable)
                    value.aclaction.parameter.oid =
                        asic_translate_vid_to_rid(current, temp, value.aclaction.parameter.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
                if (value.aclaction.enable)
                    asic_translate_list_vid_to_rid(current, temp, value.aclaction.parameter.objlist);
                break;
            default:
                // Plain values pass through unchanged, but a value type that holds ids and has no
                // case above must fail here. Otherwise its VIDs would reach the vendor as if they
                // were RIDs.
                if (meta->isoidattribute) {
                    VOBS_LOG_THROW("attribute %s is oid attribute, but not handled, FIXME", meta->attridname);
                }
                break;
        }
    }
}

void ComparisonLogic::asic_translate_vid_to_rid_non_object_id(const AsicView& current, const AsicView& temp,
                                                              sai_object_meta_key_t& metaKey) const {
    VOBS_LOG_ENTER();

    const auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (info == nullptr) {
        VOBS_LOG_THROW("invalid object type %d", static_cast<int>(metaKey.objecttype));
    }
    // A key that is a plain object id takes the simple path, so the method works for both kinds of
    // key.
    if (!info->isnonobjectid) {
        metaKey.objectkey.key.object_id = asic_translate_vid_to_rid(current, temp, metaKey.objectkey.key.object_id);
        return;
    }
    // The member array ends with a null pointer, and a type may have no array at all.
    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const auto* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        // Members that are not ids stay as they are: in a route entry the switch and the virtual
        // router are translated, the destination prefix is not.
        m->setoid(&metaKey, asic_translate_vid_to_rid(current, temp, m->getoid(&metaKey)));
    }
}

}  // namespace vexord
