/*
 * Queues table changes on a Redis server and takes them off again in batches, both through
 * server-side Lua scripts. ProducerTable hands its script the queue and channel names with one
 * key, encoded field list and operation. ConsumerTable subscribes to the same channel to be woken,
 * then pops from the queue itself, so message contents play no part. Each pop also returns how
 * many entries are left, which refreshes m_queued.
 */
#include "table_support.h"
#include "vobs/logger.h"
#include "vobs/table.h"

namespace vobs {

ProducerTable::ProducerTable(DBConnector* db, const std::string& tableName)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      m_db(db),
      m_sha(detail::loadTableScript(db, detail::kProducerTablePush)) {}

void ProducerTable::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string& op,
                        const std::string& prefix) {
    // Built by moves: the field list's text can be large.
    std::vector<std::string> args;
    // Exactly three arguments follow, in the order key, field list, operation; del passes the same
    // three.
    args.reserve(3);
    args.push_back(prefix + key);
    args.push_back(detail::encodeFieldValues(values));
    args.push_back(op);
    detail::runTableScript(m_db, m_sha, detail::kProducerTablePush, {getKeyValueOpQueueTableName(), getChannelName()},
                           args);
}

void ProducerTable::del(const std::string& key, const std::string& op, const std::string& prefix) {
    // "[]" is what encodeFieldValues gives for no pairs, so a consumer decodes a deletion to an
    // empty field list.
    detail::runTableScript(m_db, m_sha, detail::kProducerTablePush, {getKeyValueOpQueueTableName(), getChannelName()},
                           {prefix + key, "[]", op});
}

// A batch size of zero or less falls back to 128.
ConsumerTable::ConsumerTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_db(db),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128),
      m_sha(detail::loadTableScript(db, detail::kConsumerTablePops)) {
    // Subscribe before counting. Redis does not keep published messages, so an entry announced
    // between a count and a later subscription would be missed by both.
    subscribe(getChannelName());
    m_queued = detail::countOf(m_db, "LLEN", getKeyValueOpQueueTableName());
}

// Asks the server instead of using m_queued, which is as old as the last pop.
bool ConsumerTable::empty() { return detail::countOf(m_db, "LLEN", getKeyValueOpQueueTableName()) == 0; }

void ConsumerTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix) {
    // Wake-ups are dropped before the script runs; one arriving later stays for the next round.
    m_messages.clear();
    auto r =
        detail::runTableScript(m_db, m_sha, detail::kConsumerTablePops, {getKeyValueOpQueueTableName()},
                               {std::to_string(m_popBatchSize), m_modifyRedis ? "1" : "0", prefix + getKeyName("")});
    m_queued = detail::readPopReply(*r, detail::kConsumerTablePops, [&](const detail::ReplyFields& e) {
        std::string key = e.text("key");
        std::string op = e.text("op");
        try {
            // A text field is read where the reply holds it, not copied first.
            const redisReply* fields = e.get("fields");
            if (fields->type == REDIS_REPLY_STRING || fields->type == REDIS_REPLY_STATUS)
                vkco.emplace_back(key, op, detail::decodeFieldValues(std::string_view(fields->str, fields->len)));
            else
                vkco.emplace_back(key, op, detail::decodeFieldValues(detail::ReplyFields::textOf(fields)));
        } catch (const std::exception& ex) {
            // Still delivered, so the caller sees the entry and can refuse it.
            VOBS_LOG_ERROR("%s: entry %s has a malformed field list: %s", getTableName().c_str(), key.c_str(),
                           ex.what());
            vkco.emplace_back(key, op, std::vector<FieldValueTuple>{});
        }
    });
}

}  // namespace vobs
