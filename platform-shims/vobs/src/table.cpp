#include "vobs/table.h"

#include <nlohmann/json.hpp>

#include "vobs/logger.h"

namespace vobs {

namespace {

std::string encodeFieldValues(const std::vector<FieldValueTuple>& values) {
    nlohmann::json arr = nlohmann::json::array();
    for (auto& fv : values) {
        arr.push_back(fv.first);
        arr.push_back(fv.second);
    }
    try {
        return arr.dump();
    } catch (const std::exception& e) {
        throw RedisError(std::string("field/value pairs are not valid UTF-8 text: ") + e.what());
    }
}

std::vector<FieldValueTuple> decodeFieldValues(const std::string& text) {
    auto arr = nlohmann::json::parse(text);
    if (!arr.is_array() || arr.size() % 2) throw RedisError("malformed field/value list: " + text);
    std::vector<FieldValueTuple> out;
    for (size_t i = 0; i < arr.size(); i += 2)
        out.emplace_back(arr[i].get<std::string>(), arr[i + 1].get<std::string>());
    return out;
}

std::string str(const redisReply* r) {
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) return std::string(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return "";
}

std::vector<FieldValueTuple> pairsOf(const redisReply* arr) {
    std::vector<FieldValueTuple> out;
    if (arr->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i + 1 < arr->elements; i += 2) out.emplace_back(str(arr->element[i]), str(arr->element[i + 1]));
    return out;
}

// Escapes glob characters so a prefix matches only itself.
std::string globEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::unique_ptr<RedisReply> evalScript(DBConnector* db, const std::string& script, const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> cmd{"EVAL", script, std::to_string(keys.size())};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    cmd.insert(cmd.end(), args.begin(), args.end());
    RedisCommand c;
    c.format(cmd);
    return std::make_unique<RedisReply>(db, c);
}

const char* QUEUE_PUSH = R"(
redis.call('LPUSH', KEYS[1], ARGV[1], ARGV[2], ARGV[3])
redis.call('PUBLISH', KEYS[2], 'G')
return 0)";

const char* QUEUE_POP = R"(
local rets = {}
local n = tonumber(ARGV[1])
for i = 1, n do
  local key = redis.call('RPOP', KEYS[1])
  if not key then break end
  local fvs = redis.call('RPOP', KEYS[1])
  local op = redis.call('RPOP', KEYS[1])
  table.insert(rets, {key, op, fvs})
  if ARGV[2] == '1' then
    if op == 'SET' then
      local t = cjson.decode(fvs)
      if #t > 0 then redis.call('HSET', ARGV[3] .. key, unpack(t)) end
    elseif op == 'DEL' then
      redis.call('DEL', ARGV[3] .. key)
    end
  end
end
return {rets, redis.call('LLEN', KEYS[1])})";

const char* STATE_SET = R"(
redis.call('SADD', KEYS[2], ARGV[1])
for i = 2, #ARGV, 2 do redis.call('HSET', KEYS[3], ARGV[i], ARGV[i + 1]) end
redis.call('PUBLISH', KEYS[1], 'G')
return 0)";

const char* STATE_DEL = R"(
redis.call('SADD', KEYS[2], ARGV[1])
redis.call('SADD', KEYS[4], ARGV[1])
redis.call('DEL', KEYS[3])
redis.call('PUBLISH', KEYS[1], 'G')
return 0)";

const char* STATE_POP = R"(
local n = tonumber(ARGV[1])
local rets = {}
while #rets < n do
  local key = redis.call('SRANDMEMBER', KEYS[1])
  if not key then break end
  local st = ARGV[2] .. key
  local deleted = redis.call('SISMEMBER', KEYS[2], key) == 1
  local fv = redis.call('HGETALL', st)
  local count = (deleted and 1 or 0) + (#fv > 0 and 1 or 0)
  -- A key gives up to two entries (DEL, then SET): one that would overflow
  -- the batch waits for the next pop.
  if #rets > 0 and #rets + count > n then break end
  redis.call('SREM', KEYS[1], key)
  if deleted then
    redis.call('SREM', KEYS[2], key)
    redis.call('DEL', ARGV[3] .. key)
    table.insert(rets, {key, 'DEL', {}})
  end
  if #fv > 0 then
    redis.call('HSET', ARGV[3] .. key, unpack(fv))
    redis.call('DEL', st)
    table.insert(rets, {key, 'SET', fv})
  end
end
return {rets, redis.call('SCARD', KEYS[1])})";

long long countOf(DBConnector* db, const char* cmd, const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{cmd, key});
    RedisReply r(db, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

// The pop scripts answer {entries, entries left}.
redisReply* popEntries(RedisReply& r, const std::string& source, long long& left) {
    redisReply* top = r.getContext();
    if (top->type != REDIS_REPLY_ARRAY || top->elements != 2 || top->element[0]->type != REDIS_REPLY_ARRAY)
        throw RedisError("malformed pop reply from " + source);
    left = top->element[1]->integer;
    return top->element[0];
}

}  // namespace

// ---------------------------------------------------------------- enumerable/poppable

void TableEntryEnumerable::getContent(std::vector<KeyOpFieldsValuesTuple>& tuples) {
    std::vector<std::string> keys;
    getKeys(keys);
    tuples.clear();
    for (auto& key : keys) {
        std::vector<FieldValueTuple> values;
        if (get(key, values)) tuples.emplace_back(key, "SET", std::move(values));
    }
}

void TableEntryPoppable::pop(KeyOpFieldsValuesTuple& kco, const std::string& prefix) {
    // Pops a batch and keeps the rest for later calls.
    auto& q = m_popLeftovers;
    if (q.empty()) pops(q, prefix);
    if (q.empty()) {
        kco = KeyOpFieldsValuesTuple{};
        return;
    }
    kco = std::move(q.front());
    q.pop_front();
}

// ---------------------------------------------------------------- Table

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
        if (!m_buffered) m_pipe->flush();
        return;
    }
    RedisReply r(m_db, cmd, expectedType);
}

void Table::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string&,
                const std::string&) {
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

static DBConnector* readConnection(DBConnector* db, RedisPipeline* pipe) {
    if (db) return db;
    pipe->flush();
    return pipe->getDBConnector();
}

bool Table::get(const std::string& key, std::vector<FieldValueTuple>& values) {
    values = readConnection(m_db, m_pipe)->hgetallOrdered(getKeyName(key));
    return !values.empty();
}

bool Table::hget(const std::string& key, const std::string& field, std::string& value) {
    auto v = readConnection(m_db, m_pipe)->hget(getKeyName(key), field);
    if (!v) return false;
    value = *v;
    return true;
}

void Table::getKeys(std::vector<std::string>& keys) {
    auto all = readConnection(m_db, m_pipe)->keys(globEscape(getKeyName("")) + "*");
    keys.clear();
    size_t n = getKeyName("").size();
    for (auto& k : all) keys.push_back(k.substr(n));
}

void Table::dump(TableDump& out) {
    out.clear();
    std::vector<std::string> keys;
    getKeys(keys);
    DBConnector* db = readConnection(m_db, m_pipe);
    for (auto& k : keys) out[k] = db->hgetall(getKeyName(k));
}

void Table::flush() {
    if (m_pipe) m_pipe->flush();
}

// ---------------------------------------------------------------- subscription

RedisSubscription::RedisSubscription(const DBConnector* db, int pri) : Selectable(pri), m_sub(db->newConnector(0)) {}

void RedisSubscription::subscribe(const std::string& channel) {
    RedisCommand c;
    c.format(std::vector<std::string>{"SUBSCRIBE", channel});
    RedisReply r(m_sub.get(), c, REDIS_REPLY_ARRAY);
}

void RedisSubscription::psubscribe(const std::string& pattern) {
    RedisCommand c;
    c.format(std::vector<std::string>{"PSUBSCRIBE", pattern});
    RedisReply r(m_sub.get(), c, REDIS_REPLY_ARRAY);
}

int RedisSubscription::getFd() { return m_sub->getContext()->fd; }

void RedisSubscription::handleReply(redisReply* r) {
    RedisReply owner(r);
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
    std::string kind = str(r->element[0]);
    if (kind == "message") {
        m_messages.push_back({"", str(r->element[1]), str(r->element[2])});
    } else if (kind == "pmessage" && r->elements >= 4) {
        m_messages.push_back({str(r->element[1]), str(r->element[2]), str(r->element[3])});
    }
}

uint64_t RedisSubscription::readData() {
    redisContext* c = m_sub->getContext();
    if (redisBufferRead(c) != REDIS_OK)
        throw RedisError("subscription connection " + m_sub->endpoint() + " failed: " + c->errstr);
    // Take every complete reply hiredis has buffered: the descriptor will
    // not signal them again.
    uint64_t n = 0;
    for (;;) {
        void* r = nullptr;
        if (redisGetReplyFromReader(c, &r) != REDIS_OK)
            throw RedisError("subscription connection " + m_sub->endpoint() + ": malformed reply: " + c->errstr);
        if (!r) break;
        handleReply(static_cast<redisReply*>(r));
        n++;
    }
    return n;
}

// ---------------------------------------------------------------- producer/consumer queue

ProducerTable::ProducerTable(DBConnector* db, const std::string& tableName)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())), m_db(db) {}

void ProducerTable::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string& op,
                        const std::string& prefix) {
    evalScript(m_db, QUEUE_PUSH, {getKeyValueOpQueueTableName(), getChannelName()},
               {prefix + key, encodeFieldValues(values), op});
}

void ProducerTable::del(const std::string& key, const std::string& op, const std::string& prefix) {
    evalScript(m_db, QUEUE_PUSH, {getKeyValueOpQueueTableName(), getChannelName()}, {prefix + key, "[]", op});
}

ConsumerTable::ConsumerTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_db(db),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128) {
    subscribe(getChannelName());
    m_queued = countOf(m_db, "LLEN", getKeyValueOpQueueTableName());
}

bool ConsumerTable::empty() { return countOf(m_db, "LLEN", getKeyValueOpQueueTableName()) == 0; }

void ConsumerTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix) {
    m_messages.clear();
    auto r = evalScript(m_db, QUEUE_POP, {getKeyValueOpQueueTableName()},
                        {std::to_string(m_popBatchSize), m_modifyRedis ? "1" : "0", prefix + getKeyName("")});
    redisReply* entries = popEntries(*r, getKeyValueOpQueueTableName(), m_queued);
    for (size_t i = 0; i < entries->elements; i++) {
        redisReply* e = entries->element[i];
        std::string key = str(e->element[0]);
        std::string op = str(e->element[1]);
        std::string fvs = str(e->element[2]);
        try {
            vkco.emplace_back(key, op, decodeFieldValues(fvs));
        } catch (const std::exception& ex) {
            // Still delivered, so the caller sees the entry and can refuse it.
            VOBS_LOG_ERROR("%s: entry %s has a malformed field list: %s", getTableName().c_str(), key.c_str(),
                           ex.what());
            vkco.emplace_back(key, op, std::vector<FieldValueTuple>{});
        }
    }
}

// ---------------------------------------------------------------- state tables

ProducerStateTable::ProducerStateTable(DBConnector* db, const std::string& tableName)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())), m_db(db) {}

void ProducerStateTable::set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string&,
                             const std::string& prefix) {
    std::vector<std::string> args{prefix + key};
    for (auto& fv : values) {
        args.push_back(fv.first);
        args.push_back(fv.second);
    }
    evalScript(m_db, STATE_SET, {getChannelName(), getKeySetName(), getStateHashPrefix() + prefix + key}, args);
}

void ProducerStateTable::del(const std::string& key, const std::string&, const std::string& prefix) {
    evalScript(m_db, STATE_DEL,
               {getChannelName(), getKeySetName(), getStateHashPrefix() + prefix + key, getDelKeySetName()},
               {prefix + key});
}

ConsumerStateTable::ConsumerStateTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_db(db),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128) {
    subscribe(getChannelName());
    m_pending = countOf(m_db, "SCARD", getKeySetName());
}

void ConsumerStateTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix) {
    m_messages.clear();
    auto r = evalScript(m_db, STATE_POP, {getKeySetName(), getDelKeySetName()},
                        {std::to_string(m_popBatchSize), getStateHashPrefix(), prefix + getKeyName("")});
    redisReply* entries = popEntries(*r, getKeySetName(), m_pending);
    for (size_t i = 0; i < entries->elements; i++) {
        redisReply* e = entries->element[i];
        vkco.emplace_back(str(e->element[0]), str(e->element[1]), pairsOf(e->element[2]));
    }
}

SubscriberStateTable::SubscriberStateTable(DBConnector* db, const std::string& tableName, int popBatchSize, int pri)
    : TableBase(db->getDbId(), tableName, DBConfig::getSeparator(db->getDbName())),
      RedisSubscription(db, pri),
      m_reader(db->newConnector(0)),
      m_popBatchSize(popBatchSize > 0 ? popBatchSize : 128) {
    // Subscribe first, then read what is there: a change in between is
    // delivered twice rather than lost.
    psubscribe("__keyspace@" + std::to_string(m_dbId) + "__:" + globEscape(getKeyName("")) + "*");
    Table table(m_reader.get(), tableName);
    std::vector<std::string> keys;
    table.getKeys(keys);
    for (auto& key : keys) {
        try {
            auto values = m_reader->hgetallOrdered(getKeyName(key));
            if (!values.empty()) m_buffer.emplace_back(key, "SET", std::move(values));
        } catch (const RedisError& e) {
            VOBS_LOG_WARN("%s: skipping key %s: %s", tableName.c_str(), key.c_str(), e.what());
        }
    }
}

void SubscriberStateTable::pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string&) {
    int n = 0;
    while (n < m_popBatchSize && !m_buffer.empty()) {
        vkco.push_back(std::move(m_buffer.front()));
        m_buffer.pop_front();
        n++;
    }
    const std::string prefix = "__keyspace@" + std::to_string(m_dbId) + "__:" + getKeyName("");
    while (n < m_popBatchSize && !m_messages.empty()) {
        Message m = std::move(m_messages.front());
        m_messages.pop_front();
        if (m.channel.compare(0, prefix.size(), prefix) != 0) continue;
        std::string key = m.channel.substr(prefix.size());
        std::string full = getKeyName(key);
        std::vector<FieldValueTuple> values;
        try {
            values = m_reader->hgetallOrdered(full);
        } catch (const RedisError& e) {
            // Not a hash (another writer's key with our prefix).
            VOBS_LOG_WARN("%s: skipping key %s: %s", getTableName().c_str(), key.c_str(), e.what());
            continue;
        }
        if (values.empty())
            vkco.emplace_back(key, "DEL", std::vector<FieldValueTuple>{});
        else
            vkco.emplace_back(key, "SET", std::move(values));
        n++;
    }
}

// ---------------------------------------------------------------- notifications

NotificationProducer::NotificationProducer(DBConnector* db, const std::string& channel)
    : m_db(db), m_channel(channel) {}

NotificationProducer::NotificationProducer(RedisPipeline* pipeline, const std::string& channel, bool buffered)
    : m_pipe(pipeline), m_buffered(buffered), m_channel(channel) {}

int64_t NotificationProducer::send(const std::string& op, const std::string& data,
                                   const std::vector<FieldValueTuple>& values) {
    std::vector<FieldValueTuple> all;
    all.reserve(values.size() + 1);
    all.emplace_back(op, data);
    all.insert(all.end(), values.begin(), values.end());
    std::string msg = encodeFieldValues(all);
    RedisCommand c;
    c.format(std::vector<std::string>{"PUBLISH", m_channel, msg});
    if (m_pipe) {
        if (m_buffered) {
            m_pipe->push(c, REDIS_REPLY_INTEGER);
            return 0;
        }
        auto r = m_pipe->pushSync(c);
        r->checkReplyType(REDIS_REPLY_INTEGER);
        return r->getContext()->integer;
    }
    RedisReply r(m_db, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

NotificationConsumer::NotificationConsumer(DBConnector* db, const std::string& channel, int pri, size_t popBatchSize)
    : RedisSubscription(db, pri), m_channel(channel), m_popBatchSize(popBatchSize ? popBatchSize : 1) {
    subscribe(channel);
}

void NotificationConsumer::parsePending() {
    while (!m_messages.empty()) {
        Message m = std::move(m_messages.front());
        m_messages.pop_front();
        try {
            auto fvs = decodeFieldValues(m.payload);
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

void NotificationConsumer::pop(std::string& op, std::string& data, std::vector<FieldValueTuple>& values) {
    if (m_parsed.empty()) throw std::runtime_error("channel " + m_channel + ": no notification to pop");
    Parsed p = std::move(m_parsed.front());
    m_parsed.pop_front();
    op = std::move(p.op);
    data = std::move(p.data);
    values = std::move(p.values);
}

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
