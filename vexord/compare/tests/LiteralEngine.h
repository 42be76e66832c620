// The comparison with the pieces its fast paths replace written out the
// plain way: every object of a type walked where the fast path asks an
// index. Slow; kept only to check the library's engine against it.
#pragma once

#include "BestCandidateFinder.h"
#include "ComparisonLogic.h"

namespace literal {

class BestCandidateFinder : public vexord::BestCandidateFinder {
public:
    using vexord::BestCandidateFinder::BestCandidateFinder;

    static int findAllChildsInDependencyTreeCount(const vexord::AsicView& view,
                                                  const std::shared_ptr<const vexord::SaiObj>& obj);
    static std::vector<std::shared_ptr<vexord::SaiObj>> findUsageCount(const vexord::AsicView& view,
                                                                       const std::shared_ptr<const vexord::SaiObj>& obj,
                                                                       sai_object_type_t objectType,
                                                                       sai_attr_id_t attrId);

    // The rules the library answers through indexes, as plain walks.
    std::shared_ptr<vexord::SaiObj> findCurrentBestMatchForRouterInterface(
        const std::shared_ptr<const vexord::SaiObj>& temporaryObj, const vexord::CandidateList& candidates) override;
    std::shared_ptr<vexord::SaiObj> findCurrentBestMatchForWred(
        const std::shared_ptr<const vexord::SaiObj>& temporaryObj, const vexord::CandidateList& candidates) override;
    std::shared_ptr<vexord::SaiObj> findCurrentBestMatchForNextHopGroup(
        const std::shared_ptr<const vexord::SaiObj>& temporaryObj, const vexord::CandidateList& candidates) override;
    std::shared_ptr<vexord::SaiObj> findCurrentBestMatchForBufferProfile(
        const std::shared_ptr<const vexord::SaiObj>& temporaryObj, const vexord::CandidateList& candidates) override;
    std::shared_ptr<vexord::SaiObj> findCurrentBestMatchForBufferPool(
        const std::shared_ptr<const vexord::SaiObj>& temporaryObj, const vexord::CandidateList& candidates) override;

protected:
    int dependencyTreeCount(const vexord::AsicView& view, const std::shared_ptr<const vexord::SaiObj>& obj) override;
    // Every not-processed object of the type examined on its own.
    vexord::CandidateList scoreGenericCandidates(const std::shared_ptr<const vexord::SaiObj>& temporaryObj) override;
};

class ComparisonLogic : public vexord::ComparisonLogic {
public:
    using vexord::ComparisonLogic::ComparisonLogic;

    std::shared_ptr<vexord::BestCandidateFinder> makeFinder(vexord::AsicView& current, vexord::AsicView& temp) override;
    void removalLoop(vexord::AsicView& current, vexord::AsicView& temp) override;

protected:
    PartnerLookup partnerLookup(const std::vector<std::shared_ptr<vexord::SaiObj>>& tempObjs, sai_attr_id_t id,
                                bool byOid) override;
    std::vector<std::shared_ptr<vexord::SaiObj>> referrersToVisit(const vexord::AsicView& current,
                                                                  const vexord::SaiObj& currentObj,
                                                                  sai_object_type_t dependentType,
                                                                  const sai_attr_metadata_t& meta) override;
};

}  // namespace literal
