// A timer that never expires on its own, used as an event: waits are
// registered on it and released together when it is cancelled. Each
// registered callable runs through the owner's strand, and only when its
// wait ended cancelled; a wait still pending when the object is destroyed
// is abandoned without running its callable.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>

namespace common {

class AsyncEvent {
public:
    explicit AsyncEvent(boost::asio::io_service::strand& strand);
    virtual ~AsyncEvent();

    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    // Sets the expiry to positive infinity; call before registering waits.
    void setNeverExpire();
    // Registers a wait; callable runs on the strand once the wait is
    // released by cancel().
    void asyncWaitCancelled(std::function<void()> callable);
    // Releases every registered wait, in registration order.
    void cancel();

    boost::asio::deadline_timer& getTimer() { return mTimer; }
    boost::asio::io_service::strand& getStrand() { return mStrand; }

private:
    boost::asio::io_service::strand& mStrand;
    // Cleared by the destructor, so completions of abandoned waits do nothing.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    boost::asio::deadline_timer mTimer;
};

}  // namespace common
