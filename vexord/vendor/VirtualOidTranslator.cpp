/*
 * Translates between the vendor's object ids (RIDs) and virtual ones (VIDs), asking the local
 * caches first and then the database through RedisClient. A RID found in neither can be given a
 * newly allocated VID, and the pair is then stored in both; an unknown VID has no such way out, so
 * it throws or reports false. The list, attribute and key forms rewrite ids in place through the
 * single-id forms. m_mutex guards the caches and m_removedRid2vid, and every locked section also
 * counts in m_writes, on which the header's lookups without the mutex depend.
 */
#include "VirtualOidTranslator.h"

#include "AttrOids.h"
#include "RedisClient.h"

#include <brontel/SaiInterface.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <vector>

namespace vexord {

namespace {

// Guards the key forms, which read the returned description without a null check of their own.
const sai_object_type_info_t* objectTypeInfo(sai_object_type_t objectType) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(objectType);
    if (info == nullptr) VOBS_LOG_THROW("invalid object type %d in meta key", (int)objectType);
    return info;
}

}  // namespace

VirtualOidTranslator::VirtualOidTranslator(std::shared_ptr<RedisClient> client,
                                           std::shared_ptr<brontel::VirtualObjectIdManager> virtualObjectIdManager,
                                           std::shared_ptr<brontel::SaiInterface> vendorSai)
    : m_virtualObjectIdManager(std::move(virtualObjectIdManager)),
      m_vendorSai(std::move(vendorSai)),
      m_client(std::move(client)) {
    VOBS_LOG_ENTER();
}

VirtualOidTranslator::~VirtualOidTranslator() = default;

// ---- RID to VID ----

sai_object_id_t VirtualOidTranslator::translateRidToVid(sai_object_id_t rid, sai_object_id_t switchVid,
                                                        bool translateRemoved, Locked) {
    sai_object_id_t vid;
    // Held until return, so two threads that meet the same new RID cannot both allocate a VID for
    // it: the second waits here and then finds the first one's pair.
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    if (rid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("translated RID null to VID null");
        return SAI_NULL_OBJECT_ID;
    }
    // The cache is searched again although the inline form has just missed, because another thread
    // may have added the pair before this one got the mutex.
    if (m_rid2vid.find(rid, vid)) return vid;

    vid = m_client->getVidForRid(rid);
    if (vid != SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("translated RID %s to VID %s", sai_serialize_object_id(rid).c_str(),
                       sai_serialize_object_id(vid).c_str());
        return vid;
    }
    // Erased pairs come after the cache and the database, so a RID that is in use again gives its
    // current VID and not the one it had before the erase.
    if (translateRemoved) {
        auto rit = m_removedRid2vid.find(rid);
        if (rit != m_removedRid2vid.end()) {
            VOBS_LOG_WARN("translating removed RID %s, to VID %s", sai_serialize_object_id(rid).c_str(),
                          sai_serialize_object_id(rit->second).c_str());
            return rit->second;
        }
    }

    VOBS_LOG_DEBUG("spotted new RID %s", sai_serialize_object_id(rid).c_str());
    // From here on the RID counts as new. Its type must be known because the VID is allocated for
    // a type on a switch; a switch RID is refused, since its own pair has to be inserted
    // beforehand.
    sai_object_type_t objectType = m_vendorSai->objectTypeQuery(rid);
    if (objectType == SAI_OBJECT_TYPE_NULL)
        VOBS_LOG_THROW("vendorSai->objectTypeQuery returned NULL type for RID 0x%lx", (unsigned long)rid);
    if (objectType == SAI_OBJECT_TYPE_SWITCH)
        VOBS_LOG_THROW("RID 0x%lx is switch object, but not in local or redis db, bug!", (unsigned long)rid);

    vid = m_virtualObjectIdManager->allocateNewObjectId(objectType, switchVid);
    VOBS_LOG_INFO("translated RID %s to VID %s", sai_serialize_object_id(rid).c_str(),
                  sai_serialize_object_id(vid).c_str());
    // The database is written before the caches: if this throws, no local entry is left for a pair
    // that was not stored.
    m_client->insertVidAndRid(vid, rid);
    m_rid2vid.assign(rid, vid);
    m_vid2rid.assign(vid, rid);
    return vid;
}

void VirtualOidTranslator::translateRidToVid(sai_object_list_t& list, sai_object_id_t switchVid,
                                             bool translateRemoved) {
    VOBS_LOG_ENTER();
    for (uint32_t i = 0; i < list.count; i++)
        list.list[i] = translateRidToVid(list.list[i], switchVid, translateRemoved);
}

// Runs fn on the object ids held by each attribute and puts its result in their place, using the
// metadata to tell which value member is in use. Attributes are handled in order, so a throw
// leaves the earlier ones already translated.
template <typename Fn>
void VirtualOidTranslator::forEachOid(sai_object_type_t objectType, uint32_t attrCount, sai_attribute_t* attrList,
                                      Fn&& fn) {
    for (uint32_t i = 0; i < attrCount; i++) {
        sai_attribute_t& attr = attrList[i];
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(objectType, attr.id);
        if (md == nullptr)
            VOBS_LOG_THROW("unable to get metadata for object type %x, attribute %d", (unsigned)objectType,
                           (int)attr.id);
        // A false result is fine for a value type that holds no ids, such as a plain number. If
        // the metadata marks the attribute as an object id, going on would leave an untranslated
        // id in the list, so it throws.
        if (!mapAttrOids(md->attrvaluetype, attr.value, fn) && md->isoidattribute)
            VOBS_LOG_THROW("attribute %s is object id, but not processed, FIXME", md->attridname);
    }
}

void VirtualOidTranslator::translateRidToVid(sai_object_type_t objectType, sai_object_id_t switchVid,
                                             uint32_t attrCount, sai_attribute_t* attrList, bool translateRemoved) {
    VOBS_LOG_ENTER();
    forEachOid(objectType, attrCount, attrList,
               [&](sai_object_id_t rid) { return translateRidToVid(rid, switchVid, translateRemoved); });
}

// Looks in the cache and the database only. An erased RID therefore gives false even while
// m_removedRid2vid still remembers it, and vid is null whenever the result is false.
bool VirtualOidTranslator::tryTranslateRidToVid(sai_object_id_t rid, sai_object_id_t& vid) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    if (rid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("translated RID null to VID null");
        vid = SAI_NULL_OBJECT_ID;
        return true;
    }
    if (m_rid2vid.find(rid, vid)) return true;
    vid = m_client->getVidForRid(rid);
    if (vid != SAI_NULL_OBJECT_ID) return true;
    VOBS_LOG_DEBUG("translated RID %s to VID null", sai_serialize_object_id(rid).c_str());
    return false;
}

bool VirtualOidTranslator::checkRidExists(sai_object_id_t rid, bool checkRemoved) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    // The null id counts as existing, in line with the translations, which map null to null.
    if (rid == SAI_NULL_OBJECT_ID) return true;
    if (m_rid2vid.contains(rid)) return true;
    if (m_client->getVidForRid(rid) != SAI_NULL_OBJECT_ID) return true;
    if (checkRemoved && m_removedRid2vid.count(rid)) {
        VOBS_LOG_WARN("removed RID %s exists", sai_serialize_object_id(rid).c_str());
        return true;
    }
    return false;
}

void VirtualOidTranslator::translateRidsToVids(sai_object_id_t switchVid, uint32_t count, const sai_object_id_t* rids,
                                               sai_object_id_t* vids) {
    VOBS_LOG_ENTER();
    // One lock covers the whole batch, unlike the list form, so no other thread can insert or
    // erase a pair between the lookup and the stores below.
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    if (count == 0) return;
    m_client->getVidsForRids(count, rids, vids);

    // A RID named twice is still one object: one VID, one stored pair.
    std::vector<size_t> missing;
    // Maps each new RID to its position in newRids, types and newVids, which run in parallel. For
    // rids {A, 0, B, A} with only B stored, missing becomes {0, 3}, newRids {A} and slotOf {A: 0},
    // so both places receive newVids[0].
    std::unordered_map<sai_object_id_t, size_t> slotOf;
    std::vector<sai_object_type_t> types;
    std::vector<sai_object_id_t> newRids;
    for (uint32_t i = 0; i < count; i++) {
        if (vids[i] != SAI_NULL_OBJECT_ID || rids[i] == SAI_NULL_OBJECT_ID) continue;
        missing.push_back(i);
        // The emplace fails for a RID already seen, so the vendor is asked for its type once,
        // however often it is repeated. The size passed is the index the RID gets from the
        // push_back below.
        if (slotOf.emplace(rids[i], newRids.size()).second) {
            types.push_back(m_vendorSai->objectTypeQuery(rids[i]));
            newRids.push_back(rids[i]);
        }
    }

    if (!newRids.empty()) {
        std::vector<sai_object_id_t> newVids(newRids.size(), SAI_NULL_OBJECT_ID);
        m_virtualObjectIdManager->allocateNewObjectIds(switchVid, static_cast<uint32_t>(newRids.size()), types.data(),
                                                       newVids.data());
        m_client->insertVidsAndRids(newVids.size(), newVids.data(), newRids.data());
        for (size_t i : missing) vids[i] = newVids[slotOf[rids[i]]];
    }

    // Covers the pairs read from the database as well as the new ones, so later single lookups of
    // these ids can be answered locally. A repeated RID just assigns the same pair again.
    for (uint32_t i = 0; i < count; i++) {
        if (rids[i] == SAI_NULL_OBJECT_ID) continue;  // the null id is never stored
        m_rid2vid.assign(rids[i], vids[i]);
        m_vid2rid.assign(vids[i], rids[i]);
    }
}

// ---- VID to RID ----

sai_object_id_t VirtualOidTranslator::translateVidToRid(sai_object_id_t vid, Locked) {
    sai_object_id_t rid;
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    if (vid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("translated VID null to RID null");
        return SAI_NULL_OBJECT_ID;
    }
    if (m_vid2rid.find(vid, rid)) return rid;
    rid = m_client->getRidForVid(vid);
    // Unlike a RID, an unknown VID cannot be resolved by allocating: real ids come from the
    // vendor, so there is nothing to return.
    if (rid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("unable to get RID for VID %s", sai_serialize_object_id(vid).c_str());
    m_vid2rid.assign(vid, rid);
    VOBS_LOG_DEBUG("translated VID %s to RID %s", sai_serialize_object_id(vid).c_str(),
                   sai_serialize_object_id(rid).c_str());
    return rid;
}

void VirtualOidTranslator::translateVidToRid(sai_object_list_t& list) {
    VOBS_LOG_ENTER();
    for (uint32_t i = 0; i < list.count; i++) list.list[i] = translateVidToRid(list.list[i]);
}

void VirtualOidTranslator::translateVidToRid(sai_object_type_t objectType, uint32_t attrCount,
                                             sai_attribute_t* attrList) {
    VOBS_LOG_ENTER();
    forEachOid(objectType, attrCount, attrList, [&](sai_object_id_t vid) { return translateVidToRid(vid); });
}

void VirtualOidTranslator::translateVidToRid(sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    const sai_object_type_info_t* info = objectTypeInfo(metaKey.objecttype);
    if (info->isobjectid) {
        metaKey.objectkey.key.object_id = translateVidToRid(metaKey.objectkey.key.object_id);
        return;
    }
    // An entry key is a structure, and only its object id members are translated. In a route entry
    // switch_id and vr_id become RIDs while the destination stays as it is. The member array ends
    // with a null pointer.
    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        m->setoid(&metaKey, translateVidToRid(m->getoid(&metaKey)));
    }
}

bool VirtualOidTranslator::tryTranslateVidToRid(sai_object_id_t vid, sai_object_id_t& rid) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    if (vid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_DEBUG("translated VID null to RID null");
        rid = SAI_NULL_OBJECT_ID;
        return true;
    }
    if (m_vid2rid.find(vid, rid)) return true;
    rid = m_client->getRidForVid(vid);
    if (rid == SAI_NULL_OBJECT_ID) {
        VOBS_LOG_INFO("unable to get RID for VID %s", sai_serialize_object_id(vid).c_str());
        return false;
    }
    m_vid2rid.assign(vid, rid);
    VOBS_LOG_DEBUG("translated VID %s to RID %s", sai_serialize_object_id(vid).c_str(),
                   sai_serialize_object_id(rid).c_str());
    return true;
}

bool VirtualOidTranslator::tryTranslateVidToRid(sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    const sai_object_type_info_t* info = objectTypeInfo(metaKey.objecttype);
    // The same field can be input and output because the VID is passed by value. On failure the
    // key holds the null id, not the VID it came with.
    if (info->isobjectid) return tryTranslateVidToRid(metaKey.objectkey.key.object_id, metaKey.objectkey.key.object_id);
    for (size_t i = 0; info->structmembers && info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t rid = SAI_NULL_OBJECT_ID;
        // A false result can leave the key half translated, with the members before this one
        // already RIDs, so the caller must not go on using it as a VID key.
        if (!tryTranslateVidToRid(m->getoid(&metaKey), rid)) return false;
        m->setoid(&metaKey, rid);
    }
    return true;
}

// ---- pairs ----

void VirtualOidTranslator::insertRidAndVid(sai_object_id_t rid, sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    m_rid2vid.assign(rid, vid);
    m_vid2rid.assign(vid, rid);
    m_client->insertVidAndRid(vid, rid);
}

void VirtualOidTranslator::insertRidsAndVids(size_t count, const sai_object_id_t* rids, const sai_object_id_t* vids) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    for (size_t i = 0; i < count; i++) {
        m_rid2vid.assign(rids[i], vids[i]);
        m_vid2rid.assign(vids[i], rids[i]);
    }
    // Note the argument order: the client takes VIDs first, while this method takes RIDs first.
    // Both are arrays of the same type, so the compiler would not catch a swap.
    m_client->insertVidsAndRids(count, vids, rids);
}

void VirtualOidTranslator::eraseRidAndVid(sai_object_id_t rid, sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    // The database goes first, so if the removal throws, the caches still hold the pair and it is
    // not yet remembered as erased.
    m_client->removeVidAndRid(vid, rid);
    m_rid2vid.erase(rid);
    m_vid2rid.erase(vid);
    // Lets translateRidToVid and checkRidExists still recognise the RID when asked to consider
    // removed ones. If a RID is erased again with another VID, the latest VID replaces the earlier
    // one.
    m_removedRid2vid[rid] = vid;
}

void VirtualOidTranslator::clearLocalCache() {
    VOBS_LOG_ENTER();
    // All three maps are emptied in one locked section, so no locked operation sees one direction
    // cleared and the other still filled.
    WriteSequence::Sequenced lock(m_mutex, m_writes);
    m_rid2vid.clear();
    m_vid2rid.clear();
    m_removedRid2vid.clear();
}

}  // namespace vexord
