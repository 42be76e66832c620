#pragma once

#include "NotificationProducerBase.h"

namespace vexord {

// Sends each notification as one JSON message [name, data, f1, v1, ...] on
// a PUSH socket connected to the context's notification endpoint. Sends
// time out, so a missing consumer is reported as a send error instead of
// stalling the notification thread; the socket lingers no longer than that
// on destruction.
class ZeroMQNotificationProducer : public NotificationProducerBase {
public:
    static constexpr int kDefaultSendTimeoutMs = 1000;

    // Throws std::runtime_error when any step of the set-up fails.
    explicit ZeroMQNotificationProducer(const std::string& endpoint, int sendTimeoutMs = kDefaultSendTimeoutMs);
    ~ZeroMQNotificationProducer() override;

    ZeroMQNotificationProducer(const ZeroMQNotificationProducer&) = delete;
    ZeroMQNotificationProducer& operator=(const ZeroMQNotificationProducer&) = delete;

    void send(const std::string& name, const std::string& data,
              const std::vector<vobs::FieldValueTuple>& values) override;

private:
    void release();

    void* m_context = nullptr;
    void* m_socket = nullptr;
};

}  // namespace vexord
