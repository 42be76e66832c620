// In-memory copy of one switch's ASIC state as the database holds it: its
// objects under several indexes, the RID/VID maps, the number of references
// to every VID, and the queue of operations the comparison records against
// the current view. No I/O; used by one thread at a time.
#pragma once

#include "AsicOperation.h"
#include "RemoveReordering.h"
#include "SaiObj.h"

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexord {

class AsicView {
public:
    using ObjectMap = std::map<std::string, std::shared_ptr<SaiObj>>;
    // Database key ("TYPE:key text") to attribute id name to value text.
    using TableDump = std::map<std::string, std::map<std::string, std::string>>;

    AsicView();
    // Throws the Part's load errors and those of the metadata library; the
    // half-built view is released then.
    explicit AsicView(const TableDump& dump);
    virtual ~AsicView();

    AsicView(const AsicView&) = delete;
    AsicView& operator=(const AsicView&) = delete;

    // Runs every check of building a view from the dump, with the same
    // errors and log lines, without keeping the view; gives the number of
    // objects it would hold.
    static size_t checkDump(const TableDump& dump);

    void fromDump(const TableDump& dump);
    void populateAttributes(const std::shared_ptr<SaiObj>& obj, const std::map<std::string, std::string>& attributes);

    std::vector<std::shared_ptr<SaiObj>> getObjectsByObjectType(sai_object_type_t objectType) const;
    // Touches only the objects returned: the view follows every status
    // change of its objects.
    std::vector<std::shared_ptr<SaiObj>> getNotProcessedObjectsByObjectType(sai_object_type_t objectType) const;
    std::vector<std::shared_ptr<SaiObj>> getAllNotProcessedObjects() const;
    // The not-processed objects of the type, by their attribute signatures
    // (SaiObj::attributeSignature); no kind is empty. Kept from the first
    // request on; a change to the view may move or drop any kind.
    const std::map<std::string, ObjectMap>& getNotProcessedKinds(sai_object_type_t objectType) const;
    // Changes whenever the type's kinds may have changed; 0 before they are
    // first asked for.
    uint64_t getNotProcessedKindsVersion(sai_object_type_t objectType) const;
    // Of such a kind: the object at the index of its key-text order (out of
    // range beyond it), and the objects whose dependency-tree counts equal
    // the count, null for none. Counts the kind does not know yet, or whose
    // remembered counts were forgotten since, are taken with countOf first,
    // in key-text order.
    const std::shared_ptr<SaiObj>& getKindObjectAt(const ObjectMap& kind, size_t index) const;
    const ObjectMap* getKindObjectsWithCount(const ObjectMap& kind, int count,
                                             const std::function<int(const std::shared_ptr<SaiObj>&)>& countOf) const;
    // The objects of the type, whatever their status, whose object-id
    // attribute holds the VID, in key-text order.
    std::vector<std::shared_ptr<SaiObj>> getObjectUsers(sai_object_id_t vid, sai_object_type_t objectType,
                                                        sai_attr_id_t attrId) const;
    size_t getObjectUsersCount(sai_object_id_t vid, sai_object_type_t objectType, sai_attr_id_t attrId) const;
    // The first of getObjectUsers that accept takes, null if none.
    std::shared_ptr<SaiObj> getFirstObjectUser(sai_object_id_t vid, sai_object_type_t objectType, sai_attr_id_t attrId,
                                               const std::function<bool(const SaiObj&)>& accept) const;
    // Dependency-tree counts of object-id objects, remembered by the view
    // until a use they rest on changes (see UsageIndex).
    bool rememberedDependencyCount(const SaiObj& obj, int& count) const;
    void rememberDependencyCount(const std::shared_ptr<const SaiObj>& obj, int count,
                                 const std::vector<sai_object_id_t>& walkedInto) const;

    bool hasRid(sai_object_id_t rid) const;
    bool hasVid(sai_object_id_t vid) const;
    sai_object_id_t getSwitchVid() const;

    int32_t getVidReferenceCount(sai_object_id_t vid) const;
    void insertNewVidReference(sai_object_id_t vid);
    void bindNewVidReference(sai_object_id_t vid);
    void releaseVidReference(sai_object_id_t vid);
    void bindNewLinks(const std::shared_ptr<SaiAttr>& attr);
    void bindNewLinks(const std::shared_ptr<SaiObj>& obj);
    void releaseExisgingLinks(const std::shared_ptr<SaiAttr>& attr);
    void releaseExisgingLinks(const std::shared_ptr<SaiObj>& obj);
    void updateNonObjectIdVidReferenceCountByValue(const std::shared_ptr<SaiObj>& obj, int32_t value);

    std::shared_ptr<SaiObj> createDummyExistingObject(sai_object_id_t rid, sai_object_id_t vid);
    void checkObjectsStatus() const;
    void dumpRef(const std::string& label) const;
    void dumpVidToAsicOperatioId() const;

    // The operation queue.
    void asicCreateObject(const std::shared_ptr<SaiObj>& obj);
    void asicRemoveObject(const std::shared_ptr<SaiObj>& obj);
    void asicSetAttribute(const std::shared_ptr<SaiObj>& obj, const std::shared_ptr<SaiAttr>& attr);
    std::vector<AsicOperation> asicGetOperations() const;
    std::vector<AsicOperation> asicGetWithOptimizedRemoveOperations() const;
    size_t asicGetOperationsCount() const;

    // The object indexes are read freely; objects enter and leave them only
    // through the view's operations, which keep the not-processed index.
    ObjectMap m_fdbEntries;
    ObjectMap m_neighborEntries;
    ObjectMap m_routeEntries;
    ObjectMap m_natEntries;
    ObjectMap m_insegEntries;
    ObjectMap m_oidObjects;
    ObjectMap m_allObjects;
    // The routes and neighbours of the loaded dump by prefix and by address,
    // in key-text order; held weakly, so that a removed one goes as before.
    std::unordered_map<std::string, std::vector<std::weak_ptr<SaiObj>>> m_routesByPrefix;
    std::unordered_map<std::string, std::vector<std::weak_ptr<SaiObj>>> m_neighborsByIp;
    // Hashed: the comparison looks objects up by VID far more often than it
    // walks them, and a walk that needs VID order sorts the VIDs itself.
    std::unordered_map<sai_object_id_t, std::shared_ptr<SaiObj>> m_objectsByVid;
    std::unordered_map<sai_object_id_t, sai_object_id_t> m_preMatchMap;
    std::unordered_map<sai_object_id_t, sai_object_id_t> m_ridToVid;
    std::unordered_map<sai_object_id_t, sai_object_id_t> m_vidToRid;
    std::unordered_map<sai_object_id_t, sai_object_id_t> m_removedVidToRid;
    std::map<sai_object_type_t, std::unordered_map<std::string, std::string>> m_nonObjectIdMap;
    sai_object_id_t m_defaultTrapGroupRid;

private:
    friend class AsicViewInspector;  // test access to the queues
    class NotProcessedIndex;

    // m_allObjects and m_objectsByType together, with the not-processed index.
    void storeObject(const std::shared_ptr<SaiObj>& obj);
    void eraseFromAllObjects(const std::string& keyText);
    void eraseFromObjectsByType(sai_object_type_t objectType, const std::string& keyText);
    ObjectMap* entryMapOf(sai_object_type_t objectType);
    void addToRefCount(sai_object_id_t vid, int32_t amount);
    std::shared_ptr<OperationEntry> makeEntry(const std::shared_ptr<SaiObj>& obj, const char* operation) const;
    void recordReleasingOperation(sai_object_id_t vid);
    void appendOperation(std::vector<AsicOperation>& queue, AsicOperation op);

    bool m_logReferences;
    // A view of checkDump: objects are parsed and dropped, only their keys kept.
    bool m_checkOnly = false;
    std::unordered_set<std::string_view> m_checkedKeys;
    std::unordered_map<sai_object_id_t, int32_t> m_vidRefCount;
    int32_t m_operationId;
    std::map<sai_object_id_t, int32_t> m_vidToAsicOperationId;
    std::vector<AsicOperation> m_operations;
    std::vector<AsicOperation> m_nonObjectIdRemoveOperations;

public:
    std::map<sai_object_type_t, ObjectMap> m_objectsByType;

private:
    std::shared_ptr<NotProcessedIndex> m_notProcessed;
    // Bumped by every change to the queues or to m_vidToAsicOperationId, so
    // the reordering is computed once per state of what it reads.
    uint64_t m_queueVersion = 0;
    mutable std::unique_ptr<RemoveReorderResult> m_reordered;
    mutable uint64_t m_reorderedVersion = 0;
};

}  // namespace vexord
