/*
 * Converts an attribute between its database text and its SAI value. The constructor looks up the
 * metadata from the id name, and that metadata then decides how the value is parsed, read, written
 * back and freed. The text does not follow writes made through getRWSaiAttr until updateValue is
 * called.
 */
#include "SaiAttr.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstring>

namespace vexord {

SaiAttr::SaiAttr(const std::string& attrIdName, const std::string& valueText)
    : m_attrIdName(attrIdName), m_valueText(valueText), m_meta(nullptr) {
    VOBS_LOG_ENTER();
    std::memset(&m_attr, 0, sizeof(m_attr));
    sai_deserialize_attr_id(attrIdName, m_meta);
    m_attr.id = m_meta->attrid;
    sai_deserialize_attr_value(valueText, *m_meta, m_attr, false);

    if (m_meta->isenum && m_meta->enummetadata && m_meta->enummetadata->ignorevalues) {
        // The database may hold a value under a deprecated name; from here
        // on it is held, and written back, under the current one.
        std::string current = sai_serialize_enum(m_attr.value.s32, m_meta->enummetadata);
        // Attribute texts are compared elsewhere, as in SaiObj::attributeSignature, so one enum
        // value under two names would look like two different values.
        if (current != m_valueText) {
            VOBS_LOG_NOTICE("translating deprecated/ignore enum %s to %s", m_valueText.c_str(), current.c_str());
            m_valueText = current;
        }
    }
}

SaiAttr::~SaiAttr() {
    VOBS_LOG_ENTER();
    // Frees what the deserialiser allocated, such as lists; this is also why copying is disabled.
    sai_deserialize_free_attribute_value(m_meta->attrvaluetype, m_attr);
}

const sai_attribute_t* SaiAttr::getSaiAttr() const {
    VOBS_LOG_ENTER();
    return &m_attr;
}

sai_attribute_t* SaiAttr::getRWSaiAttr() {
    VOBS_LOG_ENTER();
    return &m_attr;
}

sai_object_id_t SaiAttr::getOid() const {
    VOBS_LOG_ENTER();
    switch (m_meta->attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            return m_attr.value.oid;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
            // A disabled action holds no usable object id, so it falls through to the throw.
            if (m_attr.value.aclaction.enable) return m_attr.value.aclaction.parameter.oid;
            break;
        default:
            break;
    }
    VOBS_LOG_THROW("attribute %s is not OID attribute", m_meta->attridname);
}

bool SaiAttr::isObjectIdAttr() const {
    VOBS_LOG_ENTER();
    return m_meta->isoidattribute;
}

const std::string& SaiAttr::getStrAttrId() const {
    VOBS_LOG_ENTER();
    return m_attrIdName;
}

const std::string& SaiAttr::getStrAttrValue() const {
    VOBS_LOG_ENTER();
    return m_valueText;
}

const sai_attr_metadata_t* SaiAttr::getAttrMetadata() const {
    VOBS_LOG_ENTER();
    return m_meta;
}

void SaiAttr::updateValue() {
    VOBS_LOG_ENTER();
    m_valueText = sai_serialize_attr_value(*m_meta, m_attr, false);
}

// Disabled ACL fields and actions give an empty list, as do types without object ids. An object-id
// value gives one element even when it is null, so callers have to test for null themselves.
std::vector<sai_object_id_t> SaiAttr::getOidListFromAttribute() const {
    VOBS_LOG_ENTER();
    const sai_attribute_value_t& v = m_attr.value;
    auto list = [](const sai_object_list_t& l) {
        // With a count of zero the list pointer is not touched.
        return l.count == 0 ? std::vector<sai_object_id_t>() : std::vector<sai_object_id_t>(l.list, l.list + l.count);
    };
    switch (m_meta->attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            return {v.oid};
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return list(v.objlist);
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID:
            if (v.aclfield.enable) return {v.aclfield.data.oid};
            return {};
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            if (v.aclfield.enable) return list(v.aclfield.data.objlist);
            return {};
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID:
            if (v.aclaction.enable) return {v.aclaction.parameter.oid};
            return {};
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            if (v.aclaction.enable) return list(v.aclaction.parameter.objlist);
            return {};
        default:
            break;
    }
    // Catches an object-id type missing from the switch, whose references would otherwise go
    // uncounted without notice.
    if (m_meta->isoidattribute) VOBS_LOG_THROW("attribute %s is oid attribute but not handled", m_meta->attridname);
    return {};
}

}  // namespace vexord
