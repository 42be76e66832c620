/*
 * Sends and receives notifications over Redis publish/subscribe. Each one travels as a single
 * encoded field-value list whose first pair is the operation and its data. On the receiving side
 * readData() collects raw messages and decodes them into m_parsed, from which pop() and pops()
 * take them in order of arrival.
 */
#include "table_support.h"
#include "vobs/logger.h"
#include "vobs/table.h"

namespace vobs {

NotificationProducer::NotificationProducer(DBConnector* db, const std::string& channel)
    : m_db(db), m_channel(channel) {}

NotificationProducer::NotificationProducer(RedisPipeline* pipeline, const std::string& channel, bool buffered)
    : m_pipe(pipeline), m_buffered(buffered), m_channel(channel) {}

// Returns the subscriber count that PUBLISH reports. A buffered pipeline returns 0 instead,
// because the reply is read only at a later flush.
int64_t NotificationProducer::send(const std::string& op, const std::string& data,
                                   const std::vector<FieldValueTuple>& values) {
    std::string msg = detail::encodeFieldValues(FieldValueTuple(op, data), values);
    const char* argv[] = {"PUBLISH", m_channel.data(), msg.data()};
    // Explicit lengths let the payload contain zero bytes; 7 is the length of "PUBLISH".
    const size_t lens[] = {7, m_channel.size(), msg.size()};
    RedisCommand c;
    c.formatArgv(3, argv, lens);
    if (m_pipe) {
        if (m_buffered) {
            m_pipe->push(c, REDIS_REPLY_INTEGER);
            return 0;
        }
        // pushSync() flushes the queue first, so this message does not overtake commands pushed
        // earlier.
        auto r = m_pipe->pushSync(c);
        r->checkReplyType(REDIS_REPLY_INTEGER);
        return r->getContext()->integer;
    }
    RedisReply r(m_db, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

// A batch size of 0 becomes 1, as pops() would otherwise never take anything.
NotificationConsumer::NotificationConsumer(DBConnector* db, const std::string& channel, int pri, size_t popBatchSize)
    : RedisSubscription(db, pri), m_channel(channel), m_popBatchSize(popBatchSize ? popBatchSize : 1) {
    subscribe(channel);
}

void NotificationConsumer::parsePending() {
    while (!m_messages.empty()) {
        // Removed before decoding, so a malformed message is logged and dropped once and the ones
        // behind it still get through.
        Message m = std::move(m_messages.front());
        m_messages.pop_front();
        try {
            auto fvs = detail::decodeFieldValues(m.payload);
            if (fvs.empty()) throw RedisError("empty notification");
            Parsed p;
            p.op = fvs[0].first;
            p.data = fvs[0].second;
            p.values.assign(fvs.begin() + 1, fvs.end());
            m_parsed.push_back(std::move(p));
        } catch (const std::exception& e) {
            VOBS_LOG_ERROR("channel %s: dropping malformed notification '%s': %s", m_channel.c_str(), m.payload.c_str(),
                           e.what());
        }
    }
}

uint64_t NotificationConsumer::readData() {
    uint64_t n = RedisSubscription::readData();
    parsePending();
    return n;
}

// Throws when nothing is waiting, so callers need to know that a notification has arrived.
void NotificationConsumer::pop(std::string& op, std::string& data, std::vector<FieldValueTuple>& values) {
    if (m_parsed.empty()) throw std::runtime_error("channel " + m_channel + ": no notification to pop");
    Parsed p = std::move(m_parsed.front());
    m_parsed.pop_front();
    op = std::move(p.op);
    data = std::move(p.data);
    values = std::move(p.values);
}

// Appends at most m_popBatchSize entries and leaves the rest for the next call. The data takes the
// key's place: op "up" with data "eth0" becomes the tuple ("eth0", "up", values).
void NotificationConsumer::pops(std::deque<KeyOpFieldsValuesTuple>& vkco) {
    size_t n = 0;
    while (n < m_popBatchSize && !m_parsed.empty()) {
        Parsed p = std::move(m_parsed.front());
        m_parsed.pop_front();
        vkco.emplace_back(std::move(p.data), std::move(p.op), std::move(p.values));
        n++;
    }
}

}  // namespace vobs
