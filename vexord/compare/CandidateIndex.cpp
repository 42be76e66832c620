/*
 * Narrows the search for a current counterpart by grouping objects under one attribute's value. A
 * type's index is built on its first request and from then on only shrinks, as lookups drop
 * objects that have been processed. It is filed by type alone, so an instance has to be given the
 * same current view each time. The map returned by a lookup is a shared member, valid only until
 * the next lookup clears it. The ordering of kinds is a separate cache, checked against the view
 * and its version.
 */
#include "CandidateIndex.h"

#include "BestCandidateFinder.h"

#include <sai_serialize.h>

#include <algorithm>
#include <set>

namespace vexord {

namespace {

// An attribute compared by its value text alone (or, for an object id, by
// the RID behind it), whose default can be had without a view's own state.
bool indexable(const sai_attr_metadata_t& meta) {
    // A create-only value cannot be set later, so a difference in it rules an object out; a
    // settable attribute would not.
    if (!SAI_HAS_FLAG_CREATE_ONLY(meta.flags) || meta.objecttype == SAI_OBJECT_TYPE_SWITCH) return false;
    if (meta.defaultvaluetype != SAI_DEFAULT_VALUE_TYPE_NONE && meta.defaultvaluetype != SAI_DEFAULT_VALUE_TYPE_CONST)
        return false;
    switch (meta.attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_POINTER:
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return false;
        default:
            // A plain object id qualifies, but any other value type that carries object ids does
            // not.
            return meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID || !meta.isoidattribute;
    }
}

}  // namespace

CandidateIndex::TypeIndex& CandidateIndex::indexOf(const AsicView& current, sai_object_type_t type) {
    auto found = m_types.find(type);
    if (found != m_types.end()) return found->second;

    // The entry is stored before a key is known, so a type without a useful attribute is
    // remembered too and not scanned again.
    TypeIndex& index = m_types[type];
    auto objects = current.getNotProcessedObjectsByObjectType(type);

    // The attribute that splits the objects most finely.
    std::map<sai_attr_id_t, std::set<std::string>> values;
    for (auto& obj : objects)
        for (auto& kv : obj->getAllAttributes())
            if (indexable(*kv.second->getAttrMetadata())) values[kv.first].insert(kv.second->getStrAttrValue());
    // Starting at 1 rejects an attribute with a single value, which would split nothing. With
    // counts of 1, 4 and 4, the first 4 is taken and the second skipped, so the lower attribute id
    // wins a tie.
    size_t best = 1;
    for (auto& kv : values) {
        if (kv.second.size() <= best) continue;
        best = kv.second.size();
        index.key = sai_metadata_get_attr_metadata(type, kv.first);
    }
    if (!index.key) return index;

    for (auto& obj : objects) {
        auto attr = obj->tryGetSaiAttr(index.key->attrid);
        if (attr)
            index.byValue[attr->getStrAttrValue()].emplace(obj->m_keyText, obj);
        else
            index.without.emplace(obj->m_keyText, obj);
    }
    return index;
}

void CandidateIndex::collect(AsicView::ObjectMap& into, AsicView::ObjectMap& from) {
    for (auto it = from.begin(); it != from.end();) {
        // Erasing here changes the index itself, and nothing puts the object back, so later
        // lookups need not test it again.
        if (it->second->getObjectStatus() != NOT_PROCESSED) {
            it = from.erase(it);
            continue;
        }
        into.emplace(it->first, it->second);
        ++it;
    }
}

void CandidateIndex::collect(AsicView::ObjectMap& into, TypeIndex& index, const std::string& value) {
    auto it = index.byValue.find(value);
    if (it != index.byValue.end()) collect(into, it->second);
}

const AsicView::ObjectMap* CandidateIndex::candidates(const AsicView& current, const AsicView& temp,
                                                      const std::shared_ptr<SaiSwitchInterface>& sw,
                                                      const SaiObj& temporaryObj) {
    TypeIndex& index = indexOf(current, temporaryObj.getObjectType());
    if (!index.key) return nullptr;

    m_found.clear();
    const auto& meta = *index.key;
    auto tempAttr = temporaryObj.tryGetSaiAttr(meta.attrid);
    if (tempAttr) {
        // Equal text, or an object id naming the same RID; without the
        // attribute only when its default agrees.
        const auto& text = tempAttr->getStrAttrValue();
        collect(m_found, index, text);
        if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
            auto rid = temp.m_vidToRid.find(tempAttr->getOid());
            if (rid != temp.m_vidToRid.end()) {
                auto vid = current.m_ridToVid.find(rid->second);
                if (vid != current.m_ridToVid.end()) {
                    auto same = sai_serialize_object_id(vid->second);
                    // With equal ids the group was already collected above.
                    if (same != text) collect(m_found, index, same);
                }
            }
        }
        // The default comes from the view whose object lacks the attribute: current here,
        // temporary further down. Without a known default nothing can be ruled out, so those
        // objects are kept.
        auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(current, sw, meta);
        if (!def || def->getStrAttrValue() == text) collect(m_found, index.without);
        return &m_found;
    }

    // Without the attribute, an object holding it passes only with the
    // default value, when there is one.
    auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(temp, sw, meta);
    if (def) {
        collect(m_found, index, def->getStrAttrValue());
    } else {
        for (auto& kv : index.byValue) collect(m_found, kv.second);
    }
    // Neither side has the attribute here, so it cannot tell them apart.
    collect(m_found, index.without);
    return &m_found;
}

const std::vector<const AsicView::ObjectMap*>& CandidateIndex::kindsInKeyOrder(const AsicView& current,
                                                                               sai_object_type_t type) {
    const auto& kinds = current.getNotProcessedKinds(type);
    uint64_t version = current.getNotProcessedKindsVersion(type);
    KindOrder& order = m_kindOrder[type];
    // A new entry has a null view, so the first call for a type always sorts.
    if (order.view == &current && order.version == version) return order.kinds;

    order.view = &current;
    order.version = version;
    order.kinds.clear();
    // These point into the view's own maps and are not copies, so the list must be rebuilt when
    // the version moves.
    for (auto& kv : kinds) order.kinds.push_back(&kv.second);
    std::sort(order.kinds.begin(), order.kinds.end(), [](const AsicView::ObjectMap* a, const AsicView::ObjectMap* b) {
        // Reads the first key of each kind, which requires that no kind is an empty map.
        return a->begin()->first < b->begin()->first;
    });
    return order.kinds;
}

}  // namespace vexord
