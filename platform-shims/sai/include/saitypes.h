/*
 * Stand-in for the SAI C API's basic types (SAI 1.16.1 layout as the system
 * uses it): identifiers, addresses, lists and the attribute value union.
 * Enumerations, attribute IDs and entry structures are generated from
 * sai.def into the build tree and included at the end.
 */
#ifndef ZUVEX_SAITYPES_H
#define ZUVEX_SAITYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the basic data types that the rest of the API exchanges: fixed-width scalars, addresses,
   counted lists and the attribute, which pairs an ID with an untagged union of possible values.
   Lists share one shape, a count and a pointer to storage held elsewhere, so copying a value
   copies the pointer and not the elements. Nothing in a value says which union member is in use;
   the reader has to know that from the attribute ID. The generated headers come last because they
   build on these types, which is why enum values appear here as int32_t. */
typedef int32_t sai_status_t;
typedef uint32_t sai_switch_profile_id_t;
typedef uint16_t sai_vlan_id_t;
typedef uint32_t sai_attr_id_t;
typedef uint8_t sai_cos_t;
typedef uint8_t sai_queue_index_t;
/* An array type, so it cannot be assigned with = and turns into a pointer when used as a function
   parameter. Copy it with memcpy and compare it with memcmp. */
typedef uint8_t sai_mac_t[6];
typedef uint32_t sai_ip4_t;
typedef uint8_t sai_ip6_t[16];
typedef uint32_t sai_switch_hash_seed_t;
typedef uint32_t sai_label_id_t;
typedef uint32_t sai_stat_id_t;
typedef uint8_t sai_encrypt_key_t[32];
typedef uint64_t sai_uint64_t;
typedef int64_t sai_int64_t;
typedef uint32_t sai_uint32_t;
typedef int32_t sai_int32_t;
typedef uint16_t sai_uint16_t;
typedef int16_t sai_int16_t;
typedef uint8_t sai_uint8_t;
typedef int8_t sai_int8_t;
typedef size_t sai_size_t;
typedef uint64_t sai_object_id_t;
typedef void* sai_pointer_t;
typedef uint64_t sai_api_version_t;

/* The constant is a signed long while object IDs are unsigned 64-bit. Comparison and assignment
   convert it, but a C++ template or auto would deduce long. */
#define SAI_NULL_OBJECT_ID 0L

/* Packs a version into one ordered integer: 1.16.1 gives 10000 + 1600 + 1 = 11601. Minor and
   revision must stay below 100, or versions collide: 1.100.0 would equal 2.0.0, both 20000. */
#define SAI_VERSION(major, minor, revision) (10000 * (major) + 100 * (minor) + (revision))
#define SAI_MAJOR 1
#define SAI_MINOR 16
#define SAI_REVISION 1
/* Version of these headers, and the oldest implementation the system accepts. */
#define SAI_API_VERSION SAI_VERSION(SAI_MAJOR, SAI_MINOR, SAI_REVISION)
/* Evaluates to 10900. Because the encoding is ordered, an implementation reporting 10899 is too
   old and one reporting 10900 is accepted. */
#define SAI_API_MIN_VERSION SAI_VERSION(1, 9, 0)

/* Counts the terminating zero, as the Linux interface name limit does, which leaves 15 usable
   characters. */
#define SAI_HOSTIF_NAME_SIZE 16

typedef struct _sai_timespec_t {
    uint64_t tv_sec;
    uint32_t tv_nsec;
} sai_timespec_t;

/* count is a number of elements, not bytes, and the structure does not own list. Whoever supplied
   the array must keep it alive for as long as any copy of the structure is in use. */
typedef struct _sai_object_list_t {
    uint32_t count;
    sai_object_id_t* list;
} sai_object_list_t;

typedef struct _sai_u8_list_t {
    uint32_t count;
    uint8_t* list;
} sai_u8_list_t;
typedef struct _sai_s8_list_t {
    uint32_t count;
    int8_t* list;
} sai_s8_list_t;
typedef struct _sai_u16_list_t {
    uint32_t count;
    uint16_t* list;
} sai_u16_list_t;
typedef struct _sai_s16_list_t {
    uint32_t count;
    int16_t* list;
} sai_s16_list_t;
typedef struct _sai_u32_list_t {
    uint32_t count;
    uint32_t* list;
} sai_u32_list_t;
typedef struct _sai_s32_list_t {
    uint32_t count;
    int32_t* list;
} sai_s32_list_t;
typedef struct _sai_vlan_list_t {
    uint32_t count;
    sai_vlan_id_t* list;
} sai_vlan_list_t;

typedef struct _sai_u32_range_t {
    uint32_t min;
    uint32_t max;
} sai_u32_range_t;
typedef struct _sai_s32_range_t {
    int32_t min;
    int32_t max;
} sai_s32_range_t;
typedef struct _sai_u16_range_t {
    uint16_t min;
    uint16_t max;
} sai_u16_range_t;
typedef struct _sai_u16_range_list_t {
    uint32_t count;
    sai_u16_range_t* list;
} sai_u16_range_list_t;

/* Values of sai_ip_addr_family_t; the enum itself is generated. */
typedef int32_t sai_ip_addr_family_value_t;

/* Does not record which member is set. Reading ip6 after only ip4 was written gives 12 bytes that
   were never filled in, so use the family stored next to the union. */
typedef union _sai_ip_addr_t {
    sai_ip4_t ip4;
    sai_ip6_t ip6;
} sai_ip_addr_t;

typedef struct _sai_ip_address_t {
    int32_t addr_family; /* sai_ip_addr_family_t */
    sai_ip_addr_t addr;
} sai_ip_address_t;

typedef struct _sai_ip_address_list_t {
    uint32_t count;
    sai_ip_address_t* list;
} sai_ip_address_list_t;

typedef struct _sai_ip_prefix_t {
    int32_t addr_family; /* sai_ip_addr_family_t */
    sai_ip_addr_t addr;
    /* A full address mask and not a prefix length: a /24 is held as 255.255.255.0. It follows the
       same addr_family as addr. */
    sai_ip_addr_t mask;
} sai_ip_prefix_t;

typedef struct _sai_segment_list_t {
    uint32_t count;
    /* Each element is a whole 16-byte address, so a count of 3 means 48 bytes of storage. */
    sai_ip6_t* list;
} sai_segment_list_t;

typedef struct _sai_prbs_rx_state_t {
    int32_t rx_status; /* sai_port_prbs_rx_status_t */
    uint32_t error_count;
} sai_prbs_rx_state_t;

typedef struct _sai_port_err_status_list_t {
    uint32_t count;
    int32_t* list; /* sai_port_err_status_t */
} sai_port_err_status_list_t;

/* A per-lane latch: the lane's state now, and whether it changed since the
 * last read. */
typedef struct _sai_latch_status_t {
    bool current_status;
    bool changed;
} sai_latch_status_t;

typedef struct _sai_port_lane_latch_status_t {
    uint32_t lane;
    sai_latch_status_t value;
} sai_port_lane_latch_status_t;

typedef struct _sai_port_lane_latch_status_list_t {
    uint32_t count;
    sai_port_lane_latch_status_t* list;
} sai_port_lane_latch_status_list_t;

typedef struct _sai_port_snr_values_t {
    uint32_t lane;
    uint16_t snr;
} sai_port_snr_values_t;

typedef struct _sai_port_snr_list_t {
    uint32_t count;
    sai_port_snr_values_t* list;
} sai_port_snr_list_t;

typedef struct _sai_map_t {
    uint32_t key;
    int32_t value;
} sai_map_t;

typedef struct _sai_map_list_t {
    uint32_t count;
    sai_map_t* list;
} sai_map_list_t;

/* One structure serves for both sides of a QoS mapping. Which fields matter depends on the kind of
   map; a DSCP to traffic class map uses dscp in the key and tc in the value. */
typedef struct _sai_qos_map_params_t {
    uint8_t tc;
    uint8_t dscp;
    uint8_t dot1p;
    uint8_t prio;
    uint8_t pg;
    uint8_t queue_index;
    int32_t color; /* sai_packet_color_t */
    uint8_t mpls_exp;
    uint8_t fc;
} sai_qos_map_params_t;

typedef struct _sai_qos_map_t {
    sai_qos_map_params_t key;
    sai_qos_map_params_t value;
} sai_qos_map_t;

typedef struct _sai_qos_map_list_t {
    uint32_t count;
    sai_qos_map_t* list;
} sai_qos_map_list_t;

/* Has no boolean or object ID member, unlike the data union below, so fields of those kinds have
   no mask to fill in. */
typedef struct _sai_acl_field_data_mask_t {
    union {
        uint8_t u8;
        int8_t s8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        int32_t s32;
        uint64_t u64;
        sai_mac_t mac;
        sai_ip4_t ip4;
        sai_ip6_t ip6;
        sai_u8_list_t u8list;
    };
} sai_acl_field_data_mask_t;

/* Use the member that matches the one chosen in the mask, because neither union carries a tag that
   would reveal a mismatch. */
typedef struct _sai_acl_field_data_data_t {
    union {
        bool booldata;
        uint8_t u8;
        int8_t s8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        int32_t s32;
        uint64_t u64;
        sai_mac_t mac;
        sai_ip4_t ip4;
        sai_ip6_t ip6;
        sai_object_id_t oid;
        sai_object_list_t objlist;
        sai_u8_list_t u8list;
    };
} sai_acl_field_data_data_t;

typedef struct _sai_acl_field_data_t {
    /* Says whether the field takes part in the match, so a mask of zero and a disabled field are
       separate states. */
    bool enable;
    sai_acl_field_data_mask_t mask;
    sai_acl_field_data_data_t data;
} sai_acl_field_data_t;

/* Not interchangeable with the field data union: it adds ipaddr, which carries its own address
   family, and lacks u64 and u8list. */
typedef struct _sai_acl_action_parameter_t {
    union {
        bool booldata;
        uint8_t u8;
        int8_t s8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        int32_t s32;
        sai_mac_t mac;
        sai_ip4_t ip4;
        sai_ip6_t ip6;
        sai_ip_address_t ipaddr;
        sai_object_id_t oid;
        sai_object_list_t objlist;
    };
} sai_acl_action_parameter_t;

typedef struct _sai_acl_action_data_t {
    bool enable;
    sai_acl_action_parameter_t parameter;
} sai_acl_action_data_t;

typedef struct _sai_acl_capability_t {
    bool is_action_list_mandatory;
    sai_s32_list_t action_list; /* sai_acl_action_type_t */
} sai_acl_capability_t;

typedef struct _sai_acl_resource_t {
    int32_t stage;      /* sai_acl_stage_t */
    int32_t bind_point; /* sai_acl_bind_point_type_t */
    uint32_t avail_num;
} sai_acl_resource_t;

typedef struct _sai_acl_resource_list_t {
    uint32_t count;
    sai_acl_resource_t* list;
} sai_acl_resource_list_t;

typedef struct _sai_nat_entry_key_t {
    sai_ip4_t src_ip;
    sai_ip4_t dst_ip;
    uint8_t proto;
    uint16_t l4_src_port;
    uint16_t l4_dst_port;
} sai_nat_entry_key_t;

/* Mirrors the key field by field, with each member masking the key member of the same name, so a
   field added to one structure belongs in the other too. */
typedef struct _sai_nat_entry_mask_t {
    sai_ip4_t src_ip;
    sai_ip4_t dst_ip;
    uint8_t proto;
    uint16_t l4_src_port;
    uint16_t l4_dst_port;
} sai_nat_entry_mask_t;

typedef struct _sai_nat_entry_data_t {
    sai_nat_entry_key_t key;
    sai_nat_entry_mask_t mask;
} sai_nat_entry_data_t;

/* The size is set by the largest member, so a new larger member changes the layout of every
   attribute and needs both sides of the interface rebuilt. On a typical 64-bit build that member
   is aclfield, at 40 bytes. */
typedef union _sai_attribute_value_t {
    bool booldata;
    /* A fixed 32-byte field; text that fills it completely leaves no room for a terminating zero,
       so limit reads to 32 bytes. */
    char chardata[32];
    sai_uint8_t u8;
    sai_int8_t s8;
    sai_uint16_t u16;
    sai_int16_t s16;
    sai_uint32_t u32;
    sai_int32_t s32;
    sai_uint64_t u64;
    sai_int64_t s64;
    /* Can carry a callback address for the switch's notification attributes; it has to be cast
       back to the exact function type before it is called. */
    sai_pointer_t ptr;
    sai_mac_t mac;
    sai_ip4_t ip4;
    sai_ip6_t ip6;
    sai_ip_address_t ipaddr;
    sai_ip_prefix_t ipprefix;
    sai_prbs_rx_state_t rx_state;
    sai_object_id_t oid;
    sai_object_list_t objlist;
    sai_u8_list_t u8list;
    sai_s8_list_t s8list;
    sai_u16_list_t u16list;
    sai_s16_list_t s16list;
    sai_u32_list_t u32list;
    sai_s32_list_t s32list;
    sai_u32_range_t u32range;
    sai_s32_range_t s32range;
    sai_vlan_list_t vlanlist;
    sai_qos_map_list_t qosmap;
    sai_acl_field_data_t aclfield;
    sai_acl_action_data_t aclaction;
    sai_acl_capability_t aclcapability;
    sai_acl_resource_list_t aclresource;
    sai_segment_list_t segmentlist;
    sai_port_err_status_list_t porterror;
    sai_map_list_t maplist;
    sai_ip_address_list_t ipaddrlist;
    sai_timespec_t timespec;
    sai_nat_entry_data_t natdata;
    sai_u16_range_list_t u16rangelist;
    sai_port_snr_list_t portsnrlist;
    sai_port_lane_latch_status_list_t portlanelatchstatuslist;
} sai_attribute_value_t;

typedef struct _sai_attribute_t {
    /* Has meaning only together with an object type, which is why the capability queries take
       both. The same number can name different attributes on different objects. */
    sai_attr_id_t id;
    sai_attribute_value_t value;
} sai_attribute_t;

/* One statistic of a capability query, with the modes it supports. */
typedef struct _sai_stat_capability_t {
    sai_stat_id_t stat_enum;
    uint32_t stat_modes; /* bits of sai_stats_mode_t */
} sai_stat_capability_t;

typedef struct _sai_stat_capability_list_t {
    uint32_t count;
    sai_stat_capability_t* list;
} sai_stat_capability_list_t;

typedef struct _sai_stat_st_capability_t {
    sai_stat_capability_t capability;
    /* Needs 64 bits, since a 32-bit nanosecond count would end at about 4.29 seconds. */
    uint64_t minimal_polling_interval; /* nanoseconds */
} sai_stat_st_capability_t;

typedef struct _sai_stat_st_capability_list_t {
    uint32_t count;
    sai_stat_st_capability_t* list;
} sai_stat_st_capability_list_t;

/* The three flags are independent: an attribute may be accepted at creation and readable, yet not
   changeable afterwards. */
typedef struct _sai_attr_capability_t {
    bool create_implemented;
    bool set_implemented;
    bool get_implemented;
} sai_attr_capability_t;

#ifdef __cplusplus
}
#endif

#include <saienums.h>
#include <saiobjecttypes.h>
#include <saistatus.h>

#endif
