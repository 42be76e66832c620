// Restart types of a restart query and the options record of the tool that
// sends them.
#pragma once

#include <cstdint>
#include <string>

namespace vexord {

typedef enum _vexord_restart_type_t {
    VEXORD_RESTART_TYPE_COLD = 0,
    VEXORD_RESTART_TYPE_WARM = 1,
    VEXORD_RESTART_TYPE_FAST = 2,
    VEXORD_RESTART_TYPE_PRE_SHUTDOWN = 3,
    VEXORD_RESTART_TYPE_EXPRESS = 4,
    VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN = 5,
} vexord_restart_type_t;

class RequestShutdownCommandLineOptions {
public:
    RequestShutdownCommandLineOptions() = default;
    virtual ~RequestShutdownCommandLineOptions() = default;

    vexord_restart_type_t getRestartType() const { return m_restartType; }
    void setRestartType(vexord_restart_type_t restartType) { m_restartType = restartType; }

    // Unknown texts and numbers count as COLD, with a warning.
    static vexord_restart_type_t stringToRestartType(const std::string& restartType);
    static std::string restartTypeToString(vexord_restart_type_t restartType);

private:
    vexord_restart_type_t m_restartType = VEXORD_RESTART_TYPE_COLD;
    uint32_t m_globalContext = 0;
    std::string m_contextConfig;
};

}  // namespace vexord
