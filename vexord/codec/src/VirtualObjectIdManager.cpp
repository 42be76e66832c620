/*
 * Packs switch index, object type, global context and object index into 64-bit IDs and takes them
 * apart again with shifts and masks. constructObjectId is the single place where the fields are
 * joined, and decodeType reverses its type encoding, so the two must change together. Object
 * allocation first checks the type and the switch VID, then draws an index from the generator and
 * composes the result with the manager's own context. Switch VIDs draw nothing: their index comes
 * from the configuration and stays in a set until released or cleared.
 */
#include <brontel/VirtualObjectIdManager.h>

#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

namespace brontel {

namespace {

constexpr int OBJECT_INDEX_BITS = 39;
constexpr int EXTENSION_FLAG_BIT = 39;
constexpr int GLOBAL_CONTEXT_SHIFT = 40;
constexpr int OBJECT_TYPE_SHIFT = 48;
constexpr int SWITCH_INDEX_SHIFT = 56;
constexpr uint64_t OBJECT_INDEX_MASK = (1ULL << OBJECT_INDEX_BITS) - 1;
constexpr uint32_t EXTENSIONS_START = 0x20000000;

uint32_t switchIndexField(sai_object_id_t oid) { return static_cast<uint32_t>((oid >> SWITCH_INDEX_SHIFT) & 0xff); }
uint32_t globalContextField(sai_object_id_t oid) { return static_cast<uint32_t>((oid >> GLOBAL_CONTEXT_SHIFT) & 0xff); }

// Type as stored, without asking the metadata.
sai_object_type_t decodeType(sai_object_id_t oid) {
    uint32_t type = static_cast<uint32_t>((oid >> OBJECT_TYPE_SHIFT) & 0xff);
    // With type field 1 and bit 39 set, as in 0x0101008000000005, this gives 0x20000001; with the
    // bit clear the same field means type 1.
    if ((oid >> EXTENSION_FLAG_BIT) & 1) type += EXTENSIONS_START;
    return static_cast<sai_object_type_t>(type);
}

}  // namespace

// The pointers are stored without a null check: allocateNewSwitchObjectId treats a missing
// container as no match, while the object allocators need a generator.
VirtualObjectIdManager::VirtualObjectIdManager(uint32_t globalContext, std::shared_ptr<SwitchConfigContainer> scc,
                                               std::shared_ptr<OidIndexGenerator> oidIndexGenerator)
    : m_globalContext(globalContext),
      m_switchConfigContainer(std::move(scc)),
      m_oidIndexGenerator(std::move(oidIndexGenerator)) {
    VOBS_LOG_ENTER();
    if (globalContext > GLOBAL_CONTEXT_MAX)
        VOBS_LOG_THROW("specified globalContext(0x%x) > maximum global context 0x%llx", globalContext,
                       static_cast<unsigned long long>(GLOBAL_CONTEXT_MAX));
}

sai_object_id_t VirtualObjectIdManager::constructObjectId(sai_object_type_t objectType, uint32_t switchIndex,
                                                          uint64_t objectIndex, uint32_t globalContext) {
    VOBS_LOG_ENTER();
    uint32_t type = static_cast<uint32_t>(objectType);
    bool extension = type >= EXTENSIONS_START;
    uint64_t typeField = extension ? type - EXTENSIONS_START : type;

    // A type field over 8 bits would spill into the switch index.
    if (!sai_metadata_is_object_type_valid(objectType) || typeField > OBJECT_TYPE_FIELD_MAX)
        VOBS_LOG_THROW("FATAL: invalid object type (0x%x), logic error, this is a bug!", type);

    // Fields are ORed without masking, so a value over its range would change its neighbour: an
    // object index of 2^39 would set the extension flag. Port type 1, switch 1, context 3 and
    // index 5 give 0x0101030000000005.
    return (static_cast<uint64_t>(switchIndex) << SWITCH_INDEX_SHIFT) | (typeField << OBJECT_TYPE_SHIFT) |
           (static_cast<uint64_t>(globalContext) << GLOBAL_CONTEXT_SHIFT) |
           (static_cast<uint64_t>(extension ? 1 : 0) << EXTENSION_FLAG_BIT) | objectIndex;
}

sai_object_type_t VirtualObjectIdManager::objectTypeQuery(sai_object_id_t objectId) {
    if (objectId == SAI_NULL_OBJECT_ID) return SAI_OBJECT_TYPE_NULL;

    sai_object_type_t type = decodeType(objectId);
    if (!sai_metadata_is_object_type_valid(type)) {
        VOBS_LOG_ERROR("invalid object id %s", sai_serialize_object_id(objectId).c_str());
        return SAI_OBJECT_TYPE_NULL;
    }
    return type;
}

sai_object_id_t VirtualObjectIdManager::switchIdQuery(sai_object_id_t objectId) {
    if (objectId == SAI_NULL_OBJECT_ID) return SAI_NULL_OBJECT_ID;

    sai_object_type_t type = objectTypeQuery(objectId);
    if (type == SAI_OBJECT_TYPE_NULL) {
        VOBS_LOG_ERROR("invalid object type of oid %s", sai_serialize_object_id(objectId).c_str());
        return SAI_NULL_OBJECT_ID;
    }
    if (type == SAI_OBJECT_TYPE_SWITCH) return objectId;

    uint32_t switchIndex = switchIndexField(objectId);
    // The object's own index is dropped and the switch index goes in twice: port
    // 0x0101030000001234 gives 0x0121030000000001.
    return constructObjectId(SAI_OBJECT_TYPE_SWITCH, switchIndex, switchIndex, globalContextField(objectId));
}

// Goes through switchIdQuery so that an undecodable VID gives 0 and not its stored bits.
uint32_t VirtualObjectIdManager::getSwitchIndex(sai_object_id_t objectId) {
    return switchIndexField(switchIdQuery(objectId));
}

uint32_t VirtualObjectIdManager::getGlobalContext(sai_object_id_t objectId) {
    return globalContextField(switchIdQuery(objectId));
}

// Reads the bits without checking the type, so unlike the other getters it returns the stored
// index even for an undecodable VID.
uint64_t VirtualObjectIdManager::getObjectIndex(sai_object_id_t objectId) { return objectId & OBJECT_INDEX_MASK; }

sai_object_id_t VirtualObjectIdManager::updateObjectIndex(sai_object_id_t objectId, uint64_t objectIndex) {
    VOBS_LOG_ENTER();
    if (objectId == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("can't update object index on NULL_OBJECT_ID");

    if (objectIndex > OBJECT_INDEX_MAX)
        VOBS_LOG_THROW("object index %lu over maximum %llu", objectIndex,
                       static_cast<unsigned long long>(OBJECT_INDEX_MAX));

    sai_object_type_t type = objectTypeQuery(objectId);
    if (type == SAI_OBJECT_TYPE_NULL)
        VOBS_LOG_THROW("invalid object type of oid %s", sai_serialize_object_id(objectId).c_str());

    // The extension flag is rebuilt from the decoded type, which is why a VID with an undecodable
    // type can't be carried over.
    return constructObjectId(type, switchIndexField(objectId), objectIndex, globalContextField(objectId));
}

sai_object_type_t VirtualObjectIdManager::saiObjectTypeQuery(sai_object_id_t objectId) const {
    VOBS_LOG_ENTER();
    return objectTypeQuery(objectId);
}

sai_object_id_t VirtualObjectIdManager::saiSwitchIdQuery(sai_object_id_t objectId) const {
    VOBS_LOG_ENTER();
    // Tested ahead of the type, because the null VID also reads as the null type and would
    // otherwise throw.
    if (objectId == SAI_NULL_OBJECT_ID) return SAI_NULL_OBJECT_ID;

    sai_object_type_t type = saiObjectTypeQuery(objectId);
    if (type == SAI_OBJECT_TYPE_NULL)
        VOBS_LOG_THROW("invalid object type of oid %s", sai_serialize_object_id(objectId).c_str());
    if (type == SAI_OBJECT_TYPE_SWITCH) return objectId;

    uint32_t switchIndex = switchIndexField(objectId);
    return constructObjectId(SAI_OBJECT_TYPE_SWITCH, switchIndex, switchIndex, globalContextField(objectId));
}

sai_object_id_t VirtualObjectIdManager::allocateNewObjectId(sai_object_type_t objectType, sai_object_id_t switchId) {
    VOBS_LOG_ENTER();
    if (!sai_metadata_is_object_type_valid(objectType)) VOBS_LOG_THROW("invalid object type: %d", objectType);

    if (objectType == SAI_OBJECT_TYPE_SWITCH) VOBS_LOG_THROW("this function can't be used to allocate switch id");

    sai_object_type_t switchType = saiObjectTypeQuery(switchId);
    if (switchType != SAI_OBJECT_TYPE_SWITCH)
        VOBS_LOG_THROW("object type of switch %s is %s, should be SWITCH", sai_serialize_object_id(switchId).c_str(),
                       sai_serialize_object_type(switchType).c_str());

    // Drawn after the argument checks, so a request they refuse uses up no index. An index over
    // the limit has already been drawn when the throw happens and isn't handed back.
    uint64_t objectIndex = m_oidIndexGenerator->increment();
    if (objectIndex > OBJECT_INDEX_MAX)
        VOBS_LOG_THROW("no more object indexes available, given: 0x%lx but limit is 0x%lx ", objectIndex,
                       static_cast<unsigned long>(OBJECT_INDEX_MAX));

    // Only the switch index is taken from switchId; the context is the manager's, even when the
    // switch VID holds another.
    sai_object_id_t objectId = constructObjectId(objectType, switchIndexField(switchId), objectIndex, m_globalContext);
    VOBS_LOG_DEBUG("created VID %s", sai_serialize_object_id(objectId).c_str());
    return objectId;
}

void VirtualObjectIdManager::allocateNewObjectIds(sai_object_id_t switchId, uint32_t count,
                                                  const sai_object_type_t* objectTypes,
                                                  sai_object_id_t* objectIds) const {
    VOBS_LOG_ENTER();
    // Returns before any pointer is touched, so null arrays are fine with a count of 0; it also
    // keeps indexes.back() below from meeting an empty vector.
    if (count == 0) return;

    // The whole list is checked before anything is drawn, so a bad type at the end leaves the
    // generator and the output alone.
    for (uint32_t i = 0; i < count; i++) {
        if (!sai_metadata_is_object_type_valid(objectTypes[i]))
            VOBS_LOG_THROW("invalid object type: %d", objectTypes[i]);
        if (objectTypes[i] == SAI_OBJECT_TYPE_SWITCH)
            VOBS_LOG_THROW("this function can't be used to allocate switch id");
    }

    sai_object_type_t switchType = saiObjectTypeQuery(switchId);
    if (switchType != SAI_OBJECT_TYPE_SWITCH)
        VOBS_LOG_THROW("object type of switch %s is %s, should be SWITCH", sai_serialize_object_id(switchId).c_str(),
                       sai_serialize_object_type(switchType).c_str());

    std::vector<uint64_t> indexes = m_oidIndexGenerator->incrementBy(count);
    if (indexes.size() != count)
        VOBS_LOG_THROW("index generator gave %zu indexes, %u requested", indexes.size(), count);
    // Testing the last index covers the whole run only if the generator returns indexes in
    // ascending order.
    if (indexes.back() > OBJECT_INDEX_MAX)
        VOBS_LOG_THROW("no more object indexes available, given: 0x%lx but limit is 0x%lx ", indexes.back(),
                       static_cast<unsigned long>(OBJECT_INDEX_MAX));

    uint32_t switchIndex = switchIndexField(switchId);
    for (uint32_t i = 0; i < count; i++)
        objectIds[i] = constructObjectId(objectTypes[i], switchIndex, indexes[i], m_globalContext);
}

sai_object_id_t VirtualObjectIdManager::allocateNewSwitchObjectId(const std::string& hardwareInfo) {
    VOBS_LOG_ENTER();
    auto config = m_switchConfigContainer ? m_switchConfigContainer->getConfig(hardwareInfo) : nullptr;
    if (!config) {
        VOBS_LOG_ERROR("no switch config for hardware info: '%s'", hardwareInfo.c_str());
        return SAI_NULL_OBJECT_ID;
    }

    uint32_t switchIndex = config->m_switchIndex;
    // The container accepts any 32-bit index, but the field has 8 bits: 256 shifted by 56 would
    // lose its bit and look like switch 0.
    if (switchIndex > SWITCH_INDEX_MAX)
        VOBS_LOG_THROW("switch index %u > %llu (max)", switchIndex, static_cast<unsigned long long>(SWITCH_INDEX_MAX));

    // A repeated call only warns and returns the same VID. The set keeps one entry, so the first
    // release frees the index for both callers.
    if (m_switchIndexes.count(switchIndex))
        VOBS_LOG_WARN("switch index %u already allocated, double call to allocate!", switchIndex);

    m_switchIndexes.insert(switchIndex);
    sai_object_id_t objectId = constructObjectId(SAI_OBJECT_TYPE_SWITCH, switchIndex, switchIndex, m_globalContext);
    VOBS_LOG_NOTICE("created SWITCH VID %s for hwinfo: '%s'", sai_serialize_object_id(objectId).c_str(),
                    hardwareInfo.c_str());
    return objectId;
}

void VirtualObjectIdManager::releaseObjectId(sai_object_id_t objectId) {
    VOBS_LOG_ENTER();
    // For other types, the null VID and undecodable VIDs this releases nothing; object indexes
    // don't go back to the generator.
    if (saiObjectTypeQuery(objectId) == SAI_OBJECT_TYPE_SWITCH) releaseSwitchIndex(switchIndexField(objectId));
}

void VirtualObjectIdManager::releaseSwitchIndex(uint32_t index) {
    VOBS_LOG_ENTER();
    auto it = m_switchIndexes.find(index);
    if (it == m_switchIndexes.end()) VOBS_LOG_THROW("switch index 0x%x is invalid! programming error", index);
    m_switchIndexes.erase(it);
    VOBS_LOG_DEBUG("released switch index 0x%x", index);
}

void VirtualObjectIdManager::clear() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("clearing switch index set");
    // VIDs already handed out still decode, since the queries don't consult this set, and the
    // generator keeps its position.
    m_switchIndexes.clear();
}

}  // namespace brontel
