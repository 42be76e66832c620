// The current objects of a type that may become a temporary object, found by
// the value of one CREATE_ONLY attribute instead of a walk over every
// not-processed object of the type. A superset of the objects the generic
// search keeps: each one found still goes through its full check.
#pragma once

#include "AsicView.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

class SaiSwitchInterface;

class CandidateIndex {
public:
    // Null when the type has no attribute worth indexing by; the caller
    // then walks every not-processed object of the type.
    const AsicView::ObjectMap* candidates(const AsicView& current, const AsicView& temp,
                                          const std::shared_ptr<SaiSwitchInterface>& sw, const SaiObj& temporaryObj);

    // The type's not-processed kinds of the view (AsicView::
    // getNotProcessedKinds) in the key-text order of their first objects;
    // sorted again only once the kinds have changed.
    const std::vector<const AsicView::ObjectMap*>& kindsInKeyOrder(const AsicView& current, sai_object_type_t type);

private:
    struct KindOrder {
        const AsicView* view = nullptr;
        uint64_t version = 0;
        std::vector<const AsicView::ObjectMap*> kinds;
    };
    std::map<sai_object_type_t, KindOrder> m_kindOrder;

    struct TypeIndex {
        const sai_attr_metadata_t* key = nullptr;
        // Not-processed objects by the value text of the key attribute, and
        // those without it; objects leave once they are processed.
        std::unordered_map<std::string, AsicView::ObjectMap> byValue;
        AsicView::ObjectMap without;
    };

    TypeIndex& indexOf(const AsicView& current, sai_object_type_t type);
    void collect(AsicView::ObjectMap& into, AsicView::ObjectMap& from);
    void collect(AsicView::ObjectMap& into, TypeIndex& index, const std::string& value);

    std::map<sai_object_type_t, TypeIndex> m_types;
    AsicView::ObjectMap m_found;
};

}  // namespace vexord
