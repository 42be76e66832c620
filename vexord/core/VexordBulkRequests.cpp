// Bulk requests: many objects of one type created, removed, set or read with
// one request, in one vendor bulk call where the option and the vendor allow
// it and object by object otherwise, answered with one status per object and
// stored with one multi-key write.
#include "Vexord.h"

#include "InconsistentStateError.h"
#include "RedisClient.h"
#include "VidHelper.h"
#include "VirtualOidTranslator.h"

#include <brontel/PerformanceIntervalTimer.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/util.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace vexord {

namespace {

// Takes one request for many objects of a type through parsing, vendor call, storing and
// answering. processBulkQuadEvent fills a BulkRequest whose objectIds, lists and pairs share one
// index, which the statuses use too. In init view mode it hands the request over untranslated;
// otherwise it translates attribute VIDs to RIDs and goes to processBulkOid or processBulkEntry.
// Both try the vendor's bulk call first and drop to applyOneByOne when that is switched off or
// unsupported. Successful objects are stored by syncUpdateRedisBulkQuadEvent before the response
// is sent, and that write consumes the pairs.
constexpr sai_bulk_op_error_mode_t kBulkMode = SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR;

// "TEMP_ASIC_STATE:" and "ASIC_STATE:" fit.
constexpr size_t kTablePrefixRoom = 16;

// These two statuses mean that the vendor has no such bulk call, so repeating the objects one at a
// time applies nothing twice. Other failures are final, because part of the objects may already
// have been applied.
bool isFallback(sai_status_t status) {
    return status == SAI_STATUS_NOT_SUPPORTED || status == SAI_STATUS_NOT_IMPLEMENTED;
}

// Logs an empty request for the handler; true then.
bool isEmptyRequest(const std::vector<std::string>& objectIds, const char* handler) {
    if (!objectIds.empty()) return false;
    VOBS_LOG_ERROR("container with objectIds is empty in %s", handler);
    return true;
}

sai_object_id_t vidOf(const std::string& objectId) {
    sai_object_id_t vid;
    sai_deserialize_object_id(objectId, vid);
    return vid;
}

// Logs only. The caller still has to pass the status on, so that the one-by-one path is taken.
void warnIfFallback(sai_status_t status, const char* api, sai_object_type_t objectType) {
    if (isFallback(status))
        VOBS_LOG_WARN("%s api is not implemented or not supported, object_type = %s", api,
                      sai_serialize_object_type(objectType).c_str());
}

// Maps a bulk api to the api used for one object. A value outside the four bulk apis throws, which
// is also how processBulkOid ends for an api its own switch merely logged.
sai_common_api_t singleApiOf(sai_common_api_t api) {
    switch (api) {
        case SAI_COMMON_API_BULK_CREATE:
            return SAI_COMMON_API_CREATE;
        case SAI_COMMON_API_BULK_REMOVE:
            return SAI_COMMON_API_REMOVE;
        case SAI_COMMON_API_BULK_SET:
            return SAI_COMMON_API_SET;
        case SAI_COMMON_API_BULK_GET:
            return SAI_COMMON_API_GET;
        default:
            VOBS_LOG_THROW("api %s is not supported in bulk mode", sai_serialize_common_api(api).c_str());
    }
}

// The entry types whose one-by-one path can parse the ID text.
bool isOneByOneEntry(sai_object_type_t objectType) {
    // processBulkEntry asks this before it parses keys for the fallback. A type that is not listed
    // makes the request throw there instead of being applied object by object.
    switch (objectType) {
        case SAI_OBJECT_TYPE_FDB_ENTRY:
        case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
        case SAI_OBJECT_TYPE_ROUTE_ENTRY:
        case SAI_OBJECT_TYPE_INSEG_ENTRY:
        case SAI_OBJECT_TYPE_NAT_ENTRY:
        case SAI_OBJECT_TYPE_DIRECTION_LOOKUP_ENTRY:
        case SAI_OBJECT_TYPE_ENI_ETHER_ADDRESS_MAP_ENTRY:
        case SAI_OBJECT_TYPE_INBOUND_ROUTING_ENTRY:
        case SAI_OBJECT_TYPE_OUTBOUND_CA_TO_PA_ENTRY:
        case SAI_OBJECT_TYPE_OUTBOUND_ROUTING_ENTRY:
        case SAI_OBJECT_TYPE_PA_VALIDATION_ENTRY:
        case SAI_OBJECT_TYPE_VIP_ENTRY:
        case SAI_OBJECT_TYPE_OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY:
        case SAI_OBJECT_TYPE_GLOBAL_TRUSTED_VNI_ENTRY:
        case SAI_OBJECT_TYPE_ENI_TRUSTED_VNI_ENTRY:
            return true;
        default:
            return false;
    }
}

// Entry types with a vendor bulk set.
#define VEXORD_BULK_SET_ENTRY_TYPES(X) \
    X(fdb_entry, FDB_ENTRY)            \
    X(neighbor_entry, NEIGHBOR_ENTRY)  \
    X(route_entry, ROUTE_ENTRY)        \
    X(inseg_entry, INSEG_ENTRY)        \
    X(nat_entry, NAT_ENTRY)            \
    X(my_sid_entry, MY_SID_ENTRY)

// Entry types with a vendor bulk create and remove: the bulk set ones and these.
#define VEXORD_BULK_CREATE_ONLY_ENTRY_TYPES(X)                                \
    X(direction_lookup_entry, DIRECTION_LOOKUP_ENTRY)                         \
    X(eni_ether_address_map_entry, ENI_ETHER_ADDRESS_MAP_ENTRY)               \
    X(inbound_routing_entry, INBOUND_ROUTING_ENTRY)                           \
    X(outbound_ca_to_pa_entry, OUTBOUND_CA_TO_PA_ENTRY)                       \
    X(outbound_routing_entry, OUTBOUND_ROUTING_ENTRY)                         \
    X(pa_validation_entry, PA_VALIDATION_ENTRY)                               \
    X(vip_entry, VIP_ENTRY)                                                   \
    X(outbound_port_map_port_range_entry, OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY) \
    X(global_trusted_vni_entry, GLOBAL_TRUSTED_VNI_ENTRY)                     \
    X(eni_trusted_vni_entry, ENI_TRUSTED_VNI_ENTRY)

}  // namespace

// Entry point for a bulk request. The object type is the part of the key before the first colon,
// so "SAI_OBJECT_TYPE_ROUTE_ENTRY:2" gives "SAI_OBJECT_TYPE_ROUTE_ENTRY"; a key without a colon is
// taken whole. The rest of the key is not read here, and the number of objects comes from the
// field list.
sai_status_t Vexord::processBulkQuadEvent(sai_common_api_t api, const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    const std::string strObjectType = key.substr(0, key.find(':'));
    sai_object_type_t objectType;
    sai_deserialize_object_type(strObjectType, objectType);
    if (!sai_metadata_is_object_type_valid(objectType)) VOBS_LOG_THROW("invalid object type %s", strObjectType.c_str());

    const auto& values = vobs::kfvFieldsValues(kco);
    // The three vectors grow together, so index i means the same object in each. Later code passes
    // bare indexes around and depends on that.
    BulkRequest req;
    req.objectIds.reserve(values.size());
    req.pairs.reserve(values.size());
    for (const auto& fv : values) {
        req.objectIds.push_back(vobs::fvField(fv));
        // An empty text is an object without attributes, not one nameless item.
        std::vector<mervash::FieldValue> pairs;
        // Joined by the client with joinFieldValues: the same escaping rule.
        mervash::Globals::splitFieldValues(vobs::fvValue(fv), pairs);
        // The list is built from the pairs before they are moved away on the next line; swapping
        // the two would build it from an emptied vector. The pairs keep the original text with its
        // VIDs, and that text is what gets stored later.
        req.lists.emplace_back(objectType, pairs, false);
        req.pairs.push_back(std::move(pairs));
    }
    VOBS_LOG_INFO("bulk %s executing with %zu items", strObjectType.c_str(), req.objectIds.size());

    // A set names the attribute it changes; an object without one would be
    // answered and stored as set although nothing could be applied.
    if (api == SAI_COMMON_API_BULK_SET)
        for (const auto& list : req.lists)
            if (list.get_attr_count() == 0) VOBS_LOG_THROW("bulkSet api requires one attribute per object");

    // Branches off before the translation below, so init view mode receives the attributes with
    // their VIDs.
    if (isInitViewMode()) return processBulkQuadEventInInitViewMode(objectType, api, req);

    // The attribute lists of a get are room for the vendor's output, so they hold no VIDs to
    // translate yet. For the other apis the translation changes the lists in place, while
    // req.pairs stays in VIDs.
    if (api != SAI_COMMON_API_BULK_GET)
        for (auto& list : req.lists)
            m_translator->translateVidToRid(objectType, list.get_attr_count(), list.get_attr_list());

    // Object types identified by an object ID need RID and VID bookkeeping; entry types are
    // identified by their key structure and take the other path.
    if (sai_metadata_get_object_type_info(objectType)->isobjectid) return processBulkOid(objectType, api, req);
    return processBulkEntry(objectType, api, req);
}

// Throws before the vendor or the fallback sees an object, so a refused request changes nothing.
// Apart from the switch remove and the mixed create, requests pass unchecked.
void Vexord::checkBulkOidRequest(sai_object_type_t objectType, sai_common_api_t api, const BulkRequest& req) {
    // The single remove refuses switches for the same reason: the switch map
    // would keep a switch the ASIC no longer has.
    if (api == SAI_COMMON_API_BULK_REMOVE && objectType == SAI_OBJECT_TYPE_SWITCH)
        VOBS_LOG_THROW("remove switch is not implemented, FIXME");

    // One vendor bulk create names one switch: objects of another switch
    // would get RIDs on the wrong one.
    if (api == SAI_COMMON_API_BULK_CREATE && objectType != SAI_OBJECT_TYPE_SWITCH && !req.objectIds.empty()) {
        // The first object sets the switch that the others must match. For objects on switches A,
        // A and B the third one throws. processBulkOidCreate later takes the switch from the first
        // VID alone and relies on this.
        sai_object_id_t vid;
        sai_deserialize_object_id(req.objectIds[0], vid);
        const sai_object_id_t firstSwitch = VidHelper::switchIdQuery(vid);
        for (const auto& id : req.objectIds) {
            sai_deserialize_object_id(id, vid);
            sai_object_id_t sw = VidHelper::switchIdQuery(vid);
            if (sw != firstSwitch)
                VOBS_LOG_THROW("bulk create names objects of switch %s and of switch %s",
                               sai_serialize_object_id(firstSwitch).c_str(), sai_serialize_object_id(sw).c_str());
        }
    }
}

// Runs a request for object-ID types: check, vendor bulk call or fallback, store, answer. An
// exception on the way skips the store and the answer at the end; applyOneByOne therefore stores
// what it has applied before it throws.
sai_status_t Vexord::processBulkOid(sai_object_type_t objectType, sai_common_api_t api, BulkRequest& req) {
    VOBS_LOG_ENTER();
    if (sai_metadata_get_object_type_info(objectType)->isnonobjectid)
        VOBS_LOG_THROW("passing non object id to bulk oid object operation");
    checkBulkOidRequest(objectType, api, req);

    std::vector<sai_status_t> statuses(req.objectIds.size(), SAI_STATUS_SUCCESS);
    // This starting value counts as a fallback status, so with bulk support switched off the
    // request goes straight to the one-by-one path.
    sai_status_t status = SAI_STATUS_NOT_IMPLEMENTED;
    if (m_commandLineOptions->m_enableSaiBulkSupport) {
        switch (api) {
            case SAI_COMMON_API_BULK_CREATE:
                status = processBulkOidCreate(objectType, kBulkMode, req, statuses);
                break;
            case SAI_COMMON_API_BULK_REMOVE:
                status = processBulkOidRemove(objectType, kBulkMode, req, statuses);
                break;
            case SAI_COMMON_API_BULK_SET:
                status = processBulkOidSet(objectType, kBulkMode, req, statuses);
                break;
            case SAI_COMMON_API_BULK_GET:
                status = processBulkOidGet(objectType, kBulkMode, req, statuses);
                break;
            default:
                VOBS_LOG_ERROR("api %s is not supported in bulk mode", sai_serialize_common_api(api).c_str());
                break;
        }
    }

    // The fallback writes each status anew, so nothing that the bulk attempt left in statuses
    // survives.
    if (isFallback(status)) {
        sai_common_api_t single = singleApiOf(api);
        status = applyOneByOne(api, objectType, req, statuses, [&](size_t i) {
            auto& list = req.lists[i];
            return processOid(objectType, req.objectIds[i], single, list.get_attr_count(), list.get_attr_list());
        });
    }

    // Stored first, answered second: once the caller sees the response, the stored copy already
    // holds the successful objects.
    syncUpdateRedisBulkQuadEvent(api, statuses, objectType, req);
    // A get has to return attribute values as well as statuses, so it has its own response format.
    if (api == SAI_COMMON_API_BULK_GET)
        sendBulkGetResponse(objectType, req, status, statuses);
    else
        sendApiResponse(api, status, uint32_t(statuses.size()), statuses.data());
    return status;
}

// Applies the objects in request order and returns SUCCESS or a general FAILURE; the exact reasons
// are in statuses. With four objects of which the second fails, sync mode still applies the third
// and fourth and reports one failure. Async mode stores the first, throws, and leaves the last two
// unapplied.
sai_status_t Vexord::applyOneByOne(sai_common_api_t api, sai_object_type_t objectType, BulkRequest& req,
                                   std::vector<sai_status_t>& statuses,
                                   const std::function<sai_status_t(size_t)>& apply) {
    // What an object applied before a throw did stays on the ASIC and in the
    // maps: its row is stored before the request ends.
    auto storeAppliedBefore = [&](size_t i) {
        // The vector starts out as all SUCCESS, so without this fill the objects from i onward
        // would be stored although they were not applied. The object at i is covered as well,
        // since it failed.
        std::fill(statuses.begin() + i, statuses.end(), SAI_STATUS_NOT_EXECUTED);
        syncUpdateRedisBulkQuadEvent(api, statuses, objectType, req);
    };
    sai_status_t status = SAI_STATUS_SUCCESS;
    for (size_t i = 0; i < req.objectIds.size(); i++) {
        try {
            statuses[i] = apply(i);
        } catch (const InconsistentStateError&) {
            // This exception leaves the loop in both modes and is not turned into the failure of a
            // single object. The rows of the objects before it are saved first.
            storeAppliedBefore(i);
            throw;
        } catch (const std::exception& e) {
            // Async mode reports a failure by throwing, so the exception is passed on instead of
            // being recorded as a status.
            if (!m_enableSyncMode) {
                storeAppliedBefore(i);
                throw;
            }
            // Answered as this object's failure: the caller learns which
            // objects of the request were applied.
            VOBS_LOG_ERROR("object %s of bulk %s failed: %s", req.objectIds[i].c_str(),
                           sai_serialize_common_api(api).c_str(), e.what());
            statuses[i] = SAI_STATUS_FAILURE;
        }
        if (statuses[i] == SAI_STATUS_SUCCESS) continue;
        // One failed object is enough to make the whole request fail, even if later ones succeed.
        status = SAI_STATUS_FAILURE;
        if (!m_enableSyncMode) {
            storeAppliedBefore(i);
            VOBS_LOG_THROW("operation %s for %s failed in async mode!", sai_serialize_common_api(api).c_str(),
                           sai_serialize_object_type(objectType).c_str());
        }
    }
    return status;
}

// Counterpart of processBulkOid for types identified by a key structure. There are no RID and VID
// maps to update here, so after the vendor call only the stored copy and the answer remain.
sai_status_t Vexord::processBulkEntry(sai_object_type_t objectType, sai_common_api_t api, BulkRequest& req) {
    VOBS_LOG_ENTER();
    if (sai_metadata_get_object_type_info(objectType)->isobjectid)
        VOBS_LOG_THROW("passing oid object to bulk non object id operation");

    std::vector<sai_status_t> statuses(req.objectIds.size(), SAI_STATUS_SUCCESS);
    sai_status_t status = SAI_STATUS_NOT_IMPLEMENTED;
    if (m_commandLineOptions->m_enableSaiBulkSupport) {
        switch (api) {
            case SAI_COMMON_API_BULK_CREATE:
                status = processBulkCreateEntry(objectType, req, statuses);
                break;
            case SAI_COMMON_API_BULK_REMOVE:
                status = processBulkRemoveEntry(objectType, req, statuses);
                break;
            case SAI_COMMON_API_BULK_SET:
                status = processBulkSetEntry(objectType, req, statuses);
                break;
            default:
                // A bulk get ends up here. The status stays NOT_IMPLEMENTED, and the fallback
                // below throws for it.
                VOBS_LOG_ERROR("api %s is not supported in bulk", sai_serialize_common_api(api).c_str());
                break;
        }
    }

    if (isFallback(status)) {
        // Checked before any key is parsed or any object applied, so an unlisted type throws with
        // nothing changed.
        if (!isOneByOneEntry(objectType))
            VOBS_LOG_THROW("object %s not implemented, FIXME", sai_serialize_object_type(objectType).c_str());
        // Narrower than singleApiOf, which would also accept a get; entries have no get path here.
        sai_common_api_t single;
        switch (api) {
            case SAI_COMMON_API_BULK_CREATE:
            case SAI_COMMON_API_BULK_REMOVE:
            case SAI_COMMON_API_BULK_SET:
                single = singleApiOf(api);
                break;
            default:
                VOBS_LOG_THROW("api %d is not supported in bulk mode", api);
        }
        // Every key is parsed before the first object is applied, so a bad
        // one leaves the ASIC untouched.
        std::vector<sai_object_meta_key_t> metaKeys(req.objectIds.size());
        // The parser expects the type in front of the key, while a request's field holds only the
        // key, so the type name and a colon are added to each.
        const std::string prefix = sai_serialize_object_type(objectType) + ":";
        std::string text;
        for (size_t i = 0; i < req.objectIds.size(); i++)
            sai_deserialize_object_meta_key(text.assign(prefix).append(req.objectIds[i]), metaKeys[i]);

        // Being static, the timer gathers its figures over many requests and not just this one. It
        // measures single creates of route entries, the case selected by the flag below.
        static brontelcommon::PerformanceIntervalTimer timer(
            "Vexord::processBulkEntry::processEntry(route_entry) CREATE", 10000);
        const bool timed = objectType == SAI_OBJECT_TYPE_ROUTE_ENTRY && single == SAI_COMMON_API_CREATE;
        status = applyOneByOne(api, objectType, req, statuses, [&](size_t i) {
            auto& list = req.lists[i];
            if (timed) timer.start();
            // The attributes were translated to RIDs in processBulkQuadEvent, but metaKeys still
            // holds the keys as parsed, unlike the entries from parseEntries.
            sai_status_t st = processEntry(metaKeys[i], single, list.get_attr_count(), list.get_attr_list());
            if (timed) {
                timer.stop();
                timer.inc(1);
            }
            return st;
        });
    }

    syncUpdateRedisBulkQuadEvent(api, statuses, objectType, req);
    sendApiResponse(api, status, uint32_t(statuses.size()), statuses.data());
    return status;
}

// Creates the objects with one vendor call and records their new RIDs. Refused VIDs are left out
// of the call, so the vendor's arrays can be shorter than the request, and results are mapped back
// through sent.
sai_status_t Vexord::processBulkOidCreate(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                          std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkOidCreate")) return SAI_STATUS_FAILURE;
    const size_t n = req.objectIds.size();
    std::vector<sai_object_id_t> vids(n);
    std::vector<uint32_t> attrCounts(n);
    std::vector<const sai_attribute_t*> attrLists(n);
    for (size_t i = 0; i < n; i++) {
        sai_deserialize_object_id(req.objectIds[i], vids[i]);
        attrCounts[i] = req.lists[i].get_attr_count();
        attrLists[i] = req.lists[i].get_attr_list();
    }
    // The first VID speaks for the request, because checkBulkOidRequest has made sure that
    // non-switch objects share one switch. The empty check above makes index 0 valid.
    const sai_object_id_t switchVid = VidHelper::switchIdQuery(vids[0]);
    const sai_object_id_t switchRid = m_translator->translateVidToRid(switchVid);

    // The single create's check, over the whole request: a refused VID
    // stays off the ASIC, the others go to the vendor.
    std::vector<size_t> sent;
    // Maps a position in the vendor call to an index in the request. With three objects of which
    // the second is refused, sent is {0, 2}, so the vendor's result at position 1 belongs to
    // object 2.
    sent.reserve(n);
    std::vector<sai_status_t> checked = checkNewVids(objectType, vids);
    for (size_t i = 0; i < n; i++) {
        statuses[i] = checked[i];
        if (checked[i] == SAI_STATUS_SUCCESS) sent.push_back(i);
    }
    const bool refused = sent.size() < n;
    // The count and list arrays have to be shortened in step with sent. Without a refusal they
    // already match, and the copying is skipped.
    if (refused) {
        std::vector<uint32_t> counts;
        std::vector<const sai_attribute_t*> lists;
        for (size_t i : sent) {
            counts.push_back(attrCounts[i]);
            lists.push_back(attrLists[i]);
        }
        attrCounts.swap(counts);
        attrLists.swap(lists);
    }

    const size_t m = sent.size();
    std::vector<sai_object_id_t> rids(m, SAI_NULL_OBJECT_ID);
    std::vector<sai_status_t> sentStatuses(m, SAI_STATUS_SUCCESS);
    sai_status_t status = SAI_STATUS_SUCCESS;
    // If all VIDs were refused there is nothing to send; status stays SUCCESS here and becomes
    // FAILURE below.
    if (m > 0) {
        status = m_vendorSai->bulkCreate(objectType, switchRid, uint32_t(m), attrCounts.data(), attrLists.data(), mode,
                                         rids.data(), sentStatuses.data());
        warnIfFallback(status, "bulkCreate", objectType);
        // Leaves before any RID is recorded, so the one-by-one path starts from unchanged maps.
        if (isFallback(status)) return status;
    }
    // The vendor saw only the accepted objects and may report success, yet the request as a whole
    // did not succeed. A failure reported by the vendor is kept as it is.
    if (refused && status == SAI_STATUS_SUCCESS) status = SAI_STATUS_FAILURE;

    std::vector<sai_object_id_t> createdRids, createdVids;
    // Goes by the status of each object and not by the overall one: a call that failed for some
    // objects still created the others, and their RIDs have to be recorded.
    for (size_t k = 0; k < m; k++) {
        statuses[sent[k]] = sentStatuses[k];
        if (sentStatuses[k] != SAI_STATUS_SUCCESS) continue;
        createdRids.push_back(rids[k]);
        createdVids.push_back(vids[sent[k]]);
    }
    try {
        // The mapping goes in first, then the port hook of the switch. A throw from either one
        // leads to the rollback below.
        m_translator->insertRidsAndVids(createdRids.size(), createdRids.data(), createdVids.data());
        if (objectType == SAI_OBJECT_TYPE_PORT)
            m_switches.at(switchVid)->onPostPortsCreate(createdRids.size(), createdRids.data());
    } catch (const InconsistentStateError&) {
        // Passed on without a rollback, so the handler below does not treat it as an ordinary
        // failure.
        throw;
    } catch (const std::exception& e) {
        // As a single create does: the objects the vendor made go again, so
        // the failure the request is answered with is true.
        VOBS_LOG_ERROR("bulk create of %zu %s failed after the vendor call: %s", createdRids.size(),
                       sai_serialize_object_type(objectType).c_str(), e.what());
        // Walks over the created objects only; refused or failed ones have nothing to undo. The
        // rethrow also skips the store in processBulkOid, so no row is written for them.
        for (size_t k = 0; k < createdRids.size(); k++) rollbackCreate(objectType, createdVids[k], createdRids[k]);
        throw;
    }
    return status;
}

// Removes the objects with one vendor call and then drops the mappings of those that are gone. All
// VIDs are translated beforehand, since the vendor call takes RIDs and the cleanup needs both.
sai_status_t Vexord::processBulkOidRemove(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                          std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkOidRemove")) return SAI_STATUS_FAILURE;
    const size_t n = req.objectIds.size();
    std::vector<sai_object_id_t> vids(n), rids(n);
    for (size_t i = 0; i < n; i++) {
        sai_deserialize_object_id(req.objectIds[i], vids[i]);
        rids[i] = m_translator->translateVidToRid(vids[i]);
        // Ports are prepared ahead of the vendor call; postPortRemove completes the work for the
        // same RID, but only after a successful remove.
        if (objectType == SAI_OBJECT_TYPE_PORT)
            m_switches.at(VidHelper::switchIdQuery(vids[i]))->collectPortRelatedObjects(rids[i]);
    }

    sai_status_t status = m_vendorSai->bulkRemove(objectType, uint32_t(n), rids.data(), mode, statuses.data());
    warnIfFallback(status, "bulkRemove", objectType);
    if (isFallback(status)) return status;

    for (size_t i = 0; i < n; i++) {
        // An object that the vendor did not remove keeps its mapping and its switch references, so
        // its VID still translates.
        if (statuses[i] != SAI_STATUS_SUCCESS) continue;
        m_translator->eraseRidAndVid(rids[i], vids[i]);
        auto& sw = m_switches.at(VidHelper::switchIdQuery(vids[i]));
        // RIDs that the switch knows as discovered have a reference of their own there, which has
        // to go together with the object.
        if (sw->isDiscoveredRid(rids[i])) sw->removeExistingObjectReference(rids[i]);
        if (objectType == SAI_OBJECT_TYPE_PORT) sw->postPortRemove(rids[i]);
    }
    return status;
}

sai_status_t Vexord::processBulkOidSet(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                       std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkOidSet")) return SAI_STATUS_FAILURE;
    const size_t n = req.objectIds.size();
    std::vector<sai_object_id_t> rids(n);
    std::vector<sai_attribute_t> attrs(n);
    for (size_t i = 0; i < n; i++) {
        rids[i] = m_translator->translateVidToRid(vidOf(req.objectIds[i]));
        // processBulkQuadEvent has already refused empty lists; this also refuses two or more
        // attributes, as the vendor call takes exactly one per object. The throw comes before the
        // call, so nothing has been applied.
        if (req.lists[i].get_attr_count() != 1) VOBS_LOG_THROW("bulkSet api requires one attribute per object");
        // The copy is shallow: list values inside the attribute still point into req.lists, which
        // has to stay alive until the vendor call returns.
        attrs[i] = req.lists[i].get_attr_list()[0];
    }
    sai_status_t status =
        m_vendorSai->bulkSet(objectType, uint32_t(n), rids.data(), attrs.data(), mode, statuses.data());
    warnIfFallback(status, "bulkSet", objectType);
    return status;
}

// The vendor writes its results straight into the attribute lists of the request.
// sendBulkGetResponse reads them from there, still with RIDs in them.
sai_status_t Vexord::processBulkOidGet(sai_object_type_t objectType, sai_bulk_op_error_mode_t mode, BulkRequest& req,
                                       std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkOidGet")) return SAI_STATUS_FAILURE;
    const size_t n = req.objectIds.size();
    std::vector<sai_object_id_t> rids(n);
    std::vector<uint32_t> attrCounts(n);
    std::vector<sai_attribute_t*> attrLists(n);
    for (size_t i = 0; i < n; i++) {
        rids[i] = m_translator->translateVidToRid(vidOf(req.objectIds[i]));
        attrCounts[i] = req.lists[i].get_attr_count();
        attrLists[i] = req.lists[i].get_attr_list();
    }
    sai_status_t status = m_vendorSai->bulkGet(objectType, uint32_t(n), rids.data(), attrCounts.data(),
                                               attrLists.data(), mode, statuses.data());
    warnIfFallback(status, "bulkGet", objectType);
    return status;
}

namespace {

// The entries of a request in the type's own structure, each object-ID member
// translated to its RID.
template <typename Entry>
std::vector<Entry> parseEntries(VirtualOidTranslator& translator, sai_object_type_t objectType,
                                const std::vector<std::string>& objectIds, Entry sai_object_key_entry_t::*member) {
    // Entry i belongs to object i, which keeps the entries in line with the attribute and status
    // arrays of the callers.
    std::vector<Entry> entries(objectIds.size());
    const std::string prefix = sai_serialize_object_type(objectType) + ":";
    std::string text;  // one buffer for every key's text
    for (size_t i = 0; i < objectIds.size(); i++) {
        sai_object_meta_key_t metaKey{};
        text.assign(prefix).append(objectIds[i]);
        sai_deserialize_object_meta_key(text, metaKey);
        // The translation runs on the general key structure, before the typed entry is copied out,
        // so one call serves all entry types.
        translator.translateVidToRid(metaKey);
        entries[i] = metaKey.objectkey.key.*member;
    }
    return entries;
}

// Calls call with the request's entries in the type's own structure, for the
// entry types with a vendor bulk create and remove; NOT_SUPPORTED for the others.
template <typename Call>
sai_status_t withEntries(VirtualOidTranslator& translator, sai_object_type_t objectType,
                         const std::vector<std::string>& objectIds, Call&& call) {
    // Each case parses into its own entry type, and the generic lambda is compiled once for each
    // of them, which selects the matching vendor overload. A type added to one of the macro lists
    // therefore needs such an overload for create, remove and set.
    switch (objectType) {
#define CASE(name, OT)         \
    case SAI_OBJECT_TYPE_##OT: \
        return call(parseEntries(translator, objectType, objectIds, &sai_object_key_entry_t::name));
        VEXORD_BULK_SET_ENTRY_TYPES(CASE)
        VEXORD_BULK_CREATE_ONLY_ENTRY_TYPES(CASE)
#undef CASE
        default:
            // Counts as a fallback status, so processBulkEntry goes on to the one-by-one path.
            return SAI_STATUS_NOT_SUPPORTED;
    }
}

// Needed because withEntries accepts more types than the vendor's bulk set does.
bool hasBulkSetEntry(sai_object_type_t objectType) {
    switch (objectType) {
#define CASE(name, OT)         \
    case SAI_OBJECT_TYPE_##OT: \
        return true;
        VEXORD_BULK_SET_ENTRY_TYPES(CASE)
#undef CASE
        default:
            return false;
    }
}

}  // namespace

// Creates entries with one vendor call. No RIDs come back, since an entry is identified by its
// key, so nothing is recorded in the translator.
sai_status_t Vexord::processBulkCreateEntry(sai_object_type_t objectType, BulkRequest& req,
                                            std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkCreateEntry")) return SAI_STATUS_FAILURE;
    const size_t n = req.objectIds.size();
    std::vector<uint32_t> attrCounts(n);
    std::vector<const sai_attribute_t*> attrLists(n);
    for (size_t i = 0; i < n; i++) {
        attrCounts[i] = req.lists[i].get_attr_count();
        attrLists[i] = req.lists[i].get_attr_list();
    }
    static brontelcommon::PerformanceIntervalTimer timer("Vexord::processBulkCreateEntry(route_entry) CREATE", 10000);
    const bool timed = objectType == SAI_OBJECT_TYPE_ROUTE_ENTRY;
    return withEntries(*m_translator, objectType, req.objectIds, [&](const auto& entries) {
        // Started inside the lambda, so that parsing and translating the keys are not part of the
        // measured time.
        if (timed) timer.start();
        sai_status_t status = m_vendorSai->bulkCreate(uint32_t(n), entries.data(), attrCounts.data(), attrLists.data(),
                                                      kBulkMode, statuses.data());
        if (timed) {
            timer.stop();
            // Counts objects and not calls: a request with 50 routes adds 50.
            timer.inc(n);
        }
        return status;
    });
}

// The keys alone identify what to remove; the attribute lists of the request are not used.
sai_status_t Vexord::processBulkRemoveEntry(sai_object_type_t objectType, BulkRequest& req,
                                            std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkRemoveEntry")) return SAI_STATUS_FAILURE;
    return withEntries(*m_translator, objectType, req.objectIds, [&](const auto& entries) {
        return m_vendorSai->bulkRemove(uint32_t(entries.size()), entries.data(), kBulkMode, statuses.data());
    });
}

sai_status_t Vexord::processBulkSetEntry(sai_object_type_t objectType, BulkRequest& req,
                                         std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    if (isEmptyRequest(req.objectIds, "processBulkSetEntry")) return SAI_STATUS_FAILURE;
    // Answers before any key is parsed. A VIP entry, for example, gets NOT_SUPPORTED here and is
    // then set object by object, since isOneByOneEntry lists it.
    if (!hasBulkSetEntry(objectType)) return SAI_STATUS_NOT_SUPPORTED;
    // Only the first attribute of each object is applied.
    std::vector<sai_attribute_t> attrs(req.objectIds.size());
    // Index 0 exists because processBulkQuadEvent throws for a set in which an object has no
    // attribute.
    for (size_t i = 0; i < attrs.size(); i++) attrs[i] = req.lists[i].get_attr_list()[0];
    return withEntries(*m_translator, objectType, req.objectIds, [&](const auto& entries) {
        return m_vendorSai->bulkSet(uint32_t(entries.size()), entries.data(), attrs.data(), kBulkMode, statuses.data());
    });
}

// Answers with one pair per object in request order: the status as field, the joined attributes as
// value. The caller matches results by position, so failed objects need a pair too.
void Vexord::sendBulkGetResponse(sai_object_type_t objectType, BulkRequest& req, sai_status_t status,
                                 const std::vector<sai_status_t>& statuses) {
    VOBS_LOG_ENTER();
    std::vector<vobs::FieldValueTuple> entry;
    entry.reserve(req.objectIds.size());
    for (size_t i = 0; i < req.objectIds.size(); i++) {
        auto& list = req.lists[i];
        const std::string strStatus = sai_serialize_status(statuses[i]);
        if (statuses[i] == SAI_STATUS_SUCCESS) {
            sai_object_id_t vid;
            sai_deserialize_object_id(req.objectIds[i], vid);
            // The translation happens in place and has to come before the two uses below: both the
            // response and snoopGetResponse then see VIDs instead of RIDs.
            m_translator->translateRidToVid(objectType, VidHelper::switchIdQuery(vid), list.get_attr_count(),
                                            list.get_attr_list(), false);
            entry.emplace_back(strStatus,
                               mervash::Globals::joinFieldValues(mervash::SaiAttributeList::serialize_attr_list(
                                   objectType, list.get_attr_count(), list.get_attr_list(), false)));
            snoopGetResponse(objectType, req.objectIds[i], list.get_attr_count(), list.get_attr_list());
        } else if (statuses[i] == SAI_STATUS_BUFFER_OVERFLOW) {
            // By SAI convention an overflow leaves the required sizes in the list counts, so the
            // attributes are still returned, serialized with the last flag set. No RIDs are
            // translated in this case.
            entry.emplace_back(strStatus,
                               mervash::Globals::joinFieldValues(mervash::SaiAttributeList::serialize_attr_list(
                                   objectType, list.get_attr_count(), list.get_attr_list(), true)));
        } else {
            // For other failures the attribute values mean nothing, so the text stays empty and
            // only the status is sent.
            entry.emplace_back(strStatus, "");
        }
    }
    for (const auto& e : entry) VOBS_LOG_DEBUG("attr: %s: %s", vobs::fvField(e).c_str(), vobs::fvValue(e).c_str());

    const std::string strStatus = sai_serialize_status(status);
    VOBS_LOG_INFO("sending response for bulk GET api with status: %s", strStatus.c_str());
    sendResponse(strStatus, entry, "getresponse");
    VOBS_LOG_INFO("response for bulk GET api was send");
}

// Writes the successful objects to the stored copy with one client call. It moves the pairs out of
// the request, so it can run just once per request; applyOneByOne respects this by throwing after
// its own call.
void Vexord::syncUpdateRedisBulkQuadEvent(sai_common_api_t api, const std::vector<sai_status_t>& statuses,
                                          sai_object_type_t objectType, BulkRequest& req) {
    VOBS_LOG_ENTER();
    // In both modes, before the answer: the rule at syncUpdateRedisQuadEvent.
    static brontelcommon::PerformanceIntervalTimer timer("Vexord::syncUpdateRedisBulkQuadEvent", 10000);
    timer.start();

    // The pairs are not needed after this write: they move into it.
    const std::string prefix = sai_serialize_object_type(objectType) + ":";
    std::vector<std::string> keys;
    std::unordered_map<std::string, RedisClient::AttrVector> multiHash;
    multiHash.reserve(req.objectIds.size());
    for (size_t i = 0; i < req.objectIds.size(); i++) {
        // Failed, refused and unexecuted objects are left out, so the stored copy follows what was
        // applied.
        if (statuses[i] != SAI_STATUS_SUCCESS) continue;
        // Room for the table name the stored copy puts in front of the key.
        std::string key;
        // Reserves space for prefix, key and table name at once, so that adding the table name
        // later need not reallocate.
        key.reserve(kTablePrefixRoom + prefix.size() + req.objectIds[i].size());
        key.append(prefix).append(req.objectIds[i]);
        auto& pairs = req.pairs[i];
        // A remove needs just the key. A set appends its first pair, the attribute that was
        // applied, so two sets of one object in a request keep both pairs in order. A create
        // assigns the full list, and a later duplicate replaces the earlier one.
        if (api == SAI_COMMON_API_BULK_REMOVE)
            keys.push_back(std::move(key));
        else if (api == SAI_COMMON_API_BULK_SET)
            multiHash[std::move(key)].push_back(std::move(pairs.at(0)));
        else
            multiHash[std::move(key)] = std::move(pairs);
    }

    // The mode picks the target: the temporary view while it is being built, the current stored
    // copy otherwise.
    const bool initView = isInitViewMode();
    switch (api) {
        // Create and set share one client call; they differ only in how many pairs were gathered
        // for each key above.
        case SAI_COMMON_API_BULK_CREATE:
        case SAI_COMMON_API_BULK_SET:
            if (initView)
                m_client->createTempAsicObjects(std::move(multiHash));
            else
                m_client->createAsicObjects(std::move(multiHash));
            break;
        case SAI_COMMON_API_BULK_REMOVE:
            if (initView)
                m_client->removeTempAsicObjects(keys);
            else
                m_client->removeAsicObjects(keys);
            break;
        // Reading changes no object, so nothing is written and the gathered map is dropped.
        case SAI_COMMON_API_BULK_GET:
            break;
        default:
            VOBS_LOG_THROW("api %d is not supported", api);
    }
    timer.stop();
    // Counts all objects of the request, including those that failed and were not written.
    timer.inc(req.objectIds.size());
}

}  // namespace vexord
