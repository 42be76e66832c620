// Which current object a temporary object should become. Built afresh for
// each question; reads both views and changes neither.
#pragma once

#include "AsicView.h"
#include "CandidateList.h"

#include <memory>
#include <vector>

namespace vexord {

class SaiSwitchInterface;
class CandidateIndex;

class BestCandidateFinder {
public:
    // With a candidate index the generic search examines only the objects
    // it gives; without one, every not-processed object of the type.
    BestCandidateFinder(AsicView& currentView, AsicView& temporaryView, std::shared_ptr<SaiSwitchInterface> sw,
                        CandidateIndex* candidateIndex = nullptr);
    virtual ~BestCandidateFinder();

    BestCandidateFinder(const BestCandidateFinder&) = delete;
    BestCandidateFinder& operator=(const BestCandidateFinder&) = delete;

    std::shared_ptr<SaiObj> findCurrentBestMatch(const std::shared_ptr<const SaiObj>& temporaryObj);
    virtual std::shared_ptr<SaiObj> findSimilarBestMatch(const std::shared_ptr<const SaiObj>& temporaryObj);

    std::shared_ptr<SaiObj> findCurrentBestMatchForGenericObject(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForGenericObjectUsingLabel(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForGenericObjectUsingGraph(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForGenericObjectUsingPreMatchMap(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForGenericObjectUsingHeuristic(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);

    // Rules through neighbouring objects, asked by the graph step when the
    // pre-match map gives nothing; each answers from the candidates or null.
    // The virtual ones ask the views' indexes where a plain walk would scan
    // whole types.
    std::shared_ptr<SaiObj> findCurrentBestMatchForHostifTrapGroup(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                                   const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForPolicer(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                           const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForLag(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                       const CandidateList& candidates);
    virtual std::shared_ptr<SaiObj> findCurrentBestMatchForRouterInterface(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForTunnelMap(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                             const CandidateList& candidates);
    virtual std::shared_ptr<SaiObj> findCurrentBestMatchForWred(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                                const CandidateList& candidates);
    virtual std::shared_ptr<SaiObj> findCurrentBestMatchForNextHopGroup(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    virtual std::shared_ptr<SaiObj> findCurrentBestMatchForBufferProfile(
        const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates);
    virtual std::shared_ptr<SaiObj> findCurrentBestMatchForBufferPool(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                                      const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForAclTable(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                            const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForAclTableGroup(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                                 const CandidateList& candidates);
    std::shared_ptr<SaiObj> findCurrentBestMatchForAclCounter(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                              const CandidateList& candidates);

    // Entries and the switch.
    std::shared_ptr<SaiObj> findCurrentBestMatchForSwitch(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForFdbEntry(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForNeighborEntry(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForRouteEntry(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForInsegEntry(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> findCurrentBestMatchForNatEntry(const std::shared_ptr<const SaiObj>& temporaryObj);

    // Rewrites the key's object-id members in the current view's numbering;
    // false when one names an object the ASIC does not hold yet.
    bool exchangeTemporaryVidToCurrentVid(sai_object_meta_key_t& metaKey);

    // The attribute an object carries when its list lacks it; null when no
    // default can be given.
    static std::shared_ptr<SaiAttr> getSaiAttrFromDefaultValue(const AsicView& view,
                                                               const std::shared_ptr<SaiSwitchInterface>& sw,
                                                               const sai_attr_metadata_t& meta);

    static std::shared_ptr<SaiObj> selectRandomCandidate(const std::vector<CandidateScore>& candidates);
    static std::shared_ptr<SaiObj> selectRandomCandidate(const CandidateList& candidates);
    static int findAllChildsInDependencyTreeCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj);
    static std::vector<std::shared_ptr<SaiObj>> findUsageCount(const AsicView& view,
                                                               const std::shared_ptr<const SaiObj>& obj,
                                                               sai_object_type_t objectType, sai_attr_id_t attrId);
    // The same answer from a walk over every object of the type.
    static std::vector<std::shared_ptr<SaiObj>> findUsageCountByWalk(const AsicView& view,
                                                                     const std::shared_ptr<const SaiObj>& obj,
                                                                     sai_object_type_t objectType,
                                                                     sai_attr_id_t attrId);
    static bool compareByEqualAttributes(const CandidateScore& a, const CandidateScore& b);

    static bool hasEqualAttribute(const AsicView& current, const AsicView& temp, const SaiObj& currentObj,
                                  const SaiObj& temporaryObj, sai_attr_id_t id);
    static bool hasEqualObjectList(const AsicView& current, const AsicView& temp, uint32_t currentCount,
                                   const sai_object_id_t* currentVids, uint32_t tempCount,
                                   const sai_object_id_t* tempVids);
    static bool hasEqualQosMapList(const sai_qos_map_list_t& a, const sai_qos_map_list_t& b);
    static bool hasEqualQosMapList(const SaiAttr& a, const SaiAttr& b);

protected:
    // The current objects of the temporary object's type, not processed,
    // whose CREATE_ONLY values allow them to become it, with their equal
    // counts, in key-text order.
    virtual CandidateList scoreGenericCandidates(const std::shared_ptr<const SaiObj>& temporaryObj);
    // The candidate as the generic search examines it; false when its
    // CREATE_ONLY values rule it out.
    bool scoreCandidate(const std::shared_ptr<SaiObj>& cur, const SaiObj& temporaryObj, uint64_t& equalCount);
    // findAllChildsInDependencyTreeCount as the heuristic asks it.
    virtual int dependencyTreeCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj);

    AsicView& currentView() { return m_currentView; }
    AsicView& temporaryView() { return m_temporaryView; }
    const std::shared_ptr<SaiSwitchInterface>& switchInterface() const { return m_switch; }

private:
    std::shared_ptr<SaiObj> findEntry(const std::shared_ptr<const SaiObj>& temporaryObj,
                                      const AsicView::ObjectMap& entries, const char* noun);

    // The search over the view's kinds of objects with equal attributes,
    // one examined per kind: the candidates a walk over every object gives.
    CandidateList scoreByKind(const SaiObj& temporaryObj);
    std::shared_ptr<SaiObj> qualifyingPreMatch(const std::shared_ptr<const SaiObj>& temporaryObj);
    std::shared_ptr<SaiObj> rankByKind(const std::shared_ptr<const SaiObj>& temporaryObj,
                                       const CandidateList& candidates);

    AsicView& m_currentView;
    AsicView& m_temporaryView;
    std::shared_ptr<SaiSwitchInterface> m_switch;
    CandidateIndex* m_candidateIndex;
};

}  // namespace vexord
