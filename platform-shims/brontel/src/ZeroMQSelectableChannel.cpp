/*
 * Serves requests from ZeroMQ clients through a ROUTER socket, one outstanding request at a time.
 * Messages are drained from the socket into m_queue, pop hands the oldest to the caller and
 * remembers its sender and sequence number, and set sends the reply to that sender. A caller
 * therefore alternates pop and set. The descriptor and the data queries let an event loop decide
 * when to read.
 */
#include <brontel/ZeroMQSelectableChannel.h>

#include "zmq_frames.h"

#include <vobs/logger.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brontel {

ZeroMQSelectableChannel::ZeroMQSelectableChannel(const std::string& endpoint) : m_endpoint(endpoint) {
    VOBS_LOG_ENTER();
    m_context = zmq_ctx_new();
    m_socket = m_context ? zmq_socket(m_context, ZMQ_ROUTER) : nullptr;
    // With zero linger, closing the socket discards unsent replies, so zmq_ctx_term does not wait
    // for a client that has gone.
    int linger = 0;
    size_t fdSize = sizeof(m_fd);
    if (!m_socket || zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof(linger)) != 0 ||
        zmq_bind(m_socket, endpoint.c_str()) != 0 || zmq_getsockopt(m_socket, ZMQ_FD, &m_fd, &fdSize) != 0) {
        // The error text is copied before the cleanup calls, which may change the ZeroMQ errno.
        // Cleanup happens here because the destructor does not run when a constructor throws.
        std::string err = zmq_strerror(zmq_errno());
        if (m_socket) zmq_close(m_socket);
        if (m_context) zmq_ctx_term(m_context);
        VOBS_LOG_THROW("failed to bind zmq request channel on %s: %s", endpoint.c_str(), err.c_str());
    }
    VOBS_LOG_NOTICE("zmq request channel listening on %s", endpoint.c_str());
}

ZeroMQSelectableChannel::~ZeroMQSelectableChannel() {
    // The socket must be closed first, since zmq_ctx_term blocks while the context still has open
    // sockets.
    zmq_close(m_socket);
    zmq_ctx_term(m_context);
}

// Reads without blocking until receive reports nothing more, and counts only the requests queued.
// If three messages wait and one has two frames, it returns 2.
size_t ZeroMQSelectableChannel::drain() {
    size_t n = 0;
    std::vector<std::string> frames;
    while (zmqframes::receive(m_socket, frames, ZMQ_DONTWAIT)) {
        uint64_t sequence = 0;
        // ROUTER puts the sender's identity in front, so a valid request is identity, sequence,
        // payload.
        if (frames.size() != 3 || !zmqframes::parseSequence(frames[1], sequence)) {
            VOBS_LOG_ERROR("malformed zmq request with %zu frames dropped", frames.size());
            continue;
        }
        try {
            m_queue.push_back(Request{frames[0], sequence, zmqframes::decode(frames[2])});
            n++;
        } catch (const std::invalid_argument& e) {
            VOBS_LOG_ERROR("malformed zmq request %lu dropped: %s", static_cast<unsigned long>(sequence), e.what());
        }
    }
    return n;
}

bool ZeroMQSelectableChannel::empty() {
    if (m_queue.empty()) drain();
    return m_queue.empty();
}

// With nothing to deliver, kco is reset and any request still awaiting its reply stays pending.
// Otherwise the new request takes the pending place, and a reply to the older one can no longer be
// sent.
void ZeroMQSelectableChannel::pop(vobs::KeyOpFieldsValuesTuple& kco, bool) {
    if (m_queue.empty()) drain();
    if (m_queue.empty()) {
        kco = vobs::KeyOpFieldsValuesTuple{};
        return;
    }
    if (m_pending) VOBS_LOG_WARN("zmq request %lu was never answered", static_cast<unsigned long>(m_pendingSequence));

    // r refers into the queue, so its parts must be moved out before pop_front destroys it.
    Request& r = m_queue.front();
    m_pending = true;
    m_pendingIdentity = std::move(r.identity);
    m_pendingSequence = r.sequence;
    kco = std::move(r.kco);
    m_queue.pop_front();
}

void ZeroMQSelectableChannel::set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                                  const std::string& op) {
    if (!m_pending) {
        VOBS_LOG_ERROR("no zmq request waits for response %s %s, dropped", op.c_str(), key.c_str());
        return;
    }
    // Cleared before sending, so each popped request gets at most one reply attempt; a failed send
    // is logged, not retried.
    m_pending = false;
    std::vector<std::string> frames{m_pendingIdentity, zmqframes::sequenceFrame(m_pendingSequence),
                                    zmqframes::encode(vobs::KeyOpFieldsValuesTuple{key, op, values})};
    // A ROUTER drops what it cannot route, so a vanished client costs nothing.
    if (!zmqframes::send(m_socket, frames, ZMQ_DONTWAIT))
        VOBS_LOG_ERROR("failed to send zmq response %lu: %s", static_cast<unsigned long>(m_pendingSequence),
                       zmq_strerror(zmq_errno()));
}

int ZeroMQSelectableChannel::getFd() { return m_fd; }

uint64_t ZeroMQSelectableChannel::readData() { return drain(); }

// Looks only at the queue and leaves the socket alone, unlike empty and hasCachedData.
bool ZeroMQSelectableChannel::hasData() { return !m_queue.empty(); }

bool ZeroMQSelectableChannel::hasCachedData() {
    if (!m_queue.empty()) return true;
    // The ZeroMQ descriptor is edge-triggered: a message that came in while
    // we sent is not signalled again, so ask the socket itself.
    int events = 0;
    size_t size = sizeof(events);
    if (zmq_getsockopt(m_socket, ZMQ_EVENTS, &events, &size) == 0 && (events & ZMQ_POLLIN)) drain();
    return !m_queue.empty();
}

}  // namespace brontel
