// Small steps the best-match rules through neighbouring objects share.
#pragma once

#include "BestCandidateFinder.h"

#include <stdexcept>
#include <unordered_map>

namespace vexord {
namespace graph_rules {

// The first candidate with the VID, null when none has it.
inline std::shared_ptr<SaiObj> firstCandidate(const CandidateList& candidates, sai_object_id_t vid) {
    return candidates.find(vid);
}

// Whether the object has the attribute and it names the VID.
inline bool holds(const SaiObj& obj, sai_attr_id_t id, sai_object_id_t vid) {
    auto attr = obj.tryGetSaiAttr(id);
    return attr && attr->getOid() == vid;
}

// The VID the attribute names; null when the object lacks it.
inline sai_object_id_t oidOf(const SaiObj& obj, sai_attr_id_t id) {
    auto attr = obj.tryGetSaiAttr(id);
    return attr ? attr->getOid() : SAI_NULL_OBJECT_ID;
}

// A VID of the temporary view in the current view's numbering, through the
// RID both share; a miss on either side is out of range.
inline sai_object_id_t currentVidOf(const AsicView& temp, const AsicView& current, sai_object_id_t tempVid) {
    auto rid = temp.m_vidToRid.find(tempVid);
    if (rid == temp.m_vidToRid.end()) throw std::out_of_range("unordered_map::at");
    auto vid = current.m_ridToVid.find(rid->second);
    if (vid == current.m_ridToVid.end()) throw std::out_of_range("unordered_map::at");
    return vid->second;
}

}  // namespace graph_rules
}  // namespace vexord
