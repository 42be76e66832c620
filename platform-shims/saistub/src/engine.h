// Internal interface between the generated method tables and the object
// engine of libsai. Every function answers a SAI status and never throws.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <sai.h>
}

namespace saistub {

// Declares the operations on switches, objects addressed by id, and entries addressed by key, with
// bulk forms, statistics, MDIO access and the FDB flush beside them. A switch has to exist before
// other objects and entries can be created on it. Objects are then reached by the id that create
// wrote, entries by the same key again. The bulk forms repeat the single operations and report per
// element.
sai_status_t createSwitch(sai_object_id_t* id, uint32_t n, const sai_attribute_t* attrs);
// Writes *id on success and leaves it alone on failure; a null id is refused.
sai_status_t createObject(sai_object_type_t t, sai_object_id_t* id, sai_object_id_t sw, uint32_t n,
                          const sai_attribute_t* attrs);
// Also takes the objects owned by this one, and answers OBJECT_IN_USE if something outside that
// group refers to any of them. A switch goes with everything on it.
sai_status_t removeObject(sai_object_type_t t, sai_object_id_t id);
sai_status_t setObject(sai_object_type_t t, sai_object_id_t id, const sai_attribute_t* attr);
sai_status_t getObject(sai_object_type_t t, sai_object_id_t id, uint32_t n, sai_attribute_t* attrs);

// The switch is taken from the key, so there is no parameter for it.
sai_status_t createEntry(const sai_object_meta_key_t& mk, uint32_t n, const sai_attribute_t* attrs);
sai_status_t removeEntry(const sai_object_meta_key_t& mk);
sai_status_t setEntry(const sai_object_meta_key_t& mk, const sai_attribute_t* attr);
sai_status_t getEntry(const sai_object_meta_key_t& mk, uint32_t n, sai_attribute_t* attrs);

// Element i has ac[i] attributes at al[i], and its result lands in st[i]. A count of 0 or a null
// st is an invalid parameter.
sai_status_t bulkCreate(sai_object_type_t t, sai_object_id_t sw, uint32_t count, const uint32_t* ac,
                        const sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_object_id_t* ids,
                        sai_status_t* st);
sai_status_t bulkRemove(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, sai_bulk_op_error_mode_t mode,
                        sai_status_t* st);
sai_status_t bulkSet(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, const sai_attribute_t* al,
                     sai_bulk_op_error_mode_t mode, sai_status_t* st);
sai_status_t bulkGet(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, const uint32_t* ac,
                     sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_status_t* st);
// The count is the size of keys, so ac, al and st need at least that many elements.
sai_status_t bulkCreateEntries(const std::vector<sai_object_meta_key_t>& keys, const uint32_t* ac,
                               const sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_status_t* st);
sai_status_t bulkRemoveEntries(const std::vector<sai_object_meta_key_t>& keys, sai_bulk_op_error_mode_t mode,
                               sai_status_t* st);
sai_status_t bulkSetEntries(const std::vector<sai_object_meta_key_t>& keys, const sai_attribute_t* al,
                            sai_bulk_op_error_mode_t mode, sai_status_t* st);
sai_status_t bulkGetEntries(const std::vector<sai_object_meta_key_t>& keys, const uint32_t* ac, sai_attribute_t** al,
                            sai_bulk_op_error_mode_t mode, sai_status_t* st);

sai_status_t getStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, uint64_t* c);
sai_status_t getStatsExt(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, sai_stats_mode_t mode,
                         uint64_t* c);
sai_status_t clearStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids);

// These four work on n consecutive registers from reg on; n must not be 0.
sai_status_t mdioRead(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val);
sai_status_t mdioWrite(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val);
sai_status_t mdioCl22Read(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val);
sai_status_t mdioCl22Write(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val);
// Without attributes it removes the switch's dynamic entries and keeps the static ones.
sai_status_t flushFdbEntries(sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs);

// Generated: the method tables.
void resetApiTables();
void* apiTable(sai_api_t api);
bool nullApiMethod(sai_api_t api, const std::string& method);

}  // namespace saistub
