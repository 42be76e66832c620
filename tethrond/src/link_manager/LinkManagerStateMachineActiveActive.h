// Link manager of an active-active port. It starts in (prober Wait, MUX
// Wait, link Down), reports the health label Uninitialized through its
// port and keeps one AsyncEvent on the port strand for a mode change that
// arrives before activation; otherwise it keeps the base's operations.
#pragma once

#include <memory>

#include "common/AsyncEvent.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_manager {

class ActiveActiveStateMachine : public LinkManagerStateMachineBase,
                                 public std::enable_shared_from_this<ActiveActiveStateMachine> {
public:
    ActiveActiveStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                             common::MuxPortConfig& muxPortConfig);
    ~ActiveActiveStateMachine() override = default;

    void initializeTransitionFunctionTable() override;
    void setLabel(HealthLabel label) override;

    common::AsyncEvent& getDeferredMuxConfigEvent() { return mDeferredMuxConfigEvent; }

private:
    common::AsyncEvent mDeferredMuxConfigEvent;
};

}  // namespace link_manager
