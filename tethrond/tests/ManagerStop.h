// Stops an in-process MUX manager as its signal handler does and waits for
// its database thread, so the next test starts with none running.
#pragma once

#include <csignal>
#include <memory>

#include "MuxManager.h"

namespace tethrond_test {

inline void stopManager(std::unique_ptr<mux::MuxManager>& manager) {
    if (manager) {
        manager->handleSignal({}, SIGTERM);
        manager->getDbInterfacePtr()->getDbThreadPtr()->join();
        manager.reset();
    }
}

}  // namespace tethrond_test
