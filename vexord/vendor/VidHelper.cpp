/*
 * Answers questions about a VID through the static calls of VirtualObjectIdManager and turns their
 * null answers into exceptions. switchIdQuery and objectTypeQuery let the null VID through with a
 * null result, so their callers must still be ready for null. The index and context getters first
 * make sure a switch can be found for the VID and only then decode it, while updateObjectIndex
 * hands its arguments straight on with no check here.
 */
#include "VidHelper.h"

#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

using brontel::VirtualObjectIdManager;

sai_object_id_t VidHelper::switchIdQuery(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    if (objectVid == SAI_NULL_OBJECT_ID) return SAI_NULL_OBJECT_ID;
    sai_object_id_t swid = VirtualObjectIdManager::switchIdQuery(objectVid);
    if (swid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("invalid object id %s", sai_serialize_object_id(objectVid).c_str());
    return swid;
}

sai_object_type_t VidHelper::objectTypeQuery(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    if (objectVid == SAI_NULL_OBJECT_ID) return SAI_OBJECT_TYPE_NULL;
    sai_object_type_t ot = VirtualObjectIdManager::objectTypeQuery(objectVid);
    if (ot == SAI_OBJECT_TYPE_NULL) VOBS_LOG_THROW("invalid object id %s", sai_serialize_object_id(objectVid).c_str());
    return ot;
}

uint32_t VidHelper::getSwitchIndex(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    sai_object_id_t switchId = switchIdQuery(objectVid);
    // Only the null VID gets this far with a null switch: switchIdQuery has already thrown for one
    // it cannot decode.
    if (switchId == SAI_NULL_OBJECT_ID)
        VOBS_LOG_THROW("invalid obejct id: %s, should be SWITCH", sai_serialize_object_id(objectVid).c_str());
    return VirtualObjectIdManager::getSwitchIndex(switchId);
}

uint32_t VidHelper::getGlobalContext(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    // The switch id serves only as a validity check and is dropped; the context is decoded once a
    // switch was found.
    if (VirtualObjectIdManager::switchIdQuery(objectVid) == SAI_NULL_OBJECT_ID)
        VOBS_LOG_THROW("invalid object id %s", sai_serialize_object_id(objectVid).c_str());
    return VirtualObjectIdManager::getGlobalContext(objectVid);
}

uint64_t VidHelper::getObjectIndex(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    if (VirtualObjectIdManager::switchIdQuery(objectVid) == SAI_NULL_OBJECT_ID)
        VOBS_LOG_THROW("invalid object id %s", sai_serialize_object_id(objectVid).c_str());
    return VirtualObjectIdManager::getObjectIndex(objectVid);
}

sai_object_id_t VidHelper::updateObjectIndex(sai_object_id_t objectVid, uint64_t objectIndex) {
    VOBS_LOG_ENTER();
    return VirtualObjectIdManager::updateObjectIndex(objectVid, objectIndex);
}

}  // namespace vexord
