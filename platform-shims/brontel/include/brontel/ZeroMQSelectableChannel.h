// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Request channel over ZeroMQ, the synchroniser's side: binds a ROUTER
// socket on the endpoint. Each request carries a sequence number that its
// response repeats, so a client never takes a late answer for a newer
// request. A request left unanswered (a handler that threw) is logged when
// the next one is popped; neither side blocks on it.
//
// Frames, client to server: [sequence (8 bytes)] [JSON array: key, op,
// f1, v1, ...]; server to client the same with the response.
#pragma once

#include <brontel/SelectableChannel.h>

#include <cstdint>
#include <deque>
#include <string>

namespace brontel {

class ZeroMQSelectableChannel : public SelectableChannel {
public:
    // Throws std::runtime_error when the endpoint cannot be bound.
    explicit ZeroMQSelectableChannel(const std::string& endpoint);
    ~ZeroMQSelectableChannel() override;
    ZeroMQSelectableChannel(const ZeroMQSelectableChannel&) = delete;
    ZeroMQSelectableChannel& operator=(const ZeroMQSelectableChannel&) = delete;

    bool empty() override;
    void pop(vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode) override;
    // Answers the request popped last; without one the response is logged and dropped.
    void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values, const std::string& op) override;

    int getFd() override;
    uint64_t readData() override;
    bool hasData() override;
    bool hasCachedData() override;

private:
    struct Request {
        std::string identity;
        uint64_t sequence;
        vobs::KeyOpFieldsValuesTuple kco;
    };
    // Moves every message ZeroMQ holds into m_queue; returns how many.
    size_t drain();

    std::string m_endpoint;
    void* m_context = nullptr;
    void* m_socket = nullptr;
    int m_fd = -1;
    std::deque<Request> m_queue;
    bool m_pending = false;
    std::string m_pendingIdentity;
    uint64_t m_pendingSequence = 0;
};

}  // namespace brontel
