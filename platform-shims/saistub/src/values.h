// Attribute values with owned list storage, and the object IDs a value holds.
#pragma once

#include <cstring>
#include <vector>

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

namespace saistub {

struct ListRef {
    uint32_t* count;
    void** list;
    size_t elemSize;
};

// The lists inside a value of this type (at most two: an ACL u8 field has a
// mask and a data list). The list structs all start with count, then pointer.
inline size_t listsOf(sai_attr_value_type_t vt, sai_attribute_value_t& v, ListRef out[2]) {
    auto generic = [&](void* member, size_t es) {
        struct L {
            uint32_t count;
            void* list;
        };
        L* l = static_cast<L*>(member);
        out[0] = ListRef{&l->count, &l->list, es};
        return size_t(1);
    };
    switch (vt) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return generic(&v.objlist, sizeof(sai_object_id_t));
        case SAI_ATTR_VALUE_TYPE_UINT8_LIST:
            return generic(&v.u8list, 1);
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            return generic(&v.s8list, 1);
        case SAI_ATTR_VALUE_TYPE_UINT16_LIST:
            return generic(&v.u16list, 2);
        case SAI_ATTR_VALUE_TYPE_INT16_LIST:
            return generic(&v.s16list, 2);
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            return generic(&v.u32list, 4);
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            return generic(&v.s32list, 4);
        case SAI_ATTR_VALUE_TYPE_VLAN_LIST:
            return generic(&v.vlanlist, sizeof(sai_vlan_id_t));
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
            return generic(&v.qosmap, sizeof(sai_qos_map_t));
        case SAI_ATTR_VALUE_TYPE_ACL_RESOURCE_LIST:
            return generic(&v.aclresource, sizeof(sai_acl_resource_t));
        case SAI_ATTR_VALUE_TYPE_SEGMENT_LIST:
            return generic(&v.segmentlist, sizeof(sai_ip6_t));
        case SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST:
            return generic(&v.porterror, sizeof(int32_t));
        case SAI_ATTR_VALUE_TYPE_MAP_LIST:
            return generic(&v.maplist, sizeof(sai_map_t));
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS_LIST:
            return generic(&v.ipaddrlist, sizeof(sai_ip_address_t));
        case SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST:
            return generic(&v.u16rangelist, sizeof(sai_u16_range_t));
        case SAI_ATTR_VALUE_TYPE_PORT_SNR_LIST:
            return generic(&v.portsnrlist, sizeof(sai_port_snr_values_t));
        case SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST:
            return generic(&v.portlanelatchstatuslist, sizeof(sai_port_lane_latch_status_t));
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY:
            return generic(&v.aclcapability.action_list, sizeof(int32_t));
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            return generic(&v.aclfield.data.objlist, sizeof(sai_object_id_t));
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            return generic(&v.aclaction.parameter.objlist, sizeof(sai_object_id_t));
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_UINT8_LIST: {
            generic(&v.aclfield.mask.u8list, 1);
            ListRef first = out[0];
            generic(&v.aclfield.data.u8list, 1);
            out[1] = out[0];
            out[0] = first;
            return 2;
        }
        default:
            return 0;
    }
}

// A value whose lists live in buffers of its own.
class StoredValue {
public:
    StoredValue() { std::memset(&m_value, 0, sizeof(m_value)); }
    StoredValue(sai_attr_value_type_t vt, const sai_attribute_value_t& v) : m_vt(vt), m_value(v) {
        ListRef lists[2];
        size_t n = listsOf(vt, m_value, lists);
        for (size_t i = 0; i < n; i++) {
            const uint8_t* src = static_cast<const uint8_t*>(*lists[i].list);
            size_t bytes = size_t(*lists[i].count) * lists[i].elemSize;
            m_buf[i].assign(src, src ? src + bytes : src);
            if (!src) *lists[i].count = 0;
        }
        repoint();
    }
    StoredValue(const StoredValue& o) : m_vt(o.m_vt), m_value(o.m_value) {
        m_buf[0] = o.m_buf[0];
        m_buf[1] = o.m_buf[1];
        repoint();
    }
    StoredValue& operator=(const StoredValue& o) {
        if (this != &o) {
            m_vt = o.m_vt;
            m_value = o.m_value;
            m_buf[0] = o.m_buf[0];
            m_buf[1] = o.m_buf[1];
            repoint();
        }
        return *this;
    }
    // A move keeps the list buffers where they are, so the pointers in the
    // value stay good; repoint() all the same, as the source's may be empty.
    StoredValue(StoredValue&& o) noexcept : m_vt(o.m_vt), m_value(o.m_value) {
        m_buf[0] = std::move(o.m_buf[0]);
        m_buf[1] = std::move(o.m_buf[1]);
        repoint();
    }
    StoredValue& operator=(StoredValue&& o) noexcept {
        if (this != &o) {
            m_vt = o.m_vt;
            m_value = o.m_value;
            m_buf[0] = std::move(o.m_buf[0]);
            m_buf[1] = std::move(o.m_buf[1]);
            repoint();
        }
        return *this;
    }

    sai_attr_value_type_t type() const { return m_vt; }
    const sai_attribute_value_t& value() const { return m_value; }
    const std::vector<uint8_t>& buffer(size_t i) const { return m_buf[i]; }

    // Rebuilds a value from its raw union bytes and list buffers (warm file).
    static StoredValue fromRaw(sai_attr_value_type_t vt, const sai_attribute_value_t& raw, std::vector<uint8_t> b0,
                               std::vector<uint8_t> b1) {
        StoredValue s;
        s.m_vt = vt;
        s.m_value = raw;
        s.m_buf[0] = std::move(b0);
        s.m_buf[1] = std::move(b1);
        ListRef lists[2];
        size_t n = listsOf(vt, s.m_value, lists);
        for (size_t i = 0; i < n; i++) *lists[i].count = uint32_t(s.m_buf[i].size() / lists[i].elemSize);
        s.repoint();
        return s;
    }

    // Copies into a caller's value: lists into the caller's buffers. Answers
    // BUFFER_OVERFLOW with the needed counts when a caller list is short.
    sai_status_t copyOut(sai_attribute_value_t& dst) const {
        ListRef want[2];
        size_t n = listsOf(m_vt, dst, want);
        if (n == 0) {
            dst = m_value;
            return SAI_STATUS_SUCCESS;
        }
        uint32_t callerCount[2] = {0, 0};
        void* callerList[2] = {nullptr, nullptr};
        for (size_t i = 0; i < n; i++) {
            callerCount[i] = *want[i].count;
            callerList[i] = *want[i].list;
        }
        bool overflow = false;
        for (size_t i = 0; i < n; i++) {
            uint32_t need = uint32_t(m_buf[i].size() / want[i].elemSize);
            if (callerCount[i] < need)
                overflow = true;
            else if (need > 0 && callerList[i] == nullptr)
                return SAI_STATUS_INVALID_PARAMETER;
        }
        // Scalars beside the lists (ACL flags) come along; pointers stay the caller's.
        dst = m_value;
        for (size_t i = 0; i < n; i++) {
            uint32_t need = uint32_t(m_buf[i].size() / want[i].elemSize);
            *want[i].count = need;
            *want[i].list = callerList[i];
            if (!overflow && need > 0) std::memcpy(callerList[i], m_buf[i].data(), m_buf[i].size());
        }
        return overflow ? SAI_STATUS_BUFFER_OVERFLOW : SAI_STATUS_SUCCESS;
    }

private:
    void repoint() {
        ListRef lists[2];
        size_t n = listsOf(m_vt, m_value, lists);
        for (size_t i = 0; i < n; i++) *lists[i].list = m_buf[i].empty() ? nullptr : m_buf[i].data();
    }

    sai_attr_value_type_t m_vt = SAI_ATTR_VALUE_TYPE_BOOL;
    sai_attribute_value_t m_value;
    std::vector<uint8_t> m_buf[2];
};

// Calls fn for each object ID that a value of this type holds (ACL data
// only when enabled), in order, without building a list; stops at the first
// call that answers false, and answers whether none did.
template <typename Fn>
inline bool forEachOid(sai_attr_value_type_t vt, const sai_attribute_value_t& v, Fn&& fn) {
    auto list = [&](const sai_object_list_t& l) {
        for (uint32_t i = 0; l.list && i < l.count; i++)
            if (!fn(l.list[i])) return false;
        return true;
    };
    switch (vt) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            return fn(v.oid);
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return list(v.objlist);
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
            return !v.aclfield.enable || fn(v.aclfield.data.oid);
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            return !v.aclfield.enable || list(v.aclfield.data.objlist);
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
            return !v.aclaction.enable || fn(v.aclaction.parameter.oid);
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            return !v.aclaction.enable || list(v.aclaction.parameter.objlist);
        default:
            return true;
    }
}

}  // namespace saistub
