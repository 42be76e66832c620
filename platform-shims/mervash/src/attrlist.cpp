// Attribute lists and joined field/value texts.

#include "codec.h"

#include <mervash/SaiAttributeList.h>

#include <cstring>

namespace mervash {

// Turns field/value texts into SAI attributes and back, and packs such pairs into one string and
// unpacks them. The object owns the memory of its parsed values: the constructor records each
// attribute and its value type in two parallel vectors, and release() walks both to free the
// values. Packing and unpacking share one escape rule, so the functions for them must change
// together.
SaiAttributeList::SaiAttributeList(sai_object_type_t objectType, const std::vector<FieldValue>& values,
                                   bool countOnly) {
    // With room reserved for every pair, the push_back calls below do not reallocate and cannot
    // throw, so a value just parsed is always recorded where release() will find it.
    m_attrs.reserve(values.size());
    m_types.reserve(values.size());
    try {
        for (const auto& fv : values) {
            if (fv.first == "NULL") continue;
            const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata_by_attr_id_name(fv.first.c_str());
            if (md == nullptr) codec::fail("unknown attribute name", fv.first);
            if (md->objecttype != objectType)
                codec::fail(std::string("attribute does not belong to ") + sai_serialize_object_type(objectType),
                            fv.first);
            sai_attribute_t attr;
            memset(&attr, 0, sizeof(attr));
            attr.id = md->attrid;
            sai_deserialize_attr_value(fv.second, *md, attr, countOnly);
            m_attrs.push_back(attr);
            m_types.push_back(md->attrvaluetype);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the values parsed
        // before the bad one are freed here.
        release();
        throw;
    }
}

SaiAttributeList::~SaiAttributeList() { release(); }

// m_types[i] tells how to free m_attrs[i]. Clearing both afterwards makes a second call do
// nothing.
void SaiAttributeList::release() noexcept {
    for (size_t i = 0; i < m_attrs.size(); ++i) sai_deserialize_free_attribute_value(m_types[i], m_attrs[i]);
    m_attrs.clear();
    m_types.clear();
}

std::vector<FieldValue> SaiAttributeList::serialize_attr_list(sai_object_type_t objectType, uint32_t attrCount,
                                                              const sai_attribute_t* attrList, bool countOnly) {
    std::vector<FieldValue> out;
    // A NULL list is accepted with a zero count and gives an empty result.
    if (attrCount && attrList == nullptr) throw std::invalid_argument("attribute list is NULL with a non-zero count");
    out.reserve(attrCount);
    for (uint32_t i = 0; i < attrCount; ++i) {
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(objectType, attrList[i].id);
        if (md == nullptr)
            throw std::invalid_argument("unknown attribute " + std::to_string(attrList[i].id) + " of " +
                                        sai_serialize_object_type(objectType));
        out.emplace_back(md->attridname, sai_serialize_attr_value(*md, attrList[i], countOnly));
    }
    return out;
}

namespace {

// '=' needs no escape in a value, because splitFieldValues stops looking for it once it has
// entered the value.
void appendEscaped(std::string& out, const std::string& s) {
    for (char c : s) {
        if (c == '\\' || c == '|') out.push_back('\\');
        out.push_back(c);
    }
}

}  // namespace

// The pairs (a, x|y) and (b, 1) become a=x\|y|b=1.
std::string Globals::joinFieldValues(const std::vector<FieldValue>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out.push_back('|');
        appendEscaped(out, values[i].first);
        out.push_back('=');
        appendEscaped(out, values[i].second);
    }
    return out;
}

// Adds to out without clearing it, and an empty text adds nothing. The text a=x\|y|b adds (a, x|y)
// and then (b, b).
void Globals::splitFieldValues(const std::string& text, std::vector<FieldValue>& out) {
    if (text.empty()) return;
    std::string field, value;
    bool inValue = false;
    // An item without '=' gets its field as its value too. The strings have unspecified content
    // after the move, so they are cleared before the next item uses them.
    auto endItem = [&] {
        if (inValue)
            out.emplace_back(std::move(field), std::move(value));
        else
            out.emplace_back(field, field);
        field.clear();
        value.clear();
        inValue = false;
    };
    size_t pos = 0;
    for (;;) {
        // Plain runs are copied whole; only the three marks are looked at.
        size_t mark = text.find_first_of(inValue ? "\\|" : "\\|=", pos);
        // Chosen again on each pass, since '=' and '|' switch between field and value.
        std::string& to = inValue ? value : field;
        to.append(text, pos, (mark == std::string::npos ? text.size() : mark) - pos);
        if (mark == std::string::npos) break;
        char c = text[mark];
        pos = mark + 1;
        if (c == '\\') {
            // The character after a backslash is taken as it stands, and pos moves past it so that
            // it is not seen as a mark.
            if (pos < text.size()) to.push_back(text[pos++]);
        } else if (c == '|') {
            endItem();
        } else {
            inValue = true;
        }
    }
    // The last item has no '|' after it, so it is closed here.
    endItem();
}

}  // namespace mervash
