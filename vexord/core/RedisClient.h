// The synchroniser's only reader and writer of its own ASIC database keys:
// the stored copy ("ASIC_STATE:"), the temporary view ("TEMP_ASIC_STATE:"),
// the VID/RID maps and the per-switch lane, cold-VID and hidden hashes.
//
// No lock: the caller holds the synchroniser mutex. Errors of the connection
// and of the metadata parsers reach the caller as exceptions.
#pragma once

extern "C" {
#include <sai.h>
}
#include <vobs/dbconnector.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

class RedisClient {
public:
    using AttrVector = std::vector<std::pair<std::string, std::string>>;
    using ObjectDump = std::map<std::string, std::map<std::string, std::string>>;
    using View = std::map<sai_object_id_t, ObjectDump>;

    // Loads "fdb_flush.lua" from the common library's script directory;
    // throws when it cannot be read or loaded.
    explicit RedisClient(std::shared_ptr<vobs::DBConnector> dbAsic);
    virtual ~RedisClient();

    // Stored state and temporary view.
    void createAsicObject(const sai_object_meta_key_t& metaKey, const AttrVector& attrs);
    void createTempAsicObject(const sai_object_meta_key_t& metaKey, const AttrVector& attrs);
    // By value: a caller done with its map moves it in, and the rows are not copied.
    void createAsicObjects(std::unordered_map<std::string, AttrVector> multiHash);
    void createTempAsicObjects(std::unordered_map<std::string, AttrVector> multiHash);
    void setAsicObject(const sai_object_meta_key_t& metaKey, const std::string& field, const std::string& value);
    void setTempAsicObject(const sai_object_meta_key_t& metaKey, const std::string& field, const std::string& value);
    void removeAsicObject(const sai_object_meta_key_t& metaKey);
    void removeTempAsicObject(const sai_object_meta_key_t& metaKey);
    void removeAsicObjects(const std::vector<std::string>& keys);
    void removeTempAsicObjects(const std::vector<std::string>& keys);
    void removeAsicStateTable();
    void removeTempAsicStateTable();
    View getAsicView();
    View getTempAsicView();

    // Stored state only.
    void removeAsicObject(sai_object_id_t objectVid);
    void setDummyAsicStateObject(sai_object_id_t objectVid);
    void setDummyAsicStateObjects(size_t count, const sai_object_id_t* objectVids);
    std::vector<std::string> getAsicStateKeys() const;
    std::vector<std::string> getAsicStateSwitchesKeys() const;
    std::unordered_map<std::string, std::string> getAttributesFromAsicKey(const std::string& key) const;
    // Every field/value pair of each key, in the order the database returns
    // them, handed to onKey(index of the key, pairs) key after key; the pairs
    // may be taken. Pipelined a batch ahead, so the caller's work on one
    // batch overlaps the server's on the next: for reading a whole stored
    // state. onKey must not throw. A key the server refuses (not a hash)
    // throws once the replies sent are read; onKey has seen only the keys
    // before it.
    void forEachAttributesOfAsicKeys(
        const std::vector<std::string>& keys,
        const std::function<void(size_t, std::vector<std::pair<std::string, std::string>>&)>& onKey) const;
    size_t getAsicObjectsSize(sai_object_id_t switchVid) const;

    // VID/RID maps.
    void insertVidAndRid(sai_object_id_t vid, sai_object_id_t rid);
    void insertVidsAndRids(size_t count, const sai_object_id_t* vids, const sai_object_id_t* rids);
    void removeVidAndRid(sai_object_id_t vid, sai_object_id_t rid);
    sai_object_id_t getRidForVid(sai_object_id_t vid) const;
    sai_object_id_t getVidForRid(sai_object_id_t rid) const;
    void getVidsForRids(size_t count, const sai_object_id_t* rids, sai_object_id_t* vids) const;
    // One HMGET of "VIDTORID": the null ID for a VID without a RID.
    void getRidsForVids(size_t count, const sai_object_id_t* vids, sai_object_id_t* rids) const;
    // Replaces both maps in one transaction: the old maps stay whole when
    // the rewrite fails or the connection is lost part way.
    void setVidAndRidMap(const std::unordered_map<sai_object_id_t, sai_object_id_t>& map);
    // The whole stored state anew, in one transaction: every "ASIC_STATE:"
    // and "TEMP_ASIC_STATE:" key is replaced by objects (object key to
    // pairs; no pairs store "NULL"/"NULL") and both ID maps by vidToRid.
    // The same end state as removeAsicStateTable, removeTempAsicStateTable,
    // createAsicObject per object and setVidAndRidMap, but a failure or a
    // lost connection part way leaves the old state whole.
    void replaceAsicState(const std::map<std::string, AttrVector>& objects,
                          const std::unordered_map<sai_object_id_t, sai_object_id_t>& vidToRid);
    std::unordered_map<sai_object_id_t, sai_object_id_t> getVidToRidMap() const;
    std::unordered_map<sai_object_id_t, sai_object_id_t> getVidToRidMap(sai_object_id_t switchVid) const;
    std::unordered_map<sai_object_id_t, sai_object_id_t> getRidToVidMap() const;
    std::unordered_map<sai_object_id_t, sai_object_id_t> getRidToVidMap(sai_object_id_t switchVid) const;

    // Per-switch hashes.
    std::string getRedisLanesKey(sai_object_id_t switchVid) const;
    std::string getRedisColdVidsKey(sai_object_id_t switchVid) const;
    std::string getRedisHiddenKey(sai_object_id_t switchVid) const;
    void clearLaneMap(sai_object_id_t switchVid) const;
    // The lane, cold-VID and hidden hashes of the switch that exist now.
    std::set<std::string> getSwitchHashKeys(sai_object_id_t switchVid) const;
    // Deletes per-switch hashes named by getSwitchHashKeys.
    void removeSwitchHashKeys(const std::set<std::string>& keys);
    void saveLaneMap(sai_object_id_t switchVid, const std::unordered_map<uint32_t, sai_object_id_t>& map) const;
    void setPortLanes(sai_object_id_t switchVid, sai_object_id_t portRid, const std::vector<uint32_t>& lanes);
    std::unordered_map<uint32_t, sai_object_id_t> getLaneMap(sai_object_id_t switchVid) const;
    uint32_t removePortFromLanesMap(sai_object_id_t switchVid, sai_object_id_t portRid) const;
    void saveColdBootDiscoveredVids(sai_object_id_t switchVid, const std::set<sai_object_id_t>& coldVids);
    std::set<sai_object_id_t> getColdVids(sai_object_id_t switchVid);
    void removeColdVid(sai_object_id_t vid);
    std::shared_ptr<std::string> getSwitchHiddenAttribute(sai_object_id_t switchVid, const std::string& attrIdName);
    void saveSwitchHiddenAttribute(sai_object_id_t switchVid, const std::string& attrIdName, sai_object_id_t objectRid);
    bool hasNoHiddenKeysDefined() const;

    // FDB entries of the stored state.
    void processFlushEvent(sai_object_id_t portVid, sai_object_id_t bvId, uint32_t flushType);

    // The switch VID of "<type>:<object>"; throws on a malformed key.
    static sai_object_id_t switchOfObjectKey(const std::string& objectKey);
    // The same for "<table>:<type>:<object>" (a key without a colon is read
    // whole).
    static sai_object_id_t switchOfAsicKey(const std::string& key);

private:
    std::unordered_map<sai_object_id_t, sai_object_id_t> getObjectMap(const std::string& key) const;
    // values[i] = the ID that the hash key holds under ids[i], in one HMGET.
    void getObjectIds(const std::string& key, size_t count, const sai_object_id_t* ids, sai_object_id_t* values) const;
    std::string perSwitchKey(const char* name, sai_object_id_t switchVid) const;
    View getAsicView(const std::string& tableName);
    void createObject(const std::string& prefix, const sai_object_meta_key_t& metaKey, const AttrVector& attrs);
    void createObjects(const std::string& prefix, std::unordered_map<std::string, AttrVector>&& multiHash);
    void removeObjects(const std::string& prefix, const std::vector<std::string>& keys);
    void removeTable(const std::string& pattern);

    std::shared_ptr<vobs::DBConnector> m_connector;
    std::string m_fdbFlushDigest;
};

}  // namespace vexord
