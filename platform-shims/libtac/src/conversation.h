// State of this thread's one TACACS+ conversation, shared by the connect and
// the authorisation calls.
#pragma once

#include <cstdint>
#include <string>

namespace zuvex::libtac {

struct Conversation {
    int fd = -1;
    std::string key;
    int timeoutSeconds = 0;
    uint32_t sessionId = 0;
    bool requestSent = false;
};

Conversation& conversation();

// Waits until fd is readable (events POLLIN) or writable (POLLOUT) within
// the conversation's time-out. 0, TAC_ERR_TIMEOUT or TAC_ERR_SYSTEM.
int waitFor(int fd, short events, int timeoutSeconds);

}  // namespace zuvex::libtac
