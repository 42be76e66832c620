/*
 * Stand-in for the SAI metadata library's text forms (libmervash).
 *
 * Every serialiser gives one fixed text per value; every deserialiser takes
 * that text back and throws std::invalid_argument (holding the offending
 * input) for anything malformed, leaving its output untouched. Deserialisers
 * of lists and notification arrays allocate with new[]; the matching
 * sai_deserialize_free_* releases them.
 *
 * Text forms: object IDs "oid:0x<hex>"; enum values by their full names
 * (unknown values in decimal); lists "<count>:<e1>,<e2>" or "<count>:null"
 * when only the count is carried; entries as JSON objects with members
 * sorted by name and no blanks; meta keys "<object type name>:<oid or entry>".
 */
#ifndef ZUVEX_SAI_SERIALIZE_H
#define ZUVEX_SAI_SERIALIZE_H

#include <saimetadata.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Numbers, addresses and identifiers.
std::string sai_serialize_number(uint64_t number, bool hex = false);
// Separate from the unsigned form so that negative values keep their sign. A plain int or uint32_t
// argument converts equally well to both overloads and is ambiguous, so cast it to one of the two
// 64-bit types.
std::string sai_serialize_number(int64_t number);
// Pass the same hex flag as was used for writing. The overload is chosen by the output variable,
// which must have exactly one of the three types, as a non-const reference does not bind to a
// converted value.
void sai_deserialize_number(const std::string& s, uint64_t& number, bool hex = false);
void sai_deserialize_number(const std::string& s, uint32_t& number, bool hex = false);
// The signed reader is 32 bits wide while the signed serialiser takes 64, so larger values written
// by the latter cannot be read back through this one.
void sai_deserialize_number(const std::string& s, int32_t& number);
std::string sai_serialize_object_id(sai_object_id_t oid);
// By the form given above, "oid:0x1a" stands for the id 26.
void sai_deserialize_object_id(const std::string& s, sai_object_id_t& oid);
std::string sai_serialize_mac(const sai_mac_t mac);
// The output is a reference to the whole array type, so the caller needs a real sai_mac_t; a
// pointer to bytes does not fit. The serialiser's array parameter is an ordinary pointer.
void sai_deserialize_mac(const std::string& s, sai_mac_t& mac);
std::string sai_serialize_ipv4(sai_ip4_t ip);
void sai_deserialize_ipv4(const std::string& s, sai_ip4_t& ip);
std::string sai_serialize_ipv6(const sai_ip6_t ip);
void sai_deserialize_ipv6(const std::string& s, sai_ip6_t& ip);
std::string sai_serialize_ip_address(const sai_ip_address_t& ip);
// Fills the address family as well as the address, which the two bare forms above leave to the
// caller to know.
void sai_deserialize_ip_address(const std::string& s, sai_ip_address_t& ip);
std::string sai_serialize_ip_prefix(const sai_ip_prefix_t& prefix);
// Carries a mask in addition to family and address, so its text is not interchangeable with that
// of a plain address.
void sai_deserialize_ip_prefix(const std::string& s, sai_ip_prefix_t& prefix);

// Enumerations.
std::string sai_serialize_enum(int32_t value, const sai_enum_metadata_t* meta);
// The output is an int32_t whatever the enum, so a typed variable needs a temporary and a cast.
// Values without a name are written in decimal, which lets them survive the round trip too.
void sai_deserialize_enum(const std::string& s, const sai_enum_metadata_t* meta, int32_t& value);
std::string sai_serialize_object_type(sai_object_type_t type);
// The same names open a meta key, so a change to this form changes the keys as well.
void sai_deserialize_object_type(const std::string& s, sai_object_type_t& type);
std::string sai_serialize_status(sai_status_t status);
void sai_deserialize_status(const std::string& s, sai_status_t& status);
std::string sai_serialize_common_api(sai_common_api_t api);
void sai_deserialize_common_api(const std::string& s, sai_common_api_t& api);
std::string sai_serialize_api(sai_api_t api);
void sai_deserialize_api(const std::string& s, sai_api_t& api);
std::string sai_serialize_log_level(sai_log_level_t level);
void sai_deserialize_log_level(const std::string& s, sai_log_level_t& level);
std::string sai_serialize_stats_mode(sai_stats_mode_t mode);
void sai_deserialize_stats_mode(const std::string& s, sai_stats_mode_t& mode);
std::string sai_serialize_attr_value_type(sai_attr_value_type_t type);
void sai_deserialize_attr_value_type(const std::string& s, sai_attr_value_type_t& type);
std::string sai_serialize_redis_communication_mode(sai_redis_communication_mode_t mode);
void sai_deserialize_redis_communication_mode(const std::string& s, sai_redis_communication_mode_t& mode);
std::string sai_serialize_redis_notify_vexord(sai_redis_notify_vexord_t value);
void sai_deserialize_redis_notify_vexord(const std::string& s, sai_redis_notify_vexord_t& value);
std::string sai_serialize_fdb_event(sai_fdb_event_t event);
// Covers a single event kind; the array of complete events has its own functions with the suffix
// _ntf.
void sai_deserialize_fdb_event(const std::string& s, sai_fdb_event_t& event);

// Statistics enums: sai_serialize_port_stat(...) and kin.
#define ZUVEX_SAI_STAT_DECL(name, type)                 \
    std::string sai_serialize_##name(const type value); \
    void sai_deserialize_##name(const char* s, type* value);
// Declares one pair per statistics enum in the list. The readers differ from the rest of this
// header: they take a C string and a pointer to the result, so a std::string has to be passed
// through c_str() and the variable by address.
SAI_METADATA_STATS_ENUMS(ZUVEX_SAI_STAT_DECL)
#undef ZUVEX_SAI_STAT_DECL

// Attribute-id enums: sai_serialize_port_attr(...) and kin.
#define ZUVEX_SAI_ATTR_DECL(name, type)                        \
    std::string sai_serialize_##name##_attr(const type value); \
    void sai_deserialize_##name##_attr(const std::string& s, type& value);
SAI_METADATA_ATTR_ENUMS(ZUVEX_SAI_ATTR_DECL)
#undef ZUVEX_SAI_ATTR_DECL

// Attributes.
std::string sai_serialize_attr_id(const sai_attr_metadata_t& meta);
// Delivers a pointer to metadata and not a copy. There is no release function for it, and the
// caller must not delete it.
void sai_deserialize_attr_id(const std::string& s, const sai_attr_metadata_t*& meta);
std::string sai_serialize_attr_value(const sai_attr_metadata_t& meta, const sai_attribute_t& attr,
                                     bool countOnly = false);
// meta decides how the text is read and which member of the value is filled. countOnly must match
// the flag used for writing: "2:null" carries a count of 2 and no elements. Lists allocated here
// belong to the caller until the next function releases them.
void sai_deserialize_attr_value(const std::string& s, const sai_attr_metadata_t& meta, sai_attribute_t& attr,
                                bool countOnly = false);
// Takes the type because the attribute itself does not record it. It has to be the attrvaluetype
// of the metadata the value was parsed with; another one would pick the wrong member and free a
// pointer that is not there.
void sai_deserialize_free_attribute_value(sai_attr_value_type_t type, sai_attribute_t& attr);
std::string sai_serialize_qos_map_item(const sai_qos_map_t& item);

// Entries and meta keys.
#define ZUVEX_SAI_ENTRY_DECL(name, ot, type)             \
    std::string sai_serialize_##name(const type& entry); \
    void sai_deserialize_##name(const std::string& s, type& entry);
// Declares one pair per entry struct in the list, named after the entry. Sorted members and
// missing blanks give equal entries equal texts, so a text can serve as a lookup key.
SAI_METADATA_ENTRY_TYPES(ZUVEX_SAI_ENTRY_DECL)
#undef ZUVEX_SAI_ENTRY_DECL
std::string sai_serialize_object_meta_key(const sai_object_meta_key_t& key);
// Only the first ':' separates type and rest, as the rest contains more of them: "oid:0x1a" has
// one, and so does each member of a JSON entry. The type has to be read first, since it tells
// which of the two follows.
void sai_deserialize_object_meta_key(const std::string& s, sai_object_meta_key_t& key);

// Notifications.
std::string sai_serialize_fdb_event_ntf(uint32_t count, const sai_fdb_event_notification_data_t* data);
// Returns a new array through data and its length through count. Both belong together and go to
// the matching free function; the array notifications below follow the same pattern of three
// functions.
void sai_deserialize_fdb_event_ntf(const std::string& s, uint32_t& count, sai_fdb_event_notification_data_t** data);
// A bare array does not know its length, so count has to be the value the reader delivered.
void sai_deserialize_free_fdb_event_ntf(uint32_t count, sai_fdb_event_notification_data_t* data);

std::string sai_serialize_nat_event_ntf(uint32_t count, const sai_nat_event_notification_data_t* data);
// On malformed text the outputs stay as they were, so start with a null pointer and a zero count
// to be able to tell that there is nothing to release.
void sai_deserialize_nat_event_ntf(const std::string& s, uint32_t& count, sai_nat_event_notification_data_t** data);
void sai_deserialize_free_nat_event_ntf(uint32_t count, sai_nat_event_notification_data_t* data);

std::string sai_serialize_port_oper_status_ntf(uint32_t count, const sai_port_oper_status_notification_t* data);
void sai_deserialize_port_oper_status_ntf(const std::string& s, uint32_t& count,
                                          sai_port_oper_status_notification_t** data);
// Each notification type has its own release function because delete[] needs the real element
// type; do not swap them, even where the structs look alike.
void sai_deserialize_free_port_oper_status_ntf(uint32_t count, sai_port_oper_status_notification_t* data);

std::string sai_serialize_queue_deadlock_ntf(uint32_t count, const sai_queue_deadlock_notification_data_t* data);
// The array is allocated by this call, so a pointer already held in data must be released before
// it is reused.
void sai_deserialize_queue_deadlock_ntf(const std::string& s, uint32_t& count,
                                        sai_queue_deadlock_notification_data_t** data);
void sai_deserialize_free_queue_deadlock_ntf(uint32_t count, sai_queue_deadlock_notification_data_t* data);

std::string sai_serialize_bfd_session_state_ntf(uint32_t count, const sai_bfd_session_state_notification_t* data);
// The states of several sessions can travel in one text; the count says how many were in it.
void sai_deserialize_bfd_session_state_ntf(const std::string& s, uint32_t& count,
                                           sai_bfd_session_state_notification_t** data);
void sai_deserialize_free_bfd_session_state_ntf(uint32_t count, sai_bfd_session_state_notification_t* data);

std::string sai_serialize_icmp_echo_session_state_ntf(uint32_t count,
                                                      const sai_icmp_echo_session_state_notification_t* data);
void sai_deserialize_icmp_echo_session_state_ntf(const std::string& s, uint32_t& count,
                                                 sai_icmp_echo_session_state_notification_t** data);
void sai_deserialize_free_icmp_echo_session_state_ntf(uint32_t count, sai_icmp_echo_session_state_notification_t* data);

std::string sai_serialize_twamp_session_event_ntf(uint32_t count,
                                                  const sai_twamp_session_event_notification_data_t* data);
// The fuzz target feeds serialised output back into this reader, so a change of the text form has
// to be made in both functions together.
void sai_deserialize_twamp_session_event_ntf(const std::string& s, uint32_t& count,
                                             sai_twamp_session_event_notification_data_t** data);
void sai_deserialize_free_twamp_session_event_ntf(uint32_t count, sai_twamp_session_event_notification_data_t* data);

std::string sai_serialize_ha_set_event_ntf(uint32_t count, const sai_ha_set_event_data_t* data);
void sai_deserialize_ha_set_event_ntf(const std::string& s, uint32_t& count, sai_ha_set_event_data_t** data);
void sai_deserialize_free_ha_set_event_ntf(uint32_t count, sai_ha_set_event_data_t* data);

std::string sai_serialize_ha_scope_event_ntf(uint32_t count, const sai_ha_scope_event_data_t* data);
// Data already received through this pointer is not released by a further call; pair each
// successful read with one release.
void sai_deserialize_ha_scope_event_ntf(const std::string& s, uint32_t& count, sai_ha_scope_event_data_t** data);
void sai_deserialize_free_ha_scope_event_ntf(uint32_t count, sai_ha_scope_event_data_t* data);

std::string sai_serialize_port_host_tx_ready_ntf(sai_object_id_t switch_id, sai_object_id_t port_id,
                                                 sai_port_host_tx_ready_status_t status);
// One event and not an array: the three results are plain values, so there is no count and no
// release function.
void sai_deserialize_port_host_tx_ready_ntf(const std::string& s, sai_object_id_t& switch_id, sai_object_id_t& port_id,
                                            sai_port_host_tx_ready_status_t& status);

std::string sai_serialize_switch_shutdown_request(sai_object_id_t switch_id);
// The switch id is the only content, so the event kind has to be known from elsewhere before this
// reader is chosen.
void sai_deserialize_switch_shutdown_request(const std::string& s, sai_object_id_t& switch_id);

std::string sai_serialize_switch_oper_status(sai_object_id_t switch_id, sai_switch_oper_status_t status);
// Both results come from one text, and a malformed one changes neither of them.
void sai_deserialize_switch_oper_status(const std::string& s, sai_object_id_t& switch_id,
                                        sai_switch_oper_status_t& status);

std::string sai_serialize_switch_asic_sdk_health_event(sai_object_id_t switch_id,
                                                       sai_switch_asic_sdk_health_severity_t severity,
                                                       const sai_timespec_t& timestamp,
                                                       sai_switch_asic_sdk_health_category_t category,
                                                       const sai_switch_health_data_t& data,
                                                       const sai_u8_list_t& description);
// Five of the six results are plain values; description is a list whose storage is allocated here.
// Release it before using the same variable for another call, or the earlier storage is lost.
void sai_deserialize_switch_asic_sdk_health_event(const std::string& s, sai_object_id_t& switch_id,
                                                  sai_switch_asic_sdk_health_severity_t& severity,
                                                  sai_timespec_t& timestamp,
                                                  sai_switch_asic_sdk_health_category_t& category,
                                                  sai_switch_health_data_t& data, sai_u8_list_t& description);
// Takes only the description, as it is the one result that owns storage.
void sai_deserialize_free_switch_asic_sdk_health_event(sai_u8_list_t& description);

#endif
