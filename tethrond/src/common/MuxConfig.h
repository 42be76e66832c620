// Daemon-wide settings of the link manager. Storage with accessors only: the
// callers parse, range-check and log. Written on the database thread and the
// main thread while the port strands read it, so every field is stored whole
// and read without waiting (atomics for the scalars and MAC addresses).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include <boost/asio/ip/address.hpp>

namespace common {

using MacAddress = std::array<uint8_t, 6>;

// count * interval in 64 bits, saturated to the 32-bit range that timers and
// table fields use, so a large setting gives a long time instead of a short one.
constexpr uint32_t saturatingProduct(uint32_t a, uint32_t b) {
    // Both operands are widened before the multiplication; without the casts it would wrap in 32
    // bits before the range test. The largest possible product still fits in 64 bits. Example:
    // 100000 * 50000 is 5,000,000,000, above 4,294,967,295, so the latter is returned, while 3 *
    // 100 gives a plain 300.
    uint64_t product = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
    return product > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                          : static_cast<uint32_t>(product);
}

namespace detail {

// Six MAC bytes packed into one lock-free word.
class AtomicMac {
public:
    // Takes the whole word in one atomic load and unpacks the local copy, so a concurrent store
    // gives either the old or the new address, never a mix of bytes.
    MacAddress load() const {
        uint64_t v = mValue.load(std::memory_order_relaxed);
        MacAddress mac;
        for (size_t i = 0; i < mac.size(); ++i) {
            // Byte 0 sits highest: i = 0 shifts by 40, i = 5 by 0. The cast drops the bits above
            // the wanted byte. This order must mirror the packing in store().
            mac[i] = static_cast<uint8_t>(v >> (8 * (5 - i)));
        }
        return mac;
    }
    void store(const MacAddress& mac) {
        uint64_t v = 0;
        // Each step moves the earlier bytes up by eight bits, so the first byte ends in bits 40 to
        // 47. Example: 02:00:00:00:00:01 becomes 0x020000000001. The top 16 bits stay zero.
        for (uint8_t byte : mac) {
            v = (v << 8) | byte;
        }
        // Published in one store after packing is complete. Relaxed order keeps the word whole but
        // says nothing about when other fields become visible.
        mValue.store(v, std::memory_order_relaxed);
    }

private:
    // Reads back as 00:00:00:00:00:00 until the first store, so a caller cannot tell an unset
    // address from a stored zero one.
    std::atomic<uint64_t> mValue{0};
};

}  // namespace detail

// Each setting stands alone: there is no snapshot across fields, so a reader that calls two
// getters may combine an old value with a new one. Code that needs settings to change together
// needs more than these accessors.
class MuxConfig {
public:
    MuxConfig();
    virtual ~MuxConfig() = default;

    // Port configurations keep a reference to this object and read through it; a copy would stop
    // following later changes.
    MuxConfig(const MuxConfig&) = delete;
    MuxConfig& operator=(const MuxConfig&) = delete;

    // The type limits the count to 255. Convert it to an int before streaming it, since a uint8_t
    // prints as a character.
    uint8_t getThreadCount() const { return mThreadCount.load(std::memory_order_relaxed); }
    void setThreadCount(uint8_t v) { mThreadCount.store(v, std::memory_order_relaxed); }

    uint32_t getTimeoutIpv4_msec() const { return mTimeoutIpv4_msec.load(std::memory_order_relaxed); }
    void setTimeoutIpv4_msec(uint32_t v) { mTimeoutIpv4_msec.store(v, std::memory_order_relaxed); }

    uint32_t getTimeoutIpv6_msec() const { return mTimeoutIpv6_msec.load(std::memory_order_relaxed); }
    void setTimeoutIpv6_msec(uint32_t v) { mTimeoutIpv6_msec.store(v, std::memory_order_relaxed); }

    uint32_t getPositiveSignalCount() const { return mPositiveSignalCount.load(std::memory_order_relaxed); }
    void setPositiveSignalCount(uint32_t v) { mPositiveSignalCount.store(v, std::memory_order_relaxed); }

    uint32_t getNegativeSignalCount() const { return mNegativeSignalCount.load(std::memory_order_relaxed); }
    void setNegativeSignalCount(uint32_t v) { mNegativeSignalCount.store(v, std::memory_order_relaxed); }

    uint32_t getPckLossCountUpdateInterval() const {
        return mPckLossCountUpdateInterval.load(std::memory_order_relaxed);
    }
    void setPckLossCountUpdateInterval(uint32_t v) { mPckLossCountUpdateInterval.store(v, std::memory_order_relaxed); }

    uint32_t getSuspendTimeout_msec() const { return mSuspendTimeout_msec.load(std::memory_order_relaxed); }
    void setSuspendTimeout_msec(uint32_t v) { mSuspendTimeout_msec.store(v, std::memory_order_relaxed); }

    uint32_t getMuxStateConfirmCount() const { return mMuxStateConfirmCount.load(std::memory_order_relaxed); }
    void setMuxStateConfirmCount(uint32_t v) { mMuxStateConfirmCount.store(v, std::memory_order_relaxed); }

    uint32_t getLinkStateConfirmCount() const { return mLinkStateConfirmCount.load(std::memory_order_relaxed); }
    void setLinkStateConfirmCount(uint32_t v) { mLinkStateConfirmCount.store(v, std::memory_order_relaxed); }

    bool getOscillationEnabled() const { return mOscillationEnabled.load(std::memory_order_relaxed); }
    void setOscillationEnabled(bool v) { mOscillationEnabled.store(v, std::memory_order_relaxed); }

    // In seconds, unlike the _msec settings around it. A value above 4,294,967 no longer fits 32
    // bits once multiplied by 1000, the case saturatingProduct() caps.
    uint32_t getOscillationInterval_sec() const { return mOscillationInterval_sec.load(std::memory_order_relaxed); }
    void setOscillationInterval_sec(uint32_t v) { mOscillationInterval_sec.store(v, std::memory_order_relaxed); }

    bool getMeasureSwitchoverOverhead() const { return mMeasureSwitchoverOverhead.load(std::memory_order_relaxed); }
    void setMeasureSwitchoverOverhead(bool v) { mMeasureSwitchoverOverhead.store(v, std::memory_order_relaxed); }

    uint32_t getDecreasedProbeInterval_msec() const {
        return mDecreasedProbeInterval_msec.load(std::memory_order_relaxed);
    }
    void setDecreasedProbeInterval_msec(uint32_t v) {
        mDecreasedProbeInterval_msec.store(v, std::memory_order_relaxed);
    }

    uint32_t getWarmRestartReconciliationTimeout_sec() const {
        return mWarmRestartReconciliationTimeout_sec.load(std::memory_order_relaxed);
    }
    void setWarmRestartReconciliationTimeout_sec(uint32_t v) {
        mWarmRestartReconciliationTimeout_sec.store(v, std::memory_order_relaxed);
    }

    bool getDefaultRouteFeatureEnabled() const { return mDefaultRouteFeatureEnabled.load(std::memory_order_relaxed); }
    void setDefaultRouteFeatureEnabled(bool v) { mDefaultRouteFeatureEnabled.store(v, std::memory_order_relaxed); }

    bool getUseWellKnownMac() const { return mUseWellKnownMac.load(std::memory_order_relaxed); }
    void setUseWellKnownMac(bool v) { mUseWellKnownMac.store(v, std::memory_order_relaxed); }

    bool getSrcMacIsTorMac() const { return mSrcMacIsTorMac.load(std::memory_order_relaxed); }
    void setSrcMacIsTorMac(bool v) { mSrcMacIsTorMac.store(v, std::memory_order_relaxed); }

    // Returned by value because the array is rebuilt from the packed word on each call; there is
    // no stored array to refer to.
    MacAddress getTorMacAddress() const { return mTorMacAddress.load(); }
    void setTorMacAddress(const MacAddress& v) { mTorMacAddress.store(v); }

    MacAddress getVlanMacAddress() const { return mVlanMacAddress.load(); }
    void setVlanMacAddress(const MacAddress& v) { mVlanMacAddress.store(v); }

    // Hands out a copy made under the lock; a reference would let the caller read the address
    // after the lock is released.
    boost::asio::ip::address getLoopbackIpv4Address() const;
    void setLoopbackIpv4Address(const boost::asio::ip::address& v);

private:
    // These initialisers are the settings in force until a setter runs. The constructor adds just
    // the loopback address, so a new field needs its default here.
    std::atomic<uint8_t> mThreadCount{5};
    std::atomic<uint32_t> mTimeoutIpv4_msec{100};
    std::atomic<uint32_t> mTimeoutIpv6_msec{1000};
    std::atomic<uint32_t> mPositiveSignalCount{1};
    std::atomic<uint32_t> mNegativeSignalCount{3};
    std::atomic<uint32_t> mPckLossCountUpdateInterval{300};
    std::atomic<uint32_t> mSuspendTimeout_msec{500};
    std::atomic<uint32_t> mMuxStateConfirmCount{1};
    std::atomic<uint32_t> mLinkStateConfirmCount{1};
    std::atomic<bool> mOscillationEnabled{true};
    std::atomic<uint32_t> mOscillationInterval_sec{300};
    std::atomic<bool> mMeasureSwitchoverOverhead{false};
    std::atomic<uint32_t> mDecreasedProbeInterval_msec{10};
    std::atomic<uint32_t> mWarmRestartReconciliationTimeout_sec{10};
    std::atomic<bool> mDefaultRouteFeatureEnabled{false};
    std::atomic<bool> mUseWellKnownMac{true};
    std::atomic<bool> mSrcMacIsTorMac{false};
    detail::AtomicMac mTorMacAddress;
    detail::AtomicMac mVlanMacAddress;
    // Set once before the first port exists; the lock is never contended
    // while the ports run.
    mutable std::mutex mLoopbackMutex;
    // Can hold an IPv4 or an IPv6 address, and the setter checks neither the family nor the range,
    // so the caller has to pass an IPv4 one.
    boost::asio::ip::address mLoopbackIpv4Address;
};

}  // namespace common
