// The synchroniser's one VID/RID translator: a local cache of both
// directions over the ASIC database maps "VIDTORID" and "RIDTOVID", VIDs
// allocated for RIDs never seen before, and a memory of erased pairs.
//
// Single-id operations hold the translator's mutex for their whole run, the
// database round trips included; list, attribute and key forms take it once
// per id, so a list is not translated atomically and stops at the first
// throw with the ids before it already translated. A translation the local
// cache answers reads it without the mutex, as of a moment no critical
// section was open (see OidCache.h).
#pragma once

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include "OidCache.h"

#include <vobs/logger.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace brontel {
class SaiInterface;
class VirtualObjectIdManager;
}  // namespace brontel

namespace vexord {

class RedisClient;

class VirtualOidTranslator {
public:
    VirtualOidTranslator(std::shared_ptr<RedisClient> client,
                         std::shared_ptr<brontel::VirtualObjectIdManager> virtualObjectIdManager,
                         std::shared_ptr<brontel::SaiInterface> vendorSai);
    virtual ~VirtualOidTranslator();

    VirtualOidTranslator(const VirtualOidTranslator&) = delete;
    VirtualOidTranslator& operator=(const VirtualOidTranslator&) = delete;

    // RID to VID; a RID known nowhere gets a new VID on switchVid (throws for
    // a RID of null or switch type, or a switchVid that is no switch).
    // Forced inline: a cached RID is answered without a call.
    __attribute__((always_inline)) sai_object_id_t translateRidToVid(sai_object_id_t rid, sai_object_id_t switchVid,
                                                                     bool translateRemoved = false) {
        VOBS_LOG_ENTER();
        sai_object_id_t vid;
        if (rid != SAI_NULL_OBJECT_ID && m_rid2vid.findUnlocked(m_writes, rid, vid)) return vid;
        return translateRidToVid(rid, switchVid, translateRemoved, Locked{});
    }
    void translateRidToVid(sai_object_list_t& list, sai_object_id_t switchVid, bool translateRemoved = false);
    void translateRidToVid(sai_object_type_t objectType, sai_object_id_t switchVid, uint32_t attrCount,
                           sai_attribute_t* attrList, bool translateRemoved = false);
    // Never allocates; false when the RID is known nowhere.
    bool tryTranslateRidToVid(sai_object_id_t rid, sai_object_id_t& vid);
    bool checkRidExists(sai_object_id_t rid, bool checkRemoved = false);
    // A constant number of database requests whatever the count.
    void translateRidsToVids(sai_object_id_t switchVid, uint32_t count, const sai_object_id_t* rids,
                             sai_object_id_t* vids);

    // Throws "unable to get RID for VID %s" for an unknown VID. Forced
    // inline as translateRidToVid.
    __attribute__((always_inline)) sai_object_id_t translateVidToRid(sai_object_id_t vid) {
        VOBS_LOG_ENTER();
        sai_object_id_t rid;
        if (vid != SAI_NULL_OBJECT_ID && m_vid2rid.findUnlocked(m_writes, vid, rid)) return rid;
        return translateVidToRid(vid, Locked{});
    }
    void translateVidToRid(sai_object_list_t& list);
    void translateVidToRid(sai_object_type_t objectType, uint32_t attrCount, sai_attribute_t* attrList);
    void translateVidToRid(sai_object_meta_key_t& metaKey);
    bool tryTranslateVidToRid(sai_object_id_t vid, sai_object_id_t& rid);
    bool tryTranslateVidToRid(sai_object_meta_key_t& metaKey);

    void insertRidAndVid(sai_object_id_t rid, sai_object_id_t vid);
    void insertRidsAndVids(size_t count, const sai_object_id_t* rids, const sai_object_id_t* vids);
    void eraseRidAndVid(sai_object_id_t rid, sai_object_id_t vid);
    // Forgets the caches and the erased pairs; the database maps stay.
    void clearLocalCache();

private:
    // The translations the local cache does not answer, under the mutex;
    // named as the public forms, as their log lines are theirs.
    struct Locked {};
    sai_object_id_t translateRidToVid(sai_object_id_t rid, sai_object_id_t switchVid, bool translateRemoved, Locked);
    sai_object_id_t translateVidToRid(sai_object_id_t vid, Locked);

    template <typename Fn>
    void forEachOid(sai_object_type_t objectType, uint32_t attrCount, sai_attribute_t* attrList, Fn&& fn);

    std::shared_ptr<brontel::VirtualObjectIdManager> m_virtualObjectIdManager;
    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::mutex m_mutex;
    WriteSequence m_writes;  // every holder of m_mutex counts here
    OidCache m_rid2vid;
    OidCache m_vid2rid;
    std::unordered_map<sai_object_id_t, sai_object_id_t> m_removedRid2vid;
    std::shared_ptr<RedisClient> m_client;
};

}  // namespace vexord
