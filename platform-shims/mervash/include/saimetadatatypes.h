/*
 * Stand-in for the SAI metadata library's table types (libmervashdata):
 * enum, attribute, struct-member, reverse-graph and object-type records.
 * The tables themselves are generated from platform-shims/sai/sai.def.
 */
#ifndef ZUVEX_SAIMETADATATYPES_H
#define ZUVEX_SAIMETADATATYPES_H

#include <sai.h>
#include <saimetadatavaluetypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes SAI object types, attributes, enums and entry members as constant records, so generic
   code can work on an object without code written for its type. A lookup starts at an object-type
   record and follows its pointers to the attribute, struct-member and reverse-graph records;
   attributes and members in turn point to the enum record that names their values. The pointers
   here are to const data and the records have no code to free it. The flags are single bits, so
   one attribute can carry several at once. */
typedef enum _sai_attr_flags_t {
    SAI_ATTR_FLAGS_MANDATORY_ON_CREATE = (1 << 0),
    SAI_ATTR_FLAGS_CREATE_ONLY = (1 << 1),
    SAI_ATTR_FLAGS_CREATE_AND_SET = (1 << 2),
    SAI_ATTR_FLAGS_READ_ONLY = (1 << 3),
    SAI_ATTR_FLAGS_KEY = (1 << 4),
    SAI_ATTR_FLAGS_DYNAMIC = (1 << 5),
    SAI_ATTR_FLAGS_SPECIAL = (1 << 6),
} sai_attr_flags_t;

/* These tests mask one bit and compare it with itself, which gives a plain true or false whatever
   other bits are set. With x = 5 (bits 1 and 4), the mandatory-on-create and create-and-set tests
   are true, while create-only gives 5 & 2 = 0 and is false. */
#define SAI_HAS_FLAG_MANDATORY_ON_CREATE(x) \
    (((x)&SAI_ATTR_FLAGS_MANDATORY_ON_CREATE) == SAI_ATTR_FLAGS_MANDATORY_ON_CREATE)
#define SAI_HAS_FLAG_CREATE_ONLY(x) (((x)&SAI_ATTR_FLAGS_CREATE_ONLY) == SAI_ATTR_FLAGS_CREATE_ONLY)
#define SAI_HAS_FLAG_CREATE_AND_SET(x) (((x)&SAI_ATTR_FLAGS_CREATE_AND_SET) == SAI_ATTR_FLAGS_CREATE_AND_SET)
#define SAI_HAS_FLAG_READ_ONLY(x) (((x)&SAI_ATTR_FLAGS_READ_ONLY) == SAI_ATTR_FLAGS_READ_ONLY)
#define SAI_HAS_FLAG_KEY(x) (((x)&SAI_ATTR_FLAGS_KEY) == SAI_ATTR_FLAGS_KEY)

/* values and valuesnames are parallel arrays of valuescount elements: the name of values[i] is
   valuesnames[i]. sai_metadata_get_enum_value_name scans them from the front, so of two equal
   values the earlier name is the one found. It does not look at ignorevalues, so an alias has no
   name there. */
typedef struct _sai_enum_metadata_t {
    const char* name;
    size_t valuescount;
    const int* values;
    const char* const* valuesnames;
    const char* const* valuesshortnames;
    bool containsflags;
    /* Accepted on input as aliases of a current value, never written. */
    const int* ignorevalues;
    const char* const* ignorevaluesnames;
    sai_object_type_t objecttype; /* for attribute-id enums, else NULL type */
} sai_enum_metadata_t;

typedef struct _sai_attr_condition_t {
    sai_attr_id_t attrid;
    sai_attribute_value_t condition;
} sai_attr_condition_t;

/* An attribute is identified by objecttype and attrid together, since the lookup by ID first picks
   the object type. attridname is the text form: serialize_attr_list writes it as the field and the
   SaiAttributeList constructor finds the record by it. */
typedef struct _sai_attr_metadata_t {
    sai_object_type_t objecttype;
    sai_attr_id_t attrid;
    const char* attridname;
    const char* brief;
    /* Tells which member of the attribute's value union is in use. Parsing, writing and freeing a
       value all depend on it, so the same type must be used for all three. */
    sai_attr_value_type_t attrvaluetype;
    sai_attr_flags_t flags;
    const sai_object_type_t* allowedobjecttypes;
    size_t allowedobjecttypeslength;
    bool allowrepetitiononlist;
    bool allowmixedobjecttypes;
    bool allowemptylist;
    bool allownullobjectid;
    bool isoidattribute;
    sai_default_value_type_t defaultvaluetype;
    const sai_attribute_value_t* defaultvalue;
    sai_object_type_t defaultvalueobjecttype;
    sai_attr_id_t defaultvalueattrid;
    bool storedefaultvalue;
    bool isenum;
    bool isenumlist;
    const sai_enum_metadata_t* enummetadata;
    sai_attr_condition_type_t conditiontype;
    const sai_attr_condition_t* const* conditions;
    size_t conditionslength;
    bool isconditional;
    bool isvlan;
    bool isaclfield;
    bool isaclaction;
    bool isaclmask;
    bool ismandatoryoncreate;
    bool iscreateonly;
    bool iscreateandset;
    bool isreadonly;
    bool iskey;
    bool isprimitive;
    /* Member index in sai_switch_notifications_t, or -1. */
    int notificationtype;
    bool iscallback;
    bool iscustom;
    bool isextensionattr;
    sai_api_version_t apiversion;
    bool nextrelease;
} sai_attr_metadata_t;

/* Both accessors take the whole meta key, not the entry within it, so a caller can read or replace
   an object ID in an entry without knowing the entry's structure. */
typedef sai_object_id_t (*sai_meta_get_struct_member_oid_fn)(const sai_object_meta_key_t* object_meta_key);
typedef void (*sai_meta_set_struct_member_oid_fn)(sai_object_meta_key_t* object_meta_key, sai_object_id_t oid);

/* One field of an entry structure. The entry codec copies size bytes between the entry at offset
   and the start of a sai_attribute_value_t, then treats that value as membervaluetype. So size
   must not exceed the value union, and the type must match the field's real layout. */
typedef struct _sai_struct_member_info_t {
    sai_attr_value_type_t membervaluetype;
    const char* membername;
    bool isvlan;
    const sai_object_type_t* allowedobjecttypes;
    size_t allowedobjecttypeslength;
    bool isenum;
    const sai_enum_metadata_t* enummetadata;
    sai_meta_get_struct_member_oid_fn getoid;
    sai_meta_set_struct_member_oid_fn setoid;
    size_t offset; /* within the entry structure */
    size_t size;
} sai_struct_member_info_t;

/* An edge stored backwards, so that the users of a type can be found from the type itself.
   attrmetadata and structmember describe the place in depobjecttype that holds the reference. */
typedef struct _sai_rev_graph_member_t {
    sai_object_type_t objecttype;    /* the type referred to */
    sai_object_type_t depobjecttype; /* the type that refers */
    const sai_attr_metadata_t* attrmetadata;
    const sai_struct_member_info_t* structmember;
} sai_rev_graph_member_t;

/* Create is the one generic call of the four whose meta key is not const, so it can write to the
   key. It also takes the switch ID as a separate argument, which the other three do not. */
typedef sai_status_t (*sai_meta_generic_create_fn)(sai_object_meta_key_t* meta_key, sai_object_id_t switch_id,
                                                   uint32_t attr_count, const sai_attribute_t* attr_list);
typedef sai_status_t (*sai_meta_generic_remove_fn)(const sai_object_meta_key_t* meta_key);
typedef sai_status_t (*sai_meta_generic_set_fn)(const sai_object_meta_key_t* meta_key, const sai_attribute_t* attr);
typedef sai_status_t (*sai_meta_generic_get_fn)(const sai_object_meta_key_t* meta_key, uint32_t attr_count,
                                                sai_attribute_t* attr_list);

/* The root record for one object type. sai_metadata_get_object_type_info finds it by the type's
   number, and the entry codec recognises it by address, so code should pass on the pointer from
   the table and not a copy of the record. */
typedef struct _sai_object_type_info_t {
    sai_object_type_t objecttype;
    const char* objecttypename;
    sai_attr_id_t attridstart;
    sai_attr_id_t attridend;
    const sai_enum_metadata_t* enummetadata;
    /* NULL-terminated, ascending attribute ID. */
    const sai_attr_metadata_t* const* attrmetadata;
    /* Must match the number of records before the terminating NULL: the attribute lookup uses this
       length, not the terminator, as the bound for its direct index and its binary search. */
    size_t attrmetadatalength;
    /* Marks types whose key is an entry structure. The entry codec refuses types without it, and
       the meta-key text uses isobjectid to choose between an object ID and an entry after the
       colon. */
    bool isnonobjectid;
    bool isobjectid;
    /* NULL-terminated; entries only. */
    const sai_struct_member_info_t* const* structmembers;
    size_t structmemberscount;
    /* NULL-terminated: attributes and members of other types that refer to this one. */
    const sai_rev_graph_member_t* const* revgraphmembers;
    size_t revgraphmemberscount;
    sai_meta_generic_create_fn create;
    sai_meta_generic_remove_fn remove;
    sai_meta_generic_set_fn set;
    sai_meta_generic_get_fn get;
    const sai_enum_metadata_t* statenum;
    bool isextensionobject;
} sai_object_type_info_t;

/* The 21 global SAI entry points as one record, alphabetical by function. */
typedef struct _sai_global_apis_t {
    sai_api_initialize_fn api_initialize;
    sai_api_query_fn api_query;
    sai_api_uninitialize_fn api_uninitialize;
    sai_bulk_get_attribute_fn bulk_get_attribute;
    sai_bulk_object_clear_stats_fn bulk_object_clear_stats;
    sai_bulk_object_get_stats_fn bulk_object_get_stats;
    sai_dbg_generate_dump_fn dbg_generate_dump;
    sai_get_maximum_attribute_count_fn get_maximum_attribute_count;
    sai_get_object_count_fn get_object_count;
    sai_get_object_key_fn get_object_key;
    sai_log_set_fn log_set;
    sai_object_type_get_availability_fn object_type_get_availability;
    sai_object_type_query_fn object_type_query;
    sai_query_api_version_fn query_api_version;
    sai_query_attribute_capability_fn query_attribute_capability;
    sai_query_attribute_enum_values_capability_fn query_attribute_enum_values_capability;
    sai_query_object_stage_fn query_object_stage;
    sai_query_stats_capability_fn query_stats_capability;
    sai_query_stats_st_capability_fn query_stats_st_capability;
    sai_switch_id_query_fn switch_id_query;
    sai_tam_telemetry_get_data_fn tam_telemetry_get_data;
} sai_global_apis_t;

#ifdef __cplusplus
}
#endif

#endif
