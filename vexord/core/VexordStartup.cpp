// Start-up of the switches: a warm start re-attaches to the switches the
// vendor library restored, a cold start rebuilds them from the stored state.
#include "HardReiniter.h"
#include "RedisClient.h"
#include "SingleReiniter.h"
#include "Vexord.h"
#include "VirtualOidTranslator.h"

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cinttypes>

namespace vexord {

// Fills m_switches in one of two ways while holding m_mutex. The warm path adds the switches one
// at a time through performWarmRestartSingleSwitch; the cold path takes the whole map from
// HardReiniter. Both start a diagnostic shell for each switch.
void Vexord::onVexordStart(bool warmStart) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mutex);
    VOBS_LOG_TIMER("on vexord start");
    if (warmStart) {
        performWarmRestart();
        VOBS_LOG_NOTICE("skipping hard reinit since WARM start was performed");
        return;
    }
    VOBS_LOG_NOTICE("performing hard reinit since COLD start was performed");
    // The map is replaced as a whole below, so switches already in it would be dropped without
    // notice.
    if (!m_switches.empty())
        VOBS_LOG_THROW("performing hard reinit, but there are %zu switches defined, bug!", m_switches.size());
    HardReiniter reiniter(m_client, m_translator, m_vendorSai, m_handler);
    m_switches = reiniter.hardReinit();
    for (auto& sw : m_switches) startDiagShell(sw.second->getRid());
    VOBS_LOG_NOTICE("hard reinit succeeded");
}

void Vexord::performWarmRestart() {
    VOBS_LOG_ENTER();
    auto keys = m_client->getAsicStateSwitchesKeys();
    if (keys.empty()) VOBS_LOG_THROW("on warm restart there is no switches defined in DB, not supported yet, FIXME");
    VOBS_LOG_NOTICE("switches defined in warm restart: %zu", keys.size());
    for (const std::string& key : keys) performWarmRestartSingleSwitch(key);
}

// Attaches to one running switch: reads its stored attributes, calls create with the few that a
// warm start needs, and accepts the result only if the RID is the one already on record.
void Vexord::performWarmRestartSingleSwitch(const std::string& key) {
    VOBS_LOG_ENTER();
    std::string strSwitchVid = SingleReiniter::getObjectIdFromAsicKey(key);

    auto hash = m_client->getAttributesFromAsicKey(key);
    VOBS_LOG_NOTICE("switch %s", strSwitchVid.c_str());
    std::vector<mervash::FieldValue> values;
    for (const auto& kv : hash) {
        // This field is not an attribute, and the attribute list would try to parse its name as
        // one.
        if (kv.first == "NULL") continue;
        VOBS_LOG_NOTICE(" - attr: %s:%s", kv.first.c_str(), kv.second.c_str());
        values.emplace_back(kv.first, kv.second);
    }
    mervash::SaiAttributeList list(SAI_OBJECT_TYPE_SWITCH, values, false);
    sai_object_id_t switchVid = SAI_NULL_OBJECT_ID;
    sai_deserialize_object_id(strSwitchVid, switchVid);
    // Looked up before the create call, so that the returned RID is compared with what was stored
    // earlier.
    sai_object_id_t expectedRid = m_translator->translateVidToRid(switchVid);

    std::vector<sai_attribute_t> attrs;
    // The init flag is put in by hand and the stored copy is skipped in the loop, so it occurs
    // exactly once, and is true whatever was stored.
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    attrs.push_back(init);
    for (uint32_t i = 0; i < list.get_attr_count(); i++) {
        const sai_attribute_t& attr = list.get_attr_list()[i];
        if (attr.id == SAI_SWITCH_ATTR_INIT_SWITCH) continue;
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attr.id);
        if (attr.id == SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO ||
            (md && md->attrvaluetype == SAI_ATTR_VALUE_TYPE_POINTER)) {
            // A shallow copy: a list value such as the hardware info still points into memory
            // owned by list, which therefore has to live until create has returned.
            attrs.push_back(attr);
            continue;
        }
        VOBS_LOG_NOTICE("skipping warm boot: %s", md ? md->attridname : "unknown attribute");
    }
    // Pointer values read from the database were addresses in the process that stored them. They
    // have to be replaced with this process's handlers before the library sees them.
    m_handler->updateNotificationsPointers(uint32_t(attrs.size()), attrs.data());

    sai_object_id_t switchRid = SAI_NULL_OBJECT_ID;
    sai_status_t status;
    {
        VOBS_LOG_TIMER("Warm boot: create switch VID: %s", strSwitchVid.c_str());
        status = m_vendorSai->create(SAI_OBJECT_TYPE_SWITCH, &switchRid, 0, uint32_t(attrs.size()), attrs.data());
    }
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to create switch RID: %s for VID %s", sai_serialize_status(status).c_str(),
                       strSwitchVid.c_str());
    // The stored mappings refer to the old RID, so going on with a different one would leave the
    // VID pointing at the wrong object.
    if (switchRid != expectedRid)
        VOBS_LOG_THROW("Unexpected RID 0x%" PRIx64 " (expected 0x%" PRIx64 " )", (uint64_t)switchRid,
                       (uint64_t)expectedRid);

    m_switches[switchVid] =
        std::make_shared<SaiSwitch>(switchVid, switchRid, m_client, m_translator, m_vendorSai, true);
    startDiagShell(switchRid);
}

}  // namespace vexord
