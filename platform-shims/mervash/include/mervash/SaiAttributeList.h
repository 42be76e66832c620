#pragma once

#include <sai_serialize.h>

#include <string>
#include <utility>
#include <vector>

namespace mervash {

using FieldValue = std::pair<std::string, std::string>;

// Attribute texts of one object as a sai_attribute_t array that the caller
// may change in place; owns every list it allocates.
class SaiAttributeList {
public:
    // Fields named "NULL" (the placeholder of an empty hash) are skipped. With
    // countOnly, list texts "N:null" give N zeroed elements to be filled by a
    // get. Throws std::invalid_argument for an unknown attribute name or a
    // malformed value; nothing is kept then.
    SaiAttributeList(sai_object_type_t objectType, const std::vector<FieldValue>& values, bool countOnly);
    ~SaiAttributeList();

    SaiAttributeList(const SaiAttributeList&) = delete;
    SaiAttributeList& operator=(const SaiAttributeList&) = delete;

    sai_attribute_t* get_attr_list() { return m_attrs.data(); }
    uint32_t get_attr_count() const { return static_cast<uint32_t>(m_attrs.size()); }

    // Field/value pairs of an attribute array; throws for an attribute the
    // metadata does not know.
    static std::vector<FieldValue> serialize_attr_list(sai_object_type_t objectType, uint32_t attrCount,
                                                       const sai_attribute_t* attrList, bool countOnly);

private:
    void release() noexcept;

    std::vector<sai_attribute_t> m_attrs;
    std::vector<sai_attr_value_type_t> m_types;
};

class Globals {
public:
    // All pairs in one text, "field=value" joined by "|". A '|' or '\\' inside
    // a field or value is preceded by '\\', so a reader splits at unescaped
    // '|', then at the first '=' (attribute names hold no '='), and drops the
    // escapes. Texts without '|' or '\\' come out unchanged.
    static std::string joinFieldValues(const std::vector<FieldValue>& values);
    // The reverse, appended to out: items split at unescaped '|', each at its
    // first unescaped '=', escapes dropped. An item without '=' is its own
    // field and value; an empty text holds no pair.
    static void splitFieldValues(const std::string& text, std::vector<FieldValue>& out);
};

}  // namespace mervash
