// common::AsyncEvent: waits registered on a never-expiring timer run their
// callables through the strand, in registration order, only when released
// by cancel; waits pending at destruction are abandoned.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>

#include "common/AsyncEvent.h"

namespace {

TEST(AsyncEvent, CancelReleasesWaitsInRegistrationOrder) {
    boost::asio::io_service io;
    boost::asio::io_service::strand strand(io);
    common::AsyncEvent event(strand);
    event.setNeverExpire();
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        event.asyncWaitCancelled([&ran, &strand, i]() {
            EXPECT_TRUE(strand.running_in_this_thread());
            ran.push_back(i);
        });
    }
    // Never ends by expiry.
    EXPECT_EQ(io.poll(), 0u);
    EXPECT_TRUE(ran.empty());
    event.cancel();
    io.restart();
    io.poll();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    // A wait that ends by expiry does not run its callable.
    event.getTimer().expires_from_now(boost::posix_time::milliseconds(1));
    bool expired = false;
    event.asyncWaitCancelled([&expired]() { expired = true; });
    io.restart();
    io.run();
    EXPECT_FALSE(expired);
}

TEST(AsyncEvent, DestructionAbandonsPendingWaits) {
    boost::asio::io_service io;
    boost::asio::io_service::strand strand(io);
    bool ran = false;
    {
        auto event = std::make_unique<common::AsyncEvent>(strand);
        event->setNeverExpire();
        event->asyncWaitCancelled([&ran]() { ran = true; });
    }
    io.poll();
    EXPECT_FALSE(ran);
}

}  // namespace
