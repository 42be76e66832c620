/*
 * Passes on table changes as state per key, with Lua scripts doing the server-side work. The
 * producer names a channel, a key set and a state hash for the key, and its delete script also
 * gets a set of deleted keys. The consumer subscribes to the channel for wake-ups and pops batches
 * using the two sets and the hash prefix. m_pending starts as the size of the key set and is then
 * refreshed by each pop.
 */
#include "table_support.h"
#include "vobs/table.h"

namespace vobs {

ProducerStateTable::ProducerStateTable(DBConnector* db, const std::string& tableName)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      m_db(db),
      m_setSha(detail::loadTableScript(db, detail::kProducerStateTableSet)),
      m_delSha(detail::loadTableScript(db, detail::kProducerStateTableDel)) {}

// The operation name is ignored; set and del differ by the script they run.
void ProducerStateTable::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string&,
                             const std::string& prefix) {
    // The key comes first, then fields and values in turn: key k with the pair a=1 sends k, a, 1.
    std::vector<std::string> args{prefix + key};
    for (auto& fv : values) {
        args.push_back(fv.first);
        args.push_back(fv.second);
    }
    detail::runTableScript(m_db, m_setSha, detail::kProducerStateTableSet,
                           {getChannelName(), getKeySetName(), getStateHashPrefix() + prefix + key}, args);
}

void ProducerStateTable::del(const std::string& key, const std::string&, const std::string& prefix) {
    detail::runTableScript(m_db, m_delSha, detail::kProducerStateTableDel,
                           {getChannelName(), getKeySetName(), getStateHashPrefix() + prefix + key, getDelKeySetName()},
                           {prefix + key});
}

ConsumerStateTable::ConsumerStateTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_db(db),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128),
      m_sha(detail::loadTableScript(db, detail::kConsumerStateTablePops)) {
    // Subscribe before counting, so that a key announced between the two steps is not missed.
    subscribe(getChannelName());
    m_pending = detail::countOf(m_db, "SCARD", getKeySetName());
}

void ConsumerStateTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix) {
    m_messages.clear();
    auto r = detail::runTableScript(m_db, m_sha, detail::kConsumerStateTablePops, {getKeySetName(), getDelKeySetName()},
                                    {std::to_string(m_popBatchSize), getStateHashPrefix(), prefix + getKeyName("")});
    m_pending = detail::readPopReply(*r, detail::kConsumerStateTablePops, [&](const detail::ReplyFields& e) {
        // Fields arrive as a nested array here, not as JSON text as in ConsumerTable, so no
        // decoding can fail.
        vkco.emplace_back(e.text("key"), e.text("op"), e.pairs("fields"));
    });
}

}  // namespace vobs
