// Text forms of the notification payloads: JSON arrays of records (or one
// record) whose scalars are the value texts of the other serialisers.

#include "codec.h"

#include <memory>

using mervash::codec::fail;
using mervash::codec::guarded;
namespace json = mervash::json;

namespace {

// Appends one member, with a comma before it unless it is the first of its object. The flag
// belongs to one object: the caller starts it as true and passes the same variable for each later
// member. Key and value are escaped here, so callers pass plain text, and numbers and booleans
// come out as JSON strings too.
void kv(std::string& out, const char* key, const std::string& value, bool& first) {
    if (!first) out.push_back(',');
    first = false;
    json::appendString(out, key);
    out.push_back(':');
    json::appendString(out, value);
}

// The metadata serialiser works on int32_t, so the typed enum is cast on the way out. The compiler
// cannot check that m is the table for E; each call must pair them correctly.
template <typename E>
std::string enumText(E v, const sai_enum_metadata_t& m) {
    return sai_serialize_enum(static_cast<int32_t>(v), &m);
}

// Reverse of enumText. The cast back to E checks nothing itself, so which values can come out
// depends on what sai_deserialize_enum accepts for table m.
template <typename E>
E enumValue(const std::string& s, const sai_enum_metadata_t& m) {
    int32_t v;
    sai_deserialize_enum(s, &m, v);
    return static_cast<E>(v);
}

// Turns the output-parameter style of sai_deserialize_object_id into a return value, so record
// parsers can assign ids directly.
sai_object_id_t oidValue(const std::string& s) {
    sai_object_id_t v;
    sai_deserialize_object_id(s, v);
    return v;
}

// Parses at 64 bits and narrows afterwards, so a value too big for T is refused instead of
// wrapped. ~T(0) cast back to T is the largest T: for uint32_t, 4294967295 passes and 4294967296
// fails. For uint64_t the test is never true. T must be unsigned for this limit to hold.
template <typename T>
T unsignedValue(const std::string& s) {
    uint64_t v;
    sai_deserialize_number(s, v);
    if (v > static_cast<uint64_t>(static_cast<T>(~T(0)))) fail("number out of range", s);
    return static_cast<T>(v);
}

// Accepts just the two lower-case words that the serialiser writes; "True" or "1" fails. No return
// follows fail, so fail must not come back.
bool boolValue(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    fail("invalid bool", s);
}

// Serialises count records of T as a JSON array, one object each.
template <typename T, typename Fn>
std::string arrayText(uint32_t count, const T* data, Fn&& record) {
    // A null pointer is accepted together with a count of 0, and the result is then "[]".
    if (count && data == nullptr) throw std::invalid_argument("notification data is NULL with a non-zero count");
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) out.push_back(',');
        out.push_back('{');
        // The flag starts anew for each record, or the second one would open with a stray comma
        // after its brace.
        bool first = true;
        // record writes only the members; the braces and the commas between records belong to this
        // loop. If it throws, the partial text is dropped with out.
        record(out, data[i], first);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

// Parses a JSON array of records into a new T[]; release frees one record's
// own allocations (on failure, every record parsed so far).
template <typename T, typename Fn, typename Rel>
void arrayValue(const char* what, const std::string& s, uint32_t& count, T** data, Fn&& record, Rel&& release) {
    // Checked before the parse, so nothing has been allocated yet when this throws.
    if (data == nullptr) throw std::invalid_argument(std::string("NULL output for ") + what);
    uint32_t n = 0;
    T* out = nullptr;
    // The body fills the locals n and out, which are copied to the caller's variables only after
    // guarded returns. An exception that passes through therefore leaves count and *data as they
    // were.
    guarded(what, s, [&] {
        json::Value v = json::parse(s);
        if (v.kind != json::Value::Array) fail("expected a JSON array", s);
        // The limit is tested before the cast to uint32_t and before the allocation, so an
        // oversized list costs no memory for records.
        if (v.items.size() > mervash::codec::MaxListCount) fail("too many records", s);
        n = static_cast<uint32_t>(v.items.size());
        // The trailing () zeroes the records, so release finds null pointers in one that was
        // barely started. An empty array still allocates one element: *data is then non-null with
        // a count of 0, and has to be freed like any other result.
        std::unique_ptr<T[]> arr(new T[n ? n : 1]());
        uint32_t done = 0;
        try {
            for (; done < n; ++done) {
                if (v.items[done].kind != json::Value::Object) fail("expected a JSON object", s);
                record(v.items[done], arr[done]);
            }
        } catch (...) {
            // done is the index of the record that failed, and it is included because it may
            // already own memory. After a failure at index 2, records 0, 1 and 2 are released;
            // later ones were never touched. The array itself is freed by arr.
            for (uint32_t i = 0; i <= done && i < n; ++i) release(arr[i]);
            throw;
        }
        // From here on nothing frees the array automatically; the caller owns it and hands it to
        // the matching free function.
        out = arr.release();
    });
    count = n;
    *data = out;
}

// Parses into a Value kept per thread, so the returned reference stays valid after this call. The
// next call on the same thread overwrites the tree, so callers must be done with the reference,
// and with strings taken from it, before then.
const json::Value& object(const std::string& s) {
    static thread_local json::Value v;
    v = json::parse(s);
    if (v.kind != json::Value::Object) fail("expected a JSON object", s);
    return v;
}

// For records that own no memory beyond the array itself, so arrayValue has nothing to undo for
// each one.
const auto noRelease = [](auto&) {};

// The allocations of one record, for the free function and for a parse that fails.
void releaseFdbRecord(sai_fdb_event_notification_data_t& d) {
    // The attribute does not store its value type, so the type is looked up again from the id.
    // This loop has to run before the delete[] below, because memory owned by the values is
    // reachable only through d.attr.
    for (uint32_t a = 0; a < d.attr_count && d.attr; ++a) {
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_ENTRY, d.attr[a].id);
        if (md) sai_deserialize_free_attribute_value(md->attrvaluetype, d.attr[a]);
    }
    delete[] d.attr;
    // With the pointer null and the count 0, a second call on the same record does nothing.
    d.attr = nullptr;
    d.attr_count = 0;
}

// The two arrays are deleted without a look at the count, since delete[] accepts the null pointers
// of a zeroed record. It therefore also works on a record whose parse stopped before or between
// the two allocations.
void releaseTwampRecord(sai_twamp_session_event_notification_data_t& d) {
    delete[] d.session_stats.counters_ids;
    delete[] d.session_stats.counters;
    d.session_stats.counters_ids = nullptr;
    d.session_stats.counters = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- FDB events

std::string sai_serialize_fdb_event_ntf(uint32_t count, const sai_fdb_event_notification_data_t* data) {
    // The entry metadata is fetched once and captured for all records. The entry and the attribute
    // list are nested JSON rather than strings, so they are written by hand and not through kv.
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_FDB_ENTRY);
    return arrayText(count, data, [info](std::string& out, const sai_fdb_event_notification_data_t& d, bool& first) {
        // The commas of this record are part of the literals below. The flag is cleared only to
        // stay true to its meaning, as the object is no longer empty.
        first = false;
        out += "\"fdb_entry\":";
        mervash::codec::serializeEntryJson(out, *info, &d.fdb_entry);
        out += ",\"fdb_event\":";
        json::appendString(out, sai_serialize_fdb_event(d.event_type));
        out += ",\"list\":[";
        if (d.attr_count && d.attr == nullptr)
            throw std::invalid_argument("FDB event attribute list is NULL with a non-zero count");
        for (uint32_t a = 0; a < d.attr_count; ++a) {
            const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_FDB_ENTRY, d.attr[a].id);
            // The metadata decides both the name and the format of the value, so one attribute
            // with an unknown id makes the whole notification fail.
            if (md == nullptr)
                throw std::invalid_argument("unknown FDB entry attribute " + std::to_string(d.attr[a].id));
            if (a) out.push_back(',');
            // Each attribute is an object of its own inside the record and needs its own flag.
            bool f = true;
            out.push_back('{');
            kv(out, "id", md->attridname, f);
            // The value is first turned into its own text and then escaped as one JSON string.
            // Quotes inside it come out as \", and the parser removes that layer before the value
            // text is read.
            kv(out, "value", sai_serialize_attr_value(*md, d.attr[a]), f);
            out.push_back('}');
        }
        out += "]";
    });
}

// Frees a result of sai_deserialize_fdb_event_ntf. count must be the one returned with the array,
// because each record's attributes are released before the array goes. The null test protects the
// loop, which reads data[i].
void sai_deserialize_free_fdb_event_ntf(uint32_t count, sai_fdb_event_notification_data_t* data) {
    if (data == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) releaseFdbRecord(data[i]);
    delete[] data;
}

void sai_deserialize_fdb_event_ntf(const std::string& s, uint32_t& count, sai_fdb_event_notification_data_t** data) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_FDB_ENTRY);
    arrayValue(
        "fdb event notification", s, count, data,
        [&](const json::Value& v, sai_fdb_event_notification_data_t& d) {
            // Exactly 3 members, together with the 3 different names looked up below, rules out
            // unknown ones. Lookup is by name, so the order in the text does not matter.
            json::expectObject(v, 3, s);
            mervash::codec::deserializeEntryJson(json::member(v, "fdb_entry", s), s, *info, &d.fdb_entry);
            sai_deserialize_fdb_event(json::str(v, "fdb_event", s), d.event_type);
            const json::Value& list = json::member(v, "list", s);
            if (list.kind != json::Value::Array) fail("FDB event list is not an array", s);
            // An empty list keeps the null pointer and zero count from the zeroed record, which
            // both the serialiser and releaseFdbRecord accept.
            if (list.items.empty()) return;
            // Room for the whole list is taken at once, while attr_count stays 0 and grows with
            // the loop.
            d.attr = new sai_attribute_t[list.items.size()]();
            for (const json::Value& item : list.items) {
                json::expectObject(item, 2, s);
                const sai_attr_metadata_t* md;
                sai_deserialize_attr_id(json::str(item, "id", s), md);
                // The serialiser and releaseFdbRecord look up the bare id as an FDB entry
                // attribute. An attribute of another object type would later be read with the
                // wrong metadata.
                if (md->objecttype != SAI_OBJECT_TYPE_FDB_ENTRY) fail("attribute is not an FDB entry attribute", s);
                sai_attribute_t& attr = d.attr[d.attr_count];
                attr.id = md->attrid;
                sai_deserialize_attr_value(json::str(item, "value", s), *md, attr);
                // Counted only once the value is complete. If the third attribute fails,
                // attr_count is 2, so releaseFdbRecord visits the first two values and then
                // deletes the array.
                ++d.attr_count;
            }
        },
        releaseFdbRecord);
}

// ---------------------------------------------------------------- NAT events

std::string sai_serialize_nat_event_ntf(uint32_t count, const sai_nat_event_notification_data_t* data) {
    // Follows the FDB pattern with the entry as nested JSON, but a NAT record has no attribute
    // list and its event goes through the enum table.
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_NAT_ENTRY);
    return arrayText(count, data, [info](std::string& out, const sai_nat_event_notification_data_t& d, bool& first) {
        first = false;
        out += "\"nat_entry\":";
        mervash::codec::serializeEntryJson(out, *info, &d.nat_entry);
        out += ",\"nat_event\":";
        json::appendString(out, enumText(d.event_type, sai_metadata_enum_sai_nat_event_t));
    });
}

void sai_deserialize_nat_event_ntf(const std::string& s, uint32_t& count, sai_nat_event_notification_data_t** data) {
    // The object type asked for here must fit d.nat_entry, because deserializeEntryJson fills that
    // struct through an untyped view described by info.
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_NAT_ENTRY);
    arrayValue(
        "nat event notification", s, count, data,
        [&](const json::Value& v, sai_nat_event_notification_data_t& d) {
            json::expectObject(v, 2, s);
            mervash::codec::deserializeEntryJson(json::member(v, "nat_entry", s), s, *info, &d.nat_entry);
            d.event_type = enumValue<sai_nat_event_t>(json::str(v, "nat_event", s), sai_metadata_enum_sai_nat_event_t);
        },
        [](sai_nat_event_notification_data_t&) {});
}

// The count is ignored because a NAT record owns no memory of its own. A null pointer is fine for
// delete[].
void sai_deserialize_free_nat_event_ntf(uint32_t, sai_nat_event_notification_data_t* data) { delete[] data; }

// ---------------------------------------------------------------- simple record arrays

std::string sai_serialize_port_oper_status_ntf(uint32_t count, const sai_port_oper_status_notification_t* data) {
    // Members are written in alphabetical order, here and in the other records, so equal values
    // give the same text. Keep that order when adding one.
    return arrayText(count, data, [](std::string& out, const sai_port_oper_status_notification_t& d, bool& first) {
        kv(out, "port_error_status", enumText(d.port_error_status, sai_metadata_enum_sai_port_error_status_t), first);
        kv(out, "port_id", sai_serialize_object_id(d.port_id), first);
        kv(out, "port_state", enumText(d.port_state, sai_metadata_enum_sai_port_oper_status_t), first);
    });
}

void sai_deserialize_port_oper_status_ntf(const std::string& s, uint32_t& count,
                                          sai_port_oper_status_notification_t** data) {
    // The lambda captures s by reference, which is fine because arrayValue runs it before
    // returning. Errors inside a record can thus quote the whole notification.
    arrayValue(
        "port oper status notification", s, count, data,
        [&](const json::Value& v, sai_port_oper_status_notification_t& d) {
            json::expectObject(v, 3, s);
            d.port_error_status = enumValue<sai_port_error_status_t>(json::str(v, "port_error_status", s),
                                                                     sai_metadata_enum_sai_port_error_status_t);
            d.port_id = oidValue(json::str(v, "port_id", s));
            d.port_state = enumValue<sai_port_oper_status_t>(json::str(v, "port_state", s),
                                                             sai_metadata_enum_sai_port_oper_status_t);
        },
        noRelease);
}

// The array comes from new[] in arrayValue, so it has to be released with delete[] and not with
// free().
void sai_deserialize_free_port_oper_status_ntf(uint32_t, sai_port_oper_status_notification_t* data) { delete[] data; }

std::string sai_serialize_queue_deadlock_ntf(uint32_t count, const sai_queue_deadlock_notification_data_t* data) {
    return arrayText(count, data, [](std::string& out, const sai_queue_deadlock_notification_data_t& d, bool& first) {
        // Written as a word, the form that boolValue reads back.
        kv(out, "app_managed_recovery", d.app_managed_recovery ? "true" : "false", first);
        kv(out, "event", enumText(d.event, sai_metadata_enum_sai_queue_pfc_deadlock_event_type_t), first);
        kv(out, "queue_id", sai_serialize_object_id(d.queue_id), first);
    });
}

void sai_deserialize_queue_deadlock_ntf(const std::string& s, uint32_t& count,
                                        sai_queue_deadlock_notification_data_t** data) {
    arrayValue(
        "queue deadlock notification", s, count, data,
        [&](const json::Value& v, sai_queue_deadlock_notification_data_t& d) {
            // All three fields are mandatory: a missing one fails even if its value would have
            // been false or zero.
            json::expectObject(v, 3, s);
            d.app_managed_recovery = boolValue(json::str(v, "app_managed_recovery", s));
            d.event = enumValue<sai_queue_pfc_deadlock_event_type_t>(
                json::str(v, "event", s), sai_metadata_enum_sai_queue_pfc_deadlock_event_type_t);
            d.queue_id = oidValue(json::str(v, "queue_id", s));
        },
        noRelease);
}

// No record here has allocations of its own, so the count plays no part in freeing.
void sai_deserialize_free_queue_deadlock_ntf(uint32_t, sai_queue_deadlock_notification_data_t* data) { delete[] data; }

std::string sai_serialize_bfd_session_state_ntf(uint32_t count, const sai_bfd_session_state_notification_t* data) {
    return arrayText(count, data, [](std::string& out, const sai_bfd_session_state_notification_t& d, bool& first) {
        kv(out, "bfd_session_id", sai_serialize_object_id(d.bfd_session_id), first);
        kv(out, "session_state", enumText(d.session_state, sai_metadata_enum_sai_bfd_session_state_t), first);
    });
}

void sai_deserialize_bfd_session_state_ntf(const std::string& s, uint32_t& count,
                                           sai_bfd_session_state_notification_t** data) {
    arrayValue(
        "bfd session state notification", s, count, data,
        [&](const json::Value& v, sai_bfd_session_state_notification_t& d) {
            // The number has to match the lookups below. A new field needs a higher count, a
            // lookup here and a kv line in the serialiser, all changed together.
            json::expectObject(v, 2, s);
            d.bfd_session_id = oidValue(json::str(v, "bfd_session_id", s));
            d.session_state = enumValue<sai_bfd_session_state_t>(json::str(v, "session_state", s),
                                                                 sai_metadata_enum_sai_bfd_session_state_t);
        },
        noRelease);
}

void sai_deserialize_free_bfd_session_state_ntf(uint32_t, sai_bfd_session_state_notification_t* data) { delete[] data; }

// The member name session_state also appears in the BFD and TWAMP records, each with its own enum
// table. The text carries no notification type, so the caller must know which deserialiser to use.
std::string sai_serialize_icmp_echo_session_state_ntf(uint32_t count,
                                                      const sai_icmp_echo_session_state_notification_t* data) {
    return arrayText(
        count, data, [](std::string& out, const sai_icmp_echo_session_state_notification_t& d, bool& first) {
            kv(out, "icmp_echo_session_id", sai_serialize_object_id(d.icmp_echo_session_id), first);
            kv(out, "session_state", enumText(d.session_state, sai_metadata_enum_sai_icmp_echo_session_state_t), first);
        });
}

void sai_deserialize_icmp_echo_session_state_ntf(const std::string& s, uint32_t& count,
                                                 sai_icmp_echo_session_state_notification_t** data) {
    arrayValue(
        "icmp echo session state notification", s, count, data,
        [&](const json::Value& v, sai_icmp_echo_session_state_notification_t& d) {
            // The count check comes first, so a record with additional members is refused before
            // any id or state is parsed.
            json::expectObject(v, 2, s);
            d.icmp_echo_session_id = oidValue(json::str(v, "icmp_echo_session_id", s));
            d.session_state = enumValue<sai_icmp_echo_session_state_t>(json::str(v, "session_state", s),
                                                                       sai_metadata_enum_sai_icmp_echo_session_state_t);
        },
        noRelease);
}

void sai_deserialize_free_icmp_echo_session_state_ntf(uint32_t, sai_icmp_echo_session_state_notification_t* data) {
    delete[] data;
}

std::string sai_serialize_twamp_session_event_ntf(uint32_t count,
                                                  const sai_twamp_session_event_notification_data_t* data) {
    return arrayText(
        count, data, [](std::string& out, const sai_twamp_session_event_notification_data_t& d, bool& first) {
            kv(out, "session_state", enumText(d.session_state, sai_metadata_enum_sai_twamp_session_state_t), first);
            const auto& st = d.session_stats;
            // Both arrays are read with the same index, so both must be present as soon as there
            // is one counter. With none, neither pointer is looked at.
            if (st.number_of_counters && (st.counters_ids == nullptr || st.counters == nullptr))
                throw std::invalid_argument("TWAMP session counters are NULL");
            // The leading comma can be fixed because session_state has just been written. This
            // nested object holds an array, which kv cannot write.
            out += ",\"session_stats\":{\"counters\":[";
            for (uint32_t c = 0; c < st.number_of_counters; ++c) {
                if (c) out.push_back(',');
                bool f = true;
                out.push_back('{');
                // Ids and values are paired by position: ids 5 and 7 with values 10 and 20 give
                // {"id":"5","value":"10"},{"id":"7","value":"20"}.
                kv(out, "id", std::to_string(st.counters_ids[c]), f);
                kv(out, "value", std::to_string(st.counters[c]), f);
                out.push_back('}');
            }
            // Digits need no escaping, so the index goes straight between quotes. The brace closes
            // session_stats, and kv then continues the outer record with the outer flag.
            out += "],\"index\":\"" + std::to_string(st.index) + "\"}";
            kv(out, "twamp_session_id", sai_serialize_object_id(d.twamp_session_id), first);
        });
}

// Each record may own two counter arrays, and their pointers live inside data, so they are
// released before the array itself. count must be the one returned by the deserialiser.
void sai_deserialize_free_twamp_session_event_ntf(uint32_t count, sai_twamp_session_event_notification_data_t* data) {
    if (data == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) releaseTwampRecord(data[i]);
    delete[] data;
}

void sai_deserialize_twamp_session_event_ntf(const std::string& s, uint32_t& count,
                                             sai_twamp_session_event_notification_data_t** data) {
    arrayValue(
        "twamp session event notification", s, count, data,
        [&](const json::Value& v, sai_twamp_session_event_notification_data_t& d) {
            json::expectObject(v, 3, s);
            d.session_state = enumValue<sai_twamp_session_state_t>(json::str(v, "session_state", s),
                                                                   sai_metadata_enum_sai_twamp_session_state_t);
            d.twamp_session_id = oidValue(json::str(v, "twamp_session_id", s));
            const json::Value& st = json::member(v, "session_stats", s);
            // The outer check counts session_stats as a single member, so the nested object needs
            // a check of its own.
            json::expectObject(st, 2, s);
            d.session_stats.index = unsignedValue<uint32_t>(json::str(st, "index", s));
            const json::Value& counters = json::member(st, "counters", s);
            if (counters.kind != json::Value::Array) fail("TWAMP counters are not an array", s);
            uint32_t n = static_cast<uint32_t>(counters.items.size());
            // The other fields are filled by now, so a record without counters is complete here,
            // with null arrays and a count of 0. A field added after this line would be missed for
            // such records.
            if (n == 0) return;
            // The arrays are stored in d right away and not in locals, so releaseTwampRecord can
            // find them if a later counter is malformed.
            d.session_stats.counters_ids = new sai_stat_id_t[n]();
            d.session_stats.counters = new uint64_t[n]();
            d.session_stats.number_of_counters = n;
            for (uint32_t c = 0; c < n; ++c) {
                json::expectObject(counters.items[c], 2, s);
                // Ids are limited to 32 bits while values may use all 64: 4294967296 fails as an
                // id but passes as a value.
                d.session_stats.counters_ids[c] = unsignedValue<uint32_t>(json::str(counters.items[c], "id", s));
                d.session_stats.counters[c] = unsignedValue<uint64_t>(json::str(counters.items[c], "value", s));
            }
        },
        releaseTwampRecord);
}

std::string sai_serialize_ha_set_event_ntf(uint32_t count, const sai_ha_set_event_data_t* data) {
    // Nothing in the lambda depends on outside state, so it captures nothing; the flag from
    // arrayText places the commas.
    return arrayText(count, data, [](std::string& out, const sai_ha_set_event_data_t& d, bool& first) {
        kv(out, "event_type", enumText(d.event_type, sai_metadata_enum_sai_ha_set_event_t), first);
        kv(out, "ha_set_id", sai_serialize_object_id(d.ha_set_id), first);
    });
}

// Both fields are plain values, so noRelease is enough when a later record fails, and the free
// function is a bare delete[].
void sai_deserialize_ha_set_event_ntf(const std::string& s, uint32_t& count, sai_ha_set_event_data_t** data) {
    arrayValue(
        "ha set event notification", s, count, data,
        [&](const json::Value& v, sai_ha_set_event_data_t& d) {
            json::expectObject(v, 2, s);
            d.event_type =
                enumValue<sai_ha_set_event_t>(json::str(v, "event_type", s), sai_metadata_enum_sai_ha_set_event_t);
            d.ha_set_id = oidValue(json::str(v, "ha_set_id", s));
        },
        noRelease);
}

void sai_deserialize_free_ha_set_event_ntf(uint32_t, sai_ha_set_event_data_t* data) { delete[] data; }

std::string sai_serialize_ha_scope_event_ntf(uint32_t count, const sai_ha_scope_event_data_t* data) {
    return arrayText(count, data, [](std::string& out, const sai_ha_scope_event_data_t& d, bool& first) {
        kv(out, "event_type", enumText(d.event_type, sai_metadata_enum_sai_ha_scope_event_t), first);
        // Written in decimal and read back through unsignedValue<uint32_t>, so the deserialiser
        // takes values up to 4294967295.
        kv(out, "flow_version", std::to_string(d.flow_version), first);
        kv(out, "ha_role", enumText(d.ha_role, sai_metadata_enum_sai_drox_ha_role_t), first);
        kv(out, "ha_scope_id", sai_serialize_object_id(d.ha_scope_id), first);
        kv(out, "ha_state", enumText(d.ha_state, sai_metadata_enum_sai_drox_ha_state_t), first);
    });
}

void sai_deserialize_ha_scope_event_ntf(const std::string& s, uint32_t& count, sai_ha_scope_event_data_t** data) {
    arrayValue(
        "ha scope event notification", s, count, data,
        [&](const json::Value& v, sai_ha_scope_event_data_t& d) {
            // Five members, five lookups. The role and the state use different enum tables, so
            // their texts cannot simply be swapped.
            json::expectObject(v, 5, s);
            d.event_type =
                enumValue<sai_ha_scope_event_t>(json::str(v, "event_type", s), sai_metadata_enum_sai_ha_scope_event_t);
            d.flow_version = unsignedValue<uint32_t>(json::str(v, "flow_version", s));
            d.ha_role = enumValue<sai_drox_ha_role_t>(json::str(v, "ha_role", s), sai_metadata_enum_sai_drox_ha_role_t);
            d.ha_scope_id = oidValue(json::str(v, "ha_scope_id", s));
            d.ha_state =
                enumValue<sai_drox_ha_state_t>(json::str(v, "ha_state", s), sai_metadata_enum_sai_drox_ha_state_t);
        },
        noRelease);
}

void sai_deserialize_free_ha_scope_event_ntf(uint32_t, sai_ha_scope_event_data_t* data) { delete[] data; }

// ---------------------------------------------------------------- single records

std::string sai_serialize_port_host_tx_ready_ntf(sai_object_id_t switch_id, sai_object_id_t port_id,
                                                 sai_port_host_tx_ready_status_t status) {
    // One object and not an array, so there is no count and nothing to free afterwards. The
    // members follow alphabetical order, not the order of the parameters.
    std::string out = "{";
    bool first = true;
    kv(out, "host_tx_ready_status", enumText(status, sai_metadata_enum_sai_port_host_tx_ready_status_t), first);
    kv(out, "port_id", sai_serialize_object_id(port_id), first);
    kv(out, "switch_id", sai_serialize_object_id(switch_id), first);
    return out + "}";
}

// Results go into locals first and reach the outputs only after guarded returns. Otherwise a bad
// switch_id, which is parsed last, could leave the caller with a new status and port but an old
// switch. The other single-record readers work the same way.
void sai_deserialize_port_host_tx_ready_ntf(const std::string& s, sai_object_id_t& switch_id, sai_object_id_t& port_id,
                                            sai_port_host_tx_ready_status_t& status) {
    sai_object_id_t sw = 0, port = 0;
    sai_port_host_tx_ready_status_t st = SAI_PORT_HOST_TX_READY_STATUS_NOT_READY;
    guarded("port host tx ready notification", s, [&] {
        // Refers to the per-thread tree filled by object, so no second call to object may happen
        // while v is in use.
        const json::Value& v = object(s);
        json::expectObject(v, 3, s);
        st = enumValue<sai_port_host_tx_ready_status_t>(json::str(v, "host_tx_ready_status", s),
                                                        sai_metadata_enum_sai_port_host_tx_ready_status_t);
        port = oidValue(json::str(v, "port_id", s));
        sw = oidValue(json::str(v, "switch_id", s));
    });
    switch_id = sw;
    port_id = port;
    status = st;
}

// Built without escaping, so it relies on the id text holding no quote or backslash.
std::string sai_serialize_switch_shutdown_request(sai_object_id_t switch_id) {
    return "{\"switch_id\":\"" + sai_serialize_object_id(switch_id) + "\"}";
}

void sai_deserialize_switch_shutdown_request(const std::string& s, sai_object_id_t& switch_id) {
    sai_object_id_t sw = 0;
    guarded("switch shutdown request", s, [&] {
        const json::Value& v = object(s);
        // An empty object and one with an additional member both fail here.
        json::expectObject(v, 1, s);
        sw = oidValue(json::str(v, "switch_id", s));
    });
    switch_id = sw;
}

// status and switch_id are given to kv in text order, the reverse of the parameters.
std::string sai_serialize_switch_oper_status(sai_object_id_t switch_id, sai_switch_oper_status_t status) {
    std::string out = "{";
    bool first = true;
    kv(out, "status", enumText(status, sai_metadata_enum_sai_switch_oper_status_t), first);
    kv(out, "switch_id", sai_serialize_object_id(switch_id), first);
    return out + "}";
}

void sai_deserialize_switch_oper_status(const std::string& s, sai_object_id_t& switch_id,
                                        sai_switch_oper_status_t& status) {
    sai_object_id_t sw = 0;
    sai_switch_oper_status_t st = SAI_SWITCH_OPER_STATUS_UNKNOWN;
    guarded("switch oper status notification", s, [&] {
        const json::Value& v = object(s);
        json::expectObject(v, 2, s);
        st = enumValue<sai_switch_oper_status_t>(json::str(v, "status", s), sai_metadata_enum_sai_switch_oper_status_t);
        sw = oidValue(json::str(v, "switch_id", s));
    });
    // Both outputs are set together, after the last parse that can throw.
    switch_id = sw;
    status = st;
}

std::string sai_serialize_switch_asic_sdk_health_event(sai_object_id_t switch_id,
                                                       sai_switch_asic_sdk_health_severity_t severity,
                                                       const sai_timespec_t& timestamp,
                                                       sai_switch_asic_sdk_health_category_t category,
                                                       const sai_switch_health_data_t& data,
                                                       const sai_u8_list_t& description) {
    // serializeValue takes the general sai_attribute_value_t, so the description and the timestamp
    // are each wrapped in one. The list copy is shallow: desc points at the caller's bytes, and
    // nothing is freed here.
    sai_attribute_value_t desc;
    memset(&desc, 0, sizeof(desc));
    desc.u8list = description;
    sai_attribute_value_t ts;
    memset(&ts, 0, sizeof(ts));
    ts.timespec = timestamp;
    std::string out = "{";
    bool first = true;
    kv(out, "category", enumText(category, sai_metadata_enum_sai_switch_asic_sdk_health_category_t), first);
    // A nested object with a single member, data_type, written by hand because kv only produces
    // string values.
    out += ",\"data\":{\"data_type\":";
    json::appendString(out, enumText(data.data_type, sai_metadata_enum_sai_health_data_type_t));
    out += "}";
    // The list text goes through kv and becomes one escaped string, unlike the timestamp further
    // down.
    kv(out, "description", mervash::codec::serializeValue(SAI_ATTR_VALUE_TYPE_UINT8_LIST, nullptr, desc, false), first);
    kv(out, "severity", enumText(severity, sai_metadata_enum_sai_switch_asic_sdk_health_severity_t), first);
    kv(out, "switch_id", sai_serialize_object_id(switch_id), first);
    // Inserted without quotes or escaping because this text is itself a JSON object; the
    // deserialiser expects tv_nsec and tv_sec inside it.
    out += ",\"timestamp\":" + mervash::codec::serializeValue(SAI_ATTR_VALUE_TYPE_TIMESPEC, nullptr, ts, false);
    return out + "}";
}

// On success description owns a newly parsed list, to be released with
// sai_deserialize_free_switch_asic_sdk_health_event. Its former content is overwritten without
// being freed, so a list still held there must be released before the call.
void sai_deserialize_switch_asic_sdk_health_event(const std::string& s, sai_object_id_t& switch_id,
                                                  sai_switch_asic_sdk_health_severity_t& severity,
                                                  sai_timespec_t& timestamp,
                                                  sai_switch_asic_sdk_health_category_t& category,
                                                  sai_switch_health_data_t& data, sai_u8_list_t& description) {
    sai_object_id_t sw = 0;
    sai_switch_asic_sdk_health_severity_t sev{};
    sai_switch_asic_sdk_health_category_t cat{};
    sai_switch_health_data_t hd;
    // The text sets only data_type, so zeroing makes the rest of the health data reach the caller
    // as zero bytes and not as stack garbage.
    memset(&hd, 0, sizeof(hd));
    sai_attribute_value_t desc, ts;
    memset(&desc, 0, sizeof(desc));
    memset(&ts, 0, sizeof(ts));
    guarded("switch asic sdk health event", s, [&] {
        const json::Value& v = object(s);
        json::expectObject(v, 6, s);
        cat = enumValue<sai_switch_asic_sdk_health_category_t>(json::str(v, "category", s),
                                                               sai_metadata_enum_sai_switch_asic_sdk_health_category_t);
        const json::Value& d = json::member(v, "data", s);
        // Both nested objects, data here and timestamp below, get their own count checks, since
        // the outer six count each of them once.
        json::expectObject(d, 1, s);
        hd.data_type =
            enumValue<sai_health_data_type_t>(json::str(d, "data_type", s), sai_metadata_enum_sai_health_data_type_t);
        sev = enumValue<sai_switch_asic_sdk_health_severity_t>(json::str(v, "severity", s),
                                                               sai_metadata_enum_sai_switch_asic_sdk_health_severity_t);
        sw = oidValue(json::str(v, "switch_id", s));
        const json::Value& t = json::member(v, "timestamp", s);
        json::expectObject(t, 2, s);
        // The timestamp is already a node of the tree and no longer text, so its two numbers are
        // read directly. tv_nsec must fit in 32 bits, tv_sec may use 64.
        ts.timespec.tv_nsec = unsignedValue<uint32_t>(json::str(t, "tv_nsec", s));
        ts.timespec.tv_sec = unsignedValue<uint64_t>(json::str(t, "tv_sec", s));
        // Last, so nothing can fail once the list is allocated.
        mervash::codec::deserializeValue(json::str(v, "description", s), SAI_ATTR_VALUE_TYPE_UINT8_LIST, nullptr, desc,
                                         false);
    });
    switch_id = sw;
    severity = sev;
    timestamp = ts.timespec;
    category = cat;
    data = hd;
    // Passes the list pointer on to the caller; desc goes out of scope without freeing it.
    description = desc.u8list;
}

// The list is the only memory the event owns. Clearing both fields leaves an empty list, so a
// second call merely deletes a null pointer.
void sai_deserialize_free_switch_asic_sdk_health_event(sai_u8_list_t& description) {
    delete[] description.list;
    description.list = nullptr;
    description.count = 0;
}
