// Options of the synchroniser, as the creator of `Vexord` fills them in.
#pragma once

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <cstdint>
#include <string>

namespace vexord {

// Each enumerator has its number written out, so adding one in the middle leaves the values of the
// others as they are.
typedef enum _vexord_start_type_t {
    VEXORD_START_TYPE_COLD_BOOT = 0,
    VEXORD_START_TYPE_WARM_BOOT = 1,
    VEXORD_START_TYPE_FAST_BOOT = 2,
    VEXORD_START_TYPE_FASTFAST_BOOT = 3,
    VEXORD_START_TYPE_EXPRESS_BOOT = 4,
    VEXORD_START_TYPE_UNKNOWN = 5,
} vexord_start_type_t;

class CommandLineOptions {
public:
    // The product is 30,000,000 microseconds, or 30 seconds. It is computed as int before it
    // widens to int64_t, which holds up to 2,147 seconds; a longer span needs an int64_t operand.
    static constexpr int64_t DEFAULT_WATCHDOG_WARN_TIME_SPAN_USEC = 30 * 1000 * 1000;

    // The bool, enum and integer members below have no initialisers of their own, so a new one
    // needs its value set by this constructor.
    CommandLineOptions();
    virtual ~CommandLineOptions() = default;

    virtual std::string getCommandLineString() const;

    static vexord_start_type_t startTypeStringToStartType(const std::string& startType);
    static std::string startTypeToString(vexord_start_type_t startType);

    bool m_enableDiagShell;
    bool m_enableTempView;
    bool m_disableExitSleep;
    bool m_enableUnittests;
    bool m_enableConsistencyCheck;
    bool m_enableSyncMode;
    bool m_enableSaiBulkSupport;
    sai_redis_communication_mode_t m_redisCommunicationMode;
    vexord_start_type_t m_startType;
    std::string m_profileMapFile;
    uint32_t m_globalContext;
    std::string m_contextConfig;
    std::string m_breakConfig;
    int64_t m_watchdogWarnTimeSpan;
    std::string m_supportingBulkCounterGroups;
    bool m_enableAttrVersionCheck;
};

}  // namespace vexord
