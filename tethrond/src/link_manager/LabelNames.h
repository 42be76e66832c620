// Printed names of the labels, indexed by label value. Constant data,
// initialised before main runs.
#pragma once

#include <array>

namespace link_manager {

// Health label a link manager publishes for its port.
enum HealthLabel : int { Uninitialized = 0, Unhealthy = 1, Healthy = 2 };

inline constexpr std::array<const char*, 7> ProberLabelNames = {
    "Active", "Standby", "Unknown", "Wait", "PeerWait", "PeerActive", "PeerUnknown",
};
inline constexpr std::array<const char*, 5> MuxLabelNames = {"Active", "Standby", "Unknown", "Error", "Wait"};
inline constexpr std::array<const char*, 2> LinkLabelNames = {"Up", "Down"};
inline constexpr std::array<const char*, 3> HealthLabelNames = {"Uninitialized", "Unhealthy", "Healthy"};

// Name of value in table, or "?" for a value outside it, so a bad label
// costs a log line its name rather than a read out of bounds.
template <size_t N>
constexpr const char* labelName(const std::array<const char*, N>& table, int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? table[static_cast<size_t>(value)] : "?";
}

}  // namespace link_manager
