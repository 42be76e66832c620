// One attribute of a view object, held in both forms at once: the database
// text (attribute id name and serialised value) and the SAI value built from
// it, which the comparison compares and copies.
#pragma once

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include "UsagePlace.h"

#include <string>
#include <vector>

namespace vexord {

class SaiAttr {
public:
    // Throws the metadata library's error for an unknown attribute id name
    // or a malformed value; no attribute exists then. A value stored under a
    // deprecated enum name is held under its current name.
    SaiAttr(const std::string& attrIdName, const std::string& valueText);
    virtual ~SaiAttr();

    SaiAttr(const SaiAttr&) = delete;
    SaiAttr& operator=(const SaiAttr&) = delete;

    const sai_attribute_t* getSaiAttr() const;
    // A write through this pointer is seen by getStrAttrValue only after
    // updateValue.
    sai_attribute_t* getRWSaiAttr();

    // The one object id of an object-id value or of an enabled ACL action
    // object id; anything else throws.
    sai_object_id_t getOid() const;
    bool isObjectIdAttr() const;
    const std::string& getStrAttrId() const;
    const std::string& getStrAttrValue() const;
    const sai_attr_metadata_t* getAttrMetadata() const;
    void updateValue();
    // Every object id the value holds, in value order, null ids included;
    // the basis of the view's reference counting.
    std::vector<sai_object_id_t> getOidListFromAttribute() const;

    // For the usage index of the view that holds the attribute's object.
    mutable UsagePlace m_usagePlace;

private:
    std::string m_attrIdName;
    std::string m_valueText;
    const sai_attr_metadata_t* m_meta;
    sai_attribute_t m_attr;
};

}  // namespace vexord
