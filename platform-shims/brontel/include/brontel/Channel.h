// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// The client's side of a request channel: send a request, wait for its
// response. One thread at a time (brontel::Sai serialises its calls).
#pragma once

#include <sai.h>
#include <vobs/dbconnector.h>
#include <vobs/table.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brontel {

class Channel {
public:
    static constexpr uint64_t DEFAULT_RESPONSE_TIMEOUT_MS = 60 * 1000;

    virtual ~Channel() = default;

    // Sends one request. Throws std::runtime_error when the transport fails.
    virtual void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                     const std::string& op) = 0;

    // Waits for the response to the last request whose operation is
    // `command` ("getresponse", "notify", ...). Responses of any other
    // operation or older request are logged and dropped. Returns the status
    // its key names (kco holds the whole response), or SAI_STATUS_FAILURE
    // after the time-out or for an unreadable status.
    virtual sai_status_t wait(const std::string& command, vobs::KeyOpFieldsValuesTuple& kco) = 0;

    void setResponseTimeout(uint64_t timeoutMs) { m_responseTimeoutMs = timeoutMs; }
    uint64_t getResponseTimeout() const { return m_responseTimeoutMs; }

protected:
    // The status named by a response key, SAI_STATUS_FAILURE when it names none.
    static sai_status_t statusOf(const std::string& key);

    uint64_t m_responseTimeoutMs = DEFAULT_RESPONSE_TIMEOUT_MS;
};

// Requests on the database queue "ASIC_STATE", responses on "GETRESPONSE".
// The response channel is subscribed at construction, before any request
// leaves, so no response can be missed.
class RedisChannel : public Channel {
public:
    explicit RedisChannel(const std::string& dbAsic = "ASIC_DB", const std::string& asicStateTable = "ASIC_STATE",
                          const std::string& getResponseTable = "GETRESPONSE");

    void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values, const std::string& op) override;
    sai_status_t wait(const std::string& command, vobs::KeyOpFieldsValuesTuple& kco) override;

    vobs::DBConnector* getDbConnector() { return m_db.get(); }

private:
    // Responses that arrived while nobody waited: logged and dropped.
    void dropStale();

    std::shared_ptr<vobs::DBConnector> m_db;
    std::unique_ptr<vobs::ProducerTable> m_asicState;
    std::unique_ptr<vobs::NotificationConsumer> m_getResponse;
};

// DEALER socket connected to a ZeroMQSelectableChannel.
class ZeroMQChannel : public Channel {
public:
    explicit ZeroMQChannel(const std::string& endpoint);
    ~ZeroMQChannel() override;
    ZeroMQChannel(const ZeroMQChannel&) = delete;
    ZeroMQChannel& operator=(const ZeroMQChannel&) = delete;

    void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values, const std::string& op) override;
    sai_status_t wait(const std::string& command, vobs::KeyOpFieldsValuesTuple& kco) override;

private:
    std::string m_endpoint;
    void* m_context = nullptr;
    void* m_socket = nullptr;
    uint64_t m_sequence = 0;
};

}  // namespace brontel
