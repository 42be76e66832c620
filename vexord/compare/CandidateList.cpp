/*
 * Holds the candidates of one finder question, either as a ready list or as kinds that point into
 * object maps the view owns. With kinds, the size and a VID lookup need no list. The list is built
 * by the first call that needs it and then kept.
 */
#include "CandidateList.h"

#include <algorithm>

namespace vexord {

CandidateList::CandidateList(std::vector<CandidateScore> list)
    : m_size(list.size()), m_listed(true), m_list(std::move(list)) {}

CandidateList::CandidateList(const AsicView& view, std::vector<Kind> kinds) : m_view(&view), m_kinds(std::move(kinds)) {
    for (const auto& k : m_kinds) m_size += k.objects->size();
}

std::shared_ptr<SaiObj> CandidateList::find(sai_object_id_t vid) const {
    if (!byKind()) {
        for (const auto& c : m_list)
            if (c.object->getVid() == vid) return c.object;
        return nullptr;
    }
    auto obj = m_view->m_objectsByVid.find(vid);
    if (obj == m_view->m_objectsByVid.end()) return nullptr;
    for (const auto& k : m_kinds) {
        // Being in the view is not enough: the object must also be in one of the kinds, whose maps
        // use the same key text.
        auto it = k.objects->find(obj->second->m_keyText);
        if (it != k.objects->end() && it->second->getVid() == vid) return it->second;
    }
    return nullptr;
}

const std::shared_ptr<SaiObj>& CandidateList::at(size_t index) const {
    if (byKind() && m_kinds.size() == 1 && !m_listed && index < m_size)
        return m_view->getKindObjectAt(*m_kinds[0].objects, index);
    return list().at(index).object;
}

const std::vector<CandidateScore>& CandidateList::list() const {
    if (m_listed) return m_list;
    m_list.reserve(m_size);
    for (const auto& k : m_kinds)
        for (const auto& kv : *k.objects) m_list.push_back({k.equalCount, kv.second});
    if (m_kinds.size() > 1) {
        // Each kind's map is in key order, but several appended one after another are not, so they
        // need the sort.
        std::sort(m_list.begin(), m_list.end(), [](const CandidateScore& a, const CandidateScore& b) {
            return a.object->m_keyText < b.object->m_keyText;
        });
    }
    m_listed = true;
    return m_list;
}

}  // namespace vexord
