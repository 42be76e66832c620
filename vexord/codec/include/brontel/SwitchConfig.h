// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Configuration of one switch as the VID manager sees it.
#pragma once

#include <cstdint>
#include <string>

namespace brontel {

class SwitchConfig {
public:
    SwitchConfig() = default;
    SwitchConfig(uint32_t switchIndex, const std::string& hwinfo)
        : m_switchIndex(switchIndex), m_hardwareInfo(hwinfo) {}
    virtual ~SwitchConfig() = default;

    // 0 to 255 for the VID manager.
    uint32_t m_switchIndex = 0;
    // Matched byte-for-byte against SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO.
    std::string m_hardwareInfo;
};

}  // namespace brontel
