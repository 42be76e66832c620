// The operation queue of a view: each operation changes the view at once,
// so later decisions of the comparison see the new state, and is then
// recorded for the executor.
#include "AsicView.h"

#include <VidHelper.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

// The key joins type name and key text with a colon, the same form as a TableDump key. The third
// tuple element stays empty here; create and set fill it, a remove leaves it so.
std::shared_ptr<OperationEntry> AsicView::makeEntry(const std::shared_ptr<SaiObj>& obj, const char* operation) const {
    auto entry = std::make_shared<OperationEntry>();
    std::get<0>(*entry) = obj->m_typeName + ":" + obj->m_keyText;
    std::get<1>(*entry) = operation;
    return entry;
}

void AsicView::appendOperation(std::vector<AsicOperation>& queue, AsicOperation op) {
    queue.push_back(std::move(op));
    // Marks the cached reordering as stale; an operation pushed without this bump could be absent
    // from what asicGetWithOptimizedRemoveOperations returns.
    ++m_queueVersion;
}

void AsicView::asicCreateObject(const std::shared_ptr<SaiObj>& obj) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("%s: %s", obj->m_typeName.c_str(), obj->m_keyText.c_str());
    ++m_operationId;

    if (obj->isOidObject()) {
        sai_object_id_t vid = obj->getVid();
        m_oidObjects[obj->m_keyText] = obj;
        m_objectsByVid[vid] = obj;
        storeObject(obj);
        // emplace keeps a count that is already there, so only a VID not yet counted starts at 0.
        m_vidRefCount.emplace(vid, 0);
    } else {
        ObjectMap* entries = entryMapOf(obj->getObjectType());
        // Thrown before any index is touched, so an unsupported type leaves the object maps as
        // they were.
        if (entries == nullptr) VOBS_LOG_THROW("unsupported object type: %s", obj->m_typeName.c_str());
        (*entries)[obj->m_keyText] = obj;
        storeObject(obj);
        // Paired with the -1 in asicRemoveObject; the two must stay symmetric or the counts drift
        // and later block removals.
        updateNonObjectIdVidReferenceCountByValue(obj, 1);
    }

    bindNewLinks(obj);

    auto entry = makeEntry(obj, "create");
    auto& attrs = std::get<2>(*entry);
    for (const auto& kv : obj->getAllAttributes())
        attrs.emplace_back(kv.second->getStrAttrId(), kv.second->getStrAttrValue());
    // An object without attributes gets one placeholder pair, so the value list of a create is
    // never empty.
    if (attrs.empty()) attrs.emplace_back("NULL", "NULL");

    appendOperation(m_operations, AsicOperation(m_operationId, obj->isOidObject() ? obj->getVid() : SAI_NULL_OBJECT_ID,
                                                false, entry));
    dumpRef("create");
}

void AsicView::asicRemoveObject(const std::shared_ptr<SaiObj>& object) {
    VOBS_LOG_ENTER();
    // The caller's pointer may be one of the index entries erased below.
    std::shared_ptr<SaiObj> obj = object;
    VOBS_LOG_INFO("%s: %s", obj->m_typeName.c_str(), obj->m_keyText.c_str());
    // Only an object the comparison has not yet dealt with may be removed; any other status is a
    // logic error and stops here, before anything changes.
    if (obj->getObjectStatus() != NOT_PROCESSED)
        VOBS_LOG_THROW("FATAL: removing object with status: %d, logic error", static_cast<int>(obj->getObjectStatus()));
    ++m_operationId;

    bool isOid = obj->isOidObject();
    if (isOid) {
        sai_object_id_t vid = obj->getVid();
        int32_t count = getVidReferenceCount(vid);
        // The count must be exactly 0, so every user has to be removed or pointed elsewhere first.
        // The check precedes the erasures, so a refused removal leaves the indexes intact.
        if (count != 0)
            VOBS_LOG_THROW("can't remove existing object %s:%s since reference count is %d, FIXME",
                           obj->m_typeName.c_str(), obj->m_keyText.c_str(), count);
        m_oidObjects.erase(obj->m_keyText);
        m_objectsByVid.erase(vid);
        eraseFromAllObjects(obj->m_keyText);
        eraseFromObjectsByType(obj->getObjectType(), obj->m_keyText);
        // -1 marks a removed object; the entry stays.
        m_vidRefCount[vid] -= 1;
        // The VID must still have a RID, as at() throws otherwise. The pair then moves to
        // m_removedVidToRid, where the RID can still be looked up after the live maps forget it.
        sai_object_id_t rid = m_vidToRid.at(vid);
        m_ridToVid.erase(rid);
        m_vidToRid.erase(vid);
        m_removedVidToRid[vid] = rid;
    } else {
        ObjectMap* entries = entryMapOf(obj->getObjectType());
        if (entries == nullptr) VOBS_LOG_THROW("unsupported object type: %s", obj->m_typeName.c_str());
        entries->erase(obj->m_keyText);
        eraseFromAllObjects(obj->m_keyText);
        eraseFromObjectsByType(obj->getObjectType(), obj->m_keyText);
        updateNonObjectIdVidReferenceCountByValue(obj, -1);
    }

    // Drops the references this object's attributes hold. If it was the last user of another
    // object, that one's count goes from 1 to 0 and its own removal can pass the check above.
    releaseExisgingLinks(obj);

    AsicOperation op(m_operationId, isOid ? obj->getVid() : SAI_NULL_OBJECT_ID, true, makeEntry(obj, "remove"));
    // Removes of objects without a VID go to their own queue, which asicGetOperations puts first;
    // m_operations therefore receives removes of object-id objects only.
    appendOperation(isOid ? m_operations : m_nonObjectIdRemoveOperations, std::move(op));
    dumpRef("remove");
}

void AsicView::asicSetAttribute(const std::shared_ptr<SaiObj>& obj, const std::shared_ptr<SaiAttr>& attr) {
    VOBS_LOG_ENTER();
    VOBS_LOG_INFO("%s: %s -> %s:%s", obj->m_typeName.c_str(), obj->m_keyText.c_str(), attr->getStrAttrId().c_str(),
                  attr->getStrAttrValue().c_str());
    ++m_operationId;

    sai_attr_id_t id = attr->getSaiAttr()->id;
    // Must be read before setAttr replaces the value: both the release of the old references and
    // the recorded previous value depend on it. It is null when the attribute was not set before.
    std::shared_ptr<SaiAttr> previous = obj->tryGetSaiAttr(id);
    if (attr->isObjectIdAttr()) {
        // The old references are released and the new ones bound afterwards, so setting the same
        // VID again takes its count from, say, 1 to 0 and back to 1.
        if (previous) releaseExisgingLinks(previous);
        obj->setAttr(attr);
        bindNewLinks(obj->getSaiAttr(id));
    } else {
        obj->setAttr(attr);
    }

    auto entry = makeEntry(obj, "set");
    std::get<2>(*entry) =
        mervash::SaiAttributeList::serialize_attr_list(obj->getObjectType(), 1, attr->getSaiAttr(), false);

    AsicOperation op(m_operationId, obj->isOidObject() ? obj->getVid() : SAI_NULL_OBJECT_ID, false, entry);
    // Left at its default when the attribute had no earlier value.
    if (previous) op.m_previousValue = previous->getStrAttrValue();
    appendOperation(m_operations, std::move(op));
    dumpRef("set");
}

std::vector<AsicOperation> AsicView::asicGetOperations() const {
    VOBS_LOG_ENTER();
    std::vector<AsicOperation> ops;
    ops.reserve(asicGetOperationsCount());
    // The result is not in operation id order. With a create as 1, a route remove as 2 and a set
    // as 3, the list reads 2, 1, 3.
    ops.insert(ops.end(), m_nonObjectIdRemoveOperations.begin(), m_nonObjectIdRemoveOperations.end());
    ops.insert(ops.end(), m_operations.begin(), m_operations.end());
    return ops;
}

size_t AsicView::asicGetOperationsCount() const {
    VOBS_LOG_ENTER();
    return m_operations.size() + m_nonObjectIdRemoveOperations.size();
}

std::vector<AsicOperation> AsicView::asicGetWithOptimizedRemoveOperations() const {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("optimizing asic remove operations");

    // A failed walk is cached too: it fails the same way until the queue changes.
    if (!m_reordered || m_reorderedVersion != m_queueVersion) {
        // Both versions start at 0, so for a fresh view it is the null test that triggers the
        // first computation. This const method writes mutable members, so even concurrent readers
        // need outside locking.
        m_reordered = std::make_unique<RemoveReorderResult>(
            reorderRemoveOperations(m_nonObjectIdRemoveOperations, m_operations, m_vidToAsicOperationId));
        m_reorderedVersion = m_queueVersion;
    }
    const RemoveReorderResult& r = *m_reordered;

    // The lines of the walk, written on every call as the walk would write them.
    for (const auto& step : r.steps) {
        // What first and second hold depends on the kind: a target index, an old and new index, or
        // the last and current positions.
        switch (step.kind) {
            case RemoveReorderStep::NOT_IN_MAP:
                VOBS_LOG_INFO("move %s all way up (not in map): %s to index: %zu",
                              sai_serialize_object_id(step.vid).c_str(),
                              sai_serialize_object_type(VidHelper::objectTypeQuery(step.vid)).c_str(), step.first);
                break;
            case RemoveReorderStep::PREVIOUS_WAS_REMOVE:
                VOBS_LOG_INFO(
                    "previous operation to release reference %s was also REMOVE, we push current REMOVE op at the list "
                    "end",
                    sai_serialize_object_id(step.vid).c_str());
                break;
            case RemoveReorderStep::INDEX_UPDATE:
                VOBS_LOG_INFO("index update from %zu to %zu", step.first, step.second);
                break;
            case RemoveReorderStep::MOVED_IN_MIDDLE:
                VOBS_LOG_INFO("move 0x%lx in the middle up: %s (last: %zu curr: %zu)", step.vid,
                              sai_serialize_object_type(VidHelper::objectTypeQuery(step.vid)).c_str(), step.first,
                              step.second);
                break;
        }
    }
    // Errors are raised only after the steps are replayed, so the log shows how far the walk got.
    // Since the result is cached, repeated calls log and throw the same until the queue changes.
    if (r.error == RemoveReorderResult::NON_OBJECT_ID_REMOVE) VOBS_LOG_THROW("non object id remove not expected here");
    if (r.error == RemoveReorderResult::RELEASER_NOT_FOUND)
        VOBS_LOG_THROW("something wrong, vid %s in map, but not found on list!",
                       sai_serialize_object_id(r.errorVid).c_str());

    VOBS_LOG_NOTICE("moved %zu REMOVE operations upper in stack from total %zu operations", r.moved,
                    r.operations.size());
    // Returns a copy, so the caller may alter the list without touching the cached one.
    return r.operations;
}

}  // namespace vexord
