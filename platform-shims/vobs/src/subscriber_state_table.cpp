/*
 * Delivers the present content of a table and then its later changes, using Redis keyspace
 * notifications. The constructor fills m_buffer with a SET for each non-empty hash. Afterwards
 * pops empties that buffer first, then turns queued notifications into SET or DEL by reading the
 * key afresh through m_reader, as the subscribed connection cannot do so.
 */
#include "table_support.h"
#include "vobs/logger.h"
#include "vobs/table.h"

namespace vobs {

SubscriberStateTable::SubscriberStateTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_reader(db->newConnector(0)),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128) {
    // Subscribe first, then read what is there: a change in between is
    // delivered twice rather than lost.
    psubscribe("__keyspace@" + std::to_string(m_dbId) + "__:" + detail::globEscape(getKeyName("")) + "*");
    Table table(m_reader.get(), tableName);
    std::vector<std::string> keys;
    table.getKeys(keys);
    for (auto& key : keys) {
        try {
            auto values = m_reader->hgetallOrdered(getKeyName(key));
            // An empty result means the key vanished after getKeys listed it, so there is nothing
            // to report as SET.
            if (!values.empty()) m_buffer.emplace_back(key, "SET", std::move(values));
        } catch (const RedisError& e) {
            VOBS_LOG_WARN("%s: skipping key %s: %s", tableName.c_str(), key.c_str(), e.what());
        }
    }
}

void SubscriberStateTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string&) {
    int n = 0;
    // The initial content goes out before notifications, so an old snapshot cannot follow a newer
    // change to the same key.
    while (n < m_popBatchSize && !m_buffer.empty()) {
        vkco.push_back(std::move(m_buffer.front()));
        m_buffer.pop_front();
        n++;
    }
    // For database 4 this starts with __keyspace@4__: and the table's own key prefix follows.
    const std::string prefix = "__keyspace@" + std::to_string(m_dbId) + "__:" + getKeyName("");
    while (n < m_popBatchSize && !m_messages.empty()) {
        Message m = std::move(m_messages.front());
        m_messages.pop_front();
        if (m.channel.compare(0, prefix.size(), prefix) != 0) continue;
        std::string key = m.channel.substr(prefix.size());
        std::string full = getKeyName(key);
        std::vector<FieldValueTuple> values;
        try {
            // The event name in the payload is not consulted. Two quick changes to a key can
            // therefore give two entries with the same, latest values.
            values = m_reader->hgetallOrdered(full);
        } catch (const RedisError& e) {
            // Not a hash (another writer's key with our prefix).
            VOBS_LOG_WARN("%s: skipping key %s: %s", getTableName().c_str(), key.c_str(), e.what());
            continue;
        }
        // Redis keeps no empty hashes, so no fields means the key is gone.
        if (values.empty())
            vkco.emplace_back(key, "DEL", std::vector<FieldValueTuple>{});
        else
            vkco.emplace_back(key, "SET", std::move(values));
        // Skipped messages do not reach this, so they use up none of the batch.
        n++;
    }
}

}  // namespace vobs
