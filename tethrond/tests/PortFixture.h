// Base of the prober test fixtures: one port strand and configuration, and
// the logger at trace so that every handler line can be checked.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>

#include "common/MuxConfig.h"
#include "common/MuxLogger.h"

namespace tethrond_test {

template <typename Base = ::testing::Test>
class PortFixture : public Base {
protected:
    void SetUp() override { common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace); }

    boost::asio::io_service mIo;
    boost::asio::io_service::strand mStrand{mIo};
    common::MuxConfig mConfig;
};

}  // namespace tethrond_test
