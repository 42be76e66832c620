/*
 * Stand-in for the SAI notification payloads and the switch notification
 * record (18 callbacks, in the order the switch attributes name them).
 */
#ifndef ZUVEX_SAINOTIFICATIONS_H
#define ZUVEX_SAINOTIFICATIONS_H

#include <saientries.h>
#include <saitypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines what a switch library reports to the host asynchronously: the event records, the
   callback signatures that deliver them, and one structure that gathers the callbacks. Most
   callbacks receive a count and a pointer to that many records, so one call can carry several
   events; others pass the details of a single event as plain arguments. Records identify their
   subject by object ID or by entry key. Some hold pointers to further arrays, so copying such a
   record does not copy everything it refers to. */
typedef struct _sai_fdb_event_notification_data_t {
    sai_fdb_event_t event_type;
    sai_fdb_entry_t fdb_entry;
    uint32_t attr_count;
    /* Points at attr_count attributes stored outside the record. Code that queues the event for
       later has to copy this array too, along with any list an attribute value points to. */
    sai_attribute_t* attr;
} sai_fdb_event_notification_data_t;

typedef struct _sai_nat_event_notification_data_t {
    sai_nat_event_t event_type;
    sai_nat_entry_t nat_entry;
} sai_nat_event_notification_data_t;

typedef struct _sai_port_oper_status_notification_t {
    sai_object_id_t port_id;
    sai_port_oper_status_t port_state;
    sai_port_error_status_t port_error_status;
} sai_port_oper_status_notification_t;

typedef struct _sai_queue_deadlock_notification_data_t {
    sai_object_id_t queue_id;
    sai_queue_pfc_deadlock_event_type_t event;
    /* Tells the receiver whether recovery from the deadlock is left to the application, so a
       handler should look at it before acting on the event. */
    bool app_managed_recovery;
} sai_queue_deadlock_notification_data_t;

typedef struct _sai_bfd_session_state_notification_t {
    sai_object_id_t bfd_session_id;
    sai_bfd_session_state_t session_state;
} sai_bfd_session_state_notification_t;

typedef struct _sai_icmp_echo_session_state_notification_t {
    sai_object_id_t icmp_echo_session_id;
    sai_icmp_echo_session_state_t session_state;
} sai_icmp_echo_session_state_notification_t;

/* counters_ids and counters are parallel arrays of number_of_counters elements: the value of
   counters_ids[2] is counters[2]. Both lie outside the structure, so a plain assignment shares
   them. */
typedef struct _sai_twamp_session_stats_data_t {
    uint32_t index;
    uint32_t number_of_counters;
    sai_stat_id_t* counters_ids;
    uint64_t* counters;
} sai_twamp_session_stats_data_t;

typedef struct _sai_twamp_session_event_notification_data_t {
    sai_object_id_t twamp_session_id;
    sai_twamp_session_state_t session_state;
    /* Embedded by value, but its two array pointers still refer to outside storage, so keeping
       this event needs a deep copy. */
    sai_twamp_session_stats_data_t session_stats;
} sai_twamp_session_event_notification_data_t;

typedef struct _sai_ha_set_event_data_t {
    sai_ha_set_event_t event_type;
    sai_object_id_t ha_set_id;
} sai_ha_set_event_data_t;

typedef struct _sai_ha_scope_event_data_t {
    sai_ha_scope_event_t event_type;
    sai_object_id_t ha_scope_id;
    sai_drox_ha_role_t ha_role;
    uint32_t flow_version;
    sai_drox_ha_state_t ha_state;
} sai_ha_scope_event_data_t;

/* Holds a single reserved field, since standard C does not allow a structure without members. */
typedef struct _sai_ser_health_data_t {
    uint32_t data_type_reserved;
} sai_ser_health_data_t;

typedef struct _sai_switch_health_data_t {
    /* Selects the member of data that is valid; read it before touching the union. */
    sai_health_data_type_t data_type;
    union {
        sai_ser_health_data_t ser;
    } data;
} sai_switch_health_data_t;

typedef void (*sai_switch_state_change_notification_fn)(sai_object_id_t switch_id,
                                                        sai_switch_oper_status_t switch_oper_status);
typedef void (*sai_switch_shutdown_request_notification_fn)(sai_object_id_t switch_id);
/* No switch ID is passed, so a receiver that handles several switches must derive the switch from
   the records, for instance from the entry key. */
typedef void (*sai_fdb_event_notification_fn)(uint32_t count, const sai_fdb_event_notification_data_t* data);
typedef void (*sai_port_state_change_notification_fn)(uint32_t count, const sai_port_oper_status_notification_t* data);
/* buffer holds buffer_size raw bytes and may contain zeros, so it must not be handled as a string.
   Details about the packet come separately in attr_list. */
typedef void (*sai_packet_event_notification_fn)(sai_object_id_t switch_id, sai_size_t buffer_size, const void* buffer,
                                                 uint32_t attr_count, const sai_attribute_t* attr_list);
typedef void (*sai_queue_pfc_deadlock_notification_fn)(uint32_t count,
                                                       const sai_queue_deadlock_notification_data_t* data);
typedef void (*sai_bfd_session_state_change_notification_fn)(uint32_t count,
                                                             const sai_bfd_session_state_notification_t* data);
/* The first argument is the ID of the TAM event object, not of the switch as in the packet
   callback, although the rest of the signature is the same. */
typedef void (*sai_tam_event_notification_fn)(sai_object_id_t tam_event_id, sai_size_t buffer_size, const void* buffer,
                                              uint32_t attr_count, const sai_attribute_t* attr_list);
/* The records are untyped, so count cannot be used to step through data until the pointer is cast
   to a concrete record type. */
typedef void (*sai_ipsec_sa_status_change_notification_fn)(uint32_t count, const void* data);
typedef void (*sai_nat_event_notification_fn)(uint32_t count, const sai_nat_event_notification_data_t* data);
/* The health data and the description are passed by value, yet the description's bytes remain
   behind its list pointer. The const covers the count and the pointer, not the bytes. */
typedef void (*sai_switch_asic_sdk_health_event_notification_fn)(
    sai_object_id_t switch_id, sai_switch_asic_sdk_health_severity_t severity, sai_timespec_t timestamp,
    sai_switch_asic_sdk_health_category_t category, sai_switch_health_data_t data, const sai_u8_list_t description);
typedef void (*sai_port_host_tx_ready_notification_fn)(sai_object_id_t switch_id, sai_object_id_t port_id,
                                                       sai_port_host_tx_ready_status_t host_tx_ready_status);
typedef void (*sai_twamp_session_event_notification_fn)(uint32_t count,
                                                        const sai_twamp_session_event_notification_data_t* data);
typedef void (*sai_icmp_echo_session_state_change_notification_fn)(
    uint32_t count, const sai_icmp_echo_session_state_notification_t* data);
typedef void (*sai_extended_port_state_change_notification_fn)(uint32_t count, const void* data);
typedef void (*sai_tam_tel_type_config_change_notification_fn)(sai_object_id_t tam_tel_id);
typedef void (*sai_ha_set_event_notification_fn)(uint32_t count, const sai_ha_set_event_data_t* data);
typedef void (*sai_ha_scope_event_notification_fn)(uint32_t count, const sai_ha_scope_event_data_t* data);

/* Member order matches the notify index of the switch pointer attributes. */
typedef struct _sai_switch_notifications_t {
    /* Slot 0. Inserting or reordering members shifts the position of those after it and breaks the
       match with the attributes' notify index; on_ha_scope_event, the last one, is slot 17. */
    sai_switch_state_change_notification_fn on_switch_state_change;
    sai_switch_shutdown_request_notification_fn on_switch_shutdown_request;
    sai_fdb_event_notification_fn on_fdb_event;
    sai_port_state_change_notification_fn on_port_state_change;
    sai_packet_event_notification_fn on_packet_event;
    sai_queue_pfc_deadlock_notification_fn on_queue_pfc_deadlock;
    sai_bfd_session_state_change_notification_fn on_bfd_session_state_change;
    sai_tam_event_notification_fn on_tam_event;
    sai_ipsec_sa_status_change_notification_fn on_ipsec_sa_status_change;
    sai_nat_event_notification_fn on_nat_event;
    sai_switch_asic_sdk_health_event_notification_fn on_switch_asic_sdk_health_event;
    sai_port_host_tx_ready_notification_fn on_port_host_tx_ready;
    sai_twamp_session_event_notification_fn on_twamp_session_event;
    sai_icmp_echo_session_state_change_notification_fn on_icmp_echo_session_state_change;
    sai_extended_port_state_change_notification_fn on_extended_port_state_change;
    sai_tam_tel_type_config_change_notification_fn on_tam_tel_type_config_change;
    sai_ha_set_event_notification_fn on_ha_set_event;
    sai_ha_scope_event_notification_fn on_ha_scope_event;
} sai_switch_notifications_t;

/* Written by hand and not derived from the structure, so adding a callback means raising this
   number as well. */
#define SAI_SWITCH_NOTIFICATION_COUNT 18

#ifdef __cplusplus
}
#endif

#endif
