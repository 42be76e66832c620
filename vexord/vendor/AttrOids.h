// The object ids an attribute value holds, for the passes that rename them
// (VID to RID and back, old VID to new): an object id, an object list, and
// the enabled ACL fields and actions of either kind.
#pragma once

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <cstdint>

namespace vexord {

// Replaces each object id of the value by fn(id), in value order; false when
// the value type holds none (the caller decides whether that may be).
template <typename Fn>
bool mapAttrOids(sai_attr_value_type_t type, sai_attribute_value_t& value, Fn&& fn) {
    auto list = [&fn](sai_object_list_t& l) {
        for (uint32_t i = 0; i < l.count; i++) l.list[i] = fn(l.list[i]);
    };
    switch (type) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            value.oid = fn(value.oid);
            return true;
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            list(value.objlist);
            return true;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
            if (value.aclfield.enable) value.aclfield.data.oid = fn(value.aclfield.data.oid);
            return true;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            if (value.aclfield.enable) list(value.aclfield.data.objlist);
            return true;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
            if (value.aclaction.enable) value.aclaction.parameter.oid = fn(value.aclaction.parameter.oid);
            return true;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            if (value.aclaction.enable) list(value.aclaction.parameter.objlist);
            return true;
        default:
            return false;
    }
}

}  // namespace vexord
