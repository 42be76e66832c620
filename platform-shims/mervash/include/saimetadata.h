/*
 * Stand-in for the SAI metadata library's C interface (libmervashdata and
 * the lookups of libmervash): metadata tables, lookups, generic calls over a
 * table of API pointers, the notification-pointer rewrite and the log hook.
 */
#ifndef ZUVEX_SAIMETADATA_H
#define ZUVEX_SAIMETADATA_H

#include <saimetadatatables.h>
#include <saimetadatatypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Object-type information, or NULL for an unknown type or the NULL type. */
const sai_object_type_info_t* sai_metadata_get_object_type_info(sai_object_type_t object_type);

/* Attribute metadata by object type and ID, or NULL. */
const sai_attr_metadata_t* sai_metadata_get_attr_metadata(sai_object_type_t object_type, sai_attr_id_t attr_id);

/* Attribute metadata by its ID name ("SAI_PORT_ATTR_SPEED"), or NULL; NULL name gives NULL. */
const sai_attr_metadata_t* sai_metadata_get_attr_metadata_by_attr_id_name(const char* attr_id_name);

/* The attribute of the list with this ID, or NULL. */
const sai_attribute_t* sai_metadata_get_attr_by_id(sai_attr_id_t id, uint32_t attr_count,
                                                   const sai_attribute_t* attr_list);

/* True when the type has object-type information (the NULL type is not valid). */
bool sai_metadata_is_object_type_valid(sai_object_type_t object_type);

/* Name of an enum value, or NULL when the value is not in the enum. */
const char* sai_metadata_get_enum_value_name(const sai_enum_metadata_t* metadata, int value);

/*
 * Replaces, in place, the value of every switch notification-pointer
 * attribute of the list by the record's function of the same kind. Other
 * attributes are left alone; a NULL record or list does nothing.
 */
void sai_metadata_update_attribute_notification_pointers(const sai_switch_notifications_t* sn, uint32_t count,
                                                         sai_attribute_t* attrs);

typedef void (*sai_metadata_log_fn)(sai_log_level_t log_level, const char* file, int line, const char* function,
                                    const char* format, ...) __attribute__((format(printf, 5, 6)));

/* Log hook of the metadata libraries; NULL (the default) drops the lines. */
extern volatile sai_metadata_log_fn sai_metadata_log;

#ifdef __cplusplus
}
#endif

#endif
