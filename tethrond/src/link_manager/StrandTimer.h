// One-shot timer arming shared by the link managers.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/system/error_code.hpp>

namespace link_manager {

// Arms timer for duration_msec; its completion runs handler(self, status)
// on strand while self still lives. The duration is capped far beyond any
// setting, short enough that adding it to the clock cannot overflow.
template <typename Self, typename Handler>
void armStrandTimer(boost::asio::deadline_timer& timer, boost::asio::io_service::strand& strand,
                    std::weak_ptr<Self> weak, uint64_t duration_msec, Handler handler) {
    constexpr uint64_t MaxTimer_msec = uint64_t(1) << 40;
    const uint64_t msec = duration_msec > MaxTimer_msec ? MaxTimer_msec : duration_msec;
    timer.expires_from_now(boost::posix_time::milliseconds(static_cast<int64_t>(msec)));
    timer.async_wait(boost::asio::bind_executor(
        strand, [weak = std::move(weak), handler](const boost::system::error_code& errorCode) {
            if (auto self = weak.lock()) {
                handler(*self, errorCode);
            }
        }));
}

}  // namespace link_manager
