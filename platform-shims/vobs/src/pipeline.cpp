/*
 * Queues Redis commands as protocol text and sends them in one write, then reads one reply per
 * command in the same order. m_buffer holds the text and m_pending the expected reply type and
 * start offset of each command, so the two are filled and cleared together. The connection is
 * checked before use and replaced when lost. Failures surface as RedisError from flush(), which
 * push() also calls when the queue is full.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "vobs/dbconnector.h"
#include "vobs/logger.h"

namespace vobs {

// Works on a connection of its own, so queued replies do not mix with those of commands sent on
// db. A capacity of 0 becomes 1, which flushes on each push.
RedisPipeline::RedisPipeline(const DBConnector* db, size_t capacity)
    : m_db(db->newConnector(0)), m_capacity(capacity ? capacity : 1) {
    m_pending.reserve(m_capacity);
}

RedisPipeline::~RedisPipeline() {
    // An exception leaving a destructor would terminate the process, so a failed flush is only
    // logged.
    try {
        flush();
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("pipeline flush on destruction failed, %zu commands not sent: %s", m_pending.size(), e.what());
    }
}

void RedisPipeline::push(const RedisCommand& command, int expectedType) {
    // The offset is taken before the text is appended: after a first command of 30 bytes, the
    // second starts at 30.
    m_pending.push_back({expectedType, m_buffer.size()});
    m_buffer.append(command.c_str(), command.length());
    // A push that fills the queue can therefore throw for a command queued earlier.
    if (m_pending.size() >= m_capacity) flush();
}

std::unique_ptr<RedisReply> RedisPipeline::pushSync(const RedisCommand& command) {
    // Sends older commands first to keep the order. With an empty queue flush() returns without
    // testing the connection, hence the check that follows.
    flush();
    ensureConnected();
    return std::make_unique<RedisReply>(m_db.get(), command);
}

// A reconnect replaces m_db, so the pointer should not be kept across later calls on the pipeline.
DBConnector* RedisPipeline::getDBConnector() {
    ensureConnected();
    return m_db.get();
}

// A connection with nothing outstanding should be silent: anything readable
// is the server's end of file (or garbage that would desynchronise replies).
bool RedisPipeline::connectionUsable() const {
    redisContext* c = m_db->getContext();
    if (m_broken || !c || c->err || c->fd < 0) return false;
    pollfd p{c->fd, POLLIN, 0};
    int rc;
    do {
        // A timeout of 0 only looks and does not wait. Just a result of 0, meaning nothing to read
        // and no error, counts as usable.
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

void RedisPipeline::reconnect() {
    std::string endpoint = m_db->endpoint();
    VOBS_LOG_WARN("pipeline connection %s to %s lost, connecting again", endpoint.c_str(), m_db->getDbName().c_str());
    m_db = m_db->newConnector(0);  // throws RedisError while the server is away
    // Reached only with a new connection; if connecting throws, m_broken is unchanged and the next
    // use tries again.
    m_broken = false;
    m_reconnects++;
}

void RedisPipeline::ensureConnected() {
    if (!connectionUsable()) reconnect();
}

std::string RedisPipeline::commandName(size_t index) const {
    // "*N\r\n$len\r\nNAME\r\n...": pick NAME out of the queued text.
    size_t a = m_buffer.find("\r\n", m_pending[index].offset);
    // For "*2\r\n$3\r\nGET\r\n" at offset 0, a is 2, b is 6 and e is 11, so three characters from
    // position 8 are taken: GET.
    size_t b = a == std::string::npos ? a : m_buffer.find("\r\n", a + 2);
    size_t e = b == std::string::npos ? b : m_buffer.find("\r\n", b + 2);
    if (e == std::string::npos) return "?";
    return m_buffer.substr(b + 2, e - b - 2);
}

// Returns false only if no byte was sent, which lets flush() repeat the batch. Once a part has
// gone out, the server may have run some commands and a repeat could run them twice, so the batch
// is discarded and this throws.
bool RedisPipeline::writeBatch() {
    int fd = m_db->getContext()->fd;
    size_t sent = 0;
    while (sent < m_buffer.size()) {
        ssize_t n = ::send(fd, m_buffer.data() + sent, m_buffer.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        int err = errno;
        m_broken = true;
        if (sent == 0) return false;
        // Built before the queue is cleared, because the command name and the count come from it.
        std::string text = "redis pipeline " + commandName(0) + " on " + m_db->endpoint() +
                           ": connection lost while sending a batch of " + std::to_string(m_pending.size()) +
                           " commands: " + std::strerror(err);
        m_pending.clear();
        m_buffer.clear();
        throw RedisError(text);
    }
    return true;
}

// If the batch cannot be sent at all, this throws with the queue intact, and a later flush tries
// it again.
void RedisPipeline::flush() {
    if (m_pending.empty()) return;
    ensureConnected();
    if (!writeBatch()) {
        // Nothing of the batch reached the old connection.
        reconnect();
        if (!writeBatch())
            throw RedisError("redis pipeline " + commandName(0) + " on " + m_db->endpoint() +
                             ": cannot send: " + std::strerror(errno));
    }
    m_roundTrips++;

    // Fetched only now, since a reconnect above replaces the context.
    redisContext* c = m_db->getContext();
    std::string firstError;
    const size_t n = m_pending.size();
    for (size_t i = 0; i < n; i++) {
        void* r = nullptr;
        if (redisGetReply(c, &r) != REDIS_OK || !r) {
            if (r) freeReplyObject(r);
            // Commands without a reply may still have run, so they are dropped and not sent again.
            m_broken = true;
            std::string text = "redis pipeline " + commandName(i) + " on " + m_db->endpoint() + ": " +
                               (c->err ? c->errstr : "no reply") + " (" + std::to_string(n - i) +
                               " commands without a reply)";
            m_pending.clear();
            m_buffer.clear();
            throw RedisError(text);
        }
        auto* reply = static_cast<redisReply*>(r);
        int expected = m_pending[i].expectedType;
        // Only the first mismatch is kept, and the loop goes on: replies left unread would be
        // taken for answers to the next batch. An error reply has its own type, so it counts as a
        // mismatch unless ANY_REPLY was expected.
        if (firstError.empty() && expected != ANY_REPLY && reply->type != expected)
            firstError = "redis pipeline " + commandName(i) + ": expected " + RedisReply::typeName(expected) +
                         " reply, got " + RedisReply::typeName(reply->type) + " (" + RedisReply::to_string(reply) + ")";
        freeReplyObject(reply);
    }
    m_pending.clear();
    m_buffer.clear();
    if (!firstError.empty()) throw RedisError(firstError);
}

// Returns the SHA1 digest by which EVALSHA can run the script. Queued commands are flushed first,
// so their replies cannot be mistaken for the digest.
std::string RedisPipeline::loadRedisScript(const std::string& script) {
    flush();
    ensureConnected();
    RedisCommand c;
    c.format(std::vector<std::string>{"SCRIPT", "LOAD", script});
    RedisReply r(m_db.get(), c, REDIS_REPLY_STRING);
    return std::string(r.getContext()->str, r.getContext()->len);
}

}  // namespace vobs
