// VID queries that, unlike the codec's own, throw on a VID that cannot be
// decoded.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstdint>

namespace vexord {

class VidHelper {
public:
    // Null VID gives 0; an undecodable VID throws "invalid object id %s".
    static sai_object_id_t switchIdQuery(sai_object_id_t objectVid);
    // Null VID gives the null type; an undecodable VID throws.
    static sai_object_type_t objectTypeQuery(sai_object_id_t objectVid);
    // Throws for the null VID ("invalid obejct id: %s, should be SWITCH").
    static uint32_t getSwitchIndex(sai_object_id_t objectVid);
    static uint32_t getGlobalContext(sai_object_id_t objectVid);
    static uint64_t getObjectIndex(sai_object_id_t objectVid);
    static sai_object_id_t updateObjectIndex(sai_object_id_t objectVid, uint64_t objectIndex);
};

}  // namespace vexord
