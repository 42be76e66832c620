// The candidates of one question to the finder: a list as the generic
// search built it, or the not-processed objects of a type in kinds of equal
// attributes, each kind with the equal count all its objects share. The
// second form answers "is this VID a candidate" without a walk over every
// candidate and lists the candidates only when a step needs them in order.
#pragma once

#include "AsicView.h"

#include <memory>
#include <vector>

namespace vexord {

struct CandidateScore {
    uint64_t equalCount;
    std::shared_ptr<SaiObj> object;
};

class CandidateList {
public:
    struct Kind {
        const AsicView::ObjectMap* objects;  // by key text, all of one type
        uint64_t equalCount;
    };

    CandidateList() = default;
    // Takes a list as it stands.
    CandidateList(std::vector<CandidateScore> list);  // NOLINT: a list is a candidate list
    // The objects of the kinds, which the view keeps while the question runs.
    CandidateList(const AsicView& view, std::vector<Kind> kinds);

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool byKind() const { return m_view != nullptr; }
    const std::vector<Kind>& kinds() const { return m_kinds; }

    // The first candidate with the VID; null when none has it.
    std::shared_ptr<SaiObj> find(sai_object_id_t vid) const;
    // Every candidate, in the list's order (key-text order for kinds).
    const std::vector<CandidateScore>& list() const;
    // The same walk, without a copy of the list for a single kind.
    template <typename F>
    void forEach(F&& f) const {
        if (byKind() && m_kinds.size() == 1 && !m_listed) {
            for (const auto& kv : *m_kinds[0].objects) f(kv.second);
            return;
        }
        for (const auto& c : list()) f(c.object);
    }
    // The candidate at the index of the list's order; throws the
    // container's range error beyond it.
    const std::shared_ptr<SaiObj>& at(size_t index) const;
    std::vector<CandidateScore>::const_iterator begin() const { return list().begin(); }
    std::vector<CandidateScore>::const_iterator end() const { return list().end(); }

private:
    const AsicView* m_view = nullptr;
    std::vector<Kind> m_kinds;
    size_t m_size = 0;
    mutable bool m_listed = false;
    mutable std::vector<CandidateScore> m_list;
};

}  // namespace vexord
