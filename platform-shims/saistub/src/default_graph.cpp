// The default-object graph of a switch: ports with their lanes, queues,
// scheduler groups, priority groups and serdes, the default router, VLAN,
// STP instance, 1Q bridge, trap group and hashes.
#include <cstdlib>
#include <cstring>

#include "defaults.h"

namespace saistub::detail {
namespace {

// Builds the objects that a switch holds before a caller creates any, and adds the extra queue and
// the meter buckets on request. buildDefaultGraph makes the ports with their children first, then
// the router, STP instance, VLAN and bridge, then the objects that tie each front port to them,
// and last stores the default IDs in the switch. Children name their parent in an attribute, and
// parents keep no child lists; those are found by reverse lookup. Nothing here locks g_mutex,
// although it changes the shared store.
constexpr uint32_t kLanesPerPort = 4;
constexpr uint32_t kQueuesPerPort = 8;
constexpr uint32_t kPriorityGroupsPerPort = 8;

// The helpers below each fill one member of the value union, which must be the member that the
// attribute's type uses, since the ID and the value are stored without a type beside them.
struct AttrInit {
    sai_attr_id_t id;
    sai_attribute_value_t value;
};

AttrInit oidAttr(sai_attr_id_t id, sai_object_id_t oid) {
    AttrInit a{id, {}};
    a.value.oid = oid;
    return a;
}

AttrInit s32Attr(sai_attr_id_t id, int32_t v) {
    AttrInit a{id, {}};
    a.value.s32 = v;
    return a;
}

AttrInit u8Attr(sai_attr_id_t id, uint8_t v) {
    AttrInit a{id, {}};
    a.value.u8 = v;
    return a;
}

sai_object_id_t makeDefault(sai_object_type_t t, sai_object_id_t sw, sai_object_id_t owner,
                            std::initializer_list<AttrInit> init) {
    Object& o = newObject(t, sw, owner);
    for (const AttrInit& a : init) storeInternal(o, a.id, a.value);
    // References are added once the attributes are in place, because they come from the object IDs
    // stored there.
    addRefs(o);
    return o.id;
}

}  // namespace

// The scheduler group comes first because the queues name it as their parent, while the group's
// own parent is the port. A port ends up with one group, queues 0 to 7 and priority groups 0 to 7,
// all owned by the port.
void createPortChildren(sai_object_id_t sw, sai_object_id_t port, bool withSerdes) {
    sai_object_id_t sg =
        makeDefault(SAI_OBJECT_TYPE_SCHEDULER_GROUP, sw, port,
                    {oidAttr(SAI_SCHEDULER_GROUP_ATTR_PORT_ID, port), u8Attr(SAI_SCHEDULER_GROUP_ATTR_LEVEL, 0),
                     u8Attr(SAI_SCHEDULER_GROUP_ATTR_MAX_CHILDS, kQueuesPerPort),
                     oidAttr(SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID, SAI_NULL_OBJECT_ID),
                     oidAttr(SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE, port)});
    for (uint32_t q = 0; q < kQueuesPerPort; q++)
        makeDefault(SAI_OBJECT_TYPE_QUEUE, sw, port,
                    {s32Attr(SAI_QUEUE_ATTR_TYPE, SAI_QUEUE_TYPE_UNICAST), oidAttr(SAI_QUEUE_ATTR_PORT, port),
                     u8Attr(SAI_QUEUE_ATTR_INDEX, uint8_t(q)), oidAttr(SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE, sg)});
    for (uint32_t p = 0; p < kPriorityGroupsPerPort; p++)
        makeDefault(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, sw, port,
                    {oidAttr(SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT, port),
                     u8Attr(SAI_INGRESS_PRIORITY_GROUP_ATTR_INDEX, uint8_t(p))});
    if (withSerdes) makeDefault(SAI_OBJECT_TYPE_PORT_SERDES, sw, port, {oidAttr(SAI_PORT_SERDES_ATTR_PORT_ID, port)});
}

void storeLanes(Object& port, const std::vector<uint32_t>& lanes) {
    sai_attribute_value_t v{};
    v.u32list.count = uint32_t(lanes.size());
    v.u32list.list = const_cast<uint32_t*>(lanes.data());
    storeInternal(port, SAI_PORT_ATTR_HW_LANE_LIST, v);
}

void buildDefaultGraph(Object& sw, uint32_t ports) {
    sai_object_id_t s = sw.id;
    struct DefaultIndexes {
        // Starts the default numbering for this build, and the destructor sets it back to 0 on
        // every way out, an exception included. Objects made later, such as the extra queue,
        // therefore see 0.
        DefaultIndexes() { g.nextDefaultIndex = 1; }
        ~DefaultIndexes() { g.nextDefaultIndex = 0; }
    } defaultIndexes;
    sai_object_id_t cpu = makeDefault(
        SAI_OBJECT_TYPE_PORT, s, 0,
        {s32Attr(SAI_PORT_ATTR_TYPE, SAI_PORT_TYPE_CPU), s32Attr(SAI_PORT_ATTR_OPER_STATUS, SAI_PORT_OPER_STATUS_UP)});
    // The CPU port gets no lanes and no serdes. It also stays out of portIds, so it gets no bridge
    // port, VLAN member or STP port below.
    createPortChildren(s, cpu, false);
    std::vector<sai_object_id_t> portIds;
    for (uint32_t p = 0; p < ports; p++) {
        Object& port = newObject(SAI_OBJECT_TYPE_PORT, s, 0);
        std::vector<uint32_t> lanes;
        // Lanes run on without gaps from port to port: port 0 has 0 to 3, port 2 has 8 to 11.
        for (uint32_t l = 0; l < kLanesPerPort; l++) lanes.push_back(p * kLanesPerPort + l);
        storeLanes(port, lanes);
        sai_attribute_value_t v{};
        // The speed is in Mbps. v is a union used for three attributes in turn, so each value has
        // to be stored before the next one is set.
        v.u32 = 100000;
        storeInternal(port, SAI_PORT_ATTR_SPEED, v);
        v.s32 = SAI_PORT_TYPE_LOGICAL;
        storeInternal(port, SAI_PORT_ATTR_TYPE, v);
        v.s32 = SAI_PORT_OPER_STATUS_DOWN;
        storeInternal(port, SAI_PORT_ATTR_OPER_STATUS, v);
        addRefs(port);
        // Adding children does not invalidate the port reference, because the store holds its
        // objects by pointer.
        createPortChildren(s, port.id, true);
        portIds.push_back(port.id);
    }
    sai_object_id_t vr = makeDefault(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, s, 0, {});
    sai_object_id_t stp = makeDefault(SAI_OBJECT_TYPE_STP, s, 0, {});
    AttrInit vid{SAI_VLAN_ATTR_VLAN_ID, {}};
    vid.value.u16 = 1;
    sai_object_id_t vlan = makeDefault(SAI_OBJECT_TYPE_VLAN, s, 0, {vid});
    sai_object_id_t bridge =
        makeDefault(SAI_OBJECT_TYPE_BRIDGE, s, 0, {s32Attr(SAI_BRIDGE_ATTR_TYPE, SAI_BRIDGE_TYPE_1Q)});
    for (sai_object_id_t port : portIds) {
        // No bridge ID is stored here. The bridge's port list counts a bridge port without one as
        // a member of the default 1Q bridge.
        sai_object_id_t bp = makeDefault(SAI_OBJECT_TYPE_BRIDGE_PORT, s, 0,
                                         {s32Attr(SAI_BRIDGE_PORT_ATTR_TYPE, SAI_BRIDGE_PORT_TYPE_PORT),
                                          oidAttr(SAI_BRIDGE_PORT_ATTR_PORT_ID, port)});
        makeDefault(SAI_OBJECT_TYPE_VLAN_MEMBER, s, 0,
                    {oidAttr(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan), oidAttr(SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID, bp),
                     s32Attr(SAI_VLAN_MEMBER_ATTR_VLAN_TAGGING_MODE, SAI_VLAN_TAGGING_MODE_UNTAGGED)});
        makeDefault(SAI_OBJECT_TYPE_STP_PORT, s, 0,
                    {oidAttr(SAI_STP_PORT_ATTR_STP, stp), oidAttr(SAI_STP_PORT_ATTR_BRIDGE_PORT, bp),
                     s32Attr(SAI_STP_PORT_ATTR_STATE, SAI_STP_PORT_STATE_FORWARDING)});
    }
    sai_object_id_t trap = makeDefault(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, s, 0, {});
    sai_object_id_t ecmp = makeDefault(SAI_OBJECT_TYPE_HASH, s, 0, {});
    sai_object_id_t lag = makeDefault(SAI_OBJECT_TYPE_HASH, s, 0, {});

    // The switch refers to its defaults, so they cannot be removed under it.
    dropRefs(sw);
    // The switch's references were dropped before its attributes change and are added again at the
    // end, so they match what is stored then.
    for (const AttrInit& a :
         {oidAttr(SAI_SWITCH_ATTR_CPU_PORT, cpu), oidAttr(SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID, vr),
          oidAttr(SAI_SWITCH_ATTR_DEFAULT_VLAN_ID, vlan), oidAttr(SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID, stp),
          oidAttr(SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID, bridge), oidAttr(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP, trap),
          oidAttr(SAI_SWITCH_ATTR_ECMP_HASH, ecmp), oidAttr(SAI_SWITCH_ATTR_LAG_HASH, lag)})
        storeInternal(sw, a.id, a.value);
    sai_attribute_value_t v{};
    // The last byte is the switch index plus one, so that switches 0 and 1 end in 1 and 2.
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, uint8_t(switchIndexOf(s) + 1)};
    std::memcpy(v.mac, mac, 6);
    // An address that is already stored on the switch is kept; the built one only fills the gap.
    if (!stored(sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS)) storeInternal(sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, v);
    if (!stored(sw, SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC))
        storeInternal(sw, SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC, v);
    // Cleared because the MAC is longer than the u32 set next and would leave bytes behind in the
    // union.
    v = sai_attribute_value_t{};
    v.u32 = kMaxPorts;
    storeInternal(sw, SAI_SWITCH_ATTR_MAX_NUMBER_OF_SUPPORTED_PORTS, v);
    addRefs(sw);
}

void addExtraQueue(sai_object_id_t sw) {
    auto ports = frontPorts(sw);
    if (ports.empty()) return;
    sai_object_id_t port = ports.front();
    auto queues = referringVia(port, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PORT);
    auto groups = referringVia(port, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PORT_ID);
    // The new index is the number of queues so far: a port with queues 0 to 7 gets queue 8.
    // Without a scheduler group the queue hangs directly on the port.
    makeDefault(SAI_OBJECT_TYPE_QUEUE, sw, port,
                {s32Attr(SAI_QUEUE_ATTR_TYPE, SAI_QUEUE_TYPE_MULTICAST), oidAttr(SAI_QUEUE_ATTR_PORT, port),
                 u8Attr(SAI_QUEUE_ATTR_INDEX, uint8_t(queues.size())),
                 oidAttr(SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE, groups.empty() ? port : groups.front())});
}

uint32_t meterBucketsPerEni() {
    const char* p = profileValue("SAI_METER_BUCKETS_PER_ENI");
    if (!p || !*p) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 10);
    // The whole text must be a number of at most 65535. "12x" and "70000" both give 0, not a
    // shortened or clamped value.
    return *end || v > 0xffff ? 0 : uint32_t(v);
}

void createMeterBuckets(sai_object_id_t sw, sai_object_id_t eni) {
    for (uint32_t meterClass = 0, n = meterBucketsPerEni(); meterClass < n; meterClass++) {
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_METER_BUCKET_ENTRY;
        mk.objectkey.key.meter_bucket_entry.switch_id = sw;
        mk.objectkey.key.meter_bucket_entry.eni_id = eni;
        mk.objectkey.key.meter_bucket_entry.meter_class = meterClass;
        sai_object_key_entry_t key;
        sai_object_id_t keySwitch;
        // A key that is refused ends the loop, and the buckets made before it stay.
        if (sanitizeKey(mk, key, keySwitch) != SAI_STATUS_SUCCESS) return;
        auto o = std::make_unique<Object>();
        o->type = mk.objecttype;
        // An entry is found by its key, so its ID is an internal one that only has to be distinct
        // in the store.
        o->id = makeId(kInternalCode, switchIndexOf(sw), g.nextIndex++);
        o->switchRid = sw;
        o->owner = eni;
        o->entryKey = keyBytes(key);
        insertObject(std::move(o));
    }
}

}  // namespace saistub::detail
