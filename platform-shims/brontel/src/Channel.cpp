/*
 * Sends requests to the synchroniser and fetches their answers, over Redis or over ZeroMQ. In both
 * classes set puts one request out, and wait then blocks against a deadline made from
 * m_responseTimeoutMs until a response with the wanted op arrives. The key of that response holds
 * the status, which statusOf turns into the return value. Responses that belong to no waiting
 * request are logged and dropped: the Redis side clears old ones before it sends, the ZeroMQ side
 * compares sequence numbers. A timeout gives SAI_STATUS_FAILURE and an empty kco.
 */
#include <brontel/Channel.h>

#include "zmq_frames.h"

#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/select.h>

#include <chrono>
#include <stdexcept>

namespace brontel {

namespace {

using Clock = std::chrono::steady_clock;

// Time left for a poll, never negative, because zmq_poll takes a negative timeout as wait for
// ever. With 250.7 ms left it gives 250; 40 ms past the deadline it gives 0, which still checks
// once without sleeping.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

sai_status_t Channel::statusOf(const std::string& key) {
    sai_status_t status;
    try {
        sai_deserialize_status(key, status);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("response key '%s' is no status: %s", key.c_str(), e.what());
        return SAI_STATUS_FAILURE;
    }
    return status;
}

// ------------------------------------------------------------------ Redis

RedisChannel::RedisChannel(const std::string& dbAsic, const std::string& asicStateTable,
                           const std::string& getResponseTable) {
    VOBS_LOG_ENTER();
    m_db = std::make_shared<vobs::DBConnector>(dbAsic, 0);
    // Subscribed here, before the first request can leave.
    m_getResponse = std::make_unique<vobs::NotificationConsumer>(m_db.get(), getResponseTable);
    m_asicState = std::make_unique<vobs::ProducerTable>(m_db.get(), asicStateTable);
}

// A Redis response carries no sequence number and wait compares just the op, so a late answer to a
// request that timed out would be taken for the answer to the next one. The select with timeout 0
// pulls in what has arrived without blocking; the loop ends when nothing new comes and nothing is
// buffered.
void RedisChannel::dropStale() {
    vobs::Select s;
    s.addSelectable(m_getResponse.get());
    vobs::Selectable* sel = nullptr;
    while (s.select(&sel, 0) == vobs::Select::OBJECT || m_getResponse->peek() > 0) {
        while (m_getResponse->peek() > 0) {
            std::string op, data;
            std::vector<vobs::FieldValueTuple> values;
            m_getResponse->pop(op, data, values);
            VOBS_LOG_ERROR("response %s %s came while no request waited, dropped", op.c_str(), data.c_str());
        }
    }
}

void RedisChannel::set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                       const std::string& op) {
    // Has to come before the send; afterwards it could throw away the answer to this very request.
    dropStale();
    m_asicState->set(key, values, op);
}

sai_status_t RedisChannel::wait(const std::string& command, vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    vobs::Select s;
    s.addSelectable(m_getResponse.get());
    // Fixed once, so stray responses do not extend the wait: with a timeout of 1000 ms and a stray
    // response after 300 ms, the next select gets at most 700 ms.
    auto deadline = Clock::now() + std::chrono::milliseconds(m_responseTimeoutMs);

    for (;;) {
        while (m_getResponse->peek() > 0) {
            std::string op, data;
            std::vector<vobs::FieldValueTuple> values;
            m_getResponse->pop(op, data, values);
            if (op != command) {
                VOBS_LOG_ERROR("got response %s %s while waiting for %s, dropped", op.c_str(), data.c_str(),
                               command.c_str());
                continue;
            }
            kco = vobs::KeyOpFieldsValuesTuple{data, op, std::move(values)};
            return statusOf(data);
        }
        vobs::Selectable* sel = nullptr;
        int rc = s.select(&sel, remainingMs(deadline));
        if (rc == vobs::Select::OBJECT) continue;
        if (rc == vobs::Select::TIMEOUT) {
            VOBS_LOG_ERROR("no %s response within %lu ms", command.c_str(),
                           static_cast<unsigned long>(m_responseTimeoutMs));
        } else {
            VOBS_LOG_ERROR("waiting for %s response failed", command.c_str());
        }
        // Timeout and select error end alike, with kco emptied so that no old content is read as
        // an answer.
        kco = vobs::KeyOpFieldsValuesTuple{};
        return SAI_STATUS_FAILURE;
    }
}

// ------------------------------------------------------------------ ZeroMQ

ZeroMQChannel::ZeroMQChannel(const std::string& endpoint) : m_endpoint(endpoint) {
    VOBS_LOG_ENTER();
    m_context = zmq_ctx_new();
    m_socket = m_context ? zmq_socket(m_context, ZMQ_DEALER) : nullptr;
    // With linger 0 a close discards unsent messages; otherwise zmq_ctx_term could block on a
    // request that no server ever takes.
    int linger = 0;
    if (!m_socket || zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof(linger)) != 0 ||
        zmq_connect(m_socket, endpoint.c_str()) != 0) {
        // The error text is taken before the cleanup calls, which may change zmq_errno. The
        // destructor does not run when a constructor throws, so the socket and the context are
        // released here.
        std::string err = zmq_strerror(zmq_errno());
        if (m_socket) zmq_close(m_socket);
        if (m_context) zmq_ctx_term(m_context);
        VOBS_LOG_THROW("failed to connect zmq channel to %s: %s", endpoint.c_str(), err.c_str());
    }
}

ZeroMQChannel::~ZeroMQChannel() {
    // The socket goes first, as zmq_ctx_term blocks while one is open.
    zmq_close(m_socket);
    zmq_ctx_term(m_context);
}

void ZeroMQChannel::set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                        const std::string& op) {
    // A send must not hang for good when the server is gone.
    int timeout = static_cast<int>(m_responseTimeoutMs);
    zmq_setsockopt(m_socket, ZMQ_SNDTIMEO, &timeout, sizeof(timeout));

    // The number goes up before the send, and wait compares against it: after request 7 timed out
    // and 8 was sent, a late answer to 7 is dropped. A failed send uses up its number too.
    std::vector<std::string> frames{zmqframes::sequenceFrame(++m_sequence),
                                    zmqframes::encode(vobs::KeyOpFieldsValuesTuple{key, op, values})};
    if (!zmqframes::send(m_socket, frames, 0))
        VOBS_LOG_THROW("failed to send zmq request %s %s to %s: %s", op.c_str(), key.c_str(), m_endpoint.c_str(),
                       zmq_strerror(zmq_errno()));
}

sai_status_t ZeroMQChannel::wait(const std::string& command, vobs::KeyOpFieldsValuesTuple& kco) {
    VOBS_LOG_ENTER();
    auto deadline = Clock::now() + std::chrono::milliseconds(m_responseTimeoutMs);
    std::vector<std::string> frames;

    for (;;) {
        zmq_pollitem_t item{m_socket, 0, ZMQ_POLLIN, 0};
        int rc = zmq_poll(&item, 1, remainingMs(deadline));
        // A signal is no failure; the poll is repeated with the time that is left.
        if (rc < 0 && zmq_errno() == EINTR) continue;
        if (rc <= 0) {
            VOBS_LOG_ERROR("no %s response to zmq request %lu within %lu ms", command.c_str(),
                           static_cast<unsigned long>(m_sequence), static_cast<unsigned long>(m_responseTimeoutMs));
            kco = vobs::KeyOpFieldsValuesTuple{};
            return SAI_STATUS_FAILURE;
        }
        while (zmqframes::receive(m_socket, frames, ZMQ_DONTWAIT)) {
            uint64_t sequence = 0;
            if (frames.size() != 2 || !zmqframes::parseSequence(frames[0], sequence)) {
                VOBS_LOG_ERROR("malformed zmq response with %zu frames dropped", frames.size());
                continue;
            }
            if (sequence != m_sequence) {
                VOBS_LOG_ERROR("zmq response to request %lu came while waiting for %lu, dropped",
                               static_cast<unsigned long>(sequence), static_cast<unsigned long>(m_sequence));
                continue;
            }
            vobs::KeyOpFieldsValuesTuple response;
            try {
                response = zmqframes::decode(frames[1]);
            } catch (const std::invalid_argument& e) {
                VOBS_LOG_ERROR("malformed zmq response %lu dropped: %s", static_cast<unsigned long>(sequence),
                               e.what());
                continue;
            }
            if (vobs::kfvOp(response) != command) {
                VOBS_LOG_ERROR("got zmq response %s while waiting for %s, dropped", vobs::kfvOp(response).c_str(),
                               command.c_str());
                continue;
            }
            // The status is read from kco, because response has been moved from.
            kco = std::move(response);
            return statusOf(vobs::kfvKey(kco));
        }
    }
}

}  // namespace brontel
