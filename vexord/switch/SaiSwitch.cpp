/*
 * Reads a switch through m_vendorSai, records what it finds in Redis, and keeps that record
 * current as ports come and go. The constructor's steps depend on their order: discovery fills
 * m_discoveredRids and m_defaultOidMap, and the later steps translate those RIDs to VIDs and store
 * or compare them. Removal queries then combine the switch attribute defaults with the cold-boot
 * VIDs. For ports, onPostPortsCreate() adds objects and lanes or undoes its work on failure, while
 * postPortRemove() consumes the set that collectPortRelatedObjects() must have gathered
 * beforehand.
 */
#include "SaiSwitch.h"

#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

#include <cstring>

#include "InconsistentStateError.h"
#include "RedisClient.h"
#include "VirtualOidTranslator.h"

namespace vexord {

namespace {

// Process-wide hook for the switch in use; nothing beyond its scope log.
void setSwitchId(sai_object_id_t) { VOBS_LOG_ENTER(); }

// Reads a list attribute into a buffer of capacity entries; a longer list
// counts as SAI_STATUS_BUFFER_OVERFLOW. On success out holds just the list.
template <typename T, typename L>
sai_status_t getList(brontel::SaiInterface& sai, sai_object_type_t type, sai_object_id_t rid, sai_attr_id_t id,
                     L sai_attribute_value_t::*member, uint32_t capacity, std::vector<T>& out) {
    out.assign(capacity, T{});

    sai_attribute_t attr{};
    attr.id = id;
    L& list = attr.value.*member;
    // The count goes in as the room available and comes back as the number of entries: capacity 8
    // and an answer of 4 leave out with 4 entries. On failure out is not trimmed, so callers must
    // check the status before using it.
    list.count = capacity;
    list.list = out.data();

    sai_status_t status = sai.get(type, rid, 1, &attr);
    // Without this check resize() would pad the vector with zero entries that look real, for
    // example two of them when the answer is 10 for a capacity of 8.
    if (status == SAI_STATUS_SUCCESS && list.count > capacity) status = SAI_STATUS_BUFFER_OVERFLOW;
    if (status == SAI_STATUS_SUCCESS) out.resize(list.count);
    return status;
}

}  // namespace

SaiSwitch::SaiSwitch(sai_object_id_t switchVid, sai_object_id_t switchRid, std::shared_ptr<RedisClient> client,
                     std::shared_ptr<VirtualOidTranslator> translator, std::shared_ptr<brontel::SaiInterface> vendorSai,
                     bool warmBoot, std::optional<size_t> storedObjects)
    : SaiSwitchInterface(switchVid, switchRid),
      m_defaultMacAddress{},
      m_vxlanDefaultRouterMacAddress{},
      m_vendorSai(std::move(vendorSai)),
      m_warmBoot(warmBoot),
      m_translator(std::move(translator)),
      m_client(std::move(client)) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("SaiSwitch constructor");

    setSwitchId(m_switchRid);

    m_hardwareInfo = saiGetHardwareInfo();

    // Must precede the steps below, which loop over m_discoveredRids; until this call the set is
    // empty.
    helperDiscover();

    if (m_warmBoot) checkWarmBootDiscoveredRids();

    // Runs before helperInternalOids(), which can add state rows of its own and so change the
    // count this step decides on.
    helperSaveDiscoveredObjectsToRedis(storedObjects);

    helperInternalOids();

    if (getSwitchType() == SAI_SWITCH_TYPE_NPU) {
        helperCheckLaneMap();
    } else if (getSwitchType() == SAI_SWITCH_TYPE_VOQ) {
        helperCheckLaneMap();
    }

    // Comes after both steps that call saveColdBootDiscoveredVids(), so the loaded set reflects
    // what this start has just written.
    helperLoadColdVids();

    // Both addresses are read for the NPU type alone. For other types they keep the zeros from the
    // initialiser list.
    if (getSwitchType() == SAI_SWITCH_TYPE_NPU) {
        saiGetMacAddress(m_defaultMacAddress);
        saiGetVxlanDefaultRouterMacAddress(m_vxlanDefaultRouterMacAddress);
    }
}

// ---- construction ----------------------------------------------------------

std::string SaiSwitch::saiGetHardwareInfo() {
    VOBS_LOG_ENTER();

    std::vector<int8_t> info(kHardwareInfoSize, 0);

    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO;
    attr.value.s8list.count = kHardwareInfoSize;
    attr.value.s8list.list = info.data();

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_WARN("failed to get switch hardware info: %s", sai_serialize_status(status).c_str());
        // A failed call may have filled part of the buffer. Clearing it makes the result an empty
        // string, and construction goes on, since the hardware info is not essential to it.
        std::fill(info.begin(), info.end(), 0);
    }

    // Never beyond the buffer, whatever count the library answered.
    std::string text(reinterpret_cast<const char*>(info.data()),
                     strnlen(reinterpret_cast<const char*>(info.data()), kHardwareInfoSize));

    VOBS_LOG_DEBUG("hardware info: '%s'", text.c_str());
    return text;
}

void SaiSwitch::helperDiscover() {
    VOBS_LOG_ENTER();

    Fathomer fathomer(m_vendorSai, false);
    // Both members are replaced as a whole here, whereas onPostPortsCreate() merges its findings
    // into them.
    m_discoveredRids = fathomer.discover(m_switchRid);
    m_defaultOidMap = fathomer.getDefaultOidMap();
}

void SaiSwitch::checkWarmBootDiscoveredRids() {
    VOBS_LOG_ENTER();

    VOBS_LOG_NOTICE("check warm boot RIDs");

    // Both are copies taken before the loop, so nothing the translator does during it can change
    // which RIDs count as new.
    auto rid2vid = getRidToVidMap();
    auto discovered = getDiscoveredRids();

    for (sai_object_id_t rid : discovered) {
        // The translation precedes the check for known RIDs, so m_warmBootDiscoveredVids covers
        // every discovered object, while m_warmBootNewDiscoveredVids gets just those absent from
        // the map.
        sai_object_id_t vid = m_translator->translateRidToVid(rid, m_switchVid, false);
        m_warmBootDiscoveredVids.insert(vid);

        if (rid2vid.count(rid)) continue;

        VOBS_LOG_NOTICE("spotted new RID %s missing from current RID2VID (new VID %s) (%s) on WARM BOOT",
                        sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(vid).c_str(),
                        sai_serialize_object_type(m_vendorSai->objectTypeQuery(rid)).c_str());

        m_warmBootNewDiscoveredVids.insert(vid);
        // Gives the new object its state row at once, because helperSaveDiscoveredObjectsToRedis()
        // writes nothing when the store already holds more than 32 objects.
        redisSetDummyAsicStateForRealObjectId(rid);
    }

    if (!m_warmBootNewDiscoveredVids.empty()) {
        VOBS_LOG_NOTICE("discovered %zu new RIDs on WARM BOOT, new firmware? or bug",
                        m_warmBootNewDiscoveredVids.size());
    } else {
        VOBS_LOG_NOTICE("all discovered RIDs are present in current RID2VID map for switch VID %s",
                        sai_serialize_object_id(m_switchVid).c_str());
    }
}

void SaiSwitch::redisSetDummyAsicStateForRealObjectId(sai_object_id_t rid) {
    VOBS_LOG_ENTER();

    sai_object_id_t vid = m_translator->translateRidToVid(rid, m_switchVid, false);
    m_client->setDummyAsicStateObject(vid);
}

void SaiSwitch::redisSetDummyAsicStateForRealObjectIds(size_t count, const sai_object_id_t* rids) {
    VOBS_LOG_ENTER();

    // vids[i] belongs to rids[i]. The whole array takes one translator call and one client call,
    // where the single form above needs one of each per object.
    std::vector<sai_object_id_t> vids(count, SAI_NULL_OBJECT_ID);
    m_translator->translateRidsToVids(m_switchVid, static_cast<uint32_t>(count), rids, vids.data());
    m_client->setDummyAsicStateObjects(count, vids.data());
}

void SaiSwitch::helperSaveDiscoveredObjectsToRedis(std::optional<size_t> storedObjects) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("save discovered objects to redis");

    // The test is for presence, not value: a supplied 0 is accepted as the count, and the client
    // is asked just when no number was given.
    size_t n = storedObjects ? *storedObjects : m_client->getAsicObjectsSize(m_switchVid);
    VOBS_LOG_NOTICE("objects in ASIC state table present: %zu", n);

    // The limit itself still passes: with 32 stored objects everything discovered is written, with
    // 33 the function returns and leaves both the state rows and the cold-boot VIDs as they are.
    if (n > kMaxStoredObjectsForDiscovery) {
        VOBS_LOG_NOTICE("will NOT put discovered objects into db");
        return;
    }

    VOBS_LOG_NOTICE("putting ALL discovered objects to redis");
    for (sai_object_id_t rid : m_discoveredRids) redisSetDummyAsicStateForRealObjectId(rid);

    redisSaveColdBootDiscoveredVids();
}

void SaiSwitch::redisSaveColdBootDiscoveredVids() {
    VOBS_LOG_ENTER();

    // The stored set holds VIDs, not RIDs, so isColdBootDiscoveredRid() has to translate a RID
    // before looking it up.
    std::set<sai_object_id_t> coldVids;
    for (sai_object_id_t rid : m_discoveredRids)
        coldVids.insert(m_translator->translateRidToVid(rid, m_switchVid, false));

    m_client->saveColdBootDiscoveredVids(m_switchVid, coldVids);
}

void SaiSwitch::helperInternalOids() {
    VOBS_LOG_ENTER();

    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_SWITCH);
    if (!info) VOBS_LOG_THROW("no metadata for %s", sai_serialize_object_type(SAI_OBJECT_TYPE_SWITCH).c_str());

    // The metadata array ends with a null pointer. An attribute that can't be read or is unset
    // does not stop the loop, because helperGetSwitchAttrOid() returns a null id for it, but a RID
    // that differs from the stored one throws and ends construction.
    for (size_t i = 0; info->attrmetadata[i] != nullptr; i++) {
        const sai_attr_metadata_t* md = info->attrmetadata[i];
        if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID &&
            md->defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_SWITCH_INTERNAL)
            helperGetSwitchAttrOid(md->attrid);
    }
}

// Reads one OID attribute of the switch, then either stores its RID on first sight or compares it
// with the stored one. Only a RID that passes ends up in m_defaultRidMap, which makes the object
// non-removable in isNonRemovableRid().
sai_object_id_t SaiSwitch::helperGetSwitchAttrOid(sai_attr_id_t attrId) {
    VOBS_LOG_ENTER();

    const sai_attr_metadata_t* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attrId);
    if (!meta) VOBS_LOG_THROW("can't get switch attribute %d metadata", attrId);
    if (meta->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID)
        VOBS_LOG_THROW("atribute %s is not OID attribute", meta->attridname);

    sai_attribute_t attr{};
    attr.id = attrId;

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_WARN("failed to get %s: %s", meta->attridname, sai_serialize_status(status).c_str());
        return SAI_NULL_OBJECT_ID;
    }

    sai_object_id_t rid = attr.value.oid;
    VOBS_LOG_INFO("%s RID %s", meta->attridname, sai_serialize_object_id(rid).c_str());

    // Returning here keeps null ids out of both Redis and m_defaultRidMap, so an unset attribute
    // leaves no trace and is looked at again on the next start.
    if (rid == SAI_NULL_OBJECT_ID) return rid;

    auto stored = m_client->getSwitchHiddenAttribute(m_switchVid, meta->attridname);
    if (!stored) {
        // The state row and cold-boot VID are written before the hidden attribute. If the process
        // stops in between, the attribute is still undefined and the next start repeats both
        // writes.
        redisSaveInternalOids(rid);
        VOBS_LOG_INFO("redis %s id is not defined yet in redis", meta->attridname);
        m_client->saveSwitchHiddenAttribute(m_switchVid, meta->attridname, rid);
    } else {
        sai_object_id_t storedRid = SAI_NULL_OBJECT_ID;
        sai_deserialize_object_id(*stored, storedRid);
        // A different RID means the stored VID and RID pairs no longer describe this hardware.
        // Nothing here remaps them, so construction must not continue.
        if (storedRid != rid) {
            VOBS_LOG_THROW("FIXME: %s RID differs: %s (asic) vs %s (redis), ids must be remapped v2r/r2v",
                           meta->attridname, sai_serialize_object_id(rid).c_str(),
                           sai_serialize_object_id(storedRid).c_str());
        }
    }

    m_defaultRidMap[attrId] = rid;
    return rid;
}

void SaiSwitch::redisSaveInternalOids(sai_object_id_t rid) {
    VOBS_LOG_ENTER();

    // Writes the row and the cold-boot VID even if discovery has just saved this object, since
    // that step may have been skipped because of its limit of 32.
    sai_object_id_t vid = m_translator->translateRidToVid(rid, m_switchVid, false);
    m_client->setDummyAsicStateObject(vid);
    m_client->saveColdBootDiscoveredVids(m_switchVid, {vid});

    VOBS_LOG_NOTICE("put switch internal discovered rid %s to Asic View and COLDVIDS",
                    sai_serialize_object_id(rid).c_str());
}

// Asks the hardware on each call and caches nothing. A failed read counts as NPU, so the
// constructor then checks the lanes and reads the MAC addresses.
sai_switch_type_t SaiSwitch::getSwitchType() const {
    VOBS_LOG_ENTER();

    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_TYPE;

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_WARN("failed to get switch type with status: %s, assume default SAI_SWITCH_TYPE_NPU",
                      sai_serialize_status(status).c_str());
        attr.value.s32 = SAI_SWITCH_TYPE_NPU;
    }

    auto type = static_cast<sai_switch_type_t>(attr.value.s32);
    VOBS_LOG_INFO("switch type: '%s'", type == SAI_SWITCH_TYPE_NPU ? "SAI_SWITCH_TYPE_NPU" : "SAI_SWITCH_TYPE_PHY");
    return type;
}

uint32_t SaiSwitch::saiGetPortCount() const {
    VOBS_LOG_ENTER();

    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS;

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    // There is no fallback, because saiGetPortList() sizes its buffer with this number.
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to get port number: %s", sai_serialize_status(status).c_str());

    VOBS_LOG_DEBUG("port count is %u", attr.value.u32);
    return attr.value.u32;
}

std::vector<sai_object_id_t> SaiSwitch::saiGetPortList() const {
    VOBS_LOG_ENTER();

    std::vector<sai_object_id_t> ports;
    // The port count is read first and used as the capacity. Should the list turn out longer than
    // that count, getList() reports an overflow and this throws instead of returning a shortened
    // list.
    sai_status_t status = getList(*m_vendorSai, SAI_OBJECT_TYPE_SWITCH, m_switchRid, SAI_SWITCH_ATTR_PORT_LIST,
                                  &sai_attribute_value_t::objlist, saiGetPortCount(), ports);
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to get port list: %s", sai_serialize_status(status).c_str());

    VOBS_LOG_DEBUG("number of ports: %zu", ports.size());
    return ports;
}

// Maps each lane to the RID of its port, so a port with lanes 0 to 3 contributes four entries with
// the same value. If two ports reported the same lane, the later one in the list would win.
std::unordered_map<uint32_t, sai_object_id_t> SaiSwitch::saiGetHardwareLaneMap() const {
    VOBS_LOG_ENTER();

    std::unordered_map<uint32_t, sai_object_id_t> map;

    for (sai_object_id_t portRid : saiGetPortList()) {
        uint32_t lanes[kMaxLanesPerPort] = {0};

        sai_attribute_t attr{};
        attr.id = SAI_PORT_ATTR_HW_LANE_LIST;
        attr.value.u32list.count = kMaxLanesPerPort;
        attr.value.u32list.list = lanes;

        sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_PORT, portRid, 1, &attr);
        // The loop below trusts the returned count, so a larger one would make it read past the 8
        // entries of lanes.
        if (status == SAI_STATUS_SUCCESS && attr.value.u32list.count > kMaxLanesPerPort)
            status = SAI_STATUS_BUFFER_OVERFLOW;
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_THROW("failed to get hardware lane list port RID %s: %s", sai_serialize_object_id(portRid).c_str(),
                           sai_serialize_status(status).c_str());
        }

        for (uint32_t i = 0; i < attr.value.u32list.count; i++) map[lanes[i]] = portRid;
    }

    return map;
}

void SaiSwitch::helperCheckLaneMap() {
    VOBS_LOG_ENTER();

    auto redisLaneMap = m_client->getLaneMap(m_switchVid);
    auto laneMap = saiGetHardwareLaneMap();

    // On a first start the hardware map is saved and then compared with itself, so the checks
    // below pass.
    if (redisLaneMap.empty()) {
        VOBS_LOG_INFO("no lanes defined in redis, seems like it is first vexord start");
        m_client->saveLaneMap(m_switchVid, laneMap);
        redisLaneMap = laneMap;
    }

    // The loop below only walks the hardware lanes. Without the size check, stored lanes 0 to 3
    // against hardware lanes 0 and 1 would pass; equal sizes plus every hardware lane found mean
    // both maps have the same keys.
    if (laneMap.size() != redisLaneMap.size()) {
        VOBS_LOG_THROW("lanes map size differ: %lu vs %lu", (unsigned long)laneMap.size(),
                       (unsigned long)redisLaneMap.size());
    }

    for (const auto& kv : laneMap) {
        auto it = redisLaneMap.find(kv.first);
        if (it == redisLaneMap.end()) VOBS_LOG_THROW("lane %u not found in redis", kv.first);
        // The lane exists on both sides but belongs to another port RID. The stored port ids are
        // not remapped here, so this start fails.
        if (it->second != kv.second) {
            VOBS_LOG_THROW("FIXME: lane port id differs: %s vs %s, port ids must be remapped",
                           sai_serialize_object_id(kv.second).c_str(), sai_serialize_object_id(it->second).c_str());
        }
    }
}

void SaiSwitch::helperLoadColdVids() {
    VOBS_LOG_ENTER();

    // An empty result is allowed: getColdBootDiscoveredVids() then falls back to the discovered
    // set.
    m_coldBootDiscoveredVids = m_client->getColdVids(m_switchVid);
    VOBS_LOG_NOTICE("read %zu COLD VIDS", m_coldBootDiscoveredVids.size());
}

void SaiSwitch::saiGetMacAddress(sai_mac_t& mac) const {
    VOBS_LOG_ENTER();

    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_SRC_MAC_ADDRESS;

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    // This address is mandatory, so a failure ends construction, unlike the VXLAN router address
    // below, which falls back to zeros.
    if (status != SAI_STATUS_SUCCESS)
        VOBS_LOG_THROW("failed to get mac address: %s", sai_serialize_status(status).c_str());

    VOBS_LOG_DEBUG("mac address is: %s", sai_serialize_mac(attr.value.mac).c_str());
    memcpy(mac, attr.value.mac, sizeof(sai_mac_t));
}

void SaiSwitch::saiGetVxlanDefaultRouterMacAddress(sai_mac_t& mac) const {
    VOBS_LOG_ENTER();

    sai_attribute_t attr{};
    attr.id = SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC;

    sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &attr);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_WARN("failed to obtain SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC, setting to 00:00:00:00:00:00");
        // A failed call may have written part of the value, so it is cleared again before the
        // copy.
        memset(attr.value.mac, 0, sizeof(sai_mac_t));
    }

    VOBS_LOG_DEBUG("mac address is: %s", sai_serialize_mac(attr.value.mac).c_str());
    memcpy(mac, attr.value.mac, sizeof(sai_mac_t));
}

// ---- queries and removal rules ---------------------------------------------

std::unordered_map<sai_object_id_t, sai_object_id_t> SaiSwitch::getVidToRidMap() const {
    // Asks the client on each call and keeps no copy in this class. The same holds for
    // getRidToVidMap().
    VOBS_LOG_ENTER();
    return m_client->getVidToRidMap(m_switchVid);
}

std::unordered_map<sai_object_id_t, sai_object_id_t> SaiSwitch::getRidToVidMap() const {
    VOBS_LOG_ENTER();
    return m_client->getRidToVidMap(m_switchVid);
}

bool SaiSwitch::isDiscoveredRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    return m_discoveredRids.count(rid) != 0;
}

std::set<sai_object_id_t> SaiSwitch::getDiscoveredRids() const {
    VOBS_LOG_ENTER();
    // Returns a copy, so a caller can loop over it while removeExistingObject() erases from the
    // member.
    return m_discoveredRids;
}

std::set<sai_object_id_t> SaiSwitch::getColdBootDiscoveredVids() const {
    VOBS_LOG_ENTER();

    if (!m_coldBootDiscoveredVids.empty()) return m_coldBootDiscoveredVids;

    VOBS_LOG_WARN("cold boot discovered VIDs set is empty, using discovered set");

    // The rebuilt set is not kept, so the translation is repeated on each call while the loaded
    // set is empty. It follows m_discoveredRids as it is now, including objects added by later
    // port creates.
    std::set<sai_object_id_t> vids;
    for (sai_object_id_t rid : m_discoveredRids) vids.insert(m_translator->translateRidToVid(rid, m_switchVid, false));
    return vids;
}

std::set<sai_object_id_t> SaiSwitch::getWarmBootDiscoveredVids() const {
    VOBS_LOG_ENTER();
    // Filled by checkWarmBootDiscoveredRids(), which the constructor calls only for a warm boot.
    return m_warmBootDiscoveredVids;
}

bool SaiSwitch::isColdBootDiscoveredRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();

    // When no cold-boot VIDs were loaded, this is the fallback set, so each RID discovered so far
    // counts as cold-boot discovered.
    auto coldVids = getColdBootDiscoveredVids();
    sai_object_id_t vid = m_translator->translateRidToVid(rid, m_switchVid, false);
    return coldVids.count(vid) != 0;
}

bool SaiSwitch::isSwitchObjectDefaultRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();

    // The map is keyed by attribute id, so finding a RID means scanning the values; several
    // attributes may point to the same object.
    for (const auto& kv : m_defaultRidMap)
        if (kv.second == rid) return true;
    return false;
}

sai_object_id_t SaiSwitch::getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const {
    VOBS_LOG_ENTER();

    auto it = m_defaultOidMap.find(rid);
    // An unknown object, an unknown attribute and a default that is itself null all give the same
    // null id, so callers can't tell them apart.
    if (it == m_defaultOidMap.end()) return SAI_NULL_OBJECT_ID;
    auto jt = it->second.find(attrId);
    return jt == it->second.end() ? SAI_NULL_OBJECT_ID : jt->second;
}

// Returns the value read at construction without asking the hardware again. It is all zeros unless
// the switch type was NPU.
void SaiSwitch::getDefaultMacAddress(sai_mac_t& mac) const {
    VOBS_LOG_ENTER();
    memcpy(mac, m_defaultMacAddress, sizeof(sai_mac_t));
}

void SaiSwitch::getVxlanDefaultRouterMacAddress(sai_mac_t& mac) const {
    VOBS_LOG_ENTER();
    memcpy(mac, m_vxlanDefaultRouterMacAddress, sizeof(sai_mac_t));
}

bool SaiSwitch::isNonRemovableRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();

    if (rid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("NULL rid passed");

    // What switch attributes point to by default can never go.
    if (isSwitchObjectDefaultRid(rid)) return true;

    // Objects that were not there at cold boot, such as those made later on request, are
    // removable. Only for cold-boot objects does the type decide.
    if (!isColdBootDiscoveredRid(rid)) return false;

    sai_object_type_t ot = m_vendorSai->objectTypeQuery(rid);
    // The optional is empty for a type without a rule; such an object is kept, since wrongly
    // refusing a removal does less harm than removing something the switch needs.
    if (auto known = coldBootTypeIsNonRemovable(ot)) return *known;
    VOBS_LOG_WARN("can't determine wheter object %s RID %s can be removed, FIXME",
                  sai_serialize_object_type(ot).c_str(), sai_serialize_object_id(rid).c_str());
    return true;
}

void SaiSwitch::removeExistingObject(sai_object_id_t rid) {
    VOBS_LOG_ENTER();

    if (!m_discoveredRids.count(rid))
        VOBS_LOG_THROW("unable to find existing RID %s", sai_serialize_object_id(rid).c_str());

    sai_object_type_t ot = m_vendorSai->objectTypeQuery(rid);
    if (ot == SAI_OBJECT_TYPE_NULL)
        VOBS_LOG_THROW("m_vendorSai->objectTypeQuery returned NULL on RID %s", sai_serialize_object_id(rid).c_str());

    sai_object_meta_key_t meta{};
    meta.objecttype = ot;
    meta.objectkey.key.object_id = rid;
    VOBS_LOG_INFO("removing %s", sai_serialize_object_meta_key(meta).c_str());

    sai_status_t status = m_vendorSai->remove(ot, rid);
    // The RID leaves the set only once the hardware has removed the object. On failure the error
    // is just logged and nothing is returned, so a caller can tell the outcome by asking
    // isDiscoveredRid(). Stored rows and VID pairs are not touched here.
    if (status == SAI_STATUS_SUCCESS) {
        m_discoveredRids.erase(rid);
        return;
    }

    auto* info = sai_metadata_get_object_type_info(ot);
    VOBS_LOG_ERROR("failed to remove %s RID %s: %s", info ? info->objecttypename : "UNKNOWN",
                   sai_serialize_object_id(rid).c_str(), sai_serialize_status(status).c_str());
}

void SaiSwitch::removeExistingObjectReference(sai_object_id_t rid) {
    VOBS_LOG_ENTER();

    // Drops the bookkeeping without a vendor call, for objects that have already vanished along
    // with their port. As in removeExistingObject(), an unknown RID throws, so callers that are
    // unsure must check first.
    auto it = m_discoveredRids.find(rid);
    if (it == m_discoveredRids.end())
        VOBS_LOG_THROW("unable to find existing RID %s", sai_serialize_object_id(rid).c_str());

    VOBS_LOG_INFO("removing ref RID %s", sai_serialize_object_id(rid).c_str());
    m_discoveredRids.erase(it);
}

// ---- ports -----------------------------------------------------------------

void SaiSwitch::onPostPortsCreate(size_t count, const sai_object_id_t* portRids) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("onPostPortsCreate: discovering objects after creating ports");

    // Discovery starts from the new ports, not from the switch. Until the merge below no member
    // has changed, so an exception up to there needs no undoing in this class.
    Fathomer fathomer(m_vendorSai, true);
    auto discovered = fathomer.discover(static_cast<uint32_t>(count), portRids);
    std::vector<sai_object_id_t> rids(discovered.begin(), discovered.end());

    // What the ports brought with them: objects neither discovered before
    // nor known to the translator. A failure below forgets them again, so
    // the caller can undo the port create as a whole.
    std::vector<sai_object_id_t> knownVids(rids.size(), SAI_NULL_OBJECT_ID);
    // Must run before the dummy state is written, because that step translates the RIDs and they
    // would then all look known.
    m_client->getVidsForRids(rids.size(), rids.data(), knownVids.data());
    std::vector<sai_object_id_t> added, brought;
    // If port P already has its VID and comes with queues Q1 and Q2, added becomes P, Q1 and Q2,
    // but brought just Q1 and Q2. P stays out of brought because its VID pair is the caller's to
    // undo.
    for (size_t i = 0; i < rids.size(); i++) {
        if (m_discoveredRids.count(rids[i])) continue;
        added.push_back(rids[i]);
        if (knownVids[i] == SAI_NULL_OBJECT_ID) brought.push_back(rids[i]);
    }

    // Merges attribute by attribute: new values overwrite old ones, and other attributes recorded
    // for the same object survive.
    for (const auto& kv : fathomer.getDefaultOidMap())
        for (const auto& attr : kv.second) m_defaultOidMap[kv.first][attr.first] = attr.second;

    VOBS_LOG_NOTICE("discovered %zu new objects (including port) after creating %zu ports", discovered.size(), count);

    m_discoveredRids.insert(discovered.begin(), discovered.end());

    try {
        redisSetDummyAsicStateForRealObjectIds(rids.size(), rids.data());

        // This can fail after the state rows are written, for example when a port reports no
        // lanes, so both steps share one try block.
        for (size_t i = 0; i < count; i++) redisUpdatePortLaneMap(portRids[i]);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("forgetting the objects of %zu created ports: %s", count, e.what());
        // The two outcomes reach the caller as different exceptions: the original one if the undo
        // worked, or InconsistentStateError if it failed and the records may be half undone.
        try {
            forgetPortsObjects(added, brought, count, portRids);
        } catch (const std::exception& u) {
            VOBS_LOG_ERROR("failed to forget the objects of created ports: %s", u.what());
            throw InconsistentStateError(std::string("failed to forget the objects of created ports: ") + u.what());
        }
        throw;
    }
}

void SaiSwitch::forgetPortsObjects(const std::vector<sai_object_id_t>& added,
                                   const std::vector<sai_object_id_t>& brought, size_t count,
                                   const sai_object_id_t* portRids) {
    VOBS_LOG_ENTER();

    for (sai_object_id_t rid : added) {
        m_discoveredRids.erase(rid);
        m_defaultOidMap.erase(rid);
    }

    for (sai_object_id_t rid : brought) {
        sai_object_id_t vid = SAI_NULL_OBJECT_ID;
        // The failure may have come before this object was given a VID, in which case there is no
        // pair or row to drop.
        if (!m_translator->tryTranslateRidToVid(rid, vid)) continue;
        m_translator->eraseRidAndVid(rid, vid);
        m_client->removeAsicObject(vid);
    }

    for (size_t i = 0; i < count; i++) {
        sai_object_id_t vid = SAI_NULL_OBJECT_ID;
        if (m_translator->tryTranslateRidToVid(portRids[i], vid)) m_client->removeAsicObject(vid);
        // The number of removed lanes is ignored, unlike in postPortRemove(), because the failure
        // may have come before this port's lanes were stored.
        m_client->removePortFromLanesMap(m_switchVid, portRids[i]);
    }
}

std::vector<uint32_t> SaiSwitch::saiGetPortLanes(sai_object_id_t portRid) {
    VOBS_LOG_ENTER();

    std::vector<uint32_t> lanes;
    sai_status_t status = getList(*m_vendorSai, SAI_OBJECT_TYPE_PORT, portRid, SAI_PORT_ATTR_HW_LANE_LIST,
                                  &sai_attribute_value_t::u32list, kMaxLanesPerPort, lanes);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_THROW("failed to get hardware lane list port RID %s: %s", sai_serialize_object_id(portRid).c_str(),
                       sai_serialize_status(status).c_str());
    }

    // A port without lanes would leave nothing in the lane map, and postPortRemove() later throws
    // when it finds no lanes to remove.
    if (lanes.empty())
        VOBS_LOG_THROW("switch returned lane count ZERO for port RID %s", sai_serialize_object_id(portRid).c_str());

    return lanes;
}

void SaiSwitch::redisUpdatePortLaneMap(sai_object_id_t portRid) {
    VOBS_LOG_ENTER();

    // The hardware is read before the store is written, so a failed read leaves the stored lanes
    // as they were.
    auto lanes = saiGetPortLanes(portRid);
    m_client->setPortLanes(m_switchVid, portRid, lanes);

    VOBS_LOG_NOTICE("added %zu lanes to redis lane map for port RID %s", lanes.size(),
                    sai_serialize_object_id(portRid).c_str());
}

void SaiSwitch::collectPortRelatedObjects(sai_object_id_t portRid) {
    VOBS_LOG_ENTER();

    // Must be called while the port still exists, because the objects are found by querying it.
    // The member is assigned at the very end, so a failure on the way leaves any earlier entry for
    // this port intact.
    std::set<sai_object_id_t> related;

    for (sai_attr_id_t attrId : {SAI_PORT_ATTR_QOS_QUEUE_LIST, SAI_PORT_ATTR_QOS_SCHEDULER_GROUP_LIST,
                                 SAI_PORT_ATTR_INGRESS_PRIORITY_GROUP_LIST}) {
        std::vector<sai_object_id_t> list;
        sai_status_t status = getList(*m_vendorSai, SAI_OBJECT_TYPE_PORT, portRid, attrId,
                                      &sai_attribute_value_t::objlist, kRelatedObjectsCapacity, list);
        if (status != SAI_STATUS_SUCCESS) {
            VOBS_LOG_THROW("failed to obtain related obejcts for port rid %s: %s, attr id: %d",
                           sai_serialize_object_id(portRid).c_str(), sai_serialize_status(status).c_str(), attrId);
        }

        related.insert(list.begin(), list.end());
    }

    sai_attribute_t serdes{};
    serdes.id = SAI_PORT_ATTR_PORT_SERDES_ID;
    // The serdes object is optional: a failed read or a null id is passed over, whereas a failure
    // on the lists above throws.
    if (m_vendorSai->get(SAI_OBJECT_TYPE_PORT, portRid, 1, &serdes) == SAI_STATUS_SUCCESS &&
        serdes.value.oid != SAI_NULL_OBJECT_ID)
        related.insert(serdes.value.oid);

    VOBS_LOG_NOTICE("obtained %zu port %s related RIDs", related.size(), sai_serialize_object_id(portRid).c_str());

    m_portRelatedObjects[portRid] = related;
}

void SaiSwitch::postPortRemove(sai_object_id_t portRid) {
    VOBS_LOG_ENTER();

    auto it = m_portRelatedObjects.find(portRid);
    // A missing entry means collectPortRelatedObjects() was not called for this port. An entry
    // with an empty set is fine and just skips the loop.
    if (it == m_portRelatedObjects.end()) {
        VOBS_LOG_THROW("no port related objects populated for port RID %s", sai_serialize_object_id(portRid).c_str());
    }

    // The port is gone: a port created later with the same RID starts clean.
    std::set<sai_object_id_t> related = std::move(it->second);
    m_portRelatedObjects.erase(it);

    for (sai_object_id_t rid : related) {
        // The guard is needed because removeExistingObjectReference() throws for a RID that is no
        // longer in the discovered set.
        if (isDiscoveredRid(rid)) removeExistingObjectReference(rid);

        // The VID has to be fetched before the pair is erased, since removing the state row needs
        // it.
        sai_object_id_t vid = m_client->getVidForRid(rid);
        if (vid == SAI_NULL_OBJECT_ID)
            VOBS_LOG_THROW("expected rid %s to be present in RIDTOVID", sai_serialize_object_id(rid).c_str());

        m_translator->eraseRidAndVid(rid, vid);
        m_client->removeAsicObject(vid);
    }

    uint32_t n = m_client->removePortFromLanesMap(m_switchVid, portRid);
    VOBS_LOG_NOTICE("removed %u lanes from redis lane map for port RID %s", n,
                    sai_serialize_object_id(portRid).c_str());

    // saiGetPortLanes() rejects a port with zero lanes, so a recorded port has at least one. Zero
    // removed here means the lane map and the port disagree.
    if (n == 0)
        VOBS_LOG_THROW("NO LANES found in redis lane map for given port RID %s",
                       sai_serialize_object_id(portRid).c_str());

    VOBS_LOG_NOTICE("post port remove actions succeeded");
}

}  // namespace vexord
