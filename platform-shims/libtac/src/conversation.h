// State of this thread's one TACACS+ conversation, shared by the connect and
// the authorisation calls.
#pragma once

#include <cstddef>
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

// XORs body with the pad MD5(session_id, key, version, seq [, previous]).
// Applying it twice restores the body.
void obfuscate(uint8_t* body, size_t len, uint32_t sessionId, const std::string& key, uint8_t version, uint8_t seq);

// Waits until fd is readable (events POLLIN) or writable (POLLOUT) within
// the conversation's time-out. 0, TAC_ERR_TIMEOUT or TAC_ERR_SYSTEM.
int waitFor(int fd, short events, int timeoutSeconds);

}  // namespace zuvex::libtac
