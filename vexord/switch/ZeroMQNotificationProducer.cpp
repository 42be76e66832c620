/*
 * Sets up a ZeroMQ PUSH socket, sends notifications through it as JSON and tears it down again.
 * The constructor creates context, socket, options and connection in that order, and both its
 * failure paths and the destructor clean up through release().
 */
#include "ZeroMQNotificationProducer.h"

#include <zmq.h>

#include <vobs/logger.h>
#include <vobs/util.h>

namespace vexord {

ZeroMQNotificationProducer::ZeroMQNotificationProducer(const std::string& endpoint, int sendTimeoutMs) {
    VOBS_LOG_ENTER();

    m_context = zmq_ctx_new();
    if (!m_context) VOBS_LOG_THROW("zmq_ctx_new failed, zmqerrno: %d", zmq_errno());

    m_socket = zmq_socket(m_context, ZMQ_PUSH);
    if (!m_socket) {
        // The error number is saved first because the calls in release() can overwrite it. The
        // explicit release() is needed since a constructor that throws never gets its destructor
        // run.
        int err = zmq_errno();
        release();
        VOBS_LOG_THROW("zmq_socket failed, zmqerrno: %d", err);
    }

    for (int option : {ZMQ_SNDTIMEO, ZMQ_LINGER}) {
        if (zmq_setsockopt(m_socket, option, &sendTimeoutMs, sizeof(sendTimeoutMs)) != 0) {
            int err = zmq_errno();
            release();
            VOBS_LOG_THROW("zmq_setsockopt %d failed, zmqerrno: %d", option, err);
        }
    }

    VOBS_LOG_NOTICE("opening zmq ntf endpoint: %s", endpoint.c_str());

    if (zmq_connect(m_socket, endpoint.c_str()) != 0) {
        int err = zmq_errno();
        release();
        VOBS_LOG_THROW("failed to open zmq ntf endpoint %s, zmqerrno: %d", endpoint.c_str(), err);
    }
}

ZeroMQNotificationProducer::~ZeroMQNotificationProducer() { release(); }

// The socket goes first: zmq_ctx_destroy waits until the context's sockets are closed. Null checks
// and resets let it run on a half-built object.
void ZeroMQNotificationProducer::release() {
    if (m_socket) {
        zmq_close(m_socket);
        m_socket = nullptr;
    }
    if (m_context) {
        zmq_ctx_destroy(m_context);
        m_context = nullptr;
    }
}

void ZeroMQNotificationProducer::send(const std::string& name, const std::string& data,
                                      const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();

    std::vector<vobs::FieldValueTuple> fvs;
    fvs.reserve(values.size() + 1);
    // The name and data pair must come first, ahead of the values.
    fvs.emplace_back(name, data);
    fvs.insert(fvs.end(), values.begin(), values.end());

    std::string msg = vobs::JSon::buildJson(fvs);

    VOBS_LOG_DEBUG("sending: %s", msg.c_str());

    if (zmq_send(m_socket, msg.data(), msg.size(), 0) < 0) VOBS_LOG_THROW("zmq_send failed, zmqerrno: %d", zmq_errno());
}

}  // namespace vexord
