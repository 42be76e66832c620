// Settings of one MUX port, with read-through access to the daemon-wide
// MuxConfig so holders of a port's configuration see current values.
// Written and read on the port's strand, except the prober type, which the
// database thread sets right after the port is created.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "common/MuxConfig.h"

namespace common {

// Keeps a reference to the MuxConfig it is given, which must therefore outlive every port
// configuration built on it. Apart from the prober type, the port's own fields have no atomics or
// locks, so access to them relies on staying on the strand.
class MuxPortConfig {
public:
    // Fixed underlying types: values from outside (the database, casts)
    // may fall outside the enumerators and must still be well defined.
    enum Mode : int { Auto = 0, Manual = 1, Active = 2, Standby = 3, Detach = 4 };
    // Chosen at construction and without a setter, so code may branch on it without expecting a
    // change during the port's life.
    enum PortCableType : int { ActiveStandby = 0, ActiveActive = 1 };
    enum LinkProberType : int { Software = 0, Hardware = 1 };

    // The name is copied, so the caller's string may go away afterwards; muxConfig is held by
    // reference and may not.
    MuxPortConfig(MuxConfig& muxConfig, const std::string& portName, uint16_t serverId, PortCableType portCableType);
    virtual ~MuxPortConfig() = default;

    MuxPortConfig(const MuxPortConfig&) = delete;
    MuxPortConfig& operator=(const MuxPortConfig&) = delete;

    // Port's own values.
    MuxConfig& getMuxConfig() const { return mMuxConfig; }
    // This and the address getters below return references into the object: they stay valid while
    // it lives, but show later changes. Take a copy before handing a value to another thread.
    const std::string& getPortName() const { return mPortName; }

    const boost::asio::ip::address& getBladeIpv4Address() const { return mBladeIpv4Address; }
    void setBladeIpv4Address(const boost::asio::ip::address& address) { mBladeIpv4Address = address; }

    // All zero until set, as are the other two MAC addresses of the port, so a reader must be
    // ready for an address that is not known yet.
    const MacAddress& getBladeMacAddress() const { return mBladeMacAddress; }
    void setBladeMacAddress(const MacAddress& mac) { mBladeMacAddress = mac; }

    const MacAddress& getWellKnownMacAddress() const { return mWellKnownMacAddress; }
    void setWellKnownMacAddress(const MacAddress& mac) { mWellKnownMacAddress = mac; }

    const MacAddress& getLearntServerMacAddress() const { return mLearntServerMacAddress; }
    void setLearntServerMacAddress(const MacAddress& mac) { mLearntServerMacAddress = mac; }

    uint16_t getServerId() const { return mServerId; }

    Mode getMode() const { return mMode; }
    // Stores the value unchecked, so a switch over the mode should cope with numbers outside the
    // enumerators.
    void setMode(Mode mode) { mMode = mode; }

    PortCableType getPortCableType() const { return mPortCableType; }

    // Atomic because the database thread writes it while the strand may read it. Relaxed order
    // covers this one value and does not make other fields written by that thread visible.
    LinkProberType getLinkProberType() const { return mLinkProberType.load(std::memory_order_relaxed); }
    void setLinkProberType(LinkProberType type) { mLinkProberType.store(type, std::memory_order_relaxed); }

    uint32_t getAdminForwardingStateSyncUpInterval_msec() const { return mAdminForwardingStateSyncUpInterval_msec; }

    // Daemon-wide values, read through.
    uint8_t getThreadCount() const { return mMuxConfig.getThreadCount(); }
    // Looked up again on each call, so two calls within one calculation may differ if the setting
    // changes in between. Keep the result in a local when the same value is needed twice.
    uint32_t getTimeoutIpv4_msec() const { return mMuxConfig.getTimeoutIpv4_msec(); }
    uint32_t getTimeoutIpv6_msec() const { return mMuxConfig.getTimeoutIpv6_msec(); }
    uint32_t getPositiveSignalCount() const { return mMuxConfig.getPositiveSignalCount(); }
    uint32_t getNegativeSignalCount() const { return mMuxConfig.getNegativeSignalCount(); }
    uint32_t getPckLossCountUpdateInterval() const { return mMuxConfig.getPckLossCountUpdateInterval(); }
    uint32_t getSuspendTimeout_msec() const { return mMuxConfig.getSuspendTimeout_msec(); }
    uint32_t getMuxStateConfirmCount() const { return mMuxConfig.getMuxStateConfirmCount(); }
    uint32_t getLinkStateConfirmCount() const { return mMuxConfig.getLinkStateConfirmCount(); }
    bool getOscillationEnabled() const { return mMuxConfig.getOscillationEnabled(); }
    uint32_t getOscillationInterval_sec() const { return mMuxConfig.getOscillationInterval_sec(); }
    bool getMeasureSwitchoverOverhead() const { return mMuxConfig.getMeasureSwitchoverOverhead(); }
    uint32_t getDecreasedProbeInterval_msec() const { return mMuxConfig.getDecreasedProbeInterval_msec(); }
    uint32_t getWarmRestartReconciliationTimeout_sec() const {
        return mMuxConfig.getWarmRestartReconciliationTimeout_sec();
    }
    bool getDefaultRouteFeatureEnabled() const { return mMuxConfig.getDefaultRouteFeatureEnabled(); }
    bool getUseWellKnownMac() const { return mMuxConfig.getUseWellKnownMac(); }
    bool getSrcMacIsTorMac() const { return mMuxConfig.getSrcMacIsTorMac(); }
    // By value, unlike the port's own MAC getters, because MuxConfig unpacks a fresh array for
    // each call.
    MacAddress getTorMacAddress() const { return mMuxConfig.getTorMacAddress(); }
    MacAddress getVlanMacAddress() const { return mMuxConfig.getVlanMacAddress(); }
    // Locks the shared mutex and copies the address, so it costs more than the atomic reads above.
    boost::asio::ip::address getLoopbackIpv4Address() const { return mMuxConfig.getLoopbackIpv4Address(); }

private:
    MuxConfig& mMuxConfig;
    std::string mPortName;
    boost::asio::ip::address mBladeIpv4Address;
    MacAddress mBladeMacAddress{};
    MacAddress mWellKnownMacAddress{};
    MacAddress mLearntServerMacAddress{};
    uint16_t mServerId;
    // A new port starts in Manual, not in the zero enumerator Auto, so dropping this initialiser
    // or value-initialising the field would change its behaviour.
    Mode mMode = Manual;
    PortCableType mPortCableType;
    std::atomic<LinkProberType> mLinkProberType{Software};
    // Ten seconds, with a getter but no setter, so it is the same for every port.
    uint32_t mAdminForwardingStateSyncUpInterval_msec = 10000;
};

}  // namespace common
