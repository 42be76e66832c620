// libFuzzer target over the deserialisers: attribute values, meta keys and
// notification payloads. The first byte picks the reader; what parses must
// serialise and parse back to the same text.

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Turns the fuzzer's bytes into a choice of reader, a choice of attribute and a text, then runs
// the text through that reader. For most readers the parsed value is serialised, parsed again and
// serialised once more, and the two serialised texts must match. A mismatch aborts the process,
// while std::invalid_argument from a reader ends the run normally. The attribute table is built on
// first use and shared by all later runs.
const std::vector<const sai_attr_metadata_t*>& attrs() {
    static const std::vector<const sai_attr_metadata_t*> all = [] {
        std::vector<const sai_attr_metadata_t*> v;
        auto add = [&v](const sai_object_type_info_t* info) {
            // A slot in the object type tables may be null and then adds nothing; the attribute
            // array of a present type ends at its null pointer.
            if (info)
                for (size_t i = 0; info->attrmetadata[i]; ++i) v.push_back(info->attrmetadata[i]);
        };
        for (size_t t = 0; t < SAI_OBJECT_TYPE_MAX; ++t) add(sai_metadata_all_object_type_infos[t]);
        for (size_t t = 0; t < sai_metadata_all_extension_object_type_infos_count; ++t)
            add(sai_metadata_all_extension_object_type_infos[t]);
        return v;
    }();
    return all;
}

// Aborts rather than throws, so that a failed comparison ends the process and cannot be taken for
// rejected input by the catch in the entry point.
void check(bool ok) {
    if (!ok) abort();
}

// Round trip for notifications that arrive as a counted array. The input itself is not compared,
// since it may be a different spelling of the same data; the first serialised text is the
// reference. T has to be named by the caller because it appears only in the body and cannot be
// deduced.
template <typename T, typename Ser, typename De, typename Free>
void ntf(const std::string& s, Ser ser, De de, Free fr) {
    uint32_t n = 0;
    T* d = nullptr;
    de(s, n, &d);
    std::string again = ser(n, d);
    uint32_t n2 = 0;
    T* d2 = nullptr;
    de(again, n2, &d2);
    check(ser(n2, d2) == again);
    fr(n, d);
    fr(n2, d2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two header bytes follow the selector, so 3 bytes are the minimum; exactly 3 give an empty
    // text.
    if (size < 3) return 0;
    const auto& all = attrs();
    unsigned sel = data[0] % 12;
    // The two bytes form a big-endian index: 0x01 and 0x02 give 258, which is then wrapped to the
    // table size. The table must not be empty, or the modulo would divide by zero.
    size_t which = (static_cast<size_t>(data[1]) << 8 | data[2]) % all.size();
    std::string s(reinterpret_cast<const char*>(data + 3), size - 3);
    try {
        switch (sel) {
            // Selectors 0 and 1 both test full values, giving them twice the share of the
            // count-only form under 2.
            case 0:
            case 1:
            case 2: {
                const sai_attr_metadata_t& md = *all[which];
                bool countOnly = sel == 2;
                sai_attribute_t a{};
                a.id = md.attrid;
                sai_deserialize_attr_value(s, md, a, countOnly);
                std::string text = sai_serialize_attr_value(md, a, countOnly);
                // A second, zeroed attribute keeps data of the first parse from hiding something
                // the second one failed to fill in.
                sai_attribute_t b{};
                sai_deserialize_attr_value(text, md, b, countOnly);
                check(sai_serialize_attr_value(md, b, countOnly) == text);
                // sai_attribute_t does not record which member of its value is in use, so the type
                // from the metadata has to come along for the release.
                sai_deserialize_free_attribute_value(md.attrvaluetype, a);
                sai_deserialize_free_attribute_value(md.attrvaluetype, b);
                break;
            }
            case 3: {
                sai_object_meta_key_t k;
                sai_deserialize_object_meta_key(s, k);
                std::string text = sai_serialize_object_meta_key(k);
                sai_object_meta_key_t k2;
                sai_deserialize_object_meta_key(text, k2);
                check(sai_serialize_object_meta_key(k2) == text);
                break;
            }
            case 4:
                ntf<sai_fdb_event_notification_data_t>(s, sai_serialize_fdb_event_ntf, sai_deserialize_fdb_event_ntf,
                                                       sai_deserialize_free_fdb_event_ntf);
                break;
            case 5:
                ntf<sai_nat_event_notification_data_t>(s, sai_serialize_nat_event_ntf, sai_deserialize_nat_event_ntf,
                                                       sai_deserialize_free_nat_event_ntf);
                break;
            case 6:
                ntf<sai_port_oper_status_notification_t>(s, sai_serialize_port_oper_status_ntf,
                                                         sai_deserialize_port_oper_status_ntf,
                                                         sai_deserialize_free_port_oper_status_ntf);
                break;
            case 7:
                ntf<sai_twamp_session_event_notification_data_t>(s, sai_serialize_twamp_session_event_ntf,
                                                                 sai_deserialize_twamp_session_event_ntf,
                                                                 sai_deserialize_free_twamp_session_event_ntf);
                break;
            case 8:
                ntf<sai_ha_scope_event_data_t>(s, sai_serialize_ha_scope_event_ntf, sai_deserialize_ha_scope_event_ntf,
                                               sai_deserialize_free_ha_scope_event_ntf);
                break;
            case 9:
                ntf<sai_queue_deadlock_notification_data_t>(s, sai_serialize_queue_deadlock_ntf,
                                                            sai_deserialize_queue_deadlock_ntf,
                                                            sai_deserialize_free_queue_deadlock_ntf);
                break;
            case 10: {
                sai_object_id_t sw;
                sai_switch_asic_sdk_health_severity_t sev;
                sai_timespec_t ts;
                sai_switch_asic_sdk_health_category_t cat;
                sai_switch_health_data_t hd;
                sai_u8_list_t desc;
                sai_deserialize_switch_asic_sdk_health_event(s, sw, sev, ts, cat, hd, desc);
                std::string text = sai_serialize_switch_asic_sdk_health_event(sw, sev, ts, cat, hd, desc);
                // The list is released before desc becomes the output of the next call, which
                // would overwrite the only pointer to it. The text was made beforehand and does
                // not depend on it.
                sai_deserialize_free_switch_asic_sdk_health_event(desc);
                sai_deserialize_switch_asic_sdk_health_event(text, sw, sev, ts, cat, hd, desc);
                check(sai_serialize_switch_asic_sdk_health_event(sw, sev, ts, cat, hd, desc) == text);
                sai_deserialize_free_switch_asic_sdk_health_event(desc);
                break;
            }
            case 11: {
                const sai_attr_metadata_t& md = *all[which];
                // One field, named after the chosen attribute and holding the fuzzed text, goes
                // through the list class instead of the bare value functions.
                mervash::SaiAttributeList l(md.objecttype, {{md.attridname, s}}, false);
                auto back = mervash::SaiAttributeList::serialize_attr_list(md.objecttype, l.get_attr_count(),
                                                                           l.get_attr_list(), false);
                // Here it is enough that the serialised pairs are accepted again; the texts are
                // not compared. Both lists release their storage in their destructors.
                mervash::SaiAttributeList l2(md.objecttype, back, false);
                break;
            }
        }
    } catch (const std::invalid_argument&) {
        // Rejected input is the expected outcome for most texts.
    }
    // Accepted and rejected inputs both end here. Exceptions not derived from
    // std::invalid_argument are not caught and surface as a crash.
    return 0;
}
