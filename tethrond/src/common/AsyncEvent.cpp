/*
 * Turns the cancellation of a deadline timer into callbacks on a strand, with a shared flag
 * telling late completions whether their event still exists.
 */
#include "common/AsyncEvent.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace common {

AsyncEvent::AsyncEvent(boost::asio::io_service::strand& strand) : mStrand(strand), mTimer(strand.context()) {}

AsyncEvent::~AsyncEvent() { *mAlive = false; }

void AsyncEvent::setNeverExpire() { mTimer.expires_at(boost::posix_time::pos_infin); }

void AsyncEvent::asyncWaitCancelled(std::function<void()> callable) {
    std::weak_ptr<bool> alive = mAlive;
    mTimer.async_wait(boost::asio::bind_executor(
        mStrand, [alive, callable = std::move(callable)](const boost::system::error_code& errorCode) {
            auto flag = alive.lock();
            // Destroying the timer also completes its waits with operation_aborted, so the error
            // code alone cannot distinguish cancel() from destruction.
            if (flag && *flag && errorCode == boost::asio::error::operation_aborted) {
                callable();
            }
        }));
}

void AsyncEvent::cancel() { mTimer.cancel(); }

}  // namespace common
