/*
 * Reads and writes table entries as Redis hashes, one hash per key. Writes go through write, which
 * either runs the command at once or pushes it on a pipeline. Reads go through readConnection,
 * which flushes a pipeline first, so queued writes are visible to them. One of m_db and m_pipe is
 * set, depending on the constructor used.
 */
#include "vobs/table.h"

#include "table_support.h"

namespace vobs {

// A connection without a database name has no configured separator to look up, so ":" is used.
Table::Table(DBConnector* db, const std::string& tableName)
    : TableBase(db->getDbId(), tableName,
                db->getDbName().empty() ? std::string(":") : DBConfig::getSeparator(db->getDbName())),
      m_db(db) {}

Table::Table(RedisPipeline* pipeline, const std::string& tableName, bool buffered)
    : TableBase(pipeline->getDbId(), tableName,
                pipeline->getDbName().empty() ? std::string(":") : DBConfig::getSeparator(pipeline->getDbName())),
      m_pipe(pipeline),
      m_buffered(buffered) {}

void Table::write(const RedisCommand& cmd, int expectedType) {
    if (m_pipe) {
        m_pipe->push(cmd, expectedType);
        // A buffered table leaves commands in the pipeline until flush, or until a read forces
        // them out.
        if (!m_buffered) m_pipe->flush();
        return;
    }
    // Constructing the reply runs the command and checks its type; the value itself is not needed.
    RedisReply r(m_db, cmd, expectedType);
}

void Table::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string&,
                const std::string&) {
    // HSET needs at least one pair, so an empty list writes nothing and creates no key.
    if (values.empty()) return;
    RedisCommand c;
    c.formatHSET(getKeyName(key), values);
    write(c, REDIS_REPLY_INTEGER);
}

void Table::del(const std::string& key, const std::string&, const std::string&) {
    RedisCommand c;
    c.formatDEL(getKeyName(key));
    write(c, REDIS_REPLY_INTEGER);
}

void Table::hset(const std::string& key, const std::string& field, const std::string& value, const std::string&,
                 const std::string&) {
    RedisCommand c;
    c.format(std::vector<std::string>{"HSET", getKeyName(key), field, value});
    write(c, REDIS_REPLY_INTEGER);
}

void Table::hdel(const std::string& key, const std::string& field, const std::string&, const std::string&) {
    RedisCommand c;
    c.formatHDEL(getKeyName(key), field);
    write(c, REDIS_REPLY_INTEGER);
}

namespace {

// Chooses the connection for a read. The pipeline is flushed before its connection is used
// directly, since replies still outstanding there would otherwise mix with the answer.
DBConnector* readConnection(DBConnector* db, RedisPipeline* pipe) {
    if (db) return db;
    pipe->flush();
    return pipe->getDBConnector();
}

}  // namespace

bool Table::get(const std::string& key, std::vector<FieldValueTuple>& values) {
    values = readConnection(m_db, m_pipe)->hgetallOrdered(getKeyName(key));
    return !values.empty();
}

bool Table::hget(const std::string& key, const std::string& field, std::string& value) {
    auto v = readConnection(m_db, m_pipe)->hget(getKeyName(key), field);
    // A missing field leaves value as the caller passed it.
    if (!v) return false;
    value = *v;
    return true;
}

void Table::getKeys(std::vector<std::string>& keys) {
    auto all = readConnection(m_db, m_pipe)->keys(detail::globEscape(getKeyName("")) + "*");
    keys.clear();
    // The table prefix is cut off each key: if getKeyName("") is "PORT:", n is 5 and
    // "PORT:Ethernet0" becomes "Ethernet0".
    size_t n = getKeyName("").size();
    for (auto& k : all) keys.push_back(k.substr(n));
}

void Table::dump(TableDump& out) {
    out.clear();
    std::vector<std::string> keys;
    getKeys(keys);
    DBConnector* db = readConnection(m_db, m_pipe);
    // Keys are read one by one, so the dump is not a single snapshot; writers may change the table
    // in between.
    for (auto& k : keys) out[k] = db->hgetall(getKeyName(k));
}

void Table::flush() {
    if (m_pipe) m_pipe->flush();
}

}  // namespace vobs
