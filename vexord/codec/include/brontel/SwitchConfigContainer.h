// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Switch configurations, found by switch index or by hardware information.
// No lock: users serialise access.
#pragma once

#include <brontel/SwitchConfig.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brontel {

class SwitchConfigContainer {
public:
    SwitchConfigContainer() = default;
    virtual ~SwitchConfigContainer() = default;

    // Adds the configuration under its index and its hardware information.
    // A duplicate of either throws std::runtime_error and stores nothing.
    void insert(std::shared_ptr<SwitchConfig> config);

    // The configuration, or an empty pointer.
    std::shared_ptr<SwitchConfig> getConfig(uint32_t switchIndex) const;
    std::shared_ptr<SwitchConfig> getConfig(const std::string& hardwareInfo) const;

private:
    std::map<uint32_t, std::shared_ptr<SwitchConfig>> m_indexToConfig;
    std::map<std::string, std::shared_ptr<SwitchConfig>> m_hwinfoToConfig;
};

}  // namespace brontel
