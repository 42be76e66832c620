/*
 * Builds a view of the ASIC from a table dump and keeps its maps, reference counts and indexes in
 * step while the comparison changes it. fromDump parses each entry, counts its references and
 * hands the finished object to storeObject, which files it in NotProcessedIndex and makes that
 * index its observer. Later status and attribute changes reach the index as callbacks, and the
 * queries for not-processed objects, kinds and users read from it. Objects have to enter and leave
 * the two observed maps through storeObject and the erase methods, or the index no longer agrees
 * with them.
 */
#include "AsicView.h"

#include "UsageIndex.h"

#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <algorithm>
#include <stdexcept>

namespace vexord {

// The NOT_PROCESSED objects of m_allObjects and of each inner map of
// m_objectsByType, kept exact by the status changes the objects report, so
// that the comparison's later steps never walk objects it has dealt with.
class AsicView::NotProcessedIndex : public SaiObjStatusObserver {
public:
    // Keeps references to the view's maps, not copies, so it may not be used once they are gone.
    // The callback lets m_usage report a count that no longer holds, so that the kinds drop it
    // too.
    NotProcessedIndex(const ObjectMap& allObjects, const std::map<sai_object_type_t, ObjectMap>& objectsByType)
        : m_viewAllObjects(allObjects), m_viewObjectsByType(objectsByType) {
        m_usage.onCountForgotten([this](sai_object_id_t vid) { countForgotten(vid); });
    }

    // Changed attributes mean a changed signature, so the object moves to another kind. Reports
    // from an object that is not the view's own copy under its type are ignored, or they would
    // count users the view does not have.
    void onAttributeChange(const SaiObj& obj, const SaiAttr* before, const SaiAttr* after) override {
        if (auto held = heldByType(obj)) {
            m_usage.change(held, before, after);
            refileKind(held, true);
        }
    }

    // The view's own copy of the object under its type, null when the view
    // holds another object under its key, or none.
    std::shared_ptr<SaiObj> heldByType(const SaiObj& obj) const {
        auto type = m_viewObjectsByType.find(obj.m_metaKey.objecttype);
        if (type == m_viewObjectsByType.end()) return nullptr;
        auto inner = type->second.find(obj.m_keyText);
        if (inner == type->second.end() || inner->second.get() != &obj) return nullptr;
        return inner->second;
    }

    void onObjectStatusChange(const SaiObj& obj, ObjectStatus from, ObjectStatus to) override {
        bool was = from == NOT_PROCESSED;
        bool is = to == NOT_PROCESSED;
        // Only entering or leaving NOT_PROCESSED changes the index; a step between two other
        // statuses ends here.
        if (was == is) return;
        if (was) {
            leave(obj);
            return;
        }
        auto all = m_viewAllObjects.find(obj.m_keyText);
        // The pointer is compared as well as the key, because the view may by now hold a different
        // object under the same key text. The two maps are checked apart, since an object can be
        // in one and not in the other.
        if (all != m_viewAllObjects.end() && all->second.get() == &obj) follow(m_all, true, all->second, is);
        auto type = m_viewObjectsByType.find(obj.m_metaKey.objecttype);
        if (type == m_viewObjectsByType.end()) return;
        auto inner = type->second.find(obj.m_keyText);
        if (inner != type->second.end() && inner->second.get() == &obj) {
            follow(m_byType[obj.m_metaKey.objecttype], false, inner->second, is);
            refileKind(inner->second, true);
        }
    }

    // An object that stops being not processed: only the view's own object
    // under its key is in these maps, so their entries tell it without a
    // lookup in the view's maps.
    void leave(const SaiObj& obj) {
        auto all = placeOf(m_all, true, obj);
        if (all != m_all.end()) eraseAt(m_all, true, all);
        auto type = m_byType.find(obj.m_metaKey.objecttype);
        if (type == m_byType.end()) return;
        auto inner = placeOf(type->second, false, obj);
        if (inner == type->second.end()) return;
        // eraseAt drops the map's pointer to the object, so this copy keeps the object alive for
        // the refiling that follows.
        std::shared_ptr<SaiObj> held = inner->second;
        eraseAt(type->second, false, inner);
        // Passing true does not file it again by itself: refileKind also reads the object's status
        // and files only what is NOT_PROCESSED.
        refileKind(held, true);
    }

    // The object now under its key in a view map (null when none). all
    // tells m_all from a map of m_byType.
    void follow(ObjectMap& index, bool all, const std::shared_ptr<SaiObj>& obj, bool notProcessed) {
        if (notProcessed)
            insertSorted(index, all, obj->m_keyText, obj);
        else
            erase(index, all, obj->m_keyText);
    }

    // Used when the view stores an object. One that is already processed must also clear the key,
    // because the object it replaces may still be indexed there.
    void stored(ObjectMap& index, bool all, const std::string& keyText, const std::shared_ptr<SaiObj>& obj) {
        if (obj->getObjectStatus() == NOT_PROCESSED)
            insertSorted(index, all, keyText, obj);
        else
            erase(index, all, keyText);
    }

    void erase(ObjectMap& index, bool all, const std::string& keyText) {
        auto it = index.find(keyText);
        if (it != index.end()) eraseAt(index, all, it);
    }

    // Dumps come in key order, so most inserts land at the end.
    void insertSorted(ObjectMap& map, bool all, const std::string& key, const std::shared_ptr<SaiObj>& obj) {
        // A key past the last one is appended without a search: after "a" and "b", "c" takes the
        // first branch. A free key in between is inserted, and a key held by another object
        // changes hands.
        ObjectMap::iterator it;
        if (map.empty() || map.rbegin()->first < key) {
            it = map.emplace_hint(map.end(), key, obj);
        } else {
            bool inserted;
            std::tie(it, inserted) = map.try_emplace(key, obj);
            if (!inserted && it->second != obj) {
                // The replaced object must give up its place before the entry gets the new
                // pointer, or it would later erase an entry that belongs to its successor.
                unplace(*it->second, all);
                it->second = obj;
            }
        }
        // Runs on every path, also when the same object was already there, so the remembered
        // iterator always matches the entry.
        place(*obj, all, it);
    }

    // The places objects keep of their entries in m_all and m_byType: exact
    // for the objects whose holder this index is, so that an entry is
    // erased only through eraseAt.
    void place(const SaiObj& obj, bool all, ObjectMap::iterator it) {
        // An object has room for the places of one index. When another index already holds them
        // this one leaves them alone, and placeOf then searches by key.
        if (obj.m_placeHolder != nullptr && obj.m_placeHolder != this) return;
        obj.m_placeHolder = this;
        (all ? obj.m_placedInAll : obj.m_placedInType) = true;
        (all ? obj.m_placeInAll : obj.m_placeInType) = it;
    }
    void unplace(const SaiObj& obj, bool all) {
        if (obj.m_placeHolder != this) return;
        (all ? obj.m_placedInAll : obj.m_placedInType) = false;
        // The holder is given up once neither map has an entry, which frees the object for another
        // index.
        if (!obj.m_placedInAll && !obj.m_placedInType) obj.m_placeHolder = nullptr;
    }
    // The object's own entry in the map, end() for none.
    ObjectMap::iterator placeOf(ObjectMap& index, bool all, const SaiObj& obj) {
        // The holder's flags are exact, so a cleared flag means no entry and no search is needed.
        // An index that is not the holder has to search and compare pointers.
        if (obj.m_placeHolder == this) {
            if (!(all ? obj.m_placedInAll : obj.m_placedInType)) return index.end();
            return all ? obj.m_placeInAll : obj.m_placeInType;
        }
        auto it = index.find(obj.m_keyText);
        return it != index.end() && it->second.get() == &obj ? it : index.end();
    }
    void eraseAt(ObjectMap& index, bool all, ObjectMap::iterator it) {
        // Has to come before the erase, which destroys the pointer read here and leaves the
        // object's stored iterator dangling.
        unplace(*it->second, all);
        index.erase(it);
    }

    // Objects can outlive the index. Their holder pointer is cleared so that a later index at the
    // same address cannot take itself for the holder and use iterators into maps that no longer
    // exist.
    ~NotProcessedIndex() {
        auto release = [this](const ObjectMap& map) {
            for (auto& kv : map)
                if (kv.second->m_placeHolder == this) {
                    kv.second->m_placeHolder = nullptr;
                    kv.second->m_placedInAll = kv.second->m_placedInType = false;
                }
        };
        release(m_all);
        for (auto& kv : m_byType) release(kv.second);
    }

    // The not-processed objects of a type by their attributes, for the
    // types asked for; held (false) drops the object.
    const std::map<std::string, ObjectMap>& kindsOf(sai_object_type_t type) {
        auto found = m_kinds.find(type);
        if (found != m_kinds.end()) return found->second.bySignature;
        // Creates the empty record first, because refileKind returns at once for a type without
        // one. Types never asked for thus cost no signatures, and from here on each change to this
        // type keeps the kinds up to date.
        m_kinds[type];
        for (auto& kv : m_byType[type]) refileKind(kv.second, true);
        return m_kinds[type].bySignature;
    }

    // Bumped by every refiling of one of the type's objects.
    uint64_t kindsVersionOf(sai_object_type_t type) const {
        auto found = m_kinds.find(type);
        // Versions of tracked types start at 1, so 0 tells that the kinds of this type were never
        // asked for.
        return found == m_kinds.end() ? 0 : found->second.version;
    }

    // Takes the object out of the kind it was filed under, then files it under its present
    // signature if it is held and NOT_PROCESSED. A changed attribute, a changed status and a
    // removal all come through here, and the object ends up in one kind or in none.
    void refileKind(const std::shared_ptr<SaiObj>& obj, bool held) {
        auto t = m_kinds.find(obj->m_metaKey.objecttype);
        if (t == m_kinds.end()) return;
        Kinds& kinds = t->second;
        ++kinds.version;
        // The old signature has to be remembered, since the object's attributes may already have
        // changed and can no longer tell where it was filed.
        auto filed = kinds.signatureOf.find(obj.get());
        if (filed != kinds.signatureOf.end()) {
            auto kind = kinds.bySignature.find(filed->second);
            if (kind != kinds.bySignature.end()) {
                auto it = kind->second.find(obj->m_keyText);
                if (it != kind->second.end() && it->second == obj) {
                    kind->second.erase(it);
                    m_kindCounts[&kind->second].drop(*obj);
                }
                if (kind->second.empty()) {
                    // The counts are keyed by the address of the kind's map, so they go before the
                    // map does. Otherwise a later kind at the same address would inherit them.
                    m_kindCounts.erase(&kind->second);
                    kinds.bySignature.erase(kind);
                }
            }
            kinds.signatureOf.erase(filed);
            if (obj->isOidObject()) {
                // The link from VID to filed objects serves countForgotten. Objects without an id
                // of their own are not linked, so a forgotten count never reaches them.
                auto& objs = m_kindedByVid[obj->getVid()];
                objs.erase(std::remove(objs.begin(), objs.end(), obj.get()), objs.end());
                if (objs.empty()) m_kindedByVid.erase(obj->getVid());
            }
        }
        if (!held || obj->getObjectStatus() != NOT_PROCESSED) return;
        size_t hash;
        const std::string& signature = obj->attributeSignature(hash);
        auto& kind = kinds.bySignature[signature];
        // When the key is already taken in this kind the object stays unfiled, and none of the
        // side tables below may mention it.
        if (!kind.emplace(obj->m_keyText, obj).second) return;
        kinds.signatureOf.emplace(obj.get(), signature);
        m_kindCounts[&kind].add(obj);
        if (obj->isOidObject()) m_kindedByVid[obj->getVid()].push_back(obj.get());
    }

    // The counts a kind knows of its objects: a count forgotten by the usage
    // index is taken again when next asked for.
    struct KindCounts {
        using KeyOrder = __gnu_pbds::tree<std::string, __gnu_pbds::null_type, std::less<std::string>,
                                          __gnu_pbds::rb_tree_tag, __gnu_pbds::tree_order_statistics_node_update>;
        // A tree that knows its subtree sizes finds the key at a position in logarithmic time:
        // with keys "a", "c" and "d", position 1 gives "c". A plain map would have to walk there.
        KeyOrder order;
        // A filed object is either here or in the byCount bucket that countOf names for it, never
        // in both. New objects start here, and getKindObjectsWithCount moves them over.
        ObjectMap uncounted;
        std::map<int, ObjectMap> byCount;
        std::unordered_map<const SaiObj*, int> countOf;

        void add(const std::shared_ptr<SaiObj>& obj) {
            order.insert(obj->m_keyText);
            uncounted.emplace(obj->m_keyText, obj);
        }
        // Does nothing for an object that has no count yet. Empty buckets are removed, so a lookup
        // for a count that no object has finds no bucket at all.
        void unbucket(const SaiObj& obj) {
            auto c = countOf.find(&obj);
            if (c == countOf.end()) return;
            auto bucket = byCount.find(c->second);
            if (bucket != byCount.end()) {
                bucket->second.erase(obj.m_keyText);
                if (bucket->second.empty()) byCount.erase(bucket);
            }
            countOf.erase(c);
        }
        void drop(const SaiObj& obj) {
            order.erase(obj.m_keyText);
            uncounted.erase(obj.m_keyText);
            unbucket(obj);
        }
    };

    // Moves the objects filed under this VID from their count bucket back to uncounted. If one was
    // in bucket 3, it leaves that bucket now and is counted afresh by the next
    // getKindObjectsWithCount on its kind.
    void countForgotten(sai_object_id_t vid) {
        auto objs = m_kindedByVid.find(vid);
        if (objs == m_kindedByVid.end()) return;
        for (const SaiObj* obj : objs->second) {
            auto t = m_kinds.find(obj->m_metaKey.objecttype);
            if (t == m_kinds.end()) continue;
            auto filed = t->second.signatureOf.find(obj);
            if (filed == t->second.signatureOf.end()) continue;
            auto& kind = t->second.bySignature.at(filed->second);
            auto& counts = m_kindCounts[&kind];
            // An object without a count is already waiting in uncounted.
            if (!counts.countOf.count(obj)) continue;
            counts.unbucket(*obj);
            auto held = kind.find(obj->m_keyText);
            if (held != kind.end()) counts.uncounted.emplace(held->first, held->second);
        }
    }

    // Finds the counts by the map's address, so kind must be the very map kindsOf handed out; at()
    // throws for a copy or for any other map.
    KindCounts& countsOf(const ObjectMap& kind) { return m_kindCounts.at(&kind); }

    ObjectMap m_all;
    std::map<sai_object_type_t, ObjectMap> m_byType;
    // Follows the objects of m_objectsByType.
    UsageIndex m_usage;

private:
    struct Kinds {
        // Map nodes keep their address while other kinds come and go, which lets m_kindCounts use
        // the inner map's address as its key.
        std::map<std::string, ObjectMap> bySignature;
        // The raw pointers are keys only; the inner maps of bySignature hold the shared pointers
        // that keep the objects alive while they are filed.
        std::unordered_map<const SaiObj*, std::string> signatureOf;
        uint64_t version = 1;
    };
    std::map<sai_object_type_t, Kinds> m_kinds;
    std::unordered_map<const ObjectMap*, KindCounts> m_kindCounts;
    std::unordered_map<sai_object_id_t, std::vector<const SaiObj*>> m_kindedByVid;

    const ObjectMap& m_viewAllObjects;
    const std::map<sai_object_type_t, ObjectMap>& m_viewObjectsByType;
};

namespace {

std::string typeNameOfVid(sai_object_id_t vid) { return sai_serialize_object_type(VidHelper::objectTypeQuery(vid)); }

}  // namespace

AsicView::AsicView()
    : m_defaultTrapGroupRid(SAI_NULL_OBJECT_ID),
      m_logReferences(false),
      m_operationId(0),
      m_notProcessed(std::make_shared<NotProcessedIndex>(m_allObjects, m_objectsByType)) {
    VOBS_LOG_ENTER();
}

// Delegates first, so the index exists before fromDump stores anything. Should the dump be
// rejected, the view counts as constructed and its destructor still runs.
AsicView::AsicView(const TableDump& dump) : AsicView() {
    VOBS_LOG_ENTER();
    fromDump(dump);
}

// Objects that outlive the view hold its index only weakly, so it goes with
// the view and they stop reporting to it.
AsicView::~AsicView() { VOBS_LOG_ENTER(); }

namespace {

// Puts the object under its key with one lookup at most (none for a key
// past the last, as in a dump read in order); gives the object it replaced.
std::shared_ptr<SaiObj> putObject(AsicView::ObjectMap& map, const std::string& key,
                                  const std::shared_ptr<SaiObj>& obj) {
    if (map.empty() || map.rbegin()->first < key) {
        map.emplace_hint(map.end(), key, obj);
        return nullptr;
    }
    auto [it, inserted] = map.try_emplace(key, obj);
    if (inserted) return nullptr;
    // The replaced pointer can be obj itself when it is stored again under its key, so storeObject
    // compares the two before it treats the object as replaced.
    std::shared_ptr<SaiObj> replaced = std::move(it->second);
    it->second = obj;
    return replaced;
}

}  // namespace

// Puts the object in both maps and brings the index in line, then settles what happens to whatever
// held the key before. m_allObjects is keyed by key text alone and m_objectsByType by type as
// well, so the two may replace different objects.
void AsicView::storeObject(const std::shared_ptr<SaiObj>& obj) {
    const std::string& key = obj->m_keyText;
    sai_object_type_t type = obj->m_metaKey.objecttype;

    std::shared_ptr<SaiObj> replacedInAll = putObject(m_allObjects, key, obj);
    m_notProcessed->stored(m_notProcessed->m_all, true, key, obj);

    ObjectMap& inner = m_objectsByType[type];
    std::shared_ptr<SaiObj> replacedInType = putObject(inner, key, obj);
    // Storing the same object again must not add its usages twice. For a real replacement the old
    // object's usages and kind go first, then the new one's usages are added.
    if (replacedInType != obj) {
        if (replacedInType) {
            m_notProcessed->m_usage.remove(*replacedInType);
            m_notProcessed->refileKind(replacedInType, false);
        }
        m_notProcessed->m_usage.add(obj);
    }
    m_notProcessed->stored(m_notProcessed->m_byType[type], false, key, obj);
    m_notProcessed->refileKind(obj, true);

    obj->addStatusObserver(m_notProcessed);
    for (const auto& replaced : {replacedInAll, replacedInType}) {
        if (!replaced || replaced == obj) continue;
        // Still indexed under its own type when only m_allObjects changed hands.
        auto t = m_objectsByType.find(replaced->m_metaKey.objecttype);
        // An object that one map still holds must keep reporting, or its later status changes
        // would leave the index stale.
        bool stillHeld = t != m_objectsByType.end() && t->second.count(key) && t->second.at(key) == replaced;
        if (!stillHeld) replaced->removeStatusObserver(m_notProcessed.get());
    }
}

void AsicView::eraseFromAllObjects(const std::string& keyText) {
    auto it = m_allObjects.find(keyText);
    if (it == m_allObjects.end()) return;
    // Keeps the object alive after the erase. keyText may be a reference to the object's own key
    // text, which is still read below.
    std::shared_ptr<SaiObj> obj = it->second;
    m_allObjects.erase(it);
    m_notProcessed->erase(m_notProcessed->m_all, true, keyText);
    auto t = m_objectsByType.find(obj->m_metaKey.objecttype);
    bool stillHeld = t != m_objectsByType.end() && t->second.count(keyText) && t->second.at(keyText) == obj;
    if (!stillHeld) obj->removeStatusObserver(m_notProcessed.get());
}

void AsicView::eraseFromObjectsByType(sai_object_type_t objectType, const std::string& keyText) {
    // Throws std::out_of_range for a type of which nothing was ever stored, while a missing key of
    // a known type is ignored.
    ObjectMap& inner = m_objectsByType.at(objectType);
    auto it = inner.find(keyText);
    if (it == inner.end()) return;
    std::shared_ptr<SaiObj> obj = it->second;
    inner.erase(it);
    m_notProcessed->erase(m_notProcessed->m_byType[objectType], false, keyText);
    // Usages and kinds follow m_objectsByType, so they are dropped here and not in
    // eraseFromAllObjects.
    m_notProcessed->m_usage.remove(*obj);
    m_notProcessed->refileKind(obj, false);
    auto all = m_allObjects.find(keyText);
    // Observation ends with the last of the two maps, so the erase methods can be called in either
    // order.
    if (all == m_allObjects.end() || all->second != obj) obj->removeStatusObserver(m_notProcessed.get());
}

// Null tells the caller that the type has no entry map and belongs in m_oidObjects.
AsicView::ObjectMap* AsicView::entryMapOf(sai_object_type_t objectType) {
    switch (objectType) {
        case SAI_OBJECT_TYPE_FDB_ENTRY:
            return &m_fdbEntries;
        case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
            return &m_neighborEntries;
        case SAI_OBJECT_TYPE_ROUTE_ENTRY:
            return &m_routeEntries;
        case SAI_OBJECT_TYPE_INSEG_ENTRY:
            return &m_insegEntries;
        case SAI_OBJECT_TYPE_NAT_ENTRY:
            return &m_natEntries;
        default:
            return nullptr;
    }
}

// Starts an unknown VID at 0, so it accepts a reference to an object not read yet;
// bindNewVidReference throws in that case.
void AsicView::addToRefCount(sai_object_id_t vid, int32_t amount) { m_vidRefCount[vid] += amount; }

// Runs the same parsing as a real load on a throwaway view, so a malformed dump throws here
// without touching an existing view. The result is the number of keys collected in m_checkedKeys.
size_t AsicView::checkDump(const TableDump& dump) {
    VOBS_LOG_ENTER();
    AsicView check;
    check.m_checkOnly = true;
    check.fromDump(dump);
    return check.m_checkedKeys.size();
}

void AsicView::fromDump(const TableDump& dump) {
    VOBS_LOG_ENTER();
    int switchCount = 0;
    if (!m_checkOnly) m_vidRefCount.reserve(m_vidRefCount.size() + dump.size());
    for (const auto& entry : dump) {
        const std::string& key = entry.first;
        // The first colon splits type from key text, and the key text may hold more of them:
        // "SAI_OBJECT_TYPE_SWITCH:oid:0x1" gives the type name and "oid:0x1".
        size_t colon = key.find(':');
        if (colon == std::string::npos) VOBS_LOG_THROW("failed to find colon in %s", key.c_str());

        auto obj = std::make_shared<SaiObj>();
        obj->m_typeName = key.substr(0, colon);
        obj->m_keyText = key.substr(colon + 1);
        sai_deserialize_object_type(obj->m_typeName, obj->m_metaKey.objecttype);
        obj->m_typeInfo = sai_metadata_get_object_type_info(obj->m_metaKey.objecttype);
        // The null type names no object; without its type info nothing below
        // could tell an entry from an object.
        if (obj->m_typeInfo == nullptr) VOBS_LOG_THROW("object %s has no object type info", key.c_str());

        sai_object_key_entry_t& k = obj->m_metaKey.objectkey.key;
        switch (obj->m_metaKey.objecttype) {
            case SAI_OBJECT_TYPE_FDB_ENTRY:
                sai_deserialize_fdb_entry(obj->m_keyText, k.fdb_entry);
                break;
            case SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:
                sai_deserialize_neighbor_entry(obj->m_keyText, k.neighbor_entry);
                break;
            case SAI_OBJECT_TYPE_ROUTE_ENTRY:
                sai_deserialize_route_entry(obj->m_keyText, k.route_entry);
                break;
            case SAI_OBJECT_TYPE_INSEG_ENTRY:
                sai_deserialize_inseg_entry(obj->m_keyText, k.inseg_entry);
                break;
            case SAI_OBJECT_TYPE_NAT_ENTRY:
                sai_deserialize_nat_entry(obj->m_keyText, k.nat_entry);
                break;
            default:
                // An entry type without a case above has a struct key, and reading it as an object
                // id would fill the wrong member of the union.
                if (obj->m_typeInfo->isnonobjectid)
                    VOBS_LOG_THROW("object %s is non object id, not handled, FIXME", key.c_str());
                sai_deserialize_object_id(obj->m_keyText, k.object_id);
                if (obj->m_metaKey.objecttype == SAI_OBJECT_TYPE_SWITCH) ++switchCount;
                break;
        }

        if (m_checkOnly) {
            populateAttributes(obj, entry.second);
            // The string_view points into the dump's own key, which outlives the checking view, so
            // no text is copied.
            m_checkedKeys.insert(std::string_view(key).substr(colon + 1));
            continue;
        }

        // Entries go to the map of their type, with neighbors and routes also listed by address or
        // prefix. Everything else has an id and is filed by VID too.
        if (ObjectMap* entries = entryMapOf(obj->m_metaKey.objecttype)) {
            putObject(*entries, obj->m_keyText, obj);
            if (obj->m_metaKey.objecttype == SAI_OBJECT_TYPE_NEIGHBOR_ENTRY)
                m_neighborsByIp[sai_serialize_ip_address(k.neighbor_entry.ip_address)].push_back(obj);
            else if (obj->m_metaKey.objecttype == SAI_OBJECT_TYPE_ROUTE_ENTRY)
                m_routesByPrefix[sai_serialize_ip_prefix(k.route_entry.destination)].push_back(obj);
        } else {
            putObject(m_oidObjects, obj->m_keyText, obj);
            m_objectsByVid[k.object_id] = obj;
        }

        // emplace leaves an existing count alone: if an earlier entry already referred to this VID
        // the count is 1, and it must not fall back to 0. An entry has no count of its own but
        // adds 1 for each id in its key.
        if (obj->isOidObject())
            m_vidRefCount.emplace(k.object_id, 0);
        else
            updateNonObjectIdVidReferenceCountByValue(obj, 1);

        // Stored once complete: the usage index then takes all attributes in
        // one pass instead of following each one as it is set.
        populateAttributes(obj, entry.second);
        storeObject(obj);
    }
    // Checked after the loop, and in check mode too, since a dump is judged as a whole: none and
    // two switches are both refused.
    if (switchCount != 1) VOBS_LOG_THROW("only one switch is expected in ASIC view, got: %d switches", switchCount);
}

// Each id an attribute names adds one reference to its VID. Ignored attributes are not set at all,
// so they can cause no difference between the two views.
void AsicView::populateAttributes(const std::shared_ptr<SaiObj>& obj,
                                  const std::map<std::string, std::string>& attributes) {
    VOBS_LOG_ENTER();
    for (const auto& field : attributes) {
        // The database stores an object without attributes as one "NULL"
        // field; it names no attribute.
        if (field.first == "NULL") continue;
        auto attr = std::make_shared<SaiAttr>(field.first, field.second);
        const sai_attr_metadata_t* meta = attr->getAttrMetadata();
        // Counters and hit bits change on the ASIC by themselves; they take no
        // part in the comparison.
        bool ignored = (meta->objecttype == SAI_OBJECT_TYPE_ACL_COUNTER &&
                        (meta->attrid == SAI_ACL_COUNTER_ATTR_PACKETS || meta->attrid == SAI_ACL_COUNTER_ATTR_BYTES)) ||
                       (meta->objecttype == SAI_OBJECT_TYPE_NAT_ENTRY &&
                        (meta->attrid == SAI_NAT_ENTRY_ATTR_HIT_BIT_COR || meta->attrid == SAI_NAT_ENTRY_ATTR_HIT_BIT));
        if (ignored) {
            VOBS_LOG_INFO("ignoring %s for %s", meta->attridname, obj->m_keyText.c_str());
            continue;
        }
        if (m_checkOnly) {
            // Only for the error an unhandled object-id value type raises.
            attr->getOidListFromAttribute();
            continue;
        }
        obj->setAttr(attr);
        // Entries are made here, so an object may refer to one that comes
        // later in the dump.
        for (sai_object_id_t vid : attr->getOidListFromAttribute())
            if (vid != SAI_NULL_OBJECT_ID) addToRefCount(vid, 1);
    }
}

// Returns a copy in key order, so the caller may erase or store objects while looping; a type the
// view does not have gives an empty list.
std::vector<std::shared_ptr<SaiObj>> AsicView::getObjectsByObjectType(sai_object_type_t objectType) const {
    VOBS_LOG_ENTER();
    std::vector<std::shared_ptr<SaiObj>> objs;
    auto it = m_objectsByType.find(objectType);
    if (it == m_objectsByType.end()) return objs;
    objs.reserve(it->second.size());
    for (const auto& kv : it->second) objs.push_back(kv.second);
    return objs;
}

// The copy matters here: marking an object as processed removes it from the index at once, which
// would break a loop over the index's own map.
std::vector<std::shared_ptr<SaiObj>> AsicView::getNotProcessedObjectsByObjectType(sai_object_type_t objectType) const {
    VOBS_LOG_ENTER();
    std::vector<std::shared_ptr<SaiObj>> objs;
    auto it = m_notProcessed->m_byType.find(objectType);
    if (it == m_notProcessed->m_byType.end()) return objs;
    objs.reserve(it->second.size());
    for (const auto& kv : it->second) objs.push_back(kv.second);
    return objs;
}

std::vector<std::shared_ptr<SaiObj>> AsicView::getObjectUsers(sai_object_id_t vid, sai_object_type_t objectType,
                                                              sai_attr_id_t attrId) const {
    return m_notProcessed->m_usage.users(vid, objectType, attrId);
}

std::shared_ptr<SaiObj> AsicView::getFirstObjectUser(sai_object_id_t vid, sai_object_type_t objectType,
                                                     sai_attr_id_t attrId,
                                                     const std::function<bool(const SaiObj&)>& accept) const {
    return m_notProcessed->m_usage.firstUser(vid, objectType, attrId, accept);
}

size_t AsicView::getObjectUsersCount(sai_object_id_t vid, sai_object_type_t objectType, sai_attr_id_t attrId) const {
    return m_notProcessed->m_usage.userCount(vid, objectType, attrId);
}

// The reference is live: its maps change as objects are processed or get other attributes. Callers
// that keep something derived from it can compare getNotProcessedKindsVersion to see whether it
// has gone stale.
const std::map<std::string, AsicView::ObjectMap>& AsicView::getNotProcessedKinds(sai_object_type_t objectType) const {
    return m_notProcessed->kindsOf(objectType);
}

uint64_t AsicView::getNotProcessedKindsVersion(sai_object_type_t objectType) const {
    return m_notProcessed->kindsVersionOf(objectType);
}

// Positions follow key order and run from 0 to the size less one. Processing an object of the kind
// shifts those after it, so a position holds only until the next change.
const std::shared_ptr<SaiObj>& AsicView::getKindObjectAt(const ObjectMap& kind, size_t index) const {
    auto& counts = m_notProcessed->countsOf(kind);
    if (index >= counts.order.size()) throw std::out_of_range("kind index out of range");
    return kind.at(*counts.order.find_by_order(index));
}

const AsicView::ObjectMap* AsicView::getKindObjectsWithCount(
    const ObjectMap& kind, int count, const std::function<int(const std::shared_ptr<SaiObj>&)>& countOf) const {
    auto& counts = m_notProcessed->countsOf(kind);
    // Counts just the objects that have no count yet and files them by result; later calls reuse
    // the buckets. With results 2, 2 and 5, asking for 2 gives a map of two objects and asking for
    // 3 gives null. Buckets remember the result and not the function, so every call for a kind has
    // to count in the same way.
    while (!counts.uncounted.empty()) {
        auto first = counts.uncounted.begin();
        auto obj = first->second;
        int c = countOf(obj);
        // Erased by key, and the loop starts from begin() again, so no iterator has to survive the
        // call of countOf.
        counts.uncounted.erase(obj->m_keyText);
        counts.byCount[c].emplace(obj->m_keyText, obj);
        counts.countOf[obj.get()] = c;
    }
    auto bucket = counts.byCount.find(count);
    return bucket == counts.byCount.end() ? nullptr : &bucket->second;
}

bool AsicView::rememberedDependencyCount(const SaiObj& obj, int& count) const {
    return m_notProcessed->m_usage.rememberedCount(obj, count);
}

void AsicView::rememberDependencyCount(const std::shared_ptr<const SaiObj>& obj, int count,
                                       const std::vector<sai_object_id_t>& walkedInto) const {
    m_notProcessed->m_usage.rememberCount(obj, count, walkedInto);
}

std::vector<std::shared_ptr<SaiObj>> AsicView::getAllNotProcessedObjects() const {
    VOBS_LOG_ENTER();
    std::vector<std::shared_ptr<SaiObj>> objs;
    objs.reserve(m_notProcessed->m_all.size());
    for (const auto& kv : m_notProcessed->m_all) objs.push_back(kv.second);
    return objs;
}

bool AsicView::hasRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    return m_ridToVid.find(rid) != m_ridToVid.end();
}

bool AsicView::hasVid(sai_object_id_t vid) const {
    VOBS_LOG_ENTER();
    return m_vidToRid.find(vid) != m_vidToRid.end();
}

sai_object_id_t AsicView::getSwitchVid() const {
    VOBS_LOG_ENTER();
    // Scans the VID map and not the objects, so the switch is found only once its VID has a RID
    // there.
    for (const auto& kv : m_vidToRid)
        if (VidHelper::objectTypeQuery(kv.first) == SAI_OBJECT_TYPE_SWITCH) return kv.first;
    VOBS_LOG_THROW("no SWITCH present in ASIC view, FATAL");
}

int32_t AsicView::getVidReferenceCount(sai_object_id_t vid) const {
    VOBS_LOG_ENTER();
    auto it = m_vidRefCount.find(vid);
    // -1 means that the VID is unknown, while 0 means known and not referred to.
    return it == m_vidRefCount.end() ? -1 : it->second;
}

void AsicView::insertNewVidReference(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    // A second insert would reset a count that others already rely on, so it throws.
    if (m_vidRefCount.find(vid) != m_vidRefCount.end())
        VOBS_LOG_THROW("vid %s already exist in reference map, BUG", sai_serialize_object_id(vid).c_str());
    m_vidRefCount[vid] = 0;
    VOBS_LOG_INFO("inserted vid %s as reference", sai_serialize_object_id(vid).c_str());
}

void AsicView::bindNewVidReference(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    if (vid == SAI_NULL_OBJECT_ID) return;
    auto it = m_vidRefCount.find(vid);
    // Unlike addToRefCount this refuses an unknown VID: an id bound during the comparison must
    // already be in the map, from the dump or from insertNewVidReference.
    if (it == m_vidRefCount.end())
        VOBS_LOG_THROW("vid %s doesn't exist in reference map", sai_serialize_object_id(vid).c_str());
    int32_t count = ++it->second;
    VOBS_LOG_INFO("increased vid %s reference to %d", sai_serialize_object_id(vid).c_str(), count);
}

// A newer release overwrites the older one, so the map tells at which operation the VID last
// became free. The version moves as well, because this can change without a new operation in the
// queue.
void AsicView::recordReleasingOperation(sai_object_id_t vid) {
    m_vidToAsicOperationId[vid] = m_operationId;
    ++m_queueVersion;
}

// Going from 2 to 1 only lowers the count; going from 1 to 0 also records the current operation id
// as the point from which nothing refers to the VID. One more release would give -1 and throws.
void AsicView::releaseVidReference(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    if (vid == SAI_NULL_OBJECT_ID) return;
    auto it = m_vidRefCount.find(vid);
    if (it == m_vidRefCount.end())
        VOBS_LOG_THROW("vid %s doesn't exist in reference map", sai_serialize_object_id(vid).c_str());
    int32_t count = --it->second;
    if (count < 0)
        VOBS_LOG_THROW("vid %s decreased reference count too many times: %d, BUG", sai_serialize_object_id(vid).c_str(),
                       count);
    VOBS_LOG_INFO("decreased vid %s refrence to %d", sai_serialize_object_id(vid).c_str(), count);
    if (count == 0) recordReleasingOperation(vid);
}

void AsicView::bindNewLinks(const std::shared_ptr<SaiAttr>& attr) {
    VOBS_LOG_ENTER();
    // Takes the same list of ids as releaseExisgingLinks, so binding and then releasing an
    // unchanged attribute leaves each count as it was.
    for (sai_object_id_t vid : attr->getOidListFromAttribute()) bindNewVidReference(vid);
}

void AsicView::bindNewLinks(const std::shared_ptr<SaiObj>& obj) {
    VOBS_LOG_ENTER();
    for (const auto& kv : obj->getAllAttributes()) bindNewLinks(kv.second);
}

void AsicView::releaseExisgingLinks(const std::shared_ptr<SaiAttr>& attr) {
    VOBS_LOG_ENTER();
    for (sai_object_id_t vid : attr->getOidListFromAttribute()) releaseVidReference(vid);
}

// Covers the attributes alone. The ids inside an entry's key are counted by
// updateNonObjectIdVidReferenceCountByValue, so dropping an entry needs both.
void AsicView::releaseExisgingLinks(const std::shared_ptr<SaiObj>& obj) {
    VOBS_LOG_ENTER();
    for (const auto& kv : obj->getAllAttributes()) releaseExisgingLinks(kv.second);
}

// A value of 1 takes references for the ids in an entry's key and -1 gives them back. The members
// come from the SAI metadata, so for a route the switch and the virtual router are both counted.
void AsicView::updateNonObjectIdVidReferenceCountByValue(const std::shared_ptr<SaiObj>& obj, int32_t value) {
    VOBS_LOG_ENTER();
    const sai_object_type_info_t* info = obj->m_typeInfo;
    for (size_t i = 0; i < info->structmemberscount; ++i) {
        const sai_struct_member_info_t* member = info->structmembers[i];
        if (member->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t vid = member->getoid(&obj->m_metaKey);
        int32_t count = (m_vidRefCount[vid] += value);
        if (m_logReferences)
            VOBS_LOG_WARN("updated vid %s reference to %d", sai_serialize_object_id(vid).c_str(), count);
        // Reaching 0 is recorded as in releaseVidReference, so a VID freed by an entry's key is
        // known as free too.
        if (count == 0) recordReleasingOperation(vid);
    }
}

// Adds an object known by its ids alone, with no attributes, so that the comparison can handle it
// like one from the dump. The type is read from the VID, and a VID without one throws before
// anything is changed.
std::shared_ptr<SaiObj> AsicView::createDummyExistingObject(sai_object_id_t rid, sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    sai_object_type_t objectType = VidHelper::objectTypeQuery(vid);
    if (objectType == SAI_OBJECT_TYPE_NULL)
        VOBS_LOG_THROW("got null object type from VID %s", sai_serialize_object_id(vid).c_str());

    auto obj = std::make_shared<SaiObj>();
    obj->m_typeName = sai_serialize_object_type(objectType);
    obj->m_keyText = sai_serialize_object_id(vid);
    obj->m_metaKey.objecttype = objectType;
    obj->m_metaKey.objectkey.key.object_id = vid;
    obj->m_typeInfo = sai_metadata_get_object_type_info(objectType);

    m_oidObjects[obj->m_keyText] = obj;
    m_objectsByVid[vid] = obj;
    storeObject(obj);
    // Keeps a count the VID may already have, since other objects can refer to it before it is
    // added.
    m_vidRefCount.emplace(vid, 0);
    m_ridToVid[rid] = vid;
    m_vidToRid[vid] = rid;
    return obj;
}

void AsicView::checkObjectsStatus() const {
    VOBS_LOG_ENTER();
    int count = 0;
    // Goes through all objects before it throws, so the log names each one that is not FINAL and
    // not just the first. Entries show -1, as they have no reference count.
    for (const auto& kv : m_allObjects) {
        const auto& obj = kv.second;
        if (obj->getObjectStatus() == FINAL) continue;
        int32_t refs = obj->isOidObject() ? getVidReferenceCount(obj->getVid()) : -1;
        VOBS_LOG_ERROR("object was not processed: %s %s, status: %s (ref: %d)", obj->m_typeName.c_str(),
                       obj->m_keyText.c_str(), sai_serialize_object_status(obj->getObjectStatus()).c_str(), refs);
        ++count;
    }
    if (count != 0) VOBS_LOG_THROW("%d objects were not processed", count);
}

void AsicView::dumpRef(const std::string& label) const {
    VOBS_LOG_ENTER();
    if (!m_logReferences) return;
    VOBS_LOG_NOTICE("dump references in ASIC VIEW: %s", label.c_str());
    std::vector<std::pair<sai_object_id_t, int32_t>> counts(m_vidRefCount.begin(), m_vidRefCount.end());
    // Sorted by VID, so that dumps taken at different steps list the same objects in the same
    // order and can be compared.
    std::sort(counts.begin(), counts.end());
    for (const auto& kv : counts) {
        sai_object_type_t objectType = VidHelper::objectTypeQuery(kv.first);
        switch (objectType) {
            case SAI_OBJECT_TYPE_LAG:
            case SAI_OBJECT_TYPE_NEXT_HOP:
            case SAI_OBJECT_TYPE_NEXT_HOP_GROUP:
            case SAI_OBJECT_TYPE_ROUTER_INTERFACE:
            case SAI_OBJECT_TYPE_ROUTE_ENTRY:
            case SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:
                VOBS_LOG_NOTICE("ref %s: %s: %d", sai_serialize_object_type(objectType).c_str(),
                                sai_serialize_object_id(kv.first).c_str(), kv.second);
                break;
            default:
                break;
        }
    }
}

void AsicView::dumpVidToAsicOperatioId() const {
    VOBS_LOG_ENTER();
    for (const auto& kv : m_vidToAsicOperationId)
        VOBS_LOG_WARN("%d: %s:%s", kv.second, typeNameOfVid(kv.first).c_str(),
                      sai_serialize_object_id(kv.first).c_str());
}

}  // namespace vexord
