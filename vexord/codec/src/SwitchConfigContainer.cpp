/*
 * Keeps each switch configuration reachable through two maps that share one object, so insert must
 * fill both and either lookup finds the same instance.
 */
#include <brontel/SwitchConfigContainer.h>

#include <vobs/logger.h>

#include <stdexcept>

namespace brontel {

void SwitchConfigContainer::insert(std::shared_ptr<SwitchConfig> config) {
    VOBS_LOG_ENTER();
    if (!config) VOBS_LOG_THROW("switch config is null");

    // Both keys are checked before either map is written, so a refused duplicate can't leave a
    // configuration in just one map.
    if (m_indexToConfig.count(config->m_switchIndex))
        VOBS_LOG_THROW("switch with index %u already exists", config->m_switchIndex);

    if (m_hwinfoToConfig.count(config->m_hardwareInfo))
        VOBS_LOG_THROW("switch with hwinfo '%s' already exists", config->m_hardwareInfo.c_str());

    VOBS_LOG_NOTICE("added switch: idx %u, hwinfo '%s'", config->m_switchIndex, config->m_hardwareInfo.c_str());

    // Keys are copied here, so changing the object's fields later doesn't move its entries.
    m_indexToConfig[config->m_switchIndex] = config;
    m_hwinfoToConfig[config->m_hardwareInfo] = config;
}

std::shared_ptr<SwitchConfig> SwitchConfigContainer::getConfig(uint32_t switchIndex) const {
    VOBS_LOG_ENTER();
    auto it = m_indexToConfig.find(switchIndex);
    return it == m_indexToConfig.end() ? nullptr : it->second;
}

std::shared_ptr<SwitchConfig> SwitchConfigContainer::getConfig(const std::string& hardwareInfo) const {
    VOBS_LOG_ENTER();
    auto it = m_hwinfoToConfig.find(hardwareInfo);
    return it == m_hwinfoToConfig.end() ? nullptr : it->second;
}

}  // namespace brontel
