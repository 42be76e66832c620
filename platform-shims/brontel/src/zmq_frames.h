// Frame codec shared by both ends of the ZeroMQ request channel.
#pragma once

#include <vobs/table.h>

#include <zmq.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brontel {
namespace zmqframes {

// JSON array [key, op, f1, v1, ...].
std::string encode(const vobs::KeyOpFieldsValuesTuple& kco);
// Throws std::invalid_argument for anything but such an array.
vobs::KeyOpFieldsValuesTuple decode(const std::string& payload);

inline std::string sequenceFrame(uint64_t sequence) {
    std::string s(sizeof(sequence), '\0');
    std::memcpy(&s[0], &sequence, sizeof(sequence));
    return s;
}

inline bool parseSequence(const std::string& frame, uint64_t& sequence) {
    if (frame.size() != sizeof(sequence)) return false;
    std::memcpy(&sequence, frame.data(), sizeof(sequence));
    return true;
}

// Receives one whole multipart message; false when none is waiting
// (ZMQ_DONTWAIT) or the socket failed.
bool receive(void* socket, std::vector<std::string>& frames, int flags);

// Sends the frames as one message; false on failure (errno set).
bool send(void* socket, const std::vector<std::string>& frames, int flags);

}  // namespace zmqframes
}  // namespace brontel
