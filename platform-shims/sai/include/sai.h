/*
 * Stand-in for the SAI C API entry header: API initialisation and query,
 * the per-API method tables, the global query and bulk statistics calls.
 * A vendor library (or the stand-in platform-shims/saistub) implements the
 * functions declared here.
 */
#ifndef ZUVEX_SAI_H
#define ZUVEX_SAI_H

#include <saiapis.h>
#include <saiattributes.h>
#include <saientries.h>
#include <sainotifications.h>
#include <saistats.h>
#include <saitypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C entry points through which a host program drives a switch library, with a
   function-pointer type for each so the same calls can also be looked up by name at run time. The
   host passes a service table to sai_api_initialize, and the library calls back through it to read
   its profile. sai_api_query then hands out one method table per API, while the remaining calls
   work across object types. The capability, key and bulk calls write into storage the caller
   supplies. C linkage keeps the symbol names unmangled, which a lookup by name depends on. */
typedef struct _sai_service_method_table_t {
    /* Value of a profile variable, or NULL when it is not set. */
    const char* (*profile_get_value)(sai_switch_profile_id_t profile_id, const char* variable);
    /* Next profile variable; variable NULL restarts; returns -1 at the end. */
    int (*profile_get_next_value)(sai_switch_profile_id_t profile_id, const char** variable, const char** value);
} sai_service_method_table_t;

/* Global entry points, each with the type of its pointer. */
typedef sai_status_t (*sai_api_initialize_fn)(uint64_t flags, const sai_service_method_table_t* services);
/* The table comes back through an untyped pointer, so the compiler cannot check that the caller's
   table type matches the api value passed. A mismatched pair compiles and then calls through the
   wrong slots. */
typedef sai_status_t (*sai_api_query_fn)(sai_api_t api, void** api_method_table);
typedef sai_status_t (*sai_api_uninitialize_fn)(void);
typedef sai_status_t (*sai_log_set_fn)(sai_api_t api, sai_log_level_t log_level);
/* Returns the type itself instead of a status, so a caller has to recognise a failed lookup from
   the returned value. */
typedef sai_object_type_t (*sai_object_type_query_fn)(sai_object_id_t object_id);
/* Like the type query, this has no status; the result is an object ID and should be compared with
   SAI_NULL_OBJECT_ID before use. */
typedef sai_object_id_t (*sai_switch_id_query_fn)(sai_object_id_t object_id);
typedef sai_status_t (*sai_dbg_generate_dump_fn)(const char* dump_file_name);
/* The count here is 64 bits wide, while sai_get_object_count writes 32 bits. The two result
   variables cannot be shared, because a 32-bit variable passed here through a cast would be
   overrun by four bytes. */
typedef sai_status_t (*sai_object_type_get_availability_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                            uint32_t attr_count, const sai_attribute_t* attr_list,
                                                            uint64_t* count);
typedef sai_status_t (*sai_query_attribute_capability_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                          sai_attr_id_t attr_id,
                                                          sai_attr_capability_t* attr_capability);
/* The list is both input and output: the caller points it at its own array and sets count to the
   capacity, and the library writes back the number of values. */
typedef sai_status_t (*sai_query_attribute_enum_values_capability_fn)(sai_object_id_t switch_id,
                                                                      sai_object_type_t object_type,
                                                                      sai_attr_id_t attr_id,
                                                                      sai_s32_list_t* enum_values_capability);
typedef sai_status_t (*sai_query_stats_capability_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                      sai_stat_capability_list_t* stats_capability);
typedef sai_status_t (*sai_query_stats_st_capability_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                         sai_stat_st_capability_list_t* stats_capability);
typedef sai_status_t (*sai_query_api_version_fn)(sai_api_version_t* version);
/* attr_count and attr_list are arrays that run parallel to object_key, not single results. With
   two objects wanting 3 and 1 attributes, attr_count is {3, 1} and attr_list[1] points at a single
   attribute. Each object also has its own slot in object_statuses. */
typedef sai_status_t (*sai_bulk_get_attribute_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                  uint32_t object_count, const sai_object_key_t* object_key,
                                                  uint32_t* attr_count, sai_attribute_t** attr_list,
                                                  sai_status_t* object_statuses);
/* Results land in one flat array that needs object_count * number_of_counters slots, grouped by
   object. Counter j of object i is at i * number_of_counters + j, so with 3 objects and 4 counters
   the array holds 12 values and object 2, counter 1 is at index 9. */
typedef sai_status_t (*sai_bulk_object_get_stats_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                     uint32_t object_count, const sai_object_key_t* object_key,
                                                     uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                                     sai_stats_mode_t mode, sai_status_t* object_statuses,
                                                     uint64_t* counters);
/* Takes the same keys and counter IDs as the bulk read but has no counters array, so values
   cleared here are not handed back. */
typedef sai_status_t (*sai_bulk_object_clear_stats_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                       uint32_t object_count, const sai_object_key_t* object_key,
                                                       uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                                       sai_stats_mode_t mode, sai_status_t* object_statuses);
typedef sai_status_t (*sai_get_maximum_attribute_count_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                           uint32_t* count);
typedef sai_status_t (*sai_get_object_count_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                uint32_t* count);
/* object_count carries the capacity of object_list in and the number of keys out. A size taken
   earlier from sai_get_object_count can be out of date if objects were created in between. */
typedef sai_status_t (*sai_get_object_key_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              uint32_t* object_count, sai_object_key_t* object_list);
typedef sai_status_t (*sai_query_object_stage_fn)(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                  uint32_t attr_count, const sai_attribute_t* attr_list,
                                                  uint32_t* stage);
/* obj_list is passed by value, which copies just the count and the pointer; the IDs stay in the
   caller's array. buffer_size is a pointer so that the capacity can go in and the used size can
   come out. */
typedef sai_status_t (*sai_tam_telemetry_get_data_fn)(sai_object_id_t switch_id, sai_object_list_t obj_list,
                                                      bool clear_on_read, sai_size_t* buffer_size, void* buffer);

/* This prototype and those below repeat the pointer types above by hand. A changed signature has
   to be edited in both places, since nothing in this header ties a function to its pointer type. */
sai_status_t sai_api_initialize(uint64_t flags, const sai_service_method_table_t* services);
sai_status_t sai_api_query(sai_api_t api, void** api_method_table);
sai_status_t sai_api_uninitialize(void);
sai_status_t sai_log_set(sai_api_t api, sai_log_level_t log_level);
sai_object_type_t sai_object_type_query(sai_object_id_t object_id);
sai_object_id_t sai_switch_id_query(sai_object_id_t object_id);
sai_status_t sai_dbg_generate_dump(const char* dump_file_name);
sai_status_t sai_object_type_get_availability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              uint32_t attr_count, const sai_attribute_t* attr_list, uint64_t* count);
sai_status_t sai_query_attribute_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                            sai_attr_id_t attr_id, sai_attr_capability_t* attr_capability);
sai_status_t sai_query_attribute_enum_values_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                        sai_attr_id_t attr_id, sai_s32_list_t* enum_values_capability);
sai_status_t sai_query_stats_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                        sai_stat_capability_list_t* stats_capability);
/* Differs from sai_query_stats_capability in its list element, which adds a minimum polling
   interval to each statistic. The elements differ in size, so an array made for one query cannot
   serve the other. */
sai_status_t sai_query_stats_st_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                           sai_stat_st_capability_list_t* stats_capability);
/* Reports one integer in the SAI_VERSION encoding, so versions compare with plain < and >. For
   example, 1.16.1 arrives as 11601, which is above the minimum of 10900. */
sai_status_t sai_query_api_version(sai_api_version_t* version);
sai_status_t sai_get_maximum_attribute_count(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t* count);
sai_status_t sai_get_object_count(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t* count);
sai_status_t sai_get_object_key(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t* object_count,
                                sai_object_key_t* object_list);
sai_status_t sai_query_object_stage(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t attr_count,
                                    const sai_attribute_t* attr_list, uint32_t* stage);
sai_status_t sai_tam_telemetry_get_data(sai_object_id_t switch_id, sai_object_list_t obj_list, bool clear_on_read,
                                        sai_size_t* buffer_size, void* buffer);
/* Statuses are per object, so the overall return value alone does not tell which entries of
   attr_list hold usable values. */
sai_status_t sai_bulk_get_attribute(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                    const sai_object_key_t* object_key, uint32_t* attr_count,
                                    sai_attribute_t** attr_list, sai_status_t* object_statuses);
sai_status_t sai_bulk_object_get_stats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                       const sai_object_key_t* object_key, uint32_t number_of_counters,
                                       const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                       sai_status_t* object_statuses, uint64_t* counters);
sai_status_t sai_bulk_object_clear_stats(sai_object_id_t switch_id, sai_object_type_t object_type,
                                         uint32_t object_count, const sai_object_key_t* object_key,
                                         uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                         sai_stats_mode_t mode, sai_status_t* object_statuses);

/* Profile keys the vendor library reads through the service-method table. */
#define SAI_KEY_BOOT_TYPE "SAI_BOOT_TYPE"
/* Passed as the variable argument of profile_get_value, where a NULL answer means that no file was
   configured. */
#define SAI_KEY_WARM_BOOT_READ_FILE "SAI_WARM_BOOT_READ_FILE"
/* Kept apart from the read key so that the state saved for the next boot can go to a different
   file from the one being restored. */
#define SAI_KEY_WARM_BOOT_WRITE_FILE "SAI_WARM_BOOT_WRITE_FILE"

#ifdef __cplusplus
}
#endif

#endif
