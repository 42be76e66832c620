// Statistics requests and the capability and availability queries.
#include "Vexord.h"

#include "VexordHelpers.h"
#include "VirtualOidTranslator.h"

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cinttypes>
#include <stdexcept>

namespace vexord {

// ---------------------------------------------------------------- statistics

namespace {

// Turns the field names of a request into counter ids, in request order. The enum that gives the
// names their meaning depends on the object type, so the type's metadata supplies it. The result
// holds exactly one id per pair, duplicates included, and processGetStatsEvent relies on that when
// it matches counters to names.
std::vector<sai_stat_id_t> counterIdsOf(sai_object_type_t objectType,
                                        const std::vector<vobs::FieldValueTuple>& values) {
    auto* info = sai_metadata_get_object_type_info(objectType);
    std::vector<sai_stat_id_t> ids;
    for (const auto& fv : values) {
        // Tested inside the loop, so a request without counters gives an empty list even for a
        // type that has no statistics enum; the exception needs at least one name to resolve.
        if (info == nullptr || info->statenum == nullptr)
            throw std::runtime_error("object type " + sai_serialize_object_type(objectType) + " has no statistics");
        int32_t value;
        sai_deserialize_enum(vobs::fvField(fv), info->statenum, value);
        ids.push_back(static_cast<sai_stat_id_t>(value));
    }
    return ids;
}

}  // namespace

// Reads the requested counters of one object and answers with name and value pairs. The key
// carries a type and a VID; the VID becomes a RID, the names become ids, and a status goes out on
// each path that returns.
sai_status_t Vexord::processGetStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);

    // Has to come before the translation below, because the key still holds the VID here and the
    // set is searched by VID. Once translateVidToRid has run, the same field holds a RID and the
    // lookup would compare unlike ids.
    if (isInitViewMode() && m_tempViewCreatedVids.count(metaKey.objectkey.key.object_id)) {
        VOBS_LOG_WARN("GET STATS api can't be used on %s since it's created in INIT_VIEW mode", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    m_translator->translateVidToRid(metaKey);
    auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    // Entry types such as routes are keyed by a structure instead of a single id, so key.object_id
    // would mean nothing in the vendor call further down.
    if (info->isnonobjectid) VOBS_LOG_THROW("non object id %s not supported on get stats", key.c_str());

    const auto& values = vobs::kfvFieldsValues(kco);
    auto ids = counterIdsOf(metaKey.objecttype, values);
    // One zeroed slot per id. The vendor call gets a single count for both arrays, so the two
    // vectors must have equal length.
    std::vector<uint64_t> counters(ids.size(), 0);
    sai_status_t status = m_vendorSai->getStats(metaKey.objecttype, metaKey.objectkey.key.object_id,
                                                static_cast<uint32_t>(ids.size()), ids.data(), counters.data());
    std::vector<vobs::FieldValueTuple> entry;
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_NOTICE("Getting stats error: %s", sai_serialize_status(status).c_str());
    } else {
        // Position i means the same counter in values, ids and counters. With names A and B and
        // counters 7 and 9 the reply is A=7, B=9, using the requester's own spelling of the names.
        // After a failed read this is skipped and the reply carries the status alone.
        for (size_t i = 0; i < values.size(); ++i)
            entry.emplace_back(vobs::fvField(values[i]), std::to_string(counters[i]));
    }
    sendResponse(sai_serialize_status(status), entry, "getresponse");
    return status;
}

// Resets the named counters of one object. It follows the steps of processGetStatsEvent, but a VID
// that cannot be translated gets a reply of its own, and no counter values are returned. The
// replies use the operation "getresponse" here too.
sai_status_t Vexord::processClearStatsEvent(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const std::string& key = vobs::kfvKey(kco);
    sai_object_meta_key_t metaKey{};
    sai_deserialize_object_meta_key(key, metaKey);

    if (isInitViewMode() && m_tempViewCreatedVids.count(metaKey.objectkey.key.object_id)) {
        VOBS_LOG_WARN("CLEAR STATS api can't be used on %s since it's created in INIT_VIEW mode", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    // The try form reports failure through its result, so an unknown VID is answered with
    // SAI_STATUS_INVALID_OBJECT_ID and the vendor library is not called. On success the id inside
    // metaKey has been replaced by the RID.
    if (!m_translator->tryTranslateVidToRid(metaKey)) {
        VOBS_LOG_WARN("VID to RID translation failure: %s", key.c_str());
        sai_status_t status = SAI_STATUS_INVALID_OBJECT_ID;
        sendResponse(sai_serialize_status(status), {}, "getresponse");
        return status;
    }
    auto* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    if (info->isnonobjectid) VOBS_LOG_THROW("non object id not supported on clear stats: %s, FIXME", key.c_str());

    auto ids = counterIdsOf(metaKey.objecttype, vobs::kfvFieldsValues(kco));
    sai_status_t status = m_vendorSai->clearStats(metaKey.objecttype, metaKey.objectkey.key.object_id,
                                                  static_cast<uint32_t>(ids.size()), ids.data());
    sendResponse(sai_serialize_status(status), {}, "getresponse");
    return status;
}

// ---------------------------------------------------------------- capability queries

namespace {

// A list size the query may allocate: a decimal number from 0 up to the cap.
bool parseListSize(const std::string& text, uint32_t& size) {
    // Parsed as a signed int so that a negative number can be recognised and refused; converted to
    // unsigned first, -1 would look like a huge size. On refusal the output parameter is left as
    // it was.
    int value = std::stoi(text);
    if (value < 0 || value > Vexord::kMaxQueryListSize) return false;
    size = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Capability requests use the plain switch VID as their key, while the vendor library knows the
// switch by its RID only.
sai_object_id_t Vexord::querySwitchRid(const vobs::KeyOpFieldsValuesTuple& kco) {
    sai_object_id_t switchVid;
    sai_deserialize_object_id(vobs::kfvKey(kco), switchVid);
    return m_translator->translateVidToRid(switchVid);
}

// Unpacks the arguments that the capability queries share: object type first, then the attribute
// if wanted, then the list size if wanted. Only the values and their order count; field names are
// not looked at. When it returns false for a bad count or size, the error reply has already been
// sent under respOp, so the caller must return without sending another.
bool Vexord::readQueryArgs(const vobs::KeyOpFieldsValuesTuple& kco, const char* respOp, bool withAttr,
                           bool withListSize, QueryArgs& args) {
    args.switchRid = querySwitchRid(kco);

    const auto& values = vobs::kfvFieldsValues(kco);
    // With attribute and list size this gives 3, and the size is read from values[2]; with the
    // list size alone it gives 2, and the size is read from values[1]. The size is thus the last
    // argument in either case.
    size_t expected = 1 + (withAttr ? 1 : 0) + (withListSize ? 1 : 0);
    if (values.size() != expected) {
        VOBS_LOG_ERROR("Invalid input: expected %zu arguments, received %zu", expected, values.size());
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return false;
    }
    sai_deserialize_object_type(vobs::fvValue(values[0]), args.objectType);
    if (withAttr) sai_deserialize_attr_id(vobs::fvValue(values[1]), args.meta);
    if (withListSize && !parseListSize(vobs::fvValue(values[expected - 1]), args.listSize)) {
        VOBS_LOG_ERROR("Invalid input: list size %s out of range", vobs::fvValue(values[expected - 1]).c_str());
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return false;
    }
    return true;
}

// Asks whether create, set and get are implemented for one attribute. The three flags are sent as
// "true" or "false" on success; any other status travels without them.
sai_status_t Vexord::processAttrCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "attribute_capability_response";
    QueryArgs a;
    if (!readQueryArgs(kco, respOp, true, false, a)) return SAI_STATUS_INVALID_PARAMETER;

    sai_attr_capability_t cap{};
    sai_status_t status = m_vendorSai->queryAttributeCapability(a.switchRid, a.objectType, a.meta->attrid, &cap);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        entry = {{"CREATE_IMPLEMENTED", cap.create_implemented ? "true" : "false"},
                 {"SET_IMPLEMENTED", cap.set_implemented ? "true" : "false"},
                 {"GET_IMPLEMENTED", cap.get_implemented ? "true" : "false"}};
        VOBS_LOG_INFO("Sending response: create_implemented:%d, set_implemented:%d, get_implemented:%d",
                      cap.create_implemented, cap.set_implemented, cap.get_implemented);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

// Lists the enum values the vendor library supports for an attribute. The requester picks the
// capacity, which readQueryArgs has limited before the buffer is allocated here.
sai_status_t Vexord::processAttrEnumValuesCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "attr_enum_values_capability_response";
    QueryArgs a;
    if (!readQueryArgs(kco, respOp, true, true, a)) return SAI_STATUS_INVALID_PARAMETER;

    std::vector<int32_t> buffer(a.listSize, 0);
    // The count field works in both directions: it goes in as the capacity of the buffer and comes
    // back as the number the library reports. The buffer must outlive the call and the loop that
    // reads it.
    sai_s32_list_t list{a.listSize, buffer.data()};
    sai_status_t status =
        m_vendorSai->queryAttributeEnumValuesCapability(a.switchRid, a.objectType, a.meta->attrid, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string caps;
        // Bounded by the reported count and by the allocated size, so a count larger than the
        // buffer cannot lead to a read past its end. Values 0 and 3 become "0,3,", with a comma
        // after the last one as well.
        for (uint32_t i = 0; i < list.count && i < a.listSize; ++i) caps += std::to_string(list.list[i]) + ",";
        entry = {{"ENUM_CAPABILITIES", caps}, {"ENUM_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: capabilities = '%s', count = %d", caps.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        // By SAI convention an overflow leaves the needed size in count. Sending it alone lets the
        // requester ask again with a list that is large enough.
        entry = {{"ENUM_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

// Lists the counters an object type supports, with the read modes of each. The request names no
// attribute, so it has two arguments, and the reply holds parallel comma lists.
sai_status_t Vexord::processStatsCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "stats_capability_response";
    QueryArgs a;
    if (!readQueryArgs(kco, respOp, false, true, a)) return SAI_STATUS_INVALID_PARAMETER;

    std::vector<sai_stat_capability_t> buffer(a.listSize);
    sai_stat_capability_list_t list{a.listSize, buffer.data()};
    sai_status_t status = m_vendorSai->queryStatsCapability(a.switchRid, a.objectType, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string enums, modes;
        // Both strings grow in the same pass, so position i in one belongs to position i in the
        // other. Counters 0 and 1 with modes 1 and 3 give "0,1," and "1,3,".
        for (uint32_t i = 0; i < list.count && i < a.listSize; ++i) {
            enums += std::to_string(list.list[i].stat_enum) + ",";
            modes += std::to_string(list.list[i].stat_modes) + ",";
        }
        entry = {{"STAT_ENUM", enums}, {"STAT_MODES", modes}, {"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: stat_enums = '%s', stat_modes = '%s', count = %d", enums.c_str(),
                       modes.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        entry = {{"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

// Does the work of processStatsCapabilityQuery with a record type that also holds a minimal
// polling interval, so a third list runs parallel to the enums and modes. The enum and the modes
// sit one level deeper, in the nested capability.
sai_status_t Vexord::processStatsStCapabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "stats_st_capability_response";
    QueryArgs a;
    if (!readQueryArgs(kco, respOp, false, true, a)) return SAI_STATUS_INVALID_PARAMETER;

    std::vector<sai_stat_st_capability_t> buffer(a.listSize);
    sai_stat_st_capability_list_t list{a.listSize, buffer.data()};
    sai_status_t status = m_vendorSai->queryStatsStCapability(a.switchRid, a.objectType, &list);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        std::string enums, modes, intervals;
        for (uint32_t i = 0; i < list.count && i < a.listSize; ++i) {
            enums += std::to_string(list.list[i].capability.stat_enum) + ",";
            modes += std::to_string(list.list[i].capability.stat_modes) + ",";
            intervals += std::to_string(list.list[i].minimal_polling_interval) + ",";
        }
        entry = {{"STAT_ENUM", enums},
                 {"STAT_MODES", modes},
                 {"MINIMAL_POLLING_INTERVALS", intervals},
                 {"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG(
            "Sending response: stat_enums = '%s', stat_modes = '%s', minimal_polling_intervals = '%s' count = %d",
            enums.c_str(), modes.c_str(), intervals.c_str(), list.count);
    } else if (status == SAI_STATUS_BUFFER_OVERFLOW) {
        entry = {{"STAT_COUNT", std::to_string(list.count)}};
        VOBS_LOG_DEBUG("Sending response: count = %u", list.count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

// Asks how many more objects of a type can be created, given some attributes. The number of
// attributes varies, so readQueryArgs with its fixed count does not fit and the arguments are
// unpacked here.
sai_status_t Vexord::processObjectTypeGetAvailabilityQuery(const vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    const char* respOp = "object_type_get_availability_response";
    sai_object_id_t switchRid = querySwitchRid(kco);

    // Copied because the last pair is removed below, and the request itself is const.
    std::vector<vobs::FieldValueTuple> values = vobs::kfvFieldsValues(kco);
    if (values.empty()) {
        // The object type travels as the last pair; without it there is
        // nothing to ask.
        VOBS_LOG_ERROR("Invalid input: expected at least 1 argument, received 0");
        sendResponse(sai_serialize_status(SAI_STATUS_INVALID_PARAMETER), {}, respOp);
        return SAI_STATUS_INVALID_PARAMETER;
    }
    sai_object_type_t objectType;
    sai_deserialize_object_type(vobs::fvValue(values.back()), objectType);
    // Must happen before the attribute list is built: the remaining pairs are parsed as attributes
    // of objectType, and the type pair is not one of them.
    values.pop_back();

    mervash::SaiAttributeList list(objectType, toPairs(values), false);
    // Attributes may refer to other objects by VID. They are translated inside the list, which is
    // then handed to the vendor library.
    m_translator->translateVidToRid(objectType, list.get_attr_count(), list.get_attr_list());

    uint64_t count = 0;
    sai_status_t status = m_vendorSai->objectTypeGetAvailability(switchRid, objectType, list.get_attr_count(),
                                                                 list.get_attr_list(), &count);
    std::vector<vobs::FieldValueTuple> entry;
    if (status == SAI_STATUS_SUCCESS) {
        entry = {{"OBJECT_COUNT", std::to_string(count)}};
        VOBS_LOG_DEBUG("Sending response: count = %" PRIu64, count);
    }
    sendResponse(sai_serialize_status(status), entry, respOp);
    return status;
}

}  // namespace vexord
