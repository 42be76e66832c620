// Entry-type lists shared by the vendor adapter's declarations and
// definitions.
#pragma once

// X(name, OBJECT_TYPE): every entry type, in the interface's order; name is
// the stem of the entry structure (sai_<name>_t) and of the meta key member.
#define VENDOR_SAI_ENTRY_TYPES(X)                                             \
    X(direction_lookup_entry, DIRECTION_LOOKUP_ENTRY)                         \
    X(eni_ether_address_map_entry, ENI_ETHER_ADDRESS_MAP_ENTRY)               \
    X(eni_trusted_vni_entry, ENI_TRUSTED_VNI_ENTRY)                           \
    X(fdb_entry, FDB_ENTRY)                                                   \
    X(flow_entry, FLOW_ENTRY)                                                 \
    X(global_trusted_vni_entry, GLOBAL_TRUSTED_VNI_ENTRY)                     \
    X(inbound_routing_entry, INBOUND_ROUTING_ENTRY)                           \
    X(inseg_entry, INSEG_ENTRY)                                               \
    X(ipmc_entry, IPMC_ENTRY)                                                 \
    X(l2mc_entry, L2MC_ENTRY)                                                 \
    X(mcast_fdb_entry, MCAST_FDB_ENTRY)                                       \
    X(meter_bucket_entry, METER_BUCKET_ENTRY)                                 \
    X(my_sid_entry, MY_SID_ENTRY)                                             \
    X(nat_entry, NAT_ENTRY)                                                   \
    X(neighbor_entry, NEIGHBOR_ENTRY)                                         \
    X(outbound_ca_to_pa_entry, OUTBOUND_CA_TO_PA_ENTRY)                       \
    X(outbound_port_map_port_range_entry, OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY) \
    X(outbound_routing_entry, OUTBOUND_ROUTING_ENTRY)                         \
    X(pa_validation_entry, PA_VALIDATION_ENTRY)                               \
    X(prefix_compression_entry, PREFIX_COMPRESSION_ENTRY)                     \
    X(route_entry, ROUTE_ENTRY)                                               \
    X(vip_entry, VIP_ENTRY)

// X(stem, api member): entry types with bulk create and remove but no bulk
// set (create_<stem>_entries, remove_<stem>_entries).
// Y(stem, api member): entry types that also have set_<stem>_entries_attribute.
// Both in the interface's order.
#define VENDOR_SAI_BULK_ENTRY_TYPES(X, Y)                       \
    X(direction_lookup, drox_direction_lookup_api)              \
    X(eni_ether_address_map, drox_eni_api)                      \
    X(eni_trusted_vni, drox_trusted_vni_api)                    \
    Y(fdb, fdb_api)                                             \
    X(flow, drox_flow_api)                                      \
    X(global_trusted_vni, drox_trusted_vni_api)                 \
    X(inbound_routing, drox_inbound_routing_api)                \
    Y(inseg, mpls_api)                                          \
    X(meter_bucket, drox_meter_api)                             \
    Y(my_sid, srv6_api)                                         \
    Y(nat, nat_api)                                             \
    Y(neighbor, neighbor_api)                                   \
    X(outbound_ca_to_pa, drox_outbound_ca_to_pa_api)            \
    X(outbound_port_map_port_range, drox_outbound_port_map_api) \
    X(outbound_routing, drox_outbound_routing_api)              \
    X(pa_validation, drox_pa_validation_api)                    \
    X(prefix_compression, prefix_compression_api)               \
    Y(route, route_api)                                         \
    X(vip, drox_vip_api)
