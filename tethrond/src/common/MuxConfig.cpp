/*
 * Defines the constructor and the locked accessors for the loopback address, which go through a
 * mutex because the value is too large for a lock-free atomic.
 */
#include "common/MuxConfig.h"

namespace common {

MuxConfig::MuxConfig() : mLoopbackIpv4Address(boost::asio::ip::make_address("10.212.64.0")) {}

boost::asio::ip::address MuxConfig::getLoopbackIpv4Address() const {
    std::lock_guard<std::mutex> lock(mLoopbackMutex);
    return mLoopbackIpv4Address;
}

void MuxConfig::setLoopbackIpv4Address(const boost::asio::ip::address& v) {
    std::lock_guard<std::mutex> lock(mLoopbackMutex);
    mLoopbackIpv4Address = v;
}

}  // namespace common
