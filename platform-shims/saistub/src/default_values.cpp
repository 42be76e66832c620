// Values of attributes that nobody stored: worked out from the object graph
// (read-only lists and counts) or the default that the metadata names.
#include <algorithm>

#include "defaults.h"

namespace saistub::detail {
namespace {

// Read-only attributes that the library works out from the object graph.
bool computed(const Object& o, sai_attr_id_t id, StoredValue& out) {
    // A true answer means that out is filled. False leaves out alone, and fetch goes on to the
    // metadata default. Lists are gathered anew on each read, so they follow objects being created
    // and removed with nothing to keep up to date.
    switch (o.type) {
        case SAI_OBJECT_TYPE_SWITCH:
            if (id == SAI_SWITCH_ATTR_PORT_LIST) {
                out = listValue(frontPorts(o.id));
                return true;
            }
            if (id == SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS) {
                out = u32Value(uint32_t(frontPorts(o.id).size()));
                return true;
            }
            // Uses the same parser as createMeterBuckets, so the reported count is the number of
            // buckets an ENI is given; a malformed profile value reads as 0 in both places.
            if (id == SAI_SWITCH_ATTR_DROX_CAPS_MAX_METER_BUCKET_COUNT_PER_ENI) {
                out = u32Value(meterBucketsPerEni());
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_PORT: {
            // List and count attributes are answered from the same lookups, so the two agree while
            // the graph stands still.
            auto queues = referringVia(o.id, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PORT);
            auto groups = referringVia(o.id, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PORT_ID);
            auto pgs = referringVia(o.id, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT);
            switch (id) {
                case SAI_PORT_ATTR_QOS_QUEUE_LIST:
                    out = listValue(queues);
                    return true;
                case SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES:
                    out = u32Value(uint32_t(queues.size()));
                    return true;
                case SAI_PORT_ATTR_QOS_SCHEDULER_GROUP_LIST:
                    out = listValue(groups);
                    return true;
                case SAI_PORT_ATTR_QOS_NUMBER_OF_SCHEDULER_GROUPS:
                    out = u32Value(uint32_t(groups.size()));
                    return true;
                case SAI_PORT_ATTR_INGRESS_PRIORITY_GROUP_LIST:
                    out = listValue(pgs);
                    return true;
                case SAI_PORT_ATTR_NUMBER_OF_INGRESS_PRIORITY_GROUPS:
                    out = u32Value(uint32_t(pgs.size()));
                    return true;
                case SAI_PORT_ATTR_PORT_SERDES_ID: {
                    auto s = referringVia(o.id, SAI_OBJECT_TYPE_PORT_SERDES, SAI_PORT_SERDES_ATTR_PORT_ID);
                    sai_attribute_value_t v{};
                    // A port without a serdes, such as the CPU port, answers the null ID and not
                    // an error.
                    v.oid = s.empty() ? SAI_NULL_OBJECT_ID : s.front();
                    out = StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_ID, v);
                    return true;
                }
                default:
                    return false;
            }
        }
        case SAI_OBJECT_TYPE_SCHEDULER_GROUP:
            if (id == SAI_SCHEDULER_GROUP_ATTR_CHILD_LIST || id == SAI_SCHEDULER_GROUP_ATTR_CHILD_COUNT) {
                // Both queues and nested scheduler groups can name this group as parent; queues
                // come first in the list. The group of a fresh default port answers its 8 queues.
                auto children = referringVia(o.id, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE);
                auto groups = referringVia(o.id, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE);
                children.insert(children.end(), groups.begin(), groups.end());
                out = id == SAI_SCHEDULER_GROUP_ATTR_CHILD_LIST ? listValue(children)
                                                                : u32Value(uint32_t(children.size()));
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_VLAN:
            if (id == SAI_VLAN_ATTR_MEMBER_LIST) {
                out = listValue(referringVia(o.id, SAI_OBJECT_TYPE_VLAN_MEMBER, SAI_VLAN_MEMBER_ATTR_VLAN_ID));
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_BRIDGE:
            if (id == SAI_BRIDGE_ATTR_PORT_LIST) {
                std::vector<sai_object_id_t> ports =
                    referringVia(o.id, SAI_OBJECT_TYPE_BRIDGE_PORT, SAI_BRIDGE_PORT_ATTR_BRIDGE_ID);
                Object* sw = findObject(o.switchRid);
                // Port and sub-port bridge ports belong to the switch's 1Q bridge.
                if (sw && storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID) == o.id) {
                    for (const auto& kv : g.objects) {
                        const Object& bp = *kv.second;
                        // Bridge ports with a stored bridge ID are left to the lookup above, so
                        // none is listed twice, and one that names another bridge stays out.
                        if (bp.type == SAI_OBJECT_TYPE_BRIDGE_PORT && bp.switchRid == o.switchRid &&
                            !stored(bp, SAI_BRIDGE_PORT_ATTR_BRIDGE_ID))
                            ports.push_back(bp.id);
                    }
                    // The two sets were joined end to end; sorting gives one list in ascending ID
                    // order.
                    std::sort(ports.begin(), ports.end());
                }
                out = listValue(ports);
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_STP: {
            Object* sw = findObject(o.switchRid);
            if (id == SAI_STP_ATTR_PORT_LIST) {
                out = listValue(referringVia(o.id, SAI_OBJECT_TYPE_STP_PORT, SAI_STP_PORT_ATTR_STP));
                return true;
            }
            if (id == SAI_STP_ATTR_BRIDGE_ID) {
                sai_attribute_value_t v{};
                v.oid = sw ? storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID) : SAI_NULL_OBJECT_ID;
                out = StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_ID, v);
                return true;
            }
            if (id == SAI_STP_ATTR_VLAN_LIST) {
                // The default STP instance also owns the VLANs that name no instance. On a fresh
                // switch VLAN 1 stores none, so the default instance lists 1 and any other
                // instance lists nothing.
                bool isDefault = sw && storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID) == o.id;
                std::vector<sai_vlan_id_t> vlans;
                for (const auto& kv : g.objects) {
                    const Object& vl = *kv.second;
                    if (vl.type != SAI_OBJECT_TYPE_VLAN || vl.switchRid != o.switchRid) continue;
                    const StoredValue* stp = stored(vl, SAI_VLAN_ATTR_STP_INSTANCE);
                    if ((stp && stp->value().oid == o.id) || (!stp && isDefault))
                        vlans.push_back(stored(vl, SAI_VLAN_ATTR_VLAN_ID)->value().u16);
                }
                // The value borrows the vector's memory, so the StoredValue has to be built while
                // vlans is still in scope.
                sai_attribute_value_t v{};
                v.vlanlist.count = uint32_t(vlans.size());
                v.vlanlist.list = vlans.data();
                out = StoredValue(SAI_ATTR_VALUE_TYPE_VLAN_LIST, v);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// Defaults that name another attribute may chain (a router interface's MAC
// is its router's, which is the switch's); a chain never runs longer.
constexpr int kMaxDepth = 8;

// The object whose attribute a default names: the switch, or the object of
// that type that o itself refers to through one of its object-ID attributes
// (a router interface's virtual router). nullptr when o refers to none.
const Object* referencedObject(const Object& o, sai_object_type_t type, int depth) {
    if (type == SAI_OBJECT_TYPE_SWITCH) return findObject(o.switchRid);
    const sai_object_type_info_t* info = typeInfo(o.type);
    // The metadata array ends with a null pointer. A type without metadata skips the loop and
    // gives nullptr.
    for (size_t i = 0; info && info->attrmetadata[i]; i++) {
        const sai_attr_metadata_t* md = info->attrmetadata[i];
        if (md->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        bool names = false;
        for (size_t k = 0; k < md->allowedobjecttypeslength; k++) names = names || md->allowedobjecttypes[k] == type;
        StoredValue v;
        // Reads the attribute through fetch, so a reference that is itself only a default is
        // followed too. The raised depth keeps this recursion bounded when defaults lead back to
        // each other.
        if (!names || fetch(o, md->attrid, v, depth + 1) != SAI_STATUS_SUCCESS) continue;
        // An ID under which no object of the type is found does not end the search; the first
        // attribute in metadata order that leads to one wins.
        if (const Object* r = findTyped(type, v.value().oid)) return r;
    }
    return nullptr;
}

// What this vendor answers for a vendor-specific default: a virtual
// router's MAC is the switch's; anything else reads as zero.
sai_status_t vendorDefault(const Object& o, const sai_attr_metadata_t* md, StoredValue& out, int depth) {
    // Past the depth limit, or when the switch is not found, the router's MAC falls through to the
    // zero value below, still with success.
    if (o.type == SAI_OBJECT_TYPE_VIRTUAL_ROUTER && md->attrid == SAI_VIRTUAL_ROUTER_ATTR_SRC_MAC_ADDRESS &&
        depth < kMaxDepth) {
        if (const Object* sw = findObject(o.switchRid))
            return fetch(*sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, out, depth + 1);
    }
    out = StoredValue(md->attrvaluetype, sai_attribute_value_t{});
    return SAI_STATUS_SUCCESS;
}

}  // namespace

// Looks for a value in a fixed order: stored, worked out from the graph, then the metadata
// default. Failures use the status codes for attribute 0, since fetch does not know the position
// in the caller's list; getAttrs puts that in. Outside callers begin a chain at a low depth, and
// each hop adds one.
sai_status_t fetch(const Object& o, sai_attr_id_t id, StoredValue& out, int depth) {
    const sai_attr_metadata_t* md = attrMeta(o.type, id);
    if (!md) return SAI_STATUS_UNKNOWN_ATTRIBUTE_0;
    // A stored value wins even over one that could be worked out, which also spares the graph
    // lookups.
    if (const StoredValue* v = stored(o, id)) {
        out = *v;
        return SAI_STATUS_SUCCESS;
    }
    if (computed(o, id, out)) return SAI_STATUS_SUCCESS;
    sai_attribute_value_t zero{};
    switch (md->defaultvaluetype) {
        case SAI_DEFAULT_VALUE_TYPE_CONST:
            // A constant default for which the metadata holds no value reads as zero.
            out = StoredValue(md->attrvaluetype, md->defaultvalue ? *md->defaultvalue : zero);
            return SAI_STATUS_SUCCESS;
        case SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST:
            out = StoredValue(md->attrvaluetype, zero);
            return SAI_STATUS_SUCCESS;
        case SAI_DEFAULT_VALUE_TYPE_VENDOR_SPECIFIC:
            return vendorDefault(o, md, out, depth);
        case SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE: {
            // For a router interface's MAC at depth 0, referencedObject finds the virtual router,
            // whose MAC is fetched at depth 1. If none is stored there, vendorDefault fetches the
            // switch's at depth 2, where buildDefaultGraph has stored one.
            const Object* from = depth < kMaxDepth ? referencedObject(o, md->defaultvalueobjecttype, depth) : nullptr;
            if (from && fetch(*from, md->defaultvalueattrid, out, depth + 1) == SAI_STATUS_SUCCESS)
                return SAI_STATUS_SUCCESS;
            // A chain that finds no object, fails further on or gets too deep answers the same
            // status as an attribute without any default.
            return SAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
        default:
            return SAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

// A list that is too short does not stop the loop, so one call can report the needed sizes of
// several lists. Any other failure returns at once, and the attributes before it have already been
// filled in. If only the second of three lists is too short, the first and third are still
// answered and the result is SAI_STATUS_BUFFER_OVERFLOW.
sai_status_t getAttrs(const Object& o, uint32_t n, sai_attribute_t* attrs) {
    if (n == 0 || !attrs) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (uint32_t i = 0; i < n; i++) {
        // PHY lane state is handled before the store is consulted because reading it is not a
        // plain copy: a latch loses its changed flag when it is read.
        if (isPhyLaneAttr(o, attrs[i].id)) {
            sai_status_t s = getPhyLaneAttr(o, attrs[i]);
            if (s == SAI_STATUS_BUFFER_OVERFLOW)
                result = s;
            else if (s != SAI_STATUS_SUCCESS)
                return attrStatus(s, i);
            continue;
        }
        // A stored value goes out as it is; only defaults are built.
        const StoredValue* have = attrMeta(o.type, attrs[i].id) ? stored(o, attrs[i].id) : nullptr;
        // Declared outside the branch because have may point to it until copyOut has run. An
        // unknown attribute ID also takes the branch, and fetch supplies its status.
        StoredValue v;
        if (!have) {
            sai_status_t s = fetch(o, attrs[i].id, v);
            if (s != SAI_STATUS_SUCCESS) return attrStatus(s, i);
            have = &v;
        }
        sai_status_t s = have->copyOut(attrs[i].value);
        // Kept aside and not returned, and a later success does not overwrite it.
        if (s == SAI_STATUS_BUFFER_OVERFLOW)
            result = s;
        else if (s != SAI_STATUS_SUCCESS)
            return s;
    }
    return result;
}

}  // namespace saistub::detail
