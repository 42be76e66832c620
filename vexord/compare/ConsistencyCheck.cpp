// Reads every stored attribute of the applied view back from the ASIC and
// compares it with the view. Changes nothing, throws only for a VID the
// translator does not know.
#include "ComparisonLogic.h"

#include "BestCandidateFinder.h"

#include <VirtualOidTranslator.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>

namespace vexord {

namespace {

// The object's attributes in ascending id order, so the log reads the same
// on every run.
std::vector<std::shared_ptr<SaiAttr>> sortedAttributes(const SaiObj& obj) {
    std::vector<std::shared_ptr<SaiAttr>> out;
    for (const auto& kv : obj.getAllAttributes()) out.push_back(kv.second);
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a->getSaiAttr()->id < b->getSaiAttr()->id; });
    return out;
}

}  // namespace

// Works in RIDs, because the vendor SAI does not know the view's VIDs: the key and the stored
// value are translated first, then stored and read values are compared as text. A difference or a
// failed read sets hasErrors and the walk goes on, so one run can log many of them.
bool ComparisonLogic::checkAsicVsDatabaseConsistency(std::shared_ptr<VirtualOidTranslator> translator) {
    VOBS_LOG_ENTER();

    if (!m_vendorSai || !translator) VOBS_LOG_THROW("consistency check needs a vendor SAI and a translator");

    bool hasErrors = false;
    // The timer reports at info; the level the operator set is put back
    // once it has.
    const auto foundPrio = vobs::Logger::getMinPrio();
    {
        VOBS_LOG_TIMER("consistency check");
        VOBS_LOG_WARN("performing consistency check");

        for (const auto& kv : m_temporaryView->m_allObjects) {
            const SaiObj& obj = *kv.second;
            sai_object_meta_key_t metaKey = obj.m_metaKey;
            // metaKey is a copy, so the RIDs written into it leave the view's own key in VIDs.
            translator->translateVidToRid(metaKey);
            const sai_object_type_t objectType = obj.getObjectType();
            const char* idText = obj.m_keyText.c_str();

            const auto attrs = sortedAttributes(obj);
            // With nothing stored there is no value to compare; reading attribute 0 just shows
            // whether the ASIC answers for the object.
            if (attrs.empty()) {
                sai_attribute_t attr{};
                attr.id = 0;
                sai_status_t status = m_vendorSai->get(metaKey, 1, &attr);
                const auto* meta = sai_metadata_get_attr_metadata(objectType, 0);
                const char* name = meta ? meta->attridname : "attribute 0";
                // The zeroed attr asks for a list with count 0, so BUFFER_OVERFLOW means the
                // object is there with more entries than fit, which is a good answer here.
                if (status == SAI_STATUS_SUCCESS || status == SAI_STATUS_BUFFER_OVERFLOW) continue;
                // A vendor SAI that cannot read the attribute says nothing about the object, so
                // this warns and leaves hasErrors alone.
                if (status == SAI_STATUS_NOT_SUPPORTED || status == SAI_STATUS_NOT_IMPLEMENTED) {
                    VOBS_LOG_WARN("GET api for %s is not implemented on %s", name, idText);
                    continue;
                }
                VOBS_LOG_ERROR("failed to get %s on %s: %s", name, idText, sai_serialize_status(status).c_str());
                hasErrors = true;
                continue;
            }

            for (const auto& stored : attrs) {
                const sai_attr_metadata_t& meta = *stored->getAttrMetadata();
                sai_attribute_t attr{};
                attr.id = meta.attrid;
                // Lists come with their stored lengths; the read fills the same buffer.
                sai_deserialize_attr_value(stored->getStrAttrValue(), meta, attr, false);
                // Frees the lists that deserialising allocated, also on the continue paths below
                // and when the translator throws.
                struct Release {
                    const sai_attr_metadata_t& meta;
                    sai_attribute_t& attr;
                    ~Release() { sai_deserialize_free_attribute_value(meta.attrvaluetype, attr); }
                } release{meta, attr};

                // Must come before the read: attr is turned into RIDs and its text kept in
                // dbValue, and then the read overwrites the same buffer.
                translator->translateVidToRid(objectType, 1, &attr);
                const std::string dbValue = sai_serialize_attr_value(meta, attr, false);

                sai_status_t status = m_vendorSai->get(metaKey, 1, &attr);
                // Unlike the probe above, BUFFER_OVERFLOW is an error here: the buffer has the
                // stored length, so the ASIC holds a longer list than the view.
                if (status != SAI_STATUS_SUCCESS) {
                    VOBS_LOG_ERROR("failed to get %s on %s %s", meta.attridname, idText,
                                   sai_serialize_status(status).c_str());
                    hasErrors = true;
                    continue;
                }

                // QoS maps that hasEqualQosMapList takes for equal pass without the text
                // comparison; the others go on to it.
                if (objectType == SAI_OBJECT_TYPE_QOS_MAP && meta.attrid == SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST &&
                    BestCandidateFinder::hasEqualQosMapList(attr.value.qosmap, stored->getSaiAttr()->value.qosmap)) {
                    continue;
                }
                // Pointer values are not compared, just whether both sides are set or both null.
                // One set and the other null falls through to the text comparison.
                if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_POINTER) {
                    bool asicSet = attr.value.ptr != nullptr;
                    bool dbSet = stored->getSaiAttr()->value.ptr != nullptr;
                    if (asicSet == dbSet) continue;
                }

                const std::string asicValue = sai_serialize_attr_value(meta, attr, false);
                if (asicValue != dbValue) {
                    VOBS_LOG_ERROR("value missmatch: %s on %s: ASIC: %s DB: %s, inconsistent state!", meta.attridname,
                                   idText, asicValue.c_str(), dbValue.c_str());
                    hasErrors = true;
                }
            }
        }

        // Has to stand inside the block, since the timer reports when the block ends; the
        // operator's level is restored after that.
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    }
    vobs::Logger::setMinPrio(foundPrio);

    return !hasErrors;
}

}  // namespace vexord
