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

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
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
    // Object text (after the key's second colon) to full key, one per kind.
    using KeyMap = std::unordered_map<std::string, std::string>;

    void prepareAsicState();
    // Files the key under its kind and keeps its attributes.
    void addStoredObject(const std::string& key, const std::vector<mervash::FieldValue>& values);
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
    // Only the entries take accepts, when given.
    void processEntries(
        const KeyMap& entries, const char* what,
        const std::function<sai_status_t(sai_object_meta_key_t&, uint32_t, const sai_attribute_t*)>& create,
        const std::function<bool(const std::string&)>& take = nullptr);
    void requireSwitch() const;

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::shared_ptr<RedisClient> m_client;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    std::shared_ptr<NotificationHandler> m_handler;

    ObjectIdMap m_vidToRidMap;
    ObjectIdMap m_ridToVidMap;
    std::vector<std::string> m_asicKeys;
    KeyMap m_switches;
    KeyMap m_oids;
    KeyMap m_fdbs;
    KeyMap m_neighbors;
    KeyMap m_routes;
    KeyMap m_insegs;
    KeyMap m_nats;
    // Full key to its stored attributes, translated in place.
    std::unordered_map<std::string, std::shared_ptr<mervash::SaiAttributeList>> m_attributesLists;

    ObjectIdMap m_translatedV2R;
    ObjectIdMap m_translatedR2V;
    // VIDs whose references are being resolved: meeting one again is a cycle.
    std::set<sai_object_id_t> m_inProgress;

    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    std::shared_ptr<SaiSwitch> m_sw;
};

}  // namespace vexord
