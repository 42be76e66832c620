// Hard re-initialisation across switches: see HardReiniter.h.
#include "HardReiniter.h"

#include "SingleReiniter.h"
#include "VidHelper.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <stdexcept>

namespace vexord {

HardReiniter::HardReiniter(std::shared_ptr<RedisClient> client, std::shared_ptr<VirtualOidTranslator> translator,
                           std::shared_ptr<brontel::SaiInterface> vendorSai,
                           std::shared_ptr<NotificationHandler> handler)
    : m_vendorSai(std::move(vendorSai)),
      m_client(std::move(client)),
      m_translator(std::move(translator)),
      m_handler(std::move(handler)) {}

HardReiniter::~HardReiniter() = default;

// Fills the per-switch containers that rebuildSwitches() consumes. Run it once per object: the key
// lists are appended to, so a second run would list keys twice.
void HardReiniter::readAsicState() {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("read asic state");
    m_vidToRidMap = m_client->getVidToRidMap();
    m_ridToVidMap = m_client->getRidToVidMap();
    for (const auto& kv : m_vidToRidMap) m_switchVidToRid[VidHelper::switchIdQuery(kv.first)][kv.first] = kv.second;
    // The switch is decoded from a VID. In this map the VID is the value, not the key, so the
    // grouping goes by kv.second.
    for (const auto& kv : m_ridToVidMap) m_switchRidToVid[VidHelper::switchIdQuery(kv.second)][kv.first] = kv.second;
    for (std::string& key : m_client->getAsicStateKeys()) {
        // The switch has to be read before the key is moved into its list on the next line.
        sai_object_id_t switchVid = RedisClient::switchOfAsicKey(key);
        m_switchMap[switchVid].push_back(std::move(key));
    }
    VOBS_LOG_NOTICE("loaded %zu switches", m_switchMap.size());
    for (const auto& kv : m_switchMap) VOBS_LOG_NOTICE("switch VID: %s", sai_serialize_object_id(kv.first).c_str());
}

std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> HardReiniter::hardReinit() {
    VOBS_LOG_ENTER();
    readAsicState();
    try {
        return rebuildSwitches();
    } catch (const std::exception& e) {
        // Building a switch records the pairs it meets; a failed start leaves
        // the maps as they were stored.
        try {
            // m_vidToRidMap is still complete here, because rebuildSwitches() moves from the
            // per-switch copies only. The cache is cleared after the write, so later lookups start
            // from the restored pairs.
            m_client->setVidAndRidMap(m_vidToRidMap);
            m_translator->clearLocalCache();
        } catch (const std::exception& again) {
            VOBS_LOG_ERROR("failed to restore the VID/RID maps: %s", again.what());
        }
        // Rethrows the error that stopped the rebuild, with its own type; a failed restore is
        // logged above and does not replace it.
        throw;
    }
}

std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> HardReiniter::rebuildSwitches() {
    VOBS_LOG_ENTER();

    // A switch whose keys come without the switch's own key cannot be
    // rebuilt: refuse before anything is created on any switch.
    for (const auto& kv : m_switchMap) {
        // The full key has the form ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000, and
        // the stored text must match it exactly.
        std::string switchKey =
            "ASIC_STATE:" + sai_serialize_object_type(SAI_OBJECT_TYPE_SWITCH) + ":" + sai_serialize_object_id(kv.first);
        bool found = false;
        for (const std::string& key : kv.second) found = found || key == switchKey;
        if (!found)
            VOBS_LOG_THROW("stored state of switch VID %s has no switch key",
                           sai_serialize_object_id(kv.first).c_str());
    }

    std::vector<std::shared_ptr<SingleReiniter>> reiniters;
    // Each switch's keys and maps are handed over whole: nothing here reads
    // them again.
    for (auto& kv : m_switchMap) {
        // find() is used because operator[] would quietly create an empty map for a switch that
        // has keys but no ID pairs, and the rebuild would go on without them.
        auto r2v = m_switchRidToVid.find(kv.first);
        auto v2r = m_switchVidToRid.find(kv.first);
        if (r2v == m_switchRidToVid.end() || v2r == m_switchVidToRid.end())
            throw std::out_of_range("no VIDTORID or RIDTOVID pair of switch VID " + sai_serialize_object_id(kv.first));
        auto reiniter =
            std::make_shared<SingleReiniter>(m_client, m_translator, m_vendorSai, m_handler, std::move(v2r->second),
                                             std::move(r2v->second), std::move(kv.second));
        reiniters.push_back(reiniter);
        // Switches are rebuilt in ascending VID order, the order of the std::map. An exception
        // here leaves the loop and reaches the restore in hardReinit().
        reiniter->hardReinit();
    }

    ObjectIdMap vidToRid;
    ObjectIdMap ridToVid;
    for (const auto& reiniter : reiniters) {
        for (const auto& kv : reiniter->getTranslatedVid2Rid()) {
            vidToRid[kv.first] = kv.second;
            ridToVid[kv.second] = kv.first;
        }
    }
    // The sizes differ when two VIDs share a RID: VIDs A and B both on RID R give 2 entries in
    // vidToRid but 1 in ridToVid. Such a result is refused before the stored maps are replaced.
    if (vidToRid.size() != ridToVid.size())
        VOBS_LOG_THROW("FATAL: vid2rid %zu != rid2vid %zu", vidToRid.size(), ridToVid.size());
    m_client->setVidAndRidMap(vidToRid);
    // Pairs the translator cached while the switches were built may be gone.
    m_translator->clearLocalCache();

    std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> switches;
    for (const auto& reiniter : reiniters) {
        // Done in a second pass, after every switch was rebuilt and the maps were stored, so a
        // failure on a later switch comes before any of these actions.
        reiniter->postRemoveActions();
        auto sw = reiniter->getSwitch();
        switches[sw->getVid()] = sw;
    }
    return switches;
}

}  // namespace vexord
