// Single-object requests: create, remove, set and get, their answers, the
// write-back of get results and the stored copy after a request.
#include "Vexord.h"

#include "InconsistentStateError.h"
#include "MdioIpcServer.h"
#include "RedisClient.h"
#include "VexordHelpers.h"
#include "VidHelper.h"
#include "VirtualOidTranslator.h"
#include "WorkaroundHelper.h"

#include <brontel/PerformanceIntervalTimer.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstring>
#include <functional>
#include <unordered_map>

namespace vexord {

namespace {

// The first 64 bits of any object key: the object ID, or an entry's switch_id.
sai_object_id_t leadingObjectId(const sai_object_meta_key_t& metaKey) {
    // Copying the leading bytes avoids choosing a union member by object type, so one helper
    // serves plain objects and entries alike.
    sai_object_id_t oid;
    memcpy(&oid, &metaKey.objectkey.key, sizeof(oid));
    return oid;
}

}  // namespace

// Runs one request from parsing to answer. In init view mode it goes to the temp view handler and
// the temp rows; otherwise it goes to the ASIC through processOid or processEntry. After that a
// get is answered with its values, a failure with its status, and a success is first stored and
// then answered.
sai_status_t Vexord::processQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    const std::string& op = vobs::kfvOp(kco);
    const std::string strObjectId = objectIdString(key);

    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);
    if (!sai_metadata_is_object_type_valid(metaKey.objecttype)) VOBS_LOG_THROW("invalid object type %s", key.c_str());

    const auto& values = vobs::kfvFieldsValues(kco);
    for (const auto& v : values) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());

    mervash::SaiAttributeList list(metaKey.objecttype, toPairs(values), false);
    // attrList points into list, so it is valid only while list lives. Translation and the vendor
    // get both write through it, and sendGetResponse later reads the results from the same memory.
    sai_attribute_t* attrList = list.get_attr_list();
    uint32_t attrCount = list.get_attr_count();

    // This stands before the mode split so that both the temp view path and the ASIC path work on
    // the list as the handler leaves it.
    if (metaKey.objecttype == SAI_OBJECT_TYPE_SWITCH && (api == SAI_COMMON_API_CREATE || api == SAI_COMMON_API_SET))
        m_handler->updateNotificationsPointers(attrCount, attrList);

    if (isInitViewMode()) {
        sai_status_t status = processQuadEventInInitViewMode(metaKey.objecttype, strObjectId, api, attrCount, attrList);
        syncUpdateRedisQuadEvent(status, api, kco);
        return status;
    }

    sai_status_t status;
    // The set paths below pass attrList on as a pointer to one attribute without looking at the
    // count, so an empty list has to be stopped here.
    if (api == SAI_COMMON_API_SET && attrCount == 0) {
        // A set names the attribute it changes; without one there is
        // nothing the ASIC could be asked to do.
        VOBS_LOG_ERROR("set without attribute on %s", key.c_str());
        status = SAI_STATUS_INVALID_PARAMETER;
    } else {
        // The values of a get are output that the ASIC fills in, so there are no VIDs to translate
        // on the way in. Its results are translated the other way, in sendGetResponse.
        if (api != SAI_COMMON_API_GET) {
            VOBS_LOG_DEBUG("translating VID to RIDs on all attributes");
            m_translator->translateVidToRid(metaKey.objecttype, attrCount, attrList);
        }
        auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
        if (info->isobjectid) {
            status = processOid(metaKey.objecttype, strObjectId, api, attrCount, attrList);
        } else if (metaKey.objecttype == SAI_OBJECT_TYPE_ROUTE_ENTRY) {
            // The timer is static so that its figures add up over all route requests instead of
            // starting anew with each call.
            static brontelcommon::PerformanceIntervalTimer timer("Vexord::processQuadEvent::processEntry(route_entry)",
                                                                 10000);
            timer.start();
            status = processEntry(metaKey, api, attrCount, attrList);
            timer.stop();
            timer.inc(1);
        } else {
            status = processEntry(metaKey, api, attrCount, attrList);
        }
    }

    // A failed get is an ordinary answer: its status goes back to the caller, and unlike the other
    // operations it does not throw when sync mode is off.
    if (api == SAI_COMMON_API_GET) {
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_INFO("get API for key: %s op: %s returned status: %s", key.c_str(), op.c_str(),
                          sai_serialize_status(status).c_str());
        // metaKey still holds VIDs here, because processEntry translates its own copy. The switch
        // VID taken from it tells sendGetResponse under which switch to translate returned RIDs.
        sai_object_id_t switchVid = VidHelper::switchIdQuery(leadingObjectId(metaKey));
        sendGetResponse(metaKey.objecttype, strObjectId, switchVid, status, attrCount, attrList);
    } else if (status != SAI_STATUS_SUCCESS) {
        sendApiResponse(api, status);
        if (api == SAI_COMMON_API_SET && sai_metadata_get_object_type_info(metaKey.objecttype)->isobjectid) {
            sai_object_id_t vid = leadingObjectId(metaKey);
            sai_object_id_t rid = SAI_NULL_OBJECT_ID;
            // The try variant is used because this lookup only feeds the log: the VID may be the
            // very thing that is unknown, and rid then has a defined null value to print.
            m_translator->tryTranslateVidToRid(vid, rid);
            VOBS_LOG_ERROR("VID: %s RID: %s", sai_serialize_object_id(vid).c_str(),
                           sai_serialize_object_id(rid).c_str());
        }
        for (const auto& v : values) VOBS_LOG_ERROR("attr: %s: %s", vobs::fvField(v).c_str(), vobs::fvValue(v).c_str());
        // With sync mode off sendApiResponse sends nothing, so the caller cannot learn of the
        // failure from an answer. The exception is then the only way to report it.
        if (!m_enableSyncMode)
            VOBS_LOG_THROW("failed to execute api: %s, key: %s, status: %s", op.c_str(), key.c_str(),
                           sai_serialize_status(status).c_str());
    } else {
        // The row comes first: if storing it throws, no success answer is sent for a change that
        // the database does not hold.
        syncUpdateRedisQuadEvent(status, api, kco);
        sendApiResponse(api, SAI_STATUS_SUCCESS);
    }
    return status;
}

// Takes metaKey by value on purpose: the translation below replaces VIDs by RIDs in this copy,
// while the caller goes on using its own key with VIDs. Passing it by reference would break the
// caller's switch lookup.
sai_status_t Vexord::processEntry(sai_object_meta_key_t metaKey, sai_common_api_t api, uint32_t attrCount,
                                  sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    m_translator->translateVidToRid(metaKey);
    switch (api) {
        case SAI_COMMON_API_CREATE:
            // An entry carries its switch inside the key, which has just been translated, so no
            // separate switch ID is passed.
            return m_vendorSai->create(metaKey, SAI_NULL_OBJECT_ID, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return m_vendorSai->remove(metaKey);
        case SAI_COMMON_API_SET:
            return m_vendorSai->set(metaKey, attrList);
        case SAI_COMMON_API_GET:
            return m_vendorSai->get(metaKey, attrCount, attrList);
        default:
            VOBS_LOG_THROW("api %s not supported", sai_serialize_common_api(api).c_str());
    }
}

sai_status_t Vexord::processOid(sai_object_type_t objectType, const std::string& strObjectId, sai_common_api_t api,
                                uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    VOBS_LOG_DEBUG("calling %s for %s", sai_serialize_common_api(api).c_str(),
                   sai_serialize_object_type(objectType).c_str());
    auto* info = sai_metadata_get_object_type_info(objectType);
    // Entries have no object ID of their own and must go through processEntry; this guard catches
    // a wrong dispatch before strObjectId is parsed as an ID.
    if (info->isnonobjectid) VOBS_LOG_THROW("passing non object id %s as generic object", info->objecttypename);
    switch (api) {
        case SAI_COMMON_API_CREATE:
            return processOidCreate(objectType, strObjectId, attrCount, attrList);
        case SAI_COMMON_API_REMOVE:
            return processOidRemove(objectType, strObjectId);
        case SAI_COMMON_API_SET:
            return processOidSet(objectType, strObjectId, attrList);
        case SAI_COMMON_API_GET:
            return processOidGet(objectType, strObjectId, attrCount, attrList);
        default:
            VOBS_LOG_THROW("common api (%s) is not implemented", sai_serialize_common_api(api).c_str());
    }
}

// Creates the object on the ASIC, stores its VID/RID pair and then, for a switch or a port,
// updates the switch model. A failure after the ASIC create is rolled back and the first exception
// rethrown. The object's row is not written here but by processQuadEvent once this returns
// success.
sai_status_t Vexord::processOidCreate(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                                      sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);

    // Checked before the vendor call, so a refused VID costs nothing to undo. The one-element
    // request yields exactly one status, which makes front() valid.
    sai_status_t refused = checkNewVids(objectType, {objectVid}).front();
    if (refused != SAI_STATUS_SUCCESS) return refused;

    sai_object_id_t switchVid = VidHelper::switchIdQuery(objectVid);

    // A new switch has no parent, so its create is given a null switch RID. Every other type needs
    // its switch to be known already, since the RID is looked up through the switch VID.
    sai_object_id_t switchRid = SAI_NULL_OBJECT_ID;
    std::unordered_map<sai_object_id_t, sai_object_id_t> switchPairsBefore;
    std::set<std::string> switchHashesBefore;
    if (objectType == SAI_OBJECT_TYPE_SWITCH) {
        VOBS_LOG_NOTICE("creating switch number %zu", m_switches.size() + 1);
        // What a failed switch construction must not undo.
        switchPairsBefore = m_client->getVidToRidMap(switchVid);
        switchHashesBefore = m_client->getSwitchHashKeys(switchVid);
    } else {
        switchRid = m_translator->translateVidToRid(switchVid);
    }

    sai_object_id_t objectRid = SAI_NULL_OBJECT_ID;
    sai_status_t status = m_vendorSai->create(objectType, &objectRid, switchRid, attrCount, attrList);
    // Nothing has been stored up to this point, so a create that the ASIC refuses needs no
    // rollback.
    if (status != SAI_STATUS_SUCCESS) return status;

    // Without the pair the new object could not be reached by its VID any more, so it is removed
    // from the ASIC again when the pair cannot be saved.
    try {
        m_translator->insertRidAndVid(objectRid, objectVid);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("failed to save VID %s: %s", strObjectId.c_str(), e.what());
        rollbackCreate(objectType, objectVid, objectRid);
        throw;
    }
    VOBS_LOG_INFO("saved VID %s to RID %s", sai_serialize_object_id(objectVid).c_str(),
                  sai_serialize_object_id(objectRid).c_str());

    if (objectType == SAI_OBJECT_TYPE_SWITCH) {
        std::shared_ptr<SaiSwitch> sw;
        try {
            sw = std::make_shared<SaiSwitch>(switchVid, objectRid, m_client, m_translator, m_vendorSai, false);
        } catch (const InconsistentStateError&) {
            throw;
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("switch %s failed after its create: %s", strObjectId.c_str(), e.what());
            // The switch took its objects with it: forget every pair, row
            // and per-switch hash that its construction stored.
            rollbackCreate(objectType, objectVid, objectRid, [&] {
                // The snapshots were taken before the create, so the difference is what this
                // create added. If the map held A and B before and holds A, B, C and D now, only C
                // and D lose their pair and row. Pairs that were there earlier may belong to
                // stored objects and have to stay.
                for (const auto& kv : m_client->getVidToRidMap(switchVid)) {
                    if (switchPairsBefore.count(kv.first)) continue;
                    m_translator->eraseRidAndVid(kv.second, kv.first);
                    m_client->removeAsicObject(kv.first);
                }
                std::set<std::string> hashes;
                for (const auto& key : m_client->getSwitchHashKeys(switchVid))
                    if (!switchHashesBefore.count(key)) hashes.insert(key);
                m_client->removeSwitchHashKeys(hashes);
            });
            throw;
        }
        // The switch is entered only after its construction succeeded, so a failed one never shows
        // up in m_switches.
        m_switches[switchVid] = sw;
        m_mdioIpcServer->setSwitchId(objectRid);
        startDiagShell(objectRid);
    } else if (objectType == SAI_OBJECT_TYPE_PORT) {
        try {
            // at() throws when the switch is not in the model. That lands in the general handler
            // below, so the port is removed again rather than left without a switch that tracks
            // it.
            m_switches.at(switchVid)->onPostPortsCreate(1, &objectRid);
        } catch (const InconsistentStateError&) {
            throw;
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("port %s failed after its create: %s", strObjectId.c_str(), e.what());
            rollbackCreate(objectType, objectVid, objectRid);
            throw;
        }
    }
    return status;
}

// Returns one status per VID in request order, where success means the VID may be created. For
// free VIDs of the right type, the request {A, B, A} gives success, success, already exists: the
// first use of a VID wins. An empty request gives an empty result.
std::vector<sai_status_t> Vexord::checkNewVids(sai_object_type_t objectType, const std::vector<sai_object_id_t>& vids) {
    VOBS_LOG_ENTER();
    std::vector<sai_status_t> statuses(vids.size(), SAI_STATUS_SUCCESS);
    // The maps in the database are the whole truth (the translator's cache
    // only mirrors them): one round trip for the whole request.
    std::vector<sai_object_id_t> rids(vids.size(), SAI_NULL_OBJECT_ID);
    m_client->getRidsForVids(vids.size(), vids.data(), rids.data());
    std::unordered_map<sai_object_id_t, size_t> named;
    named.reserve(vids.size());
    for (size_t i = 0; i < vids.size(); i++) {
        const std::string strVid = sai_serialize_object_id(vids[i]);
        // The checks run in this order and the first one that fails sets the status. A VID enters
        // named only after passing the first two, so a refused VID named twice gets the same
        // refusal both times.
        sai_object_type_t vidType = brontel::VirtualObjectIdManager::objectTypeQuery(vids[i]);
        if (vidType != objectType) {
            VOBS_LOG_ERROR("VID %s encodes object type %s, not %s", strVid.c_str(),
                           sai_serialize_object_type(vidType).c_str(), sai_serialize_object_type(objectType).c_str());
            statuses[i] = SAI_STATUS_INVALID_PARAMETER;
        } else if (rids[i] != SAI_NULL_OBJECT_ID) {
            VOBS_LOG_ERROR("VID %s is in use by RID %s", strVid.c_str(), sai_serialize_object_id(rids[i]).c_str());
            statuses[i] = SAI_STATUS_ITEM_ALREADY_EXISTS;
        } else if (!named.emplace(vids[i], i).second) {
            VOBS_LOG_ERROR("VID %s is named twice in one request", strVid.c_str());
            statuses[i] = SAI_STATUS_ITEM_ALREADY_EXISTS;
        }
    }
    return statuses;
}

// Undoes a create, the ASIC first and the stored state second. It returns normally only if
// everything was undone, so that the caller can rethrow its own error; a failure in any step
// becomes an InconsistentStateError instead.
void Vexord::rollbackCreate(sai_object_type_t objectType, sai_object_id_t objectVid, sai_object_id_t objectRid,
                            const std::function<void()>& forget) {
    VOBS_LOG_ENTER();
    auto strVid = sai_serialize_object_id(objectVid);
    VOBS_LOG_NOTICE("rolling back the create of %s VID %s", sai_serialize_object_type(objectType).c_str(),
                    strVid.c_str());
    try {
        sai_status_t status = m_vendorSai->remove(objectType, objectRid);
        // Thrown inside the try block on purpose: a failing status then takes the same way out as
        // an exception and ends in throwInconsistent.
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_THROW("failed to remove RID %s: %s", sai_serialize_object_id(objectRid).c_str(),
                           sai_serialize_status(status).c_str());
        // A given forget replaces the default cleanup entirely, so it has to cover the pair and
        // row of objectVid as well as whatever else the create stored.
        if (forget) {
            forget();
        } else {
            m_translator->eraseRidAndVid(objectRid, objectVid);
            m_client->removeAsicObject(objectVid);
        }
    } catch (const std::exception& e) {
        throwInconsistent("rollback of the create of VID " + strVid + " failed: " + e.what());
    }
}

void Vexord::throwInconsistent(const std::string& what) {
    VOBS_LOG_ERROR("%s", what.c_str());
    throw InconsistentStateError(what);
}

sai_status_t Vexord::processOidRemove(sai_object_type_t objectType, const std::string& strObjectId) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);

    // Refused before the SAI call: removing a switch on the ASIC would leave
    // the stored state and the switch model holding a switch that is gone.
    if (objectType == SAI_OBJECT_TYPE_SWITCH) VOBS_LOG_THROW("remove switch is not implemented, FIXME");

    // The RID has to be fetched now, because the pair it comes from is erased further down.
    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    sai_object_id_t switchVid = VidHelper::switchIdQuery(objectVid);

    // The related objects are collected while the port still exists on the ASIC; postPortRemove
    // takes its turn after the removal. An unknown switch makes at() throw here, before anything
    // has been changed.
    if (objectType == SAI_OBJECT_TYPE_PORT) m_switches.at(switchVid)->collectPortRelatedObjects(rid);

    sai_status_t status = m_vendorSai->remove(objectType, rid);
    // A remove that the ASIC refuses leaves the pair and the switch model as they were, so the
    // object stays usable.
    if (status != SAI_STATUS_SUCCESS) return status;

    // The object is gone from the ASIC and cannot be brought back: a failure
    // from here on cannot be undone.
    try {
        m_translator->eraseRidAndVid(rid, objectVid);
        auto it = m_switches.find(switchVid);
        if (it != m_switches.end()) {
            // Only RIDs that the switch counts as discovered are taken out of its references;
            // objects created later by request may not be among them.
            if (it->second->isDiscoveredRid(rid)) it->second->removeExistingObjectReference(rid);
            if (objectType == SAI_OBJECT_TYPE_PORT) it->second->postPortRemove(rid);
        }
    } catch (const InconsistentStateError&) {
        throw;
    } catch (const std::exception& e) {
        throwInconsistent("removed " + sai_serialize_object_type(objectType) + " VID " + strObjectId +
                          " from the ASIC, but not from the synchroniser's state: " + e.what());
    }
    return status;
}

sai_status_t Vexord::processOidSet(sai_object_type_t objectType, const std::string& strObjectId,
                                   sai_attribute_t* attr) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);
    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    sai_status_t status = m_vendorSai->set(objectType, rid, attr);
    // For the combinations the helper accepts, the status is turned into success. The caller then
    // stores the new value and answers success as if the ASIC had taken it.
    if (WorkaroundHelper::isSetAttributeWorkaround(objectType, attr->id, status)) return SAI_STATUS_SUCCESS;
    return status;
}

sai_status_t Vexord::processOidGet(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                                   sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    sai_object_id_t objectVid;
    sai_deserialize_object_id(strObjectId, objectVid);
    sai_object_id_t rid = m_translator->translateVidToRid(objectVid);
    // The results come back in RIDs; sendGetResponse translates them before they are sent or
    // stored.
    return m_vendorSai->get(objectType, rid, attrCount, attrList);
}

// Answers every operation except get, and only in sync mode. Single requests pass no object
// statuses and so send an empty list, while bulk requests send one entry per object in request
// order.
void Vexord::sendApiResponse(sai_common_api_t api, sai_status_t status, uint32_t objectCount,
                             const sai_status_t* objectStatuses) {
    VOBS_LOG_ENTER();
    if (!m_enableSyncMode) return;
    switch (api) {
        case SAI_COMMON_API_CREATE:
        case SAI_COMMON_API_REMOVE:
        case SAI_COMMON_API_SET:
        case SAI_COMMON_API_BULK_CREATE:
        case SAI_COMMON_API_BULK_REMOVE:
        case SAI_COMMON_API_BULK_SET:
            break;
        default:
            VOBS_LOG_THROW("api %s not supported by this function", sai_serialize_common_api(api).c_str());
    }
    auto strApi = sai_serialize_common_api(api);
    auto strStatus = sai_serialize_status(status);
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_ERROR("api %s failed in vexord mode: %s", strApi.c_str(), strStatus.c_str());

    // Statuses come in long runs of one value: each run's text is made once.
    std::vector<vobs::FieldValueTuple> entry;
    entry.reserve(objectCount);
    std::string runText;
    for (uint32_t i = 0; i < objectCount; ++i) {
        // The test for i == 0 comes first so that index -1 is never read. For the statuses {ok,
        // ok, failed} the text is made at 0 and 2, yet three entries are sent.
        if (i == 0 || objectStatuses[i] != objectStatuses[i - 1]) runText = sai_serialize_status(objectStatuses[i]);
        entry.emplace_back(runText, "");
    }

    VOBS_LOG_INFO("sending response for %s api with status: %s", strApi.c_str(), strStatus.c_str());
    sendResponse(strStatus, entry, "getresponse");
    VOBS_LOG_INFO("response for %s api was send", strApi.c_str());
}

void Vexord::sendGetResponse(sai_object_type_t objectType, const std::string& strObjectId, sai_object_id_t switchVid,
                             sai_status_t status, uint32_t attrCount, sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        // Translation has to come before both serialising and snooping, since the caller and the
        // stored rows know objects by VID only.
        m_translator->translateRidToVid(objectType, switchVid, attrCount, attrList, false);
        for (auto& fv : mervash::SaiAttributeList::serialize_attr_list(objectType, attrCount, attrList, false))
            entry.emplace_back(fv);
        snoopGetResponse(objectType, strObjectId, attrCount, attrList);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        for (auto& fv : mervash::SaiAttributeList::serialize_attr_list(objectType, attrCount, attrList, true))
            entry.emplace_back(fv);
    }
    for (const auto& e : entry) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(e).c_str(), vobs::fvValue(e).c_str());

    auto strStatus = sai_serialize_status(status);
    VOBS_LOG_INFO("sending response for GET api with status: %s", strStatus.c_str());
    sendResponse(strStatus, entry, "getresponse");
    VOBS_LOG_INFO("response for GET api was send");
}

// Stores what a successful get revealed. For each attribute the objects it refers to are recorded
// first, then the value itself if it may be kept. The list must already hold VIDs, because they
// are written as they stand.
void Vexord::snoopGetResponse(sai_object_type_t objectType, const std::string& strObjectId, uint32_t attrCount,
                              const sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    for (uint32_t idx = 0; idx < attrCount; ++idx) {
        const sai_attribute_t& attr = attrList[idx];
        auto* meta = sai_metadata_get_attr_metadata(objectType, attr.id);
        if (meta == nullptr)
            VOBS_LOG_THROW("unable to get metadata for object type %d, attribute %d", objectType, attr.id);

        switch (meta->attrvaluetype) {
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                snoopGetOid(attr.value.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                snoopGetOidList(attr.value.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
                // A disabled field or action carries no meaningful data, so its object ID must not
                // be read. The same holds for the three cases below.
                if (attr.value.aclfield.enable) snoopGetOid(attr.value.aclfield.data.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
                if (attr.value.aclfield.enable) snoopGetOidList(attr.value.aclfield.data.objlist);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
                if (attr.value.aclaction.enable) snoopGetOid(attr.value.aclaction.parameter.oid);
                break;
            case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
                if (attr.value.aclaction.enable) snoopGetOidList(attr.value.aclaction.parameter.objlist);
                break;
            default:
                // An attribute type that holds object IDs but has no case above stops the request,
                // so that its objects are not silently left out of the stored state. A new such
                // type needs its own case.
                if (meta->isoidattribute)
                    VOBS_LOG_THROW("attribute %s is object id, but not processed, FIXME", meta->attridname);
                break;
        }

        // A read-only value cannot be set when objects are re-created from their rows, so it is
        // not stored. The objects it names were already recorded by the switch above.
        if (SAI_HAS_FLAG_READ_ONLY(meta->flags)) continue;
        if (meta->objecttype == SAI_OBJECT_TYPE_PORT && meta->attrid == SAI_PORT_ATTR_HW_LANE_LIST) {
            VOBS_LOG_INFO("skipping %s for %s", meta->attridname, strObjectId.c_str());
            continue;
        }
        snoopGetAttrValue(strObjectId, meta, attr);
    }
}

void Vexord::snoopGetAttrValue(const std::string& strObjectId, const sai_attr_metadata_t* meta,
                               const sai_attribute_t& attr) {
    VOBS_LOG_ENTER();
    std::string value = sai_serialize_attr_value(*meta, attr, false);
    VOBS_LOG_DEBUG("%s:%s", meta->attridname, value.c_str());
    snoopGetAttr(meta->objecttype, strObjectId, meta->attridname, value);
}

// Makes sure an object that a get has named has a row. Null IDs are skipped, and outside init view
// mode so are objects the switch discovered itself. If the VID has no RID or its switch is
// unknown, the object is recorded all the same.
void Vexord::snoopGetOid(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    if (vid == SAI_NULL_OBJECT_ID) return;
    if (!isInitViewMode()) {
        sai_object_id_t rid;
        if (m_translator->tryTranslateVidToRid(vid, rid)) {
            auto it = m_switches.find(VidHelper::switchIdQuery(vid));
            if (it != m_switches.end() && it->second->isDiscoveredRid(rid)) return;
        }
    }
    // The "NULL" pair is a placeholder: it makes the row exist although no attribute of the object
    // is known yet.
    snoopGetAttr(VidHelper::objectTypeQuery(vid), sai_serialize_object_id(vid), "NULL", "NULL");
}

void Vexord::snoopGetOidList(const sai_object_list_t& list) {
    VOBS_LOG_ENTER();
    for (uint32_t i = 0; i < list.count; ++i) snoopGetOid(list.list[i]);
}

void Vexord::snoopGetAttr(sai_object_type_t objectType, const std::string& strObjectId, const std::string& attrId,
                          const std::string& attrValue) {
    VOBS_LOG_ENTER();
    sai_object_meta_key_t metaKey{};
    // Type and ID are joined to the same text form that requests use as their key, so one parser
    // serves plain objects and entries.
    sai_deserialize_object_meta_key(sai_serialize_object_type(objectType) + ":" + strObjectId, metaKey);
    if (isInitViewMode())
        m_client->setTempAsicObject(metaKey, attrId, attrValue);
    else
        m_client->setAsicObject(metaKey, attrId, attrValue);
}

// The stored state obeys one rule, so that a start after a crash at any
// instant accepts it and keeps exactly what callers were told: a stored row
// is an object the next start re-creates; a VID/RID pair only names the RID
// of this run. Hence, in both modes, a request's row is written once the
// ASIC took the request and before its answer leaves, each row with one
// command (whole or absent), each bulk request's rows in one transaction; a
// refused object gets no row. A kill between the pair and the row leaves a
// pair without a row (a create or remove never answered): the next start
// drops it with a warning. A row without a pair (a remove killed between
// erasing its pair and deleting its row) is created anew.
void Vexord::syncUpdateRedisQuadEvent(sai_status_t status, sai_common_api_t api,
                                      const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    // The init view path calls this with whatever status it got, so failures are filtered here and
    // leave the row alone.
    if (status != SAI_STATUS_SUCCESS) return;

    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(vobs::kfvKey(kco), metaKey);
    bool initView = isInitViewMode();
    static brontelcommon::PerformanceIntervalTimer timer("Vexord::syncUpdateRedisQuadEvent", 10000);
    timer.start();
    const auto& values = vobs::kfvFieldsValues(kco);
    switch (api) {
        case SAI_COMMON_API_SET: {
            // A set changes one attribute, so only the first pair is stored. at() throws on an
            // empty request instead of reading past the end.
            const auto& fv = values.at(0);
            if (initView)
                m_client->setTempAsicObject(metaKey, vobs::fvField(fv), vobs::fvValue(fv));
            else
                m_client->setAsicObject(metaKey, vobs::fvField(fv), vobs::fvValue(fv));
            break;
        }
        case SAI_COMMON_API_REMOVE:
            if (initView)
                m_client->removeTempAsicObject(metaKey);
            else
                m_client->removeAsicObject(metaKey);
            break;
        case SAI_COMMON_API_CREATE: {
            RedisClient::AttrVector attrs(values.begin(), values.end());
            if (initView)
                m_client->createTempAsicObject(metaKey, attrs);
            else
                m_client->createAsicObject(metaKey, attrs);
            break;
        }
        // Reached from the init view path, which passes every operation on. A get changes no row
        // by itself; what it reveals is stored by snoopGetResponse.
        case SAI_COMMON_API_GET:
            break;
        default:
            VOBS_LOG_THROW("api %d is not supported", api);
    }
    timer.stop();
    timer.inc(1);
}

}  // namespace vexord
