/*
 * Turns a Redis connection in subscriber mode into a pollable source of messages. Subscribing
 * sends the command on a private connection and waits for the first array reply. After that,
 * readData runs when the descriptor is readable, and handleReply sorts each reply and appends
 * messages to m_messages, from which derived tables take them.
 */
#include "table_support.h"
#include "vobs/table.h"

namespace vobs {

// A separate connection is opened because one that has subscribed can no longer serve ordinary
// commands.
RedisSubscription::RedisSubscription(const DBConnector* db, int pri) : Selectable(pri), m_sub(db->newConnector(0)) {}

void RedisSubscription::subscribe(const std::string& channel) {
    RedisCommand c;
    c.format(std::vector<std::string>{"SUBSCRIBE", channel});
    RedisReply r(m_sub.get(), c, REDIS_REPLY_ARRAY);
    // This list is kept for the error texts in readData.
    m_subscriptions += (m_subscriptions.empty() ? "" : ", ") + ("SUBSCRIBE " + channel);
}

void RedisSubscription::psubscribe(const std::string& pattern) {
    RedisCommand c;
    c.format(std::vector<std::string>{"PSUBSCRIBE", pattern});
    RedisReply r(m_sub.get(), c, REDIS_REPLY_ARRAY);
    m_subscriptions += (m_subscriptions.empty() ? "" : ", ") + ("PSUBSCRIBE " + pattern);
}

int RedisSubscription::getFd() { return m_sub->getContext()->fd; }

void RedisSubscription::handleReply(redisReply* r) {
    // hiredis hands the reply over to its caller, so it is wrapped before the first early return.
    RedisReply owner(r);
    // Subscription confirmations and the like are not messages.
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
    std::string kind = detail::ReplyFields::textOf(r->element[0]);
    const std::string from = "subscription " + m_sub->endpoint();
    // A subscribe confirmation also has three elements, so the kind must be checked along with the
    // count.
    if (kind == "message" && r->elements == 3) {
        detail::ReplyFields m(r, {"kind", "channel", "payload"}, from);
        // A plain subscription has no pattern, so that member stays empty.
        m_messages.push_back({"", m.text("channel"), m.text("payload")});
    } else if (kind == "pmessage" && r->elements == 4) {
        detail::ReplyFields m(r, {"kind", "pattern", "channel", "payload"}, from);
        m_messages.push_back({m.text("pattern"), m.text("channel"), m.text("payload")});
    }
}

uint64_t RedisSubscription::readData() {
    redisContext* c = m_sub->getContext();
    if (redisBufferRead(c) != REDIS_OK)
        throw RedisError("redis subscription (" + m_subscriptions + ") on " + m_sub->endpoint() +
                         " failed: " + c->errstr);
    // Take every complete reply hiredis has buffered: the descriptor will
    // not signal them again.
    uint64_t n = 0;
    for (;;) {
        void* r = nullptr;
        if (redisGetReplyFromReader(c, &r) != REDIS_OK)
            throw RedisError("redis subscription (" + m_subscriptions + ") on " + m_sub->endpoint() +
                             ": malformed reply: " + c->errstr);
        // Null without an error means no complete reply remains; a partial one stays in the reader
        // until more bytes arrive.
        if (!r) break;
        handleReply(static_cast<redisReply*>(r));
        n++;
    }
    // Counts every reply taken, including those handleReply ignored.
    return n;
}

}  // namespace vobs
