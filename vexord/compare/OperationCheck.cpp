/*
 * Checks a CREATE or SET against the SAI metadata and throws on the first rule it breaks, changing
 * nothing itself. A create is checked for the object ids in its key, then its attributes, then
 * mandatory attributes that are absent; a set for whether the attribute is settable and which ids
 * it carries. Ids must already be translated, because their types are read from the VIDs as given.
 */
#include "OperationCheck.h"

#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <vector>

namespace vexord {

namespace {

const char* typeNameOf(sai_object_type_t type) {
    const auto* info = sai_metadata_get_object_type_info(type);
    return info ? info->objecttypename : "unknown object type";
}

// An empty list of allowed types means no restriction, not that nothing is allowed.
bool typeAllowed(const sai_object_type_t* allowed, size_t count, sai_object_type_t type) {
    return count == 0 || std::find(allowed, allowed + count, type) != allowed + count;
}

// A null VID is allowed where the attribute says so; an ACL field or action
// carrying one is its disabled form.
bool nullAllowed(const sai_attr_metadata_t& meta) {
    switch (meta.attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return meta.allownullobjectid;
        default:
            return true;
    }
}

void checkObjectIds(const char* operation, const SaiObj& obj, const SaiAttr& attr) {
    const auto& meta = *attr.getAttrMetadata();
    if (!meta.isoidattribute) return;
    // For a list attribute each element is tested, so one id of a wrong type refuses the whole
    // operation.
    for (auto vid : attr.getOidListFromAttribute()) {
        if (vid == SAI_NULL_OBJECT_ID) {
            if (nullAllowed(meta)) continue;
            VOBS_LOG_THROW("can't %s %s:%s: %s holds the null object id, which it does not allow", operation,
                           obj.m_typeName.c_str(), obj.m_keyText.c_str(), meta.attridname);
        }
        auto type = VidHelper::objectTypeQuery(vid);
        if (!typeAllowed(meta.allowedobjecttypes, meta.allowedobjecttypeslength, type)) {
            VOBS_LOG_THROW("can't %s %s:%s: %s holds %s of type %s, which it does not allow", operation,
                           obj.m_typeName.c_str(), obj.m_keyText.c_str(), meta.attridname,
                           sai_serialize_object_id(vid).c_str(), typeNameOf(type));
        }
    }
}

// Wraps a bare metadata value in an attribute so that it is serialized to text like an object's
// own values and can be compared with them as a string.
std::string valueText(const sai_attr_metadata_t& meta, const sai_attribute_value_t& value) {
    sai_attribute_t attr{};
    attr.id = meta.attrid;
    attr.value = value;
    return sai_serialize_attr_value(meta, attr);
}

// Whether one condition of a conditional attribute holds for the object's
// attributes, an absent one taken at its constant default.
bool conditionMet(const SaiObj& obj, const sai_attr_condition_t& cond) {
    const auto* meta = sai_metadata_get_attr_metadata(obj.getObjectType(), cond.attrid);
    if (!meta) return false;
    std::string wanted = valueText(*meta, cond.condition);
    // A value that is present settles the matter; the default is consulted just when the attribute
    // is absent.
    if (auto attr = obj.tryGetSaiAttr(cond.attrid)) return attr->getStrAttrValue() == wanted;
    if (meta->defaultvaluetype != SAI_DEFAULT_VALUE_TYPE_CONST || !meta->defaultvalue) return false;
    return valueText(*meta, *meta->defaultvalue) == wanted;
}

// With two conditions of which the first holds and the second does not, an AND attribute is not
// mandatory and an OR attribute is. A mandatory attribute without conditions is required outright.
bool mandatoryFor(const SaiObj& obj, const sai_attr_metadata_t& meta) {
    if (!SAI_HAS_FLAG_MANDATORY_ON_CREATE(meta.flags)) return false;
    if (!meta.isconditional || meta.conditionslength == 0) return true;
    bool all = meta.conditiontype == SAI_ATTR_CONDITION_TYPE_AND;
    for (size_t i = 0; i < meta.conditionslength; i++) {
        bool met = conditionMet(obj, *meta.conditions[i]);
        if (met && !all) return true;
        if (!met && all) return false;
    }
    // Reaching this point means no condition decided early: under AND they all held, under OR none
    // did.
    return all;
}

// Sorting makes the attribute reported first the same on each run. The pointers are borrowed, so
// obj must keep its attributes while they are used.
std::vector<const SaiAttr*> inIdOrder(const SaiObj& obj) {
    std::vector<const SaiAttr*> attrs;
    for (auto& kv : obj.getAllAttributes()) attrs.push_back(kv.second.get());
    std::sort(attrs.begin(), attrs.end(),
              [](const SaiAttr* a, const SaiAttr* b) { return a->getSaiAttr()->id < b->getSaiAttr()->id; });
    return attrs;
}

}  // namespace

void checkCreateAgainstMetadata(const SaiObj& obj) {
    const auto* info = obj.m_typeInfo;

    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const auto* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t vid = m->getoid(&obj.m_metaKey);
        auto type = VidHelper::objectTypeQuery(vid);
        // A null id is refused in a key whatever the member's allowed types, unlike in attributes,
        // where the metadata may permit it.
        if (vid == SAI_NULL_OBJECT_ID || !typeAllowed(m->allowedobjecttypes, m->allowedobjecttypeslength, type)) {
            VOBS_LOG_THROW("can't create %s:%s: key member %s holds %s, which it does not allow",
                           obj.m_typeName.c_str(), obj.m_keyText.c_str(), m->membername,
                           sai_serialize_object_id(vid).c_str());
        }
    }

    for (const auto* attr : inIdOrder(obj)) {
        const auto& meta = *attr->getAttrMetadata();
        if (SAI_HAS_FLAG_READ_ONLY(meta.flags)) {
            VOBS_LOG_THROW("can't create %s:%s: %s is read-only", obj.m_typeName.c_str(), obj.m_keyText.c_str(),
                           meta.attridname);
        }
        checkObjectIds("create", obj, *attr);
    }

    for (size_t i = 0; info->attrmetadata[i]; i++) {
        const auto& meta = *info->attrmetadata[i];
        // The absence test comes first, so conditions are evaluated just for attributes the object
        // lacks.
        if (obj.hasAttr(meta.attrid) || !mandatoryFor(obj, meta)) continue;
        VOBS_LOG_THROW("can't create %s:%s: mandatory attribute %s is missing", obj.m_typeName.c_str(),
                       obj.m_keyText.c_str(), meta.attridname);
    }
}

// Testing the flag first means a create-only attribute is reported as not settable, whatever ids
// it holds.
void checkSetAgainstMetadata(const SaiObj& obj, const SaiAttr& attr) {
    const auto& meta = *attr.getAttrMetadata();
    if (!SAI_HAS_FLAG_CREATE_AND_SET(meta.flags)) {
        VOBS_LOG_THROW("can't set attribute %s on current object %s:%s since it's not CREATE_AND_SET", meta.attridname,
                       obj.m_typeName.c_str(), obj.m_keyText.c_str());
    }
    checkObjectIds("set", obj, attr);
}

}  // namespace vexord
