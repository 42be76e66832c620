// The counter context of SAI attributes: every poll reads, per registered
// object, the listed attributes with one get and writes their serialised
// values as one hash into "COUNTERS". Objects are always read one at a
// time. D is per-object data of a derived context (NoAttrData: none).
#pragma once

#include "CounterContext.h"
#include "StatNameConverters.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

extern "C" {
#include <saimetadata.h>
}

#include <cstring>

namespace vexord {

struct NoAttrData {};

// Registration fills only the single-call map of the base, and removal and hasObject are inherited
// from there. The using-declaration for collectData keeps the base's other overload visible, which
// the override below would otherwise hide.
template <typename T, typename D>
class AttrContext : public CounterContext<T> {
public:
    using typename CounterContext<T>::CounterIdList;
    using CounterContext<T>::collectData;

    // The base stores statsMode as a reference, so the argument must outlive the context; a
    // temporary would dangle.
    AttrContext(const std::string& name, const std::string& instanceId, sai_object_type_t objectType,
                brontel::SaiInterface* vendorSai, const sai_stats_mode_t& statsMode)
        : CounterContext<T>(name, instanceId, objectType, vendorSai, statsMode) {}

    // A VID already registered gets the new list and keeps its first RID.
    void addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                   const std::string&) override {
        VOBS_LOG_ENTER();
        CounterIdList attrIds;
        for (const auto& name : idStrings) {
            T attr;
            deserializeAttr(name, attr);
            attrIds.push_back(attr);
        }
        auto it = this->m_objectCounterIds.find(vid);
        if (it != this->m_objectCounterIds.end()) {
            // The list is replaced, not merged: registering A and B and then C leaves C alone.
            it->second->counterIds = attrIds;
            return;
        }
        this->m_objectCounterIds.emplace(vid, std::make_shared<CounterIds<T>>(rid, attrIds));
    }

    void bulkAddObject(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                       const std::vector<std::string>& idStrings, const std::string& perObjectStatsMode) override {
        VOBS_LOG_ENTER();
        // The helper calls the virtual addObject, so each pair goes through the override above and
        // no trial bulk read is made.
        this->addEachObject(vids, rids, idStrings, perObjectStatsMode);
    }

    void collectData(vobs::Table& countersTable) override {
        for (const auto& kv : this->m_objectCounterIds) {
            const CounterIds<T>& record = *kv.second;
            std::vector<sai_attribute_t> attrs(record.counterIds.size());
            // The attribute value is a union, so its bytes are cleared as a whole: a list
            // attribute goes into the get with count 0 and a null pointer.
            std::memset(attrs.data(), 0, attrs.size() * sizeof(sai_attribute_t));
            for (size_t i = 0; i < attrs.size(); i++) attrs[i].id = record.counterIds[i];
            sai_status_t status =
                this->m_vendorSai->get(this->m_objectType, record.rid, uint32_t(attrs.size()), attrs.data());
            // One status covers the object's whole list, so a failure writes none of its
            // attributes. The loop goes on, and the object's row is not touched in this round.
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_ERROR("Failed to get attr of %s 0x%lx: %d",
                               sai_serialize_object_type(this->m_objectType).c_str(), kv.first, status);
                continue;
            }
            std::vector<vobs::FieldValueTuple> values;
            for (const auto& attr : attrs) {
                const sai_attr_metadata_t* meta = sai_metadata_get_attr_metadata(this->m_objectType, attr.id);
                // Unlike a failed get, this ends the whole poll: objects earlier in VID order are
                // already written, later ones are not read.
                if (!meta)
                    VOBS_LOG_THROW("Failed to get metadata for %s",
                                   sai_serialize_object_type(this->m_objectType).c_str());
                values.emplace_back(meta->attridname, sai_serialize_attr_value(*meta, attr, false));
            }
            // The row is keyed by the VID, although the get used the RID.
            countersTable.set(sai_serialize_object_id(kv.first), values);
        }
    }
};

}  // namespace vexord
