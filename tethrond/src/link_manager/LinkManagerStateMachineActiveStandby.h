// Link manager of an active-standby port. It starts in (prober Unknown,
// MUX Wait, link Down), reports the health label Uninitialized through its
// port and otherwise keeps the base's operations, which log their name.
#pragma once

#include <memory>

#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_manager {

class ActiveStandbyStateMachine : public LinkManagerStateMachineBase,
                                  public std::enable_shared_from_this<ActiveStandbyStateMachine> {
public:
    ActiveStandbyStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                              common::MuxPortConfig& muxPortConfig);
    ~ActiveStandbyStateMachine() override = default;

    void initializeTransitionFunctionTable() override;
    void setLabel(HealthLabel label) override;
};

}  // namespace link_manager
