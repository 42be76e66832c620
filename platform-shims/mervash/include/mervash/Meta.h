// SAI interface wrapper of the metadata library: every operation goes to
// the wrapped interface unchanged. The meta-key operations come from
// brontel::SaiInterface, which dispatches them to this wrapper's typed
// operations, so they reach the wrapped interface too.
//
// Header-only: users link brontel for the SaiInterface base.
#pragma once

#include <brontel/SaiInterface.h>

#include <memory>
#include <stdexcept>

namespace mervash {

// Forwards SAI calls to another implementation of the same interface and returns its result as it
// is. The two macros generate the overrides for entry types, which differ only in the struct they
// take; operations on object ids are written out by hand. Everything runs through one shared
// pointer that the constructor has checked, so the methods use it without testing it. There is no
// cache, lock or translation of ids, which leaves call order and thread rules to the wrapped
// object.
#define MERVASH_META_ENTRY_OPS(name, OT)                                                                               \
    sai_status_t create(const sai_##name##_t* entry, uint32_t attr_count, const sai_attribute_t* attr_list) override { \
        return m_impl->create(entry, attr_count, attr_list);                                                           \
    }                                                                                                                  \
    sai_status_t remove(const sai_##name##_t* entry) override { return m_impl->remove(entry); }                        \
    sai_status_t set(const sai_##name##_t* entry, const sai_attribute_t* attr) override {                              \
        return m_impl->set(entry, attr);                                                                               \
    }                                                                                                                  \
    sai_status_t get(const sai_##name##_t* entry, uint32_t attr_count, sai_attribute_t* attr_list) override {          \
        return m_impl->get(entry, attr_count, attr_list);                                                              \
    }

// The bulk counterpart of the macro above, for arrays of entries. The token pasting turns a name
// such as meter_bucket_entry into sai_meter_bucket_entry_t. OT is not used in the body; it is
// there because the list macros hand over two arguments per type. The arrays are passed by pointer
// without being read, so their lengths have to agree with object_count before the call.
#define MERVASH_META_BULK_ENTRY_OPS(name, OT)                                                                       \
    sai_status_t bulkCreate(uint32_t object_count, const sai_##name##_t* entries, const uint32_t* attr_count,       \
                            const sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,                       \
                            sai_status_t* object_statuses) override {                                               \
        return m_impl->bulkCreate(object_count, entries, attr_count, attr_list, mode, object_statuses);             \
    }                                                                                                               \
    sai_status_t bulkRemove(uint32_t object_count, const sai_##name##_t* entries, sai_bulk_op_error_mode_t mode,    \
                            sai_status_t* object_statuses) override {                                               \
        return m_impl->bulkRemove(object_count, entries, mode, object_statuses);                                    \
    }                                                                                                               \
    sai_status_t bulkSet(uint32_t object_count, const sai_##name##_t* entries, const sai_attribute_t* attr_list,    \
                         sai_bulk_op_error_mode_t mode, sai_status_t* object_statuses) override {                   \
        return m_impl->bulkSet(object_count, entries, attr_list, mode, object_statuses);                            \
    }                                                                                                               \
    sai_status_t bulkGet(uint32_t object_count, const sai_##name##_t* entries, const uint32_t* attr_count,          \
                         sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode, sai_status_t* object_statuses) \
        override {                                                                                                  \
        return m_impl->bulkGet(object_count, entries, attr_count, attr_list, mode, object_statuses);                \
    }

// Can stand wherever a brontel::SaiInterface is expected. Overrides declared in a derived class
// hide base overloads of the same name, so the using declarations bring those back; without them
// the meta-key forms could not be called on a Meta directly. A new virtual operation in the base
// needs a forwarding override here to reach the wrapped object.
class Meta : public brontel::SaiInterface {
public:
    // Throws std::invalid_argument for a null interface.
    explicit Meta(std::shared_ptr<brontel::SaiInterface> impl) : m_impl(std::move(impl)) {
        // Tests the member and not the parameter, because impl has been moved from and is empty by
        // now. Throwing here means that no Meta is ever constructed around a null interface.
        if (!m_impl) throw std::invalid_argument("mervash::Meta needs a SAI interface to wrap");
    }

    using brontel::SaiInterface::clearStats;
    using brontel::SaiInterface::create;
    using brontel::SaiInterface::get;
    using brontel::SaiInterface::getStats;
    using brontel::SaiInterface::getStatsExt;
    using brontel::SaiInterface::remove;
    using brontel::SaiInterface::set;

    // Constructing a Meta initialises nothing, so this call still has to be made. The table
    // pointer is handed on and not kept here, which leaves its lifetime a matter between the
    // caller and the wrapped interface.
    sai_status_t apiInitialize(uint64_t flags, const sai_service_method_table_t* table) override {
        return m_impl->apiInitialize(flags, table);
    }
    // Ends the API but not the ownership: the wrapped object stays referenced until this Meta is
    // destroyed.
    sai_status_t apiUninitialize() override { return m_impl->apiUninitialize(); }

    // The new id is written to object_id by the wrapped interface and reaches the caller
    // unaltered, so ids can be used on either of the two objects.
    sai_status_t create(sai_object_type_t object_type, sai_object_id_t* object_id, sai_object_id_t switch_id,
                        uint32_t attr_count, const sai_attribute_t* attr_list) override {
        return m_impl->create(object_type, object_id, switch_id, attr_count, attr_list);
    }
    // No record of created objects is held here, so nothing needs to be cleaned up after a
    // removal, whether it succeeds or fails.
    sai_status_t remove(sai_object_type_t object_type, sai_object_id_t object_id) override {
        return m_impl->remove(object_type, object_id);
    }
    // Takes exactly one attribute, hence no count; several changes need several calls or the bulk
    // form.
    sai_status_t set(sai_object_type_t object_type, sai_object_id_t object_id, const sai_attribute_t* attr) override {
        return m_impl->set(object_type, object_id, attr);
    }
    // The attribute array is input and output at once: the ids say what to read, and the values
    // are written straight into the caller's storage. List attributes need buffers supplied by the
    // caller.
    sai_status_t get(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t attr_count,
                     sai_attribute_t* attr_list) override {
        return m_impl->get(object_type, object_id, attr_count, attr_list);
    }

    // Expands the macros once per type in the two lists, so a type added there gets its overrides
    // without an edit here. The resulting overloads share their names and are told apart by the
    // entry pointer type. The macros are undefined after the class to keep them out of including
    // files.
    BRONTEL_SAI_ENTRY_TYPES(MERVASH_META_ENTRY_OPS)
    BRONTEL_SAI_BULK_ENTRY_TYPES(MERVASH_META_BULK_ENTRY_OPS)

    sai_status_t bulkCreate(sai_object_type_t object_type, sai_object_id_t switch_id, uint32_t object_count,
                            const uint32_t* attr_count, const sai_attribute_t** attr_list,
                            sai_bulk_op_error_mode_t mode, sai_object_id_t* object_id,
                            sai_status_t* object_statuses) override {
        // The output ids come after the mode here, whereas the other bulk calls take their ids
        // right after the count. Both orders have to be kept when arguments are changed.
        return m_impl->bulkCreate(object_type, switch_id, object_count, attr_count, attr_list, mode, object_id,
                                  object_statuses);
    }
    sai_status_t bulkRemove(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                            sai_bulk_op_error_mode_t mode, sai_status_t* object_statuses) override {
        // The returned status speaks for the call as a whole; the outcome of single objects is in
        // object_statuses, which the caller has to provide.
        return m_impl->bulkRemove(object_type, object_count, object_id, mode, object_statuses);
    }
    sai_status_t bulkSet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                         const sai_attribute_t* attr_list, sai_bulk_op_error_mode_t mode,
                         sai_status_t* object_statuses) override {
        // There is no attribute count: element i of attr_list belongs to element i of object_id,
        // one attribute per object.
        return m_impl->bulkSet(object_type, object_count, object_id, attr_list, mode, object_statuses);
    }
    sai_status_t bulkGet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                         const uint32_t* attr_count, sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,
                         sai_status_t* object_statuses) override {
        // Unlike the bulk set, this has a count and an array of attributes per object, so
        // attr_list is an array of pointers. The values are written into those arrays.
        return m_impl->bulkGet(object_type, object_count, object_id, attr_count, attr_list, mode, object_statuses);
    }

    // counters needs room for number_of_counters values, in the order of counter_ids.
    sai_status_t getStats(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                          const sai_stat_id_t* counter_ids, uint64_t* counters) override {
        return m_impl->getStats(object_type, object_id, number_of_counters, counter_ids, counters);
    }
    // The switch id precedes the object type here, the reverse of the getStats order. The list is
    // filled in the caller's struct.
    sai_status_t queryStatsCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                      sai_stat_capability_list_t* stats_capability) override {
        return m_impl->queryStatsCapability(switch_id, object_type, stats_capability);
    }
    sai_status_t queryStatsStCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                        sai_stat_st_capability_list_t* stats_capability) override {
        return m_impl->queryStatsStCapability(switch_id, object_type, stats_capability);
    }
    // Differs from getStats by the mode, which sits between the ids and the output array. It is
    // passed on even if it asks for a plain read, so the wrapped interface sees which of the two
    // calls was made.
    sai_status_t getStatsExt(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                             const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, uint64_t* counters) override {
        return m_impl->getStatsExt(object_type, object_id, number_of_counters, counter_ids, mode, counters);
    }
    sai_status_t clearStats(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                            const sai_stat_id_t* counter_ids) override {
        return m_impl->clearStats(object_type, object_id, number_of_counters, counter_ids);
    }
    // The counters of all objects share one flat array, so it needs object_count times
    // number_of_counters elements: 3 objects with 4 counters take 12. object_statuses needs only
    // one element per object, 3 in that case.
    sai_status_t bulkGetStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                              const sai_object_key_t* object_key, uint32_t number_of_counters,
                              const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, sai_status_t* object_statuses,
                              uint64_t* counters) override {
        return m_impl->bulkGetStats(switch_id, object_type, object_count, object_key, number_of_counters, counter_ids,
                                    mode, object_statuses, counters);
    }
    // Has no counter output, so the object_statuses array is the last argument.
    sai_status_t bulkClearStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                const sai_object_key_t* object_key, uint32_t number_of_counters,
                                const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                sai_status_t* object_statuses) override {
        return m_impl->bulkClearStats(switch_id, object_type, object_count, object_key, number_of_counters, counter_ids,
                                      mode, object_statuses);
    }
    // This form and the two after it address a meter bucket by its entry struct instead of an
    // object id. The pointer type selects the overload, so no object type is passed.
    sai_status_t getStats(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                          const sai_stat_id_t* counter_ids, uint64_t* counters) override {
        return m_impl->getStats(entry, number_of_counters, counter_ids, counters);
    }
    sai_status_t getStatsExt(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                             const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, uint64_t* counters) override {
        return m_impl->getStatsExt(entry, number_of_counters, counter_ids, mode, counters);
    }
    sai_status_t clearStats(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                            const sai_stat_id_t* counter_ids) override {
        return m_impl->clearStats(entry, number_of_counters, counter_ids);
    }

    // The attributes narrow down what is flushed. They are passed on unread, as Meta keeps no copy
    // of the table that would have to follow the flush.
    sai_status_t flushFdbEntries(sai_object_id_t switch_id, uint32_t attr_count,
                                 const sai_attribute_t* attr_list) override {
        return m_impl->flushFdbEntries(switch_id, attr_count, attr_list);
    }

    // reg_val is an output here and needs number_of_registers elements; in the write call it is
    // const input of the same length.
    sai_status_t switchMdioRead(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                uint32_t number_of_registers, uint32_t* reg_val) override {
        return m_impl->switchMdioRead(switch_id, device_addr, start_reg_addr, number_of_registers, reg_val);
    }
    sai_status_t switchMdioWrite(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                 uint32_t number_of_registers, const uint32_t* reg_val) override {
        return m_impl->switchMdioWrite(switch_id, device_addr, start_reg_addr, number_of_registers, reg_val);
    }
    // The Cl22 pair goes to its own operations on the wrapped interface and is not folded into the
    // two calls above, so the choice of register access is not lost on the way.
    sai_status_t switchMdioCl22Read(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                    uint32_t number_of_registers, uint32_t* reg_val) override {
        return m_impl->switchMdioCl22Read(switch_id, device_addr, start_reg_addr, number_of_registers, reg_val);
    }
    sai_status_t switchMdioCl22Write(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                     uint32_t number_of_registers, const uint32_t* reg_val) override {
        return m_impl->switchMdioCl22Write(switch_id, device_addr, start_reg_addr, number_of_registers, reg_val);
    }

    // Two results come back: the status as return value and the number through count. Look at
    // count only after a successful status.
    sai_status_t objectTypeGetAvailability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                           uint32_t attr_count, const sai_attribute_t* attr_list,
                                           uint64_t* count) override {
        return m_impl->objectTypeGetAvailability(switch_id, object_type, attr_count, attr_list, count);
    }
    sai_status_t queryAttributeCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                          sai_attr_id_t attr_id, sai_attr_capability_t* capability) override {
        return m_impl->queryAttributeCapability(switch_id, object_type, attr_id, capability);
    }
    // The value list is filled in place, so the caller sets up its buffer and capacity beforehand.
    sai_status_t queryAttributeEnumValuesCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                    sai_attr_id_t attr_id,
                                                    sai_s32_list_t* enum_values_capability) override {
        return m_impl->queryAttributeEnumValuesCapability(switch_id, object_type, attr_id, enum_values_capability);
    }

    // This query and the next return the answer itself and not a status, so a failure can only
    // show as a special value of the wrapped interface, which is passed on as it is.
    sai_object_type_t objectTypeQuery(sai_object_id_t object_id) override { return m_impl->objectTypeQuery(object_id); }
    sai_object_id_t switchIdQuery(sai_object_id_t object_id) override { return m_impl->switchIdQuery(object_id); }

    // The level is not remembered here; logGet asks the wrapped interface again, so changes made
    // to it directly are seen too.
    sai_status_t logSet(sai_api_t api, sai_log_level_t log_level) override { return m_impl->logSet(api, log_level); }
    sai_status_t queryApiVersion(sai_api_version_t* version) override { return m_impl->queryApiVersion(version); }
    sai_log_level_t logGet(sai_api_t api) override { return m_impl->logGet(api); }

    // The reference is to the member and lasts only as long as this Meta. Copy the shared pointer
    // to keep the interface beyond that.
    const std::shared_ptr<brontel::SaiInterface>& wrapped() const { return m_impl; }

private:
    // Shared ownership: the wrapped interface lives at least as long as this object. No method
    // here resets it, which is what lets the forwards dereference it unchecked.
    std::shared_ptr<brontel::SaiInterface> m_impl;
};

#undef MERVASH_META_ENTRY_OPS
#undef MERVASH_META_BULK_ENTRY_OPS

}  // namespace mervash
