// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Layout and allocation of virtual object IDs (VIDs).
//
//   bits  0-38  object index (0 .. 0x7fffffffff)
//   bit   39    extension flag: the type field holds type - 0x20000000
//   bits 40-47  global context (0 .. 255)
//   bits 48-55  object type
//   bits 56-63  switch index (0 .. 255)
//
// A switch VID carries its switch index also as its object index. 0 is the
// null VID. No lock: callers serialise the members; the static queries are
// pure functions and may run on any thread.
#pragma once

#include <brontel/OidIndexGenerator.h>
#include <brontel/SwitchConfigContainer.h>

#include <sai.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace brontel {

class VirtualObjectIdManager {
public:
    static constexpr uint64_t OBJECT_INDEX_MAX = 0x7fffffffffULL;
    static constexpr uint32_t GLOBAL_CONTEXT_MAX = 0xff;
    static constexpr uint32_t SWITCH_INDEX_MAX = 0xff;
    static constexpr uint32_t OBJECT_TYPE_FIELD_MAX = 0xff;

    // Throws std::runtime_error for a global context over 255.
    VirtualObjectIdManager(uint32_t globalContext, std::shared_ptr<SwitchConfigContainer> scc,
                           std::shared_ptr<OidIndexGenerator> oidIndexGenerator);
    virtual ~VirtualObjectIdManager() = default;

    // Composes a VID. Throws "FATAL: invalid object type ..." for a type the
    // metadata refuses or whose type field would not fit in 8 bits; the other
    // fields are the caller's to keep in range.
    static sai_object_id_t constructObjectId(sai_object_type_t objectType, uint32_t switchIndex, uint64_t objectIndex,
                                             uint32_t globalContext);

    // Never throw: an undecodable VID is logged and gives the null type / 0.
    static sai_object_type_t objectTypeQuery(sai_object_id_t objectId);
    static sai_object_id_t switchIdQuery(sai_object_id_t objectId);
    static uint32_t getSwitchIndex(sai_object_id_t objectId);
    static uint32_t getGlobalContext(sai_object_id_t objectId);
    static uint64_t getObjectIndex(sai_object_id_t objectId);

    // Same VID with a new object index; throws for the null VID, an index
    // over the maximum, or an undecodable type.
    static sai_object_id_t updateObjectIndex(sai_object_id_t objectId, uint64_t objectIndex);

    sai_object_type_t saiObjectTypeQuery(sai_object_id_t objectId) const;
    // Like switchIdQuery, but an undecodable VID throws.
    sai_object_id_t saiSwitchIdQuery(sai_object_id_t objectId) const;

    sai_object_id_t allocateNewObjectId(sai_object_type_t objectType, sai_object_id_t switchId);
    // Fills objectIds[0..count) with new VIDs of objectTypes[i]; writes
    // nothing when a check throws.
    void allocateNewObjectIds(sai_object_id_t switchId, uint32_t count, const sai_object_type_t* objectTypes,
                              sai_object_id_t* objectIds) const;
    // The switch VID for the configured hardware, or the null VID when no
    // configuration names it.
    sai_object_id_t allocateNewSwitchObjectId(const std::string& hardwareInfo);

    void releaseObjectId(sai_object_id_t objectId);
    void releaseSwitchIndex(uint32_t index);
    void clear();

    uint32_t getManagerGlobalContext() const { return m_globalContext; }

private:
    uint32_t m_globalContext;
    std::shared_ptr<SwitchConfigContainer> m_switchConfigContainer;
    std::shared_ptr<OidIndexGenerator> m_oidIndexGenerator;
    std::set<uint32_t> m_switchIndexes;
};

}  // namespace brontel
