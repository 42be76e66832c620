// Compares the temporary view of one switch with its current view and queues
// on the current view the operations that turn one into the other. One
// instance per switch and apply view; nothing here calls the ASIC.
#pragma once

#include "AsicView.h"
#include "BreakConfig.h"

#include <brontel/SaiInterface.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vexord {

class SaiSwitchInterface;
class NotificationHandler;
class VirtualOidTranslator;
class BestCandidateFinder;
class CandidateIndex;

class ComparisonLogic {
public:
    // The vendor SAI and the notification handler serve only the execution
    // step; either may be null for a comparison alone.
    ComparisonLogic(std::shared_ptr<brontel::SaiInterface> vendorSai, std::shared_ptr<SaiSwitchInterface> sw,
                    std::shared_ptr<NotificationHandler> handler, const std::set<sai_object_id_t>& initViewRemovedVids,
                    std::shared_ptr<AsicView> currentView, std::shared_ptr<AsicView> temporaryView,
                    std::shared_ptr<BreakConfig> breakConfig, uint32_t seed = static_cast<uint32_t>(time(nullptr)));
    virtual ~ComparisonLogic();

    ComparisonLogic(const ComparisonLogic&) = delete;
    ComparisonLogic& operator=(const ComparisonLogic&) = delete;

    void compareViews();

    // Steps of compareViews, each over (current view, temporary view).
    void applyViewTransition(AsicView& current, AsicView& temp);
    void transferNotProcessed(AsicView& current, AsicView& temp);
    void updateObjectStatus(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                            const std::shared_ptr<SaiObj>& temporaryObj);
    void logViewObjectCount(const AsicView& current, const AsicView& temp);
    void checkSwitch(const AsicView& current, const AsicView& temp);
    void checkMatchedPorts(const AsicView& temp);
    void checkInternalObjects(const AsicView& current, const AsicView& temp);
    void checkMap(const AsicView& current, const AsicView& temp) const;

    using RidToVid = std::unordered_map<sai_object_id_t, sai_object_id_t>;
    void checkMap(const RidToVid& ridToVid, const char* ridToVidName, const RidToVid& vidToRid,
                  const char* vidToRidName, const RidToVid& otherRidToVid, const char* otherRidToVidName,
                  const RidToVid& otherVidToRid, const char* otherVidToRidName) const;

    // Pre-matching.
    // Key texts of objects the views hold while the pre-match runs.
    using ProcessedSet = std::unordered_set<std::string_view>;
    void matchOids(AsicView& current, AsicView& temp);
    void populateExistingObjects(AsicView& current, AsicView& temp);
    void createPreMatchMap(const AsicView& current, AsicView& temp);
    void createPreMatchMapForObject(const AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                                    const std::shared_ptr<SaiObj>& temporaryObj, ProcessedSet& processed);
    void cretePreMatchForLagMembers(const AsicView& current, AsicView& temp, ProcessedSet& processed);
    void cretePreMatchForAclEntries(const AsicView& current, AsicView& temp, ProcessedSet& processed);
    // Equal priorities, and for the catch-all priority "999" equal values of
    // the attribute that tells such entries apart.
    static bool isAclEntryPartner(const SaiObj& currentEntry, const SaiObj& tempEntry);
    void bringDefaultTrapGroupToFinalState(AsicView& current, AsicView& temp);
    bool isNonRemovableObject(const AsicView& current, const AsicView& temp,
                              const std::shared_ptr<SaiObj>& currentObj) const;

    // Object transitions.
    void processObjectForViewTransition(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& temporaryObj);
    void removeExistingObjectFromCurrentView(AsicView& current, AsicView& temp,
                                             const std::shared_ptr<SaiObj>& currentObj);
    void bringNonRemovableObjectToDefaultState(AsicView& current, const std::shared_ptr<SaiObj>& currentObj);
    void procesObjectAttributesForViewTransition(AsicView& current, AsicView& temp,
                                                 const std::shared_ptr<SaiObj>& temporaryObj);
    bool performObjectSetTransition(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                                    const std::shared_ptr<SaiObj>& temporaryObj, bool perform);
    void createNewObjectFromTemporaryObject(AsicView& current, AsicView& temp,
                                            const std::shared_ptr<SaiObj>& temporaryObj);
    void removeCurrentObjectDependencyTree(AsicView& current, AsicView& temp,
                                           const std::shared_ptr<SaiObj>& currentObj);
    void breakBeforeMake(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                         const std::shared_ptr<SaiObj>& temporaryObj);
    void setAttributeOnCurrentObject(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj,
                                     const std::shared_ptr<SaiAttr>& attr);

    // VIDs of the temporary view in the current view's numbering.
    sai_object_id_t translateTemporaryVidToCurrentVid(const AsicView& current, const AsicView& temp,
                                                      sai_object_id_t tempVid) const;
    std::shared_ptr<SaiAttr> translateTemporaryVidsToCurrentVids(const AsicView& current, const AsicView& temp,
                                                                 const std::shared_ptr<SaiAttr>& attr) const;

    // Execution of the queued operations through the vendor SAI, after
    // compareViews of every switch; throws at the first failed operation,
    // leaving the ASIC as far as it got. Defined in vexord_compare_exec,
    // which brings in the notification path.
    void executeOperationsOnAsic();
    sai_status_t asic_process_event(AsicView& current, AsicView& temp, const OperationEntry& operation);
    // api: SAI_COMMON_API_CREATE, _REMOVE or _SET.
    sai_status_t asic_handle_generic(AsicView& current, AsicView& temp, sai_object_meta_key_t& metaKey,
                                     sai_common_api_t api, uint32_t attrCount, sai_attribute_t* attrList);
    sai_status_t asic_handle_non_object_id(AsicView& current, AsicView& temp, sai_object_meta_key_t& metaKey,
                                           sai_common_api_t api, uint32_t attrCount, sai_attribute_t* attrList);
    // Through the current view's maps, then its removed objects; the
    // synchroniser's translator is not asked.
    sai_object_id_t asic_translate_vid_to_rid(const AsicView& current, const AsicView& temp, sai_object_id_t vid) const;
    void asic_translate_list_vid_to_rid(const AsicView& current, const AsicView& temp, sai_object_list_t& list) const;
    void asic_translate_vid_to_rid_list(const AsicView& current, const AsicView& temp, sai_object_type_t objectType,
                                        uint32_t attrCount, sai_attribute_t* attrList) const;
    void asic_translate_vid_to_rid_non_object_id(const AsicView& current, const AsicView& temp,
                                                 sai_object_meta_key_t& metaKey) const;

    // Reads every attribute of the temporary view back from the ASIC; true
    // when all reads succeeded and matched. Logs, never throws, for a
    // difference.
    bool checkAsicVsDatabaseConsistency(std::shared_ptr<VirtualOidTranslator> translator);

    // The removals after the transition passes: the VLAN member, STP port
    // and bridge port pass, then the loop over every stale current object.
    void removeStaleObjects(AsicView& current, AsicView& temp);
    // Its loop: passes over the stale current objects until one removes
    // nothing.
    virtual void removalLoop(AsicView& current, AsicView& temp);
    // The finder each question is asked of.
    virtual std::shared_ptr<BestCandidateFinder> makeFinder(AsicView& current, AsicView& temp);

    const std::shared_ptr<AsicView>& currentView() const { return m_currentView; }
    const std::shared_ptr<AsicView>& temporaryView() const { return m_temporaryView; }

protected:
    const std::shared_ptr<SaiSwitchInterface>& switchInterface() const { return m_switch; }
    // The temporary objects (of a list in key-text order) that a current
    // LAG member or ACL entry walks for its partner, by the attribute they
    // pair on: a superset, in list order, of those with its value.
    using PartnerLookup = std::function<const std::vector<std::shared_ptr<SaiObj>>&(const SaiObj&)>;
    virtual PartnerLookup partnerLookup(const std::vector<std::shared_ptr<SaiObj>>& tempObjs, sai_attr_id_t id,
                                        bool byOid);
    // The current objects of the dependent type that the removal of the
    // object with its dependants goes through for one attribute; every one
    // that holds the object in it must be among them.
    virtual std::vector<std::shared_ptr<SaiObj>> referrersToVisit(const AsicView& current, const SaiObj& currentObj,
                                                                  sai_object_type_t dependentType,
                                                                  const sai_attr_metadata_t& meta);
    // Marks the object's removal with its dependants as under way until the
    // returned guard goes; null when it is under way already, which closes a
    // reference cycle.
    std::shared_ptr<void> enterRemoval(const SaiObj& obj);

private:
    // A non-removable object brought to its defaults also stands in the
    // temporary view, FINAL, with the values it keeps.
    void keepDefaultInTemporaryView(AsicView& current, AsicView& temp, const std::shared_ptr<SaiObj>& currentObj);
    static void copyAttributes(const SaiObj& from, SaiObj& to);

    // The type of a RID, for log lines; unknown without a vendor SAI.
    std::string ridTypeText(sai_object_id_t rid) const;

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::shared_ptr<SaiSwitchInterface> m_switch;
    std::set<sai_object_id_t> m_initViewRemovedVids;
    std::shared_ptr<AsicView> m_currentView;
    std::shared_ptr<AsicView> m_temporaryView;
    std::shared_ptr<NotificationHandler> m_notificationHandler;
    std::shared_ptr<BreakConfig> m_breakConfig;

    // Objects whose transition, or whose dependency-tree removal, is under
    // way: met again, they close a reference cycle.
    std::set<const SaiObj*> m_inTransition;
    std::set<const SaiObj*> m_inRemoval;
    // Shared by the finders of one comparison.
    std::unique_ptr<CandidateIndex> m_candidateIndex;
};

}  // namespace vexord
