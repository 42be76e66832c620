/*
 * Picks the current object that one object of the temporary view should become. A matched object
 * is looked up by VID, entries and the switch go to finders of their own, and other objects pass
 * through narrowing steps: CREATE_ONLY filter and scoring, label, pre-match map and type rules,
 * equal-attribute ranking, dependency count, random pick. Candidates travel between the steps as a
 * CandidateList, object by object or grouped into kinds that hold the same attributes. Grouping
 * saves examinations but must keep the answer and the logging of a plain walk, so several branches
 * ask the log level before taking the short way.
 */
#include "BestCandidateFinder.h"

#include "CandidateIndex.h"

#include <SaiSwitchInterface.h>
#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace vexord {

namespace {

// The pointer is good only while the object lives and its key text stays unchanged, which is
// enough for an argument of a log call.
const char* idText(const SaiObj& obj) { return obj.m_keyText.c_str(); }

// A disqualifying difference in a CREATE_ONLY attribute between the
// temporary object and a candidate: such a candidate can never become it.
bool createOnlyDiffers(const AsicView& current, const AsicView& temp, const std::shared_ptr<SaiSwitchInterface>& sw,
                       const SaiObj& currentObj, const SaiObj& temporaryObj) {
    // This pass judges the temporary object's attributes, and the pass below judges those held by
    // the current object alone. An unequal attribute that is not CREATE_ONLY is no obstacle here,
    // it merely fails to raise the equal count later.
    for (auto& kv : temporaryObj.getAllAttributes()) {
        auto& attr = kv.second;
        if (BestCandidateFinder::hasEqualAttribute(current, temp, currentObj, temporaryObj, kv.first)) {
            VOBS_LOG_INFO("ob equal %s %s, %s: %s", idText(temporaryObj), idText(currentObj),
                          attr->getStrAttrId().c_str(), attr->getStrAttrValue().c_str());
            continue;
        }
        VOBS_LOG_INFO("ob not equal %s %s, %s: %s", idText(temporaryObj), idText(currentObj),
                      attr->getStrAttrId().c_str(), attr->getStrAttrValue().c_str());
        const auto* meta = attr->getAttrMetadata();
        if (!SAI_HAS_FLAG_CREATE_ONLY(meta->flags)) continue;
        // Both objects hold the attribute with different values, and a CREATE_ONLY value cannot be
        // set after creation, so no default needs to be asked.
        if (currentObj.hasAttr(kv.first)) {
            VOBS_LOG_INFO("obj has not equal create only attributes %s", meta->attridname);
            return true;
        }
        // The current object lacks the attribute, so it runs with the default. If the temporary
        // object wants "true" and the default is "true", nothing differs; if the default is
        // "false", the candidate is ruled out.
        auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(current, sw, *meta);
        // Without a known default there is no proof of a difference, so the attribute is passed
        // over and the candidate stays in.
        if (!def) continue;
        if (def->getStrAttrValue() != attr->getStrAttrValue()) {
            VOBS_LOG_INFO("obj has not equal create only attributes %s (default): %s", meta->attridname,
                          def->getStrAttrValue().c_str());
            return true;
        }
        VOBS_LOG_INFO("obj has equal create only value %s (default): %s", meta->attridname,
                      def->getStrAttrValue().c_str());
    }

    for (auto& kv : currentObj.getAllAttributes()) {
        // Attributes held by both were settled in the first pass.
        if (temporaryObj.hasAttr(kv.first)) continue;
        const auto* meta = kv.second->getAttrMetadata();
        if (!SAI_HAS_FLAG_CREATE_ONLY(meta->flags)) continue;
        // The roles are swapped here: the temporary object lacks the attribute, so the default is
        // the one that holds in the temporary view.
        auto def = BestCandidateFinder::getSaiAttrFromDefaultValue(temp, sw, *meta);
        if (!def) continue;
        if (def->getStrAttrValue() != kv.second->getStrAttrValue()) {
            VOBS_LOG_INFO("obj has not equal create only attributes %s (default): %s", meta->attridname,
                          def->getStrAttrValue().c_str());
            return true;
        }
        VOBS_LOG_INFO("obj has equal create only value %s (default): %s", meta->attridname,
                      def->getStrAttrValue().c_str());
    }
    return false;
}

uint64_t equalCountOf(const AsicView& current, const AsicView& temp, const SaiObj& currentObj,
                      const SaiObj& temporaryObj) {
    // The count runs over the temporary object's attributes alone. With five of them, a current
    // object that equals four and holds three more of its own scores 4; the extra ones neither add
    // nor subtract.
    uint64_t n = 0;
    for (auto& kv : temporaryObj.getAllAttributes()) {
        if (BestCandidateFinder::hasEqualAttribute(current, temp, currentObj, temporaryObj, kv.first)) n++;
    }
    return n;
}

// Ties keep their key-text order, so the same views always rank alike.
void rank(std::vector<CandidateScore>& candidates) {
    // A list already in descending order would leave the stable sort unchanged, so returning early
    // saves work without altering the result.
    if (std::is_sorted(candidates.begin(), candidates.end(), BestCandidateFinder::compareByEqualAttributes)) return;
    std::stable_sort(candidates.begin(), candidates.end(), BestCandidateFinder::compareByEqualAttributes);
}

}  // namespace

// Both views are held by reference and the index by a plain pointer, so they must outlive the
// finder. A null index is allowed and sends the generic search to the walk over not-processed
// objects.
BestCandidateFinder::BestCandidateFinder(AsicView& currentView, AsicView& temporaryView,
                                         std::shared_ptr<SaiSwitchInterface> sw, CandidateIndex* candidateIndex)
    : m_currentView(currentView),
      m_temporaryView(temporaryView),
      m_switch(std::move(sw)),
      m_candidateIndex(candidateIndex) {
    VOBS_LOG_ENTER();
}

BestCandidateFinder::~BestCandidateFinder() = default;

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatch(const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    // The lookup relies on a matched object having the same VID in both views. If the current view
    // does not hold that VID, at() throws instead of giving null.
    if (temporaryObj->isOidObject() && temporaryObj->getObjectStatus() == MATCHED) {
        VOBS_LOG_INFO("found best match for %s %s since object status is MATCHED", temporaryObj->m_typeName.c_str(),
                      idText(*temporaryObj));
        return m_currentView.m_objectsByVid.at(temporaryObj->getVid());
    }

    switch (temporaryObj->getObjectType()) {
        case SAI_OBJECT_TYPE_FDB_ENTRY:
            return findCurrentBestMatchForFdbEntry(temporaryObj);
        case SAI_OBJECT_TYPE_SWITCH:
            return findCurrentBestMatchForSwitch(temporaryObj);
        case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
            return findCurrentBestMatchForNeighborEntry(temporaryObj);
        case SAI_OBJECT_TYPE_ROUTE_ENTRY:
            return findCurrentBestMatchForRouteEntry(temporaryObj);
        case SAI_OBJECT_TYPE_INSEG_ENTRY:
            return findCurrentBestMatchForInsegEntry(temporaryObj);
        case SAI_OBJECT_TYPE_NAT_ENTRY:
            return findCurrentBestMatchForNatEntry(temporaryObj);
        default:
            break;
    }

    // The generic steps identify objects by VID, in the pre-match map as in the dependency counts,
    // so an entry type without a case above is refused here.
    if (!temporaryObj->isOidObject()) {
        VOBS_LOG_THROW("object %s:%s is non object id, not handled yet, FIXME", temporaryObj->m_typeName.c_str(),
                       idText(*temporaryObj));
    }
    return findCurrentBestMatchForGenericObject(temporaryObj);
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForGenericObject(
    const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    if (!temporaryObj->isOidObject()) {
        VOBS_LOG_THROW("non object id %s is used in generic method, please implement special case, FIXME",
                       temporaryObj->m_typeName.c_str());
    }

    // A fitting pre-match spares scoring every object of the type. Null here means no more than
    // that the ordinary search has to decide.
    if (auto obj = qualifyingPreMatch(temporaryObj)) return obj;

    auto candidates = scoreGenericCandidates(temporaryObj);

    VOBS_LOG_INFO("number candidate objects for %s is %zu", idText(*temporaryObj), candidates.size());
    if (candidates.empty()) return nullptr;
    // A lone candidate is taken whatever its equal count, even zero, because the later steps could
    // only choose among the candidates. Past this line there are at least two, which the access to
    // ranked[1] below depends on.
    if (candidates.size() == 1) return candidates.list()[0].object;

    // Label and graph come before the ranking, so their answer beats a higher score: a candidate
    // that alone shares the label wins with 3 equal attributes over another with 7.
    if (auto obj = findCurrentBestMatchForGenericObjectUsingLabel(temporaryObj, candidates)) return obj;
    if (auto obj = findCurrentBestMatchForGenericObjectUsingGraph(temporaryObj, candidates)) return obj;
    if (candidates.byKind()) return rankByKind(temporaryObj, candidates);

    std::vector<CandidateScore> ranked = candidates.list();
    rank(ranked);
    // Only a strict lead decides. Counts of 7, 5, 5 give the first object at once, while 7, 7, 5
    // go on with the two leaders.
    if (ranked[1].equalCount < ranked[0].equalCount) {
        VOBS_LOG_INFO("eq attributes: %ld vs %ld", ranked[0].equalCount, ranked[1].equalCount);
        return ranked[0].object;
    }

    size_t total = ranked.size();
    uint64_t best = ranked[0].equalCount;
    // The relative order of the survivors is kept, so the position drawn in a random pick means
    // the same object here as in rankByKind.
    ranked.erase(
        std::remove_if(ranked.begin(), ranked.end(), [best](const CandidateScore& c) { return c.equalCount != best; }),
        ranked.end());
    VOBS_LOG_INFO("multiple candidates found (%zu of %zu) for %s, will use heuristic", ranked.size(), total,
                  idText(*temporaryObj));
    return findCurrentBestMatchForGenericObjectUsingHeuristic(temporaryObj, ranked);
}

// The ranking of the list above, kind by kind: the kinds with the most equal
// attributes are kept, in key-text order as a stable sort leaves them.
std::shared_ptr<SaiObj> BestCandidateFinder::rankByKind(const std::shared_ptr<const SaiObj>& temporaryObj,
                                                        const CandidateList& candidates) {
    // Objects of one kind share one score. Kinds scoring 6, 6 and 4 with 1, 2 and 10 objects leave
    // best at 6, second at 4 and three objects kept out of thirteen.
    uint64_t best = 0;
    for (auto& k : candidates.kinds()) best = std::max(best, k.equalCount);
    // These records are copies, but their objects pointers still lead to the maps the kinds came
    // from, so those maps must not change while the lists are in use.
    std::vector<CandidateList::Kind> kept;
    size_t keptCount = 0;
    uint64_t second = 0;
    for (auto& k : candidates.kinds()) {
        if (k.equalCount == best) {
            kept.push_back(k);
            keptCount += k.objects->size();
        } else {
            second = std::max(second, k.equalCount);
        }
    }
    // The test counts objects and not kinds: a single best kind with two objects is still a tie.
    // When it holds, exactly one kind with one object was kept, and second serves the log line
    // alone.
    if (keptCount == 1) {
        VOBS_LOG_INFO("eq attributes: %ld vs %ld", best, second);
        return kept[0].objects->begin()->second;
    }
    VOBS_LOG_INFO("multiple candidates found (%zu of %zu) for %s, will use heuristic", keptCount, candidates.size(),
                  idText(*temporaryObj));
    return findCurrentBestMatchForGenericObjectUsingHeuristic(temporaryObj, CandidateList(m_currentView, kept));
}

// The equal count is written only when the candidate passes the CREATE_ONLY check, so callers
// start it at zero and must not read a score after false.
bool BestCandidateFinder::scoreCandidate(const std::shared_ptr<SaiObj>& cur, const SaiObj& temporaryObj,
                                         uint64_t& equalCount) {
    VOBS_LOG_INFO("* examing current obj: %s", idText(*cur));
    if (createOnlyDiffers(m_currentView, m_temporaryView, m_switch, *cur, temporaryObj)) return false;
    equalCount = equalCountOf(m_currentView, m_temporaryView, *cur, temporaryObj);
    VOBS_LOG_INFO("* current obj: %s has equal %lu attributes", idText(*cur), equalCount);
    return true;
}

namespace {

// The verdicts of one question by the attributes of the current object:
// objects that hold the same attributes score alike against a temporary
// object, so each kind is examined once.
class KindScores {
public:
    struct Verdict {
        bool candidate;
        uint64_t equalCount;
    };

    // Null when no object of the kind has been examined.
    const Verdict* find(const SaiObj& obj) {
        size_t hash;
        const std::string& signature = obj.attributeSignature(hash);
        auto it = m_kinds.find(hash);
        // Different signatures can share a hash, so the full text is compared before a verdict is
        // reused. On a clash the answer is null, and the object gets an examination of its own
        // instead of another kind's score.
        if (it == m_kinds.end() || *it->second.first != signature) return nullptr;
        return &it->second.second;
    }
    // A kind whose hash another kind holds is examined object by object.
    void add(const SaiObj& obj, Verdict verdict) {
        size_t hash;
        const std::string& signature = obj.attributeSignature(hash);
        // The first kind to claim a hash keeps it, since emplace does not overwrite. The signature
        // is stored by pointer and not copied, so the string behind it must stay in place as long
        // as the table lives, here the length of one search.
        m_kinds.emplace(hash, std::make_pair(&signature, verdict));
    }

private:
    // One entry per hash: the signature it stands for, and the verdict for objects with that
    // signature.
    std::unordered_map<size_t, std::pair<const std::string*, Verdict>> m_kinds;
};

// Whether the search must examine every object rather than one of each
// kind: examined, each object logs its lines at info, and a pointer or QoS
// map attribute of the temporary object a notice.
bool examineEachObject(const SaiObj& temporaryObj) {
    if (vobs::Logger::isEnabled(vobs::Logger::VOBS_INFO)) return true;
    for (auto& kv : temporaryObj.getAllAttributes()) {
        auto type = kv.second->getAttrMetadata()->attrvaluetype;
        if (type == SAI_ATTR_VALUE_TYPE_POINTER || type == SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST) return true;
    }
    return false;
}

// Whether examining the object against the temporary one asks for the
// default of a CREATE_ONLY attribute that one of them lacks, which logs a
// notice each time.
bool asksDefaults(const SaiObj& currentObj, const SaiObj& temporaryObj) {
    // The test is run both ways because createOnlyDiffers has two passes, and either can ask for a
    // default where its side holds a CREATE_ONLY attribute that the other lacks.
    auto oneSided = [](const SaiObj& a, const SaiObj& b) {
        for (auto& kv : a.getAllAttributes())
            if (SAI_HAS_FLAG_CREATE_ONLY(kv.second->getAttrMetadata()->flags) && !b.hasAttr(kv.first)) return true;
        return false;
    };
    return oneSided(temporaryObj, currentObj) || oneSided(currentObj, temporaryObj);
}

// Keep these types in step with the switch in findCurrentBestMatchForGenericObjectUsingLabel. A
// type with a label case there but absent here would have its pre-match taken before its label was
// ever compared.
bool hasLabel(sai_object_type_t type) { return type == SAI_OBJECT_TYPE_LAG || type == SAI_OBJECT_TYPE_VIRTUAL_ROUTER; }

}  // namespace

// The pre-matched current object, when it is a candidate: with others
// beside it the generic search would reach the pre-match step and take it,
// since no label step comes first. Null where the search must run, to log
// each examination or to try a label.
std::shared_ptr<SaiObj> BestCandidateFinder::qualifyingPreMatch(const std::shared_ptr<const SaiObj>& temporaryObj) {
    auto type = temporaryObj->getObjectType();
    if (hasLabel(type) || examineEachObject(*temporaryObj)) return nullptr;
    auto pre = m_temporaryView.m_preMatchMap.find(temporaryObj->getVid());
    if (pre == m_temporaryView.m_preMatchMap.end()) return nullptr;
    auto found = m_currentView.m_objectsByVid.find(pre->second);
    if (found == m_currentView.m_objectsByVid.end()) return nullptr;
    const auto& cur = found->second;
    // The pre-matched object has to meet the conditions of an ordinary candidate: same type, not
    // yet processed, and no CREATE_ONLY difference. If one fails the pre-match is dropped and the
    // whole search runs, so a current object already dealt with is not handed out again.
    if (cur->getObjectType() != type || cur->getObjectStatus() != NOT_PROCESSED) return nullptr;
    uint64_t equalCount = 0;
    // The score itself is not used, the call is made for its CREATE_ONLY verdict.
    if (!scoreCandidate(cur, *temporaryObj, equalCount)) return nullptr;
    return cur;
}

CandidateList BestCandidateFinder::scoreByKind(const SaiObj& temporaryObj) {
    // In the order of their first objects, so that an examination that
    // throws throws for the object a walk would have met first.
    const auto& kinds = m_candidateIndex->kindsInKeyOrder(m_currentView, temporaryObj.getObjectType());
    // One examination stands for a whole kind: three kinds of 100, 20 and 1 objects cost three
    // examinations instead of 121. The caller has made sure that an index is present, that
    // examinations need not be logged one by one and that no kind asks for defaults.
    std::vector<CandidateList::Kind> candidates;
    for (auto* objects : kinds) {
        uint64_t n = 0;
        // The first object speaks for the rest, so a kind must hold at least one object. A kind
        // that is ruled out drops all its objects together.
        if (scoreCandidate(objects->begin()->second, temporaryObj, n)) candidates.push_back({objects, n});
    }
    return CandidateList(m_currentView, std::move(candidates));
}

CandidateList BestCandidateFinder::scoreGenericCandidates(const std::shared_ptr<const SaiObj>& temporaryObj) {
    std::vector<CandidateScore> candidates;

    // There are three routes to the candidates: the map the index narrows down, whole kinds of the
    // type, or a walk over the not-processed objects. The two that go object by object share the
    // verdict table below.
    bool eachOne = examineEachObject(*temporaryObj);
    // Null and an empty map mean different things. Null says the index gives no narrowed set and
    // another route is taken; an empty map is an answer, and ends the search with no candidates.
    const AsicView::ObjectMap* indexed =
        m_candidateIndex ? m_candidateIndex->candidates(m_currentView, m_temporaryView, m_switch, *temporaryObj)
                         : nullptr;
    // Without an index to narrow them, the objects of the type are taken in
    // the kinds the view keeps them in; the label step reads every one.
    if (m_candidateIndex && !indexed && !eachOne && !hasLabel(temporaryObj->getObjectType())) {
        const auto& kinds = m_currentView.getNotProcessedKinds(temporaryObj->getObjectType());
        // One object per kind is enough to ask, as the others hold the same attributes. A single
        // kind that needs a default sends the whole type to the walk below, where its objects are
        // examined one at a time and each logs its notices.
        if (std::none_of(kinds.begin(), kinds.end(), [&](const std::pair<const std::string, AsicView::ObjectMap>& k) {
                return asksDefaults(*k.second.begin()->second, *temporaryObj);
            }))
            return scoreByKind(*temporaryObj);
    }

    KindScores kinds;
    auto consider = [&](const std::shared_ptr<SaiObj>& cur) {
        // Decided afresh for each object: a verdict may be reused only where a repeated
        // examination would have logged nothing.
        bool byKind = !eachOne && !asksDefaults(*cur, *temporaryObj);
        if (byKind) {
            if (auto verdict = kinds.find(*cur)) {
                if (verdict->candidate) candidates.push_back({verdict->equalCount, cur});
                return;
            }
        }
        uint64_t n = 0;
        bool candidate = scoreCandidate(cur, *temporaryObj, n);
        // Rejections are remembered too, so a kind with a CREATE_ONLY difference is turned down
        // once and then skipped. Fifty objects with equal attributes cost one examination and 49
        // lookups, unless their hash is held by another kind.
        if (byKind) kinds.add(*cur, {candidate, n});
        if (candidate) candidates.push_back({n, cur});
    };

    if (indexed) {
        VOBS_LOG_INFO("indexed candidate objects for %s: %zu, attrs: %zu", temporaryObj->m_typeName.c_str(),
                      indexed->size(), temporaryObj->getAllAttributes().size());
        for (auto& kv : *indexed) consider(kv.second);
        return candidates;
    }

    auto notProcessed = m_currentView.getNotProcessedObjectsByObjectType(temporaryObj->getObjectType());
    VOBS_LOG_INFO("not processed objects for %s: %zu, attrs: %zu", temporaryObj->m_typeName.c_str(),
                  notProcessed.size(), temporaryObj->getAllAttributes().size());
    for (auto& cur : notProcessed) consider(cur);
    return candidates;
}

int BestCandidateFinder::dependencyTreeCount(const AsicView& view, const std::shared_ptr<const SaiObj>& obj) {
    return findAllChildsInDependencyTreeCount(view, obj);
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForGenericObjectUsingLabel(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    sai_attr_id_t labelId;
    switch (temporaryObj->getObjectType()) {
        case SAI_OBJECT_TYPE_LAG:
            labelId = SAI_LAG_ATTR_LABEL;
            break;
        case SAI_OBJECT_TYPE_VIRTUAL_ROUTER:
            labelId = SAI_VIRTUAL_ROUTER_ATTR_LABEL;
            break;
        default:
            return nullptr;
    }

    // Labels are compared as text. A temporary object without a label leaves the choice to the
    // later steps.
    auto label = temporaryObj->tryGetSaiAttr(labelId);
    if (!label) return nullptr;

    std::vector<CandidateScore> same;
    for (auto& c : candidates) {
        auto other = c.object->tryGetSaiAttr(labelId);
        if (other && other->getStrAttrValue() == label->getStrAttrValue()) same.push_back(c);
    }
    // A label that no candidate shares rules nobody out: null sends the full list on to the graph
    // step.
    if (same.empty()) return nullptr;
    if (same.size() == 1) {
        VOBS_LOG_NOTICE("matched object by label '%s' for %s:%s", label->getStrAttrValue().c_str(),
                        temporaryObj->m_typeName.c_str(), idText(*temporaryObj));
        return same[0].object;
    }
    VOBS_LOG_WARN("same label '%s' found on multiple objects for %s:%s, selecting one with most common atributes",
                  label->getStrAttrValue().c_str(), temporaryObj->m_typeName.c_str(), idText(*temporaryObj));
    // Several holders of the label are ranked among themselves and the first is taken, with no
    // random pick. Counts of 4, 6, 6 give the second object, because ties keep their order.
    rank(same);
    return same[0].object;
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForGenericObjectUsingGraph(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // The pre-match map is asked before the type's own rule, so a mapped candidate wins even where
    // the neighbours would suggest another.
    if (auto obj = findCurrentBestMatchForGenericObjectUsingPreMatchMap(temporaryObj, candidates)) return obj;

    switch (temporaryObj->getObjectType()) {
        case SAI_OBJECT_TYPE_LAG:
            return findCurrentBestMatchForLag(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_NEXT_HOP_GROUP:
            return findCurrentBestMatchForNextHopGroup(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_ROUTER_INTERFACE:
            return findCurrentBestMatchForRouterInterface(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_ACL_TABLE:
            return findCurrentBestMatchForAclTable(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_ACL_COUNTER:
            return findCurrentBestMatchForAclCounter(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_ACL_TABLE_GROUP:
            return findCurrentBestMatchForAclTableGroup(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP:
            return findCurrentBestMatchForHostifTrapGroup(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_POLICER:
            return findCurrentBestMatchForPolicer(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_WRED:
            return findCurrentBestMatchForWred(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_BUFFER_POOL:
            return findCurrentBestMatchForBufferPool(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_BUFFER_PROFILE:
            return findCurrentBestMatchForBufferProfile(temporaryObj, candidates);
        case SAI_OBJECT_TYPE_TUNNEL_MAP:
            return findCurrentBestMatchForTunnelMap(temporaryObj, candidates);
        default:
            return nullptr;
    }
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForGenericObjectUsingPreMatchMap(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    if (!temporaryObj->isOidObject()) return nullptr;
    auto it = m_temporaryView.m_preMatchMap.find(temporaryObj->getVid());
    if (it == m_temporaryView.m_preMatchMap.end()) return nullptr;

    // The mapped VID is looked up among the candidates and not in the view, so an object that is
    // already processed or ruled out by its CREATE_ONLY values is ignored.
    auto found = candidates.find(it->second);
    if (found) {
        VOBS_LOG_INFO("found pre match vid %s (tmp) %s (cur)", sai_serialize_object_id(it->first).c_str(),
                      sai_serialize_object_id(it->second).c_str());
    }
    return found;
}

std::shared_ptr<SaiObj> BestCandidateFinder::findCurrentBestMatchForGenericObjectUsingHeuristic(
    const std::shared_ptr<const SaiObj>& temporaryObj, const CandidateList& candidates) {
    VOBS_LOG_ENTER();

    // The graph step was asked before with every candidate; now it sees only those tied on equal
    // attributes, so a type rule has fewer to choose from. The pre-match map cannot give anything
    // new, since an object missing from the full list is missing from a part of it.
    if (auto obj = findCurrentBestMatchForGenericObjectUsingGraph(temporaryObj, candidates)) return obj;

    // The count of direct and indirect users serves as a fingerprint. If the temporary object has
    // 3 and the candidates have 3, 5 and 8, the first is taken; with 3, 3 and 8 the count settles
    // nothing and the pick falls on any of the three.
    int tempCount = dependencyTreeCount(m_temporaryView, temporaryObj);
    VOBS_LOG_DEBUG("%s count usage: %d", temporaryObj->m_typeName.c_str(), tempCount);

    // One kind kept and the counts not logged: the view's counts of the kind
    // tell the candidates with the temporary count without a walk.
    if (candidates.byKind() && candidates.kinds().size() == 1 && !vobs::Logger::isEnabled(vobs::Logger::VOBS_DEBUG)) {
        // The callback goes through the virtual dependencyTreeCount, so a subclass that counts in
        // its own way is heard on both sides of the comparison, as in the walk below.
        const auto* same = m_currentView.getKindObjectsWithCount(
            *candidates.kinds()[0].objects, tempCount,
            [this](const std::shared_ptr<SaiObj>& obj) { return dependencyTreeCount(m_currentView, obj); });
        // Null stands for no object with that count, and is treated like an empty map.
        int sameCount = same ? static_cast<int>(same->size()) : 0;
        if (sameCount == 1) return same->begin()->second;
        VOBS_LOG_WARN("heuristic failed for %s, selecting at random (count: %d, exact match: %d)",
                      temporaryObj->m_typeName.c_str(), tempCount, sameCount);
        return selectRandomCandidate(candidates);
    }

    int exact = 0;
    std::shared_ptr<SaiObj> found;
    candidates.forEach([&](const std::shared_ptr<SaiObj>& obj) {
        int count = dependencyTreeCount(m_currentView, obj);
        VOBS_LOG_DEBUG("candidate count usage: %d", count);
        // Later hits overwrite found, which is harmless because it is used only when there was
        // exactly one.
        if (count == tempCount) {
            exact++;
            found = obj;
        }
    });
    if (exact == 1) return found;

    VOBS_LOG_WARN("heuristic failed for %s, selecting at random (count: %d, exact match: %d)",
                  temporaryObj->m_typeName.c_str(), tempCount, exact);
    return selectRandomCandidate(candidates);
}

std::shared_ptr<SaiObj> BestCandidateFinder::selectRandomCandidate(const CandidateList& candidates) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("selecting random candidate from %zu objects", candidates.size());
    // The check has to come before the pick, as a remainder by a size of zero is undefined.
    if (candidates.empty()) VOBS_LOG_THROW("no candidate to select from");
    // The remainder keeps the index within the list: a draw of 17 over five candidates gives index
    // 2. The vector overload computes its index in the same way, so both forms pick the same
    // position for the same draw.
    return candidates.at(static_cast<size_t>(rand()) % candidates.size());
}

std::shared_ptr<SaiObj> BestCandidateFinder::selectRandomCandidate(const std::vector<CandidateScore>& candidates) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("selecting random candidate from %zu objects", candidates.size());
    if (candidates.empty()) VOBS_LOG_THROW("no candidate to select from");
    return candidates.at(static_cast<size_t>(rand()) % candidates.size()).object;
}

namespace {

// inProgress is the path from the counted object down: a few objects deep,
// walked far more often than it changes. The counts of object-id objects
// are remembered by the view, unless the walk is being logged.
int childCount(const AsicView& view, const std::shared_ptr<const SaiObj>& held, std::vector<const SaiObj*>& inProgress,
               bool remember) {
    const SaiObj& obj = *held;
    // Only objects on the present path count as a cycle, compared by address. A using B using A
    // throws, whereas an object reached along two separate branches is legal and is counted on
    // both.
    if (std::find(inProgress.begin(), inProgress.end(), &obj) != inProgress.end()) {
        VOBS_LOG_THROW("reference cycle at %s:%s", obj.m_typeName.c_str(), obj.m_keyText.c_str());
    }
    // Counts are kept for objects with a VID; an entry among the users is walked again each time.
    bool kept = remember && obj.isOidObject();
    int sum = 0;
    // A remembered count rests on no object being counted now: it was
    // taken whole, so no cycle runs through it.
    if (kept && view.rememberedDependencyCount(obj, sum)) return sum;
    inProgress.push_back(&obj);

    // Collects the VIDs of users whose own counts went into this sum, and is handed to the view
    // together with it.
    std::vector<sai_object_id_t> walkedInto;
    const auto* info = obj.m_typeInfo;
    // The member list ends with a null pointer, and the list itself may be null for a type without
    // such members, which then counts zero.
    for (size_t i = 0; info->revgraphmembers && info->revgraphmembers[i]; i++) {
        const auto* member = info->revgraphmembers[i];
        const auto* meta = member->attrmetadata;
        // Only writable attributes holding a single object id are followed. References inside
        // object lists do not add to the sum, so the number is meant for comparing objects and not
        // as a complete tally of uses.
        if (!meta || SAI_HAS_FLAG_READ_ONLY(meta->flags) || meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID)
            continue;
        VOBS_LOG_DEBUG("looking for %s on %s", obj.m_typeName.c_str(), meta->attridname);

        // Users of the object's own type, ports and switches are counted but
        // not walked into.
        if (meta->objecttype == obj.getObjectType() || meta->objecttype == SAI_OBJECT_TYPE_PORT ||
            meta->objecttype == SAI_OBJECT_TYPE_SWITCH) {
            sum += static_cast<int>(view.getObjectUsersCount(obj.getVid(), meta->objecttype, meta->attrid));
            continue;
        }
        auto users = view.getObjectUsers(obj.getVid(), meta->objecttype, meta->attrid);
        // Direct users are added first, then what hangs below each of them. Two users, one used by
        // three further objects and the other by none, give 2 + 3 + 0 = 5.
        sum += static_cast<int>(users.size());
        for (auto& user : users) {
            sum += childCount(view, user, inProgress, remember);
            if (kept && user->isOidObject()) walkedInto.push_back(user->getVid());
        }
    }

    // Leaving the path here lets a sibling branch reach the same object again. If a cycle throws
    // further down this line is skipped, which does no harm because the path belongs to a single
    // top-level call.
    inProgress.pop_back();
    if (kept) view.rememberDependencyCount(held, sum, walkedInto);
    return sum;
}

}  // namespace

int BestCandidateFinder::findAllChildsInDependencyTreeCount(const AsicView& view,
                                                            const std::shared_ptr<const SaiObj>& obj) {
    VOBS_LOG_ENTER();
    // Each question starts with an empty path, so the cycle check sees nothing from an earlier
    // count.
    std::vector<const SaiObj*> inProgress;
    return childCount(view, obj, inProgress, !vobs::Logger::isEnabled(vobs::Logger::VOBS_DEBUG));
}

std::vector<std::shared_ptr<SaiObj>> BestCandidateFinder::findUsageCount(const AsicView& view,
                                                                         const std::shared_ptr<const SaiObj>& obj,
                                                                         sai_object_type_t objectType,
                                                                         sai_attr_id_t attrId) {
    VOBS_LOG_ENTER();

    const auto* meta = sai_metadata_get_attr_metadata(objectType, attrId);
    if (meta && meta->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
        return view.getObjectUsers(obj->getVid(), objectType, attrId);
    }
    // Only an attribute of another value type is looked for the long way,
    // to refuse it when an object holds it.
    return findUsageCountByWalk(view, obj, objectType, attrId);
}

std::vector<std::shared_ptr<SaiObj>> BestCandidateFinder::findUsageCountByWalk(const AsicView& view,
                                                                               const std::shared_ptr<const SaiObj>& obj,
                                                                               sai_object_type_t objectType,
                                                                               sai_attr_id_t attrId) {
    sai_object_id_t vid = obj->getVid();
    std::vector<std::shared_ptr<SaiObj>> users;
    for (auto& user : view.getObjectsByObjectType(objectType)) {
        auto attr = user->tryGetSaiAttr(attrId);
        if (!attr) continue;
        // The value type is checked on attributes actually found. An unsuitable attribute that no
        // object holds therefore gives an empty list, and the first object that does hold it makes
        // the call throw.
        if (attr->getAttrMetadata()->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
            VOBS_LOG_THROW("attribute %s is not oid attribute, or not oid attr, bug!", attr->getStrAttrId().c_str());
        }
        if (attr->getOid() == vid) users.push_back(user);
    }
    return users;
}

bool BestCandidateFinder::compareByEqualAttributes(const CandidateScore& a, const CandidateScore& b) {
    // The comparison has to be strict: sorting needs equal counts to compare false in both
    // directions, and that also lets the stable sort leave ties in place.
    return a.equalCount > b.equalCount;
}

// Looks for the closest likeness and nothing more: CREATE_ONLY values, labels, the pre-match map
// and graph rules play no part. The object returned may thus be one that the temporary object
// cannot become.
std::shared_ptr<SaiObj> BestCandidateFinder::findSimilarBestMatch(const std::shared_ptr<const SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    auto notProcessed = m_currentView.getNotProcessedObjectsByObjectType(temporaryObj->getObjectType());
    VOBS_LOG_INFO("not processed objects for %s: %zu, temp attrs: %zu", temporaryObj->m_typeName.c_str(),
                  notProcessed.size(), temporaryObj->getAllAttributes().size());

    std::vector<CandidateScore> candidates;
    for (auto& cur : notProcessed) {
        VOBS_LOG_INFO("current obj %s, attrs: %zu", idText(*cur), cur->getAllAttributes().size());
        uint64_t n = 0;
        for (auto& kv : temporaryObj->getAllAttributes()) {
            bool eq = hasEqualAttribute(m_currentView, m_temporaryView, *cur, *temporaryObj, kv.first);
            if (eq) {
                VOBS_LOG_INFO("ob equal %s %s, %s: %s", idText(*temporaryObj), idText(*cur),
                              kv.second->getStrAttrId().c_str(), kv.second->getStrAttrValue().c_str());
                n++;
            } else {
                VOBS_LOG_INFO("ob not equal %s %s, %s: %s", idText(*temporaryObj), idText(*cur),
                              kv.second->getStrAttrId().c_str(), kv.second->getStrAttrValue().c_str());
            }
        }
        // Every object is entered, even with a count of zero, so null comes back only when the
        // type has no unprocessed objects.
        candidates.push_back({n, cur});
    }

    VOBS_LOG_INFO("number candidate objects for %s is %zu", idText(*temporaryObj), candidates.size());
    if (candidates.empty()) {
        VOBS_LOG_WARN("not processed objects in current view is zero");
        return nullptr;
    }
    if (candidates.size() == 1) return candidates[0].object;

    rank(candidates);
    // A tie is settled by order and not by chance: counts of 4, 4, 2 give the first object, with a
    // warning, and the same views give the same answer again.
    if (candidates[0].equalCount > candidates[1].equalCount) {
        VOBS_LOG_INFO("eq attributes: %ld vs %ld", candidates[0].equalCount, candidates[1].equalCount);
    } else {
        VOBS_LOG_WARN("same number of attributes equal, selecting first");
    }
    return candidates[0].object;
}

}  // namespace vexord
