/*
 * Stateless helpers for differences between vendor libraries. One decides from type, attribute and
 * status whether a failed set may be passed over; the other copies port status records into a
 * vector that the caller owns.
 */
#include "WorkaroundHelper.h"

#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

#include <cinttypes>

namespace vexord {

// Success returns false, since there is nothing to excuse. A failure returns true only for two
// switch MAC attributes and the host interface queue, so a failed set of any other attribute
// remains an error for the caller.
bool WorkaroundHelper::isSetAttributeWorkaround(sai_object_type_t objectType, sai_attr_id_t attrId,
                                                sai_status_t status) {
    VOBS_LOG_ENTER();
    if (status == SAI_STATUS_SUCCESS) return false;
    bool excused = (objectType == SAI_OBJECT_TYPE_SWITCH && (attrId == SAI_SWITCH_ATTR_SRC_MAC_ADDRESS ||
                                                             attrId == SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC)) ||
                   (objectType == SAI_OBJECT_TYPE_HOSTIF && attrId == SAI_HOSTIF_ATTR_QUEUE);
    if (!excused) return false;
    // The metadata is needed only for the name in the log, so a missing entry does not change the
    // decision.
    auto* meta = sai_metadata_get_attr_metadata(objectType, attrId);
    VOBS_LOG_WARN("setting %s failed: %s, not all platforms support this attribute",
                  meta ? meta->attridname : "unknown", sai_serialize_status(status).c_str());
    return true;
}

std::vector<sai_port_oper_status_notification_t> WorkaroundHelper::convertPortOperStatusNotification(
    uint32_t count, const sai_port_oper_status_notification_t* data, sai_api_version_t version) {
    VOBS_LOG_ENTER();
    std::vector<sai_port_oper_status_notification_t> out;
    // Checked before any record is read. A count of 4096 still passes and 4097 does not; the empty
    // result looks the same to the caller as a count of zero.
    if (data == nullptr || count > 4096) {
        VOBS_LOG_ERROR("invalid notification parameters: data: %p, count: %d", static_cast<const void*>(data),
                       static_cast<int>(count));
        return out;
    }
    if (version <= 11400) {
        VOBS_LOG_INFO("converting sai_port_oper_status_notification_t data from %" PRIu64 " to %u",
                      static_cast<uint64_t>(version), 11601u);
        for (uint32_t i = 0; i < count; ++i) {
            sai_port_oper_status_notification_t rec{};
            rec.port_id = data[i].port_id;
            rec.port_state = data[i].port_state;
            rec.port_error_status = static_cast<decltype(rec.port_error_status)>(0);
            out.push_back(rec);
        }
        return out;
    }
    out.assign(data, data + count);
    return out;
}

}  // namespace vexord
