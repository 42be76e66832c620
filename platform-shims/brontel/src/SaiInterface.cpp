/*
 * Routes create, remove, set and get calls that name their target by a SAI meta key to the typed
 * overload for that object. Each asks the SAI metadata whether the type is identified by an object
 * ID and, if so, calls the ID overload; otherwise a switch generated from BRONTEL_SAI_ENTRY_TYPES
 * picks the matching entry struct inside the key. A type that fits neither path is logged and
 * refused with a status. Meter bucket statistics are refused outright, and shared option objects
 * are kept in a map by string key.
 */
#include <brontel/SaiInterface.h>

#include <sai_serialize.h>
#include <vobs/logger.h>

namespace brontel {

namespace {

// Refusal of a meta key that names no usable object type.
sai_status_t refuseMetaKey(const char* op, const sai_object_meta_key_t& metaKey) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    // Without metadata there is no name to print, so the raw number is logged; the two statuses
    // let a caller tell a bad type from a valid one that has no case here.
    if (!info) {
        VOBS_LOG_ERROR("%s: invalid object type %d in meta key", op, metaKey.objecttype);
        return SAI_STATUS_INVALID_PARAMETER;
    }
    VOBS_LOG_ERROR("%s: %s is not carried by this interface", op, info->objecttypename);
    return SAI_STATUS_NOT_IMPLEMENTED;
}

// An unknown type has no metadata and yields false, so it reaches the default branch of the
// caller's switch instead of being taken for an ID.
bool isObjectId(const sai_object_meta_key_t& metaKey) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(metaKey.objecttype);
    return info && info->isobjectid;
}

}  // namespace

// For an ID type the overload gets the address of the key's own object_id to write the new ID to,
// which is why metaKey is not const here. Entry types do not use switch_id.
sai_status_t SaiInterface::create(sai_object_meta_key_t& metaKey, sai_object_id_t switch_id, uint32_t attr_count,
                                  const sai_attribute_t* attr_list) {
    VOBS_LOG_ENTER();
    if (isObjectId(metaKey))
        return create(metaKey.objecttype, &metaKey.objectkey.key.object_id, switch_id, attr_count, attr_list);

    switch (metaKey.objecttype) {
// A list element (route_entry, ROUTE_ENTRY) would become case SAI_OBJECT_TYPE_ROUTE_ENTRY, passing
// &metaKey.objectkey.key.route_entry; the pointer's type then selects the overload.
#define BRONTEL_CASE(name, OT) \
    case SAI_OBJECT_TYPE_##OT: \
        return create(&metaKey.objectkey.key.name, attr_count, attr_list);
        BRONTEL_SAI_ENTRY_TYPES(BRONTEL_CASE)
#undef BRONTEL_CASE
        default:
            return refuseMetaKey("create", metaKey);
    }
}

sai_status_t SaiInterface::remove(const sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    if (isObjectId(metaKey)) return remove(metaKey.objecttype, metaKey.objectkey.key.object_id);

    switch (metaKey.objecttype) {
#define BRONTEL_CASE(name, OT) \
    case SAI_OBJECT_TYPE_##OT: \
        return remove(&metaKey.objectkey.key.name);
        BRONTEL_SAI_ENTRY_TYPES(BRONTEL_CASE)
#undef BRONTEL_CASE
        default:
            return refuseMetaKey("remove", metaKey);
    }
}

sai_status_t SaiInterface::set(const sai_object_meta_key_t& metaKey, const sai_attribute_t* attr) {
    VOBS_LOG_ENTER();
    if (isObjectId(metaKey)) return set(metaKey.objecttype, metaKey.objectkey.key.object_id, attr);

    switch (metaKey.objecttype) {
#define BRONTEL_CASE(name, OT) \
    case SAI_OBJECT_TYPE_##OT: \
        return set(&metaKey.objectkey.key.name, attr);
        BRONTEL_SAI_ENTRY_TYPES(BRONTEL_CASE)
#undef BRONTEL_CASE
        default:
            return refuseMetaKey("set", metaKey);
    }
}

sai_status_t SaiInterface::get(const sai_object_meta_key_t& metaKey, uint32_t attr_count, sai_attribute_t* attr_list) {
    VOBS_LOG_ENTER();
    if (isObjectId(metaKey)) return get(metaKey.objecttype, metaKey.objectkey.key.object_id, attr_count, attr_list);

    switch (metaKey.objecttype) {
#define BRONTEL_CASE(name, OT) \
    case SAI_OBJECT_TYPE_##OT: \
        return get(&metaKey.objectkey.key.name, attr_count, attr_list);
        BRONTEL_SAI_ENTRY_TYPES(BRONTEL_CASE)
#undef BRONTEL_CASE
        default:
            return refuseMetaKey("get", metaKey);
    }
}

// The counter array is left unwritten, so only the returned status is meaningful.
sai_status_t SaiInterface::getStats(const sai_meter_bucket_entry_t*, uint32_t, const sai_stat_id_t*, uint64_t*) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("not implemented for meter bucket entries");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

sai_status_t SaiInterface::getStatsExt(const sai_meter_bucket_entry_t*, uint32_t, const sai_stat_id_t*,
                                       sai_stats_mode_t, uint64_t*) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("not implemented for meter bucket entries");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

sai_status_t SaiInterface::clearStats(const sai_meter_bucket_entry_t*, uint32_t, const sai_stat_id_t*) {
    VOBS_LOG_ENTER();
    VOBS_LOG_ERROR("not implemented for meter bucket entries");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

// A second call with the same key replaces the earlier pointer; holders of the old one keep it
// alive.
void SaiInterface::setOptions(const std::string& key, std::shared_ptr<SaiOptions> options) {
    VOBS_LOG_ENTER();
    m_optionsMap[key] = std::move(options);
}

// Returns null for an unknown key, and looks it up with find so that the query does not insert an
// entry.
std::shared_ptr<SaiOptions> SaiInterface::getOptions(const std::string& key) const {
    VOBS_LOG_ENTER();
    auto it = m_optionsMap.find(key);
    return it == m_optionsMap.end() ? nullptr : it->second;
}

}  // namespace brontel
