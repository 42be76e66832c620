// What a switch comes with: its default objects, and the values that a get
// answers for attributes nobody stored.
#pragma once

#include "store.h"

namespace saistub::detail {

constexpr uint32_t kDefaultPorts = 32;
constexpr uint32_t kMaxPorts = 256;

// The default-object graph of a new switch with ports front ports.
void buildDefaultGraph(Object& sw, uint32_t ports);
// The queues, scheduler group and priority groups that a port comes with.
void createPortChildren(sai_object_id_t sw, sai_object_id_t port, bool withSerdes);
// One more queue on the first front port, as new firmware might bring.
void addExtraQueue(sai_object_id_t sw);

// Meter buckets (one per meter class) that every ENI comes with: the
// profile's "SAI_METER_BUCKETS_PER_ENI", 0 when unset or no number.
uint32_t meterBucketsPerEni();
// The meter bucket entries of a new ENI, owned by it (they go with it).
void createMeterBuckets(sai_object_id_t sw, sai_object_id_t eni);

// The per-lane PHY attributes of a port, answered from the lane state.
bool isPhyLaneAttr(const Object& o, sai_attr_id_t id);
sai_status_t getPhyLaneAttr(const Object& port, sai_attribute_t& attr);

// Attribute id of o as a get answers it: stored, worked out from the object
// graph, or the default that the metadata names.
sai_status_t fetch(const Object& o, sai_attr_id_t id, StoredValue& out, int depth = 0);
// A get of n attributes of o into the caller's lists.
sai_status_t getAttrs(const Object& o, uint32_t n, sai_attribute_t* attrs);

}  // namespace saistub::detail
