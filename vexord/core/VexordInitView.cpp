// Init-view mode: between INIT_VIEW and APPLY_VIEW the orchestration agent's
// replay is recorded into the temporary view instead of being applied, so
// that apply view changes only the difference. Gets read what existed before
// the view and refuse what exists only in it; a switch that does not exist
// yet is the one object created on the ASIC at once.
#include "Vexord.h"

#include "MdioIpcServer.h"
#include "RedisClient.h"
#include "VidHelper.h"
#include "VirtualOidTranslator.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

// Routes a single-object request while the view is being recorded. Create, remove and set are
// answered with success without touching the ASIC, apart from the create of a new switch; get is
// the one that reads from it. An API outside these four throws, which processSingleEvent turns
// into a failure answer in synchronous mode.
sai_status_t Vexord::processQuadEventInInitViewMode(sai_object_type_t objectType, const std::string& strObjectId,
                                                    sai_common_api_t api, uint32_t attrCount,
                                                    sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    switch (api) {
        case SAI_COMMON_API_CREATE:
            return processQuadInInitViewModeCreate(objectType, strObjectId, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return processQuadInInitViewModeRemove(objectType, strObjectId);
        case SAI_COMMON_API_SET:
            // A count of zero becomes a null pointer here, so the set handler has a single test
            // for a missing attribute.
            return processQuadInInitViewModeSet(objectType, strObjectId, attrCount ? attrList : nullptr);
        case SAI_COMMON_API_GET:
            return processQuadInInitViewModeGet(objectType, strObjectId, attrCount, attrList);
        default:
            VOBS_LOG_THROW("common api (%s) is not implemented in init view mode",
                           sai_serialize_common_api(api).c_str());
    }
}

// Remembers the VID of a new object so that later gets on it can be refused. Nothing is created on
// the ASIC, except through onSwitchCreateInInitViewMode.
sai_status_t Vexord::processQuadInInitViewModeCreate(sai_object_type_t objectType, const std::string& strObjectId,
                                                     uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    if (objectType == SAI_OBJECT_TYPE_PORT) VOBS_LOG_THROW("port object can't be created in init view mode");

    // Types identified by an entry structure instead of an object ID have no VID to remember, so
    // for them the request is only answered.
    if (sai_metadata_get_object_type_info(objectType)->isobjectid) {
        sai_object_id_t vid;
        sai_deserialize_object_id(strObjectId, vid);
        VOBS_LOG_DEBUG("generic create (init view) for %s, floating VID: %s",
                       sai_serialize_object_type(objectType).c_str(), sai_serialize_object_id(vid).c_str());
        // A switch VID is kept out of m_tempViewCreatedVids because the switch really exists once
        // this call returns. Gets on it therefore still reach the vendor library during the view.
        if (objectType == SAI_OBJECT_TYPE_SWITCH)
            onSwitchCreateInInitViewMode(vid, attrCount, attrList);
        else
            m_tempViewCreatedVids.insert(vid);
    }
    // The answer comes after the switch handling, which throws on a mismatch or a failed create,
    // so success is not reported for a switch that could not be used.
    sendApiResponse(SAI_COMMON_API_CREATE, SAI_STATUS_SUCCESS);
    return SAI_STATUS_SUCCESS;
}

// Only notes the VID as removed; the object stays on the ASIC for now. Ports and switches are
// refused by an exception before anything is noted or answered.
sai_status_t Vexord::processQuadInInitViewModeRemove(sai_object_type_t objectType, const std::string& strObjectId) {
    VOBS_LOG_ENTER();
    if (objectType == SAI_OBJECT_TYPE_PORT)
        VOBS_LOG_THROW("port object (%s) can't be removed in init view mode", strObjectId.c_str());
    if (objectType == SAI_OBJECT_TYPE_SWITCH)
        VOBS_LOG_THROW("remove switch (%s) is not supported in init view mode yet! FIXME", strObjectId.c_str());

    if (sai_metadata_get_object_type_info(objectType)->isobjectid) {
        sai_object_id_t vid;
        sai_deserialize_object_id(strObjectId, vid);
        // The VID is not taken out of m_tempViewCreatedVids, so an object both created and removed
        // within the view keeps being refused by gets.
        m_tempViewRemovedVids.insert(vid);
    }
    sendApiResponse(SAI_COMMON_API_REMOVE, SAI_STATUS_SUCCESS);
    return SAI_STATUS_SUCCESS;
}

// Checks only that an attribute is present. Its value is not looked at and the vendor library is
// not called.
sai_status_t Vexord::processQuadInInitViewModeSet(sai_object_type_t objectType, const std::string& strObjectId,
                                                  sai_attribute_t* attr) {
    VOBS_LOG_ENTER();
    // A set without attribute has nothing to record: refused as outside the
    // view rather than answered with success and then not stored.
    if (attr == nullptr) {
        VOBS_LOG_ERROR("set without attribute on %s:%s", sai_serialize_object_type(objectType).c_str(),
                       strObjectId.c_str());
        sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_INVALID_PARAMETER);
        return SAI_STATUS_INVALID_PARAMETER;
    }
    sendApiResponse(SAI_COMMON_API_SET, SAI_STATUS_SUCCESS);
    return SAI_STATUS_SUCCESS;
}

// Answers a get from the ASIC, after refusing what cannot be read there: first entry types, then
// objects known only to the view. Each path sends one response carrying the same status that is
// returned.
sai_status_t Vexord::processQuadInInitViewModeGet(sai_object_type_t objectType, const std::string& strObjectId,
                                                  uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    const std::string strObjectType = sai_serialize_object_type(objectType);
    if (sai_metadata_get_object_type_info(objectType)->isnonobjectid) {
        VOBS_LOG_ERROR("get is not supported on %s in init view mode", strObjectType.c_str());
        sendGetResponse(objectType, strObjectId, SAI_NULL_OBJECT_ID, SAI_STATUS_NOT_SUPPORTED, attrCount, attrList);
        return SAI_STATUS_NOT_SUPPORTED;
    }

    sai_object_id_t vid;
    sai_deserialize_object_id(strObjectId, vid);
    // Such an object was recorded but not created on the ASIC, so it has no real counterpart to
    // read. This test has to come before the translation to a RID below.
    if (m_tempViewCreatedVids.count(vid)) {
        VOBS_LOG_WARN("GET api can't be used on %s (%s) since it's created in INIT_VIEW mode", strObjectId.c_str(),
                      strObjectType.c_str());
        sendGetResponse(objectType, strObjectId, SAI_NULL_OBJECT_ID, SAI_STATUS_INVALID_OBJECT_ID, attrCount, attrList);
        return SAI_STATUS_INVALID_OBJECT_ID;
    }

    sai_object_id_t switchVid = VidHelper::switchIdQuery(vid);
    VOBS_LOG_DEBUG("generic get (init view) for object type %s:%s", strObjectType.c_str(), strObjectId.c_str());
    // The braces zero the whole key, so no member other than the two set below holds stray data
    // when the vendor library reads it.
    sai_object_meta_key_t metaKey{};
    metaKey.objecttype = objectType;
    metaKey.objectkey.key.object_id = m_translator->translateVidToRid(vid);
    // A failure status from the vendor library is no exception here: it goes to the client in the
    // response and back to the caller unchanged.
    sai_status_t status = m_vendorSai->get(metaKey, attrCount, attrList);
    sendGetResponse(objectType, strObjectId, switchVid, status, attrCount, attrList);
    return status;
}

// Handles the switch create of a view in two ways. If the VID is already known, nothing is created
// and the request only has to agree with the existing switch in VID and hardware info; other
// attributes are not compared. If it is unknown, the switch is created at once. Any disagreement
// or failure throws, so a normal return means the switch exists.
void Vexord::onSwitchCreateInInitViewMode(sai_object_id_t switchVid, uint32_t attrCount,
                                          const sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    const std::string strVid = sai_serialize_object_id(switchVid);
    auto it = m_switches.find(switchVid);
    if (it != m_switches.end()) {
        auto& sw = it->second;
        if (sw->getVid() != switchVid)
            VOBS_LOG_THROW("created switch VID don't match: previous %s, current: %s",
                           sai_serialize_object_id(sw->getVid()).c_str(), strVid.c_str());
        std::string current = sw->getHardwareInfo();
        // The text "none" stands for empty hardware info. A switch reporting "none" thus matches a
        // create without the attribute, since both sides become "", while a create that asks for
        // "abc" is a mismatch and throws.
        if (current == "none") current.clear();
        std::string requested;
        if (auto* attr = sai_metadata_get_attr_by_id(SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO, attrCount, attrList))
            requested.assign(reinterpret_cast<const char*>(attr->value.s8list.list), attr->value.s8list.count);
        VOBS_LOG_NOTICE("new switch %s contains hardware info: '%s'", strVid.c_str(), requested.c_str());
        if (current != requested)
            VOBS_LOG_THROW("hardware info mismatch: current '%s' vs new '%s'", current.c_str(), requested.c_str());
        VOBS_LOG_NOTICE("current %s switch hardware info: '%s'", strVid.c_str(), current.c_str());
        return;
    }

    // A cold start whose first switch create arrives in the view: the switch
    // must exist for the view to be compared against it. The ordinary create
    // brings it up with its translator entry, switch object, MDIO switch ID
    // and diagnostic shell, and undoes itself when the switch object fails.
    sai_status_t status;
    {
        VOBS_LOG_TIMER("cold boot: create switch");
        status = processOidCreate(SAI_OBJECT_TYPE_SWITCH, strVid, attrCount, const_cast<sai_attribute_t*>(attrList));
    }
    // Throwing, rather than returning, keeps the caller from going on to its success answer.
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to create switch in init view mode: %s", sai_serialize_status(status).c_str());
    VOBS_LOG_NOTICE("created switch VID %s to RID %s in init view mode", strVid.c_str(),
                    sai_serialize_object_id(m_translator->translateVidToRid(switchVid)).c_str());
}

// Bulk counterpart of the single-object handlers. Create, remove and set share one pattern: check
// the type, then answer and store through answerAndRecord. Get is first checked against the
// objects created in the view and then left to the ordinary bulk path.
sai_status_t Vexord::processBulkQuadEventInInitViewMode(sai_object_type_t objectType, sai_common_api_t api,
                                                        BulkRequest& req) {
    VOBS_LOG_ENTER();
    const std::string strObjectType = sai_serialize_object_type(objectType);
    const bool isObjectId = sai_metadata_get_object_type_info(objectType)->isobjectid;
    // One status per object, in request order. Recorded changes start as success since nothing is
    // executed that could fail singly; a get starts as not executed, which is what a refused bulk
    // get reports for its objects.
    std::vector<sai_status_t> statuses(req.objectIds.size(),
                                       api == SAI_COMMON_API_BULK_GET ? SAI_STATUS_NOT_EXECUTED : SAI_STATUS_SUCCESS);
    // Shared by create, remove and set, so the client and the stored view are given the same
    // statuses.
    auto answerAndRecord = [&] {
        sendApiResponse(api, SAI_STATUS_SUCCESS, uint32_t(statuses.size()), statuses.data());
        syncUpdateRedisBulkQuadEvent(api, statuses, objectType, req);
    };

    switch (api) {
        case SAI_COMMON_API_BULK_CREATE:
        case SAI_COMMON_API_BULK_REMOVE: {
            // Entry types have no VIDs, so there is nothing to add to the created and removed
            // sets.
            if (!isObjectId) {
                answerAndRecord();
                return SAI_STATUS_SUCCESS;
            }
            // These types are refused before anything is answered or recorded, so the request
            // fails as a whole.
            switch (objectType) {
                case SAI_OBJECT_TYPE_PORT:
                case SAI_OBJECT_TYPE_SCHEDULER_GROUP:
                case SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP:
                case SAI_OBJECT_TYPE_SWITCH:
                    VOBS_LOG_THROW("%s is not supported in init view mode", strObjectType.c_str());
                default:
                    break;
            }
            std::vector<sai_object_id_t> vids(req.objectIds.size());
            // All IDs are parsed before the answer goes out. A malformed one throws here, while
            // the client has not yet been told of success and no VID has been recorded.
            for (size_t i = 0; i < vids.size(); i++) sai_deserialize_object_id(req.objectIds[i], vids[i]);
            answerAndRecord();
            // A bulk remove records into the created set too, which keeps
            // gets of the removed objects refused; apply view reads the
            // removed set.
            for (auto vid : vids) {
                m_tempViewCreatedVids.insert(vid);
                if (api == SAI_COMMON_API_BULK_REMOVE) m_tempViewRemovedVids.insert(vid);
            }
            return SAI_STATUS_SUCCESS;
        }
        case SAI_COMMON_API_BULK_SET:
            if (objectType == SAI_OBJECT_TYPE_SCHEDULER_GROUP || objectType == SAI_OBJECT_TYPE_SWITCH)
                VOBS_LOG_THROW("%s is not supported in init view mode", strObjectType.c_str());
            // A set neither creates nor removes objects, so the VID sets stay as they are, and
            // entry types need no separate case.
            answerAndRecord();
            return SAI_STATUS_SUCCESS;
        case SAI_COMMON_API_BULK_GET: {
            if (!isObjectId) {
                VOBS_LOG_ERROR("get is not supported on %s in init view mode", strObjectType.c_str());
                sendBulkGetResponse(objectType, req, SAI_STATUS_NOT_SUPPORTED, statuses);
                return SAI_STATUS_NOT_SUPPORTED;
            }
            // One object created in the view refuses the whole bulk, and no object is read. If the
            // fourth of ten IDs is such an object, all ten keep the not-executed status and the
            // overall status is invalid object ID.
            for (const auto& id : req.objectIds) {
                sai_object_id_t vid;
                sai_deserialize_object_id(id, vid);
                if (!m_tempViewCreatedVids.count(vid)) continue;
                VOBS_LOG_WARN("GET api can't be used on %s (%s) since it's created in INIT_VIEW mode", id.c_str(),
                              strObjectType.c_str());
                sendBulkGetResponse(objectType, req, SAI_STATUS_INVALID_OBJECT_ID, statuses);
                return SAI_STATUS_INVALID_OBJECT_ID;
            }
            // Reached only when no ID belongs to the view, so the objects can be read as in normal
            // operation.
            return processBulkOid(objectType, api, req);
        }
        default:
            VOBS_LOG_THROW("common bulk api (%s) is not implemented in init view mode",
                           sai_serialize_common_api(api).c_str());
    }
}

// Drops the stored temporary table and the VIDs noted as removed, so that removals recorded for
// one view are not taken for removals in the next.
void Vexord::clearTempView() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("clearing current TEMP VIEW");
    VOBS_LOG_TIMER("clear temp view");
    m_client->removeTempAsicStateTable();
    m_tempViewRemovedVids.clear();
}

}  // namespace vexord
