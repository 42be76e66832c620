// Lets the synchroniser live with SAI libraries that do not support every
// attribute or record layout. Static only.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <vector>

namespace vexord {

class AsicView;

class WorkaroundHelper {
public:
    WorkaroundHelper() = delete;

    // True when a failed set of this attribute is to be taken as success.
    static bool isSetAttributeWorkaround(sai_object_type_t objectType, sai_attr_id_t attrId, sai_status_t status);

    // The same for a set that apply view runs on an object of the current
    // view. Defined with the comparison, which owns the view.
    static bool isSetAttributeWorkaroundDuringApplyView(const AsicView& currentView, sai_object_id_t vid,
                                                        sai_attr_id_t attrId, sai_status_t status);

    // Port oper-status records in the layout of the headers in use, whatever
    // the library's API version; empty for null data or a count over 4096.
    static std::vector<sai_port_oper_status_notification_t> convertPortOperStatusNotification(
        uint32_t count, const sai_port_oper_status_notification_t* data, sai_api_version_t version);
};

}  // namespace vexord
