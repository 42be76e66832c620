// Re-creates on a freshly initialised ASIC everything that the stored ASIC
// state records for one switch, keeping every VID and recording its new RID.
#pragma once

#include "NotificationHandler.h"
#include "RedisClient.h"
#include "SaiSwitch.h"
#include "VirtualOidTranslator.h"

#include <brontel/SaiInterface.h>
#include <mervash/SaiAttributeList.h>

extern "C" {
#include <saimetadata.h>
}

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexord {

class SingleReiniter {
public:
    using ObjectIdMap = std::unordered_map<sai_object_id_t, sai_object_id_t>;

    SingleReiniter(std::shared_ptr<RedisClient> client, std::shared_ptr<VirtualOidTranslator> translator,
                   std::shared_ptr<brontel::SaiInterface> vendorSai, std::shared_ptr<NotificationHandler> handler,
                   ObjectIdMap vidToRidMap, ObjectIdMap ridToVidMap, std::vector<std::string> asicKeys);
    virtual ~SingleReiniter();

    std::shared_ptr<SaiSwitch> hardReinit();
    ObjectIdMap getTranslatedVid2Rid() const { return m_translatedV2R; }
    std::shared_ptr<SaiSwitch> getSwitch() const { return m_sw; }
    void postRemoveActions();

    static sai_object_type_t getObjectTypeFromAsicKey(const std::string& key);
    static std::string getObjectIdFromAsicKey(const std::string& key);

private:
    // One stored key and its attributes, read once and kept for the whole
    // rebuild.
    struct StoredObject {
        const std::string* key = nullptr;  // "ASIC_STATE:<type>:<object>", in m_asicKeys
        size_t objectIdPos = 0;
        mervash::SaiAttributeList* attributes = nullptr;  // in m_lists

        std::string_view objectId() const { return std::string_view(*key).substr(objectIdPos); }
        const char* objectIdText() const { return key->c_str() + objectIdPos; }
        // "<type>:<object>", the meta key text.
        std::string objectKey() const { return key->substr(key->find(':') + 1); }
        void objectKey(std::string& out) const { out.assign(*key, key->find(':') + 1); }
    };

    // The stored objects of one kind by their object text, in text order;
    // of two equal texts the later key wins. Views into m_asicKeys.
    class KeyIndex {
    public:
        using Entry = std::pair<std::string_view, size_t>;
        void add(std::string_view objectId, size_t object) { m_entries.emplace_back(objectId, object); }
        // Sorts once all keys are added.
        void seal();
        // The object of objectId, or nullptr.
        const size_t* find(std::string_view objectId) const;
        bool empty() const { return m_entries.empty(); }
        size_t size() const { return m_entries.size(); }
        std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
        std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    private:
        std::vector<Entry> m_entries;
    };

    // The object type of stored keys. Keys of one type come in long runs, so
    // the last type text read is kept and its name not looked up again.
    class KeyTypes {
    public:
        sai_object_type_t read(const std::string& key, size_t first, size_t second);

    private:
        bool m_known = false;
        std::string m_last;
        sai_object_type_t m_lastType = SAI_OBJECT_TYPE_NULL;
    };

    void prepareAsicState();
    // Files the key's attributes and its object under its kind.
    void addStoredObject(size_t k, const std::vector<mervash::FieldValue>& values);
    void processSwitches();
    void processFdbs();
    void processNeighbors();
    void processOids();
    void processRoutes(bool defaultOnly);
    void processInsegs();
    void processNatEntries();
    void checkAllIds();

    sai_object_id_t processSingleVid(sai_object_id_t vid);
    void processAttributesForOids(sai_object_type_t objectType, uint32_t attrCount, sai_attribute_t* attrList);
    void processStructNonObjectIds(sai_object_meta_key_t& metaKey);
    void trapGroupWorkaround(sai_object_id_t vid, sai_object_id_t& rid, bool& createObject, uint32_t attrCount,
                             const sai_attribute_t* attrList);
    void listFailedAttributes(sai_object_type_t objectType, uint32_t attrCount, const sai_attribute_t* attrList);
    // Translates the stored entries and creates each through create; a
    // failure throws "failed to <what> <entry>: <status>".
    void processEntries(
        const KeyIndex& entries, const char* what,
        const std::function<sai_status_t(sai_object_meta_key_t&, uint32_t, const sai_attribute_t*)>& create);
    void requireSwitch() const;

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::shared_ptr<RedisClient> m_client;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    std::shared_ptr<NotificationHandler> m_handler;

    ObjectIdMap m_vidToRidMap;
    ObjectIdMap m_ridToVidMap;
    // Left as they came: the objects and indexes point into them.
    std::vector<std::string> m_asicKeys;
    // In the order of m_asicKeys; the indexes point into it.
    std::vector<StoredObject> m_objects;
    // Built in place, never moved.
    std::deque<mervash::SaiAttributeList> m_lists;
    KeyTypes m_keyTypes;
    KeyIndex m_switches;
    KeyIndex m_oids;
    KeyIndex m_fdbs;
    KeyIndex m_neighbors;
    KeyIndex m_defaultRoutes;
    KeyIndex m_routes;
    KeyIndex m_insegs;
    KeyIndex m_nats;

    ObjectIdMap m_translatedV2R;
    ObjectIdMap m_translatedR2V;
    // VIDs whose references are being resolved: meeting one again is a cycle.
    std::set<sai_object_id_t> m_inProgress;

    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    std::shared_ptr<SaiSwitch> m_sw;
};

}  // namespace vexord
