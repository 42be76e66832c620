// Common switch-state library: tables, producer/consumer queues, state
// tables, subscriber tables and notification channels.
//
// Redis layout (every writer and reader, including test stand-ins written
// with redis-cli or Python, uses exactly this). <T> is the table name, <S>
// the database's separator from the layout file, <db> its index.
//
//   Table                  hash "<T><S><key>", one field per attribute.
//
//   ProducerTable /        list "<T>_KEY_VALUE_OP_QUEUE": LPUSH of three
//   ConsumerTable          strings per entry, in order: key, JSON array of
//                          fields and values ["f1","v1","f2","v2",...], op.
//                          The consumer RPOPs them (oldest first). After each
//                          push the producer PUBLISHes "G" on
//                          "<T>_CHANNEL@<db>". A consumer with modifyRedis
//                          (default) applies op "SET" (HSET of the fields
//                          into "<T><S><key>") and "DEL" (DEL of it); other
//                          ops are passed on untouched.
//
//   ProducerStateTable /   set: HSET "_<T><S><key>" fields, SADD
//   ConsumerStateTable     "<T>_KEY_SET" key. del: SADD "<T>_KEY_SET" key,
//                          SADD "<T>_DEL_SET" key, DEL "_<T><S><key>".
//                          Both then PUBLISH "G" on "<T>_CHANNEL@<db>". The
//                          consumer takes each key of KEY_SET: if it is in
//                          DEL_SET, it deletes "<T><S><key>" and delivers
//                          (key, "DEL"); then, if the staging hash exists, it
//                          merges it into "<T><S><key>" and delivers (key,
//                          "SET", the staged fields).
//
//   SubscriberStateTable   reads "<T><S>*" hashes (existing ones first) and
//                          follows keyspace notifications
//                          ("__keyspace@<db>__:<T><S><key>", server setting
//                          notify-keyspace-events with K and A flags): every
//                          change delivers (key, "SET", all current fields)
//                          or (key, "DEL") when the hash is gone.
//
//   NotificationProducer / PUBLISH on the channel name of a JSON array of
//   NotificationConsumer   strings: [op, data, f1, v1, f2, v2, ...].
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "vobs/dbconnector.h"
#include "vobs/select.h"

namespace vobs {

using KeyOpFieldsValuesTuple = std::tuple<std::string, std::string, std::vector<FieldValueTuple>>;
inline const std::string& kfvKey(const KeyOpFieldsValuesTuple& t) { return std::get<0>(t); }
inline const std::string& kfvOp(const KeyOpFieldsValuesTuple& t) { return std::get<1>(t); }
inline const std::vector<FieldValueTuple>& kfvFieldsValues(const KeyOpFieldsValuesTuple& t) { return std::get<2>(t); }

using TableDump = std::map<std::string, std::map<std::string, std::string>>;

class TableBase {
public:
    TableBase(int dbId, const std::string& tableName, const std::string& separator)
        : m_dbId(dbId), m_tableName(tableName), m_separator(separator) {}
    virtual ~TableBase() = default;

    const std::string& getTableName() const { return m_tableName; }
    const std::string& getTableNameSeparator() const { return m_separator; }
    std::string getKeyName(const std::string& key) const { return m_tableName + m_separator + key; }
    std::string getChannelName() const { return m_tableName + "_CHANNEL@" + std::to_string(m_dbId); }
    std::string getKeyValueOpQueueTableName() const { return m_tableName + "_KEY_VALUE_OP_QUEUE"; }
    std::string getKeySetName() const { return m_tableName + "_KEY_SET"; }
    std::string getDelKeySetName() const { return m_tableName + "_DEL_SET"; }
    std::string getStateHashPrefix() const { return "_" + m_tableName + m_separator; }

protected:
    int m_dbId;
    std::string m_tableName;
    std::string m_separator;
};

class TableEntryEnumerable {
public:
    virtual ~TableEntryEnumerable() = default;
    virtual bool get(const std::string& key, std::vector<FieldValueTuple>& values) = 0;
    virtual void getKeys(std::vector<std::string>& keys) = 0;
    // Every entry as (key, "SET", fields).
    void getContent(std::vector<KeyOpFieldsValuesTuple>& tuples);
};

class TableEntryPoppable {
public:
    virtual ~TableEntryPoppable() = default;
    // Pops one entry; an empty key means nothing was there.
    virtual void pop(KeyOpFieldsValuesTuple& kco, const std::string& prefix = "");
    // Appends up to the pop batch size of entries.
    virtual void pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix = "") = 0;

private:
    std::deque<KeyOpFieldsValuesTuple> m_popLeftovers;
};

// Plain hash table. Writes go straight to the connection, or through a
// pipeline (buffered: sent when the pipeline fills or on flush()).
class Table : public TableBase, public TableEntryEnumerable {
public:
    Table(DBConnector* db, const std::string& tableName);
    Table(RedisPipeline* pipeline, const std::string& tableName, bool buffered);

    void set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string& op = "",
             const std::string& prefix = "");
    void del(const std::string& key, const std::string& op = "", const std::string& prefix = "");
    void hset(const std::string& key, const std::string& field, const std::string& value, const std::string& op = "",
              const std::string& prefix = "");
    void hdel(const std::string& key, const std::string& field, const std::string& op = "",
              const std::string& prefix = "");
    bool get(const std::string& key, std::vector<FieldValueTuple>& values) override;
    bool hget(const std::string& key, const std::string& field, std::string& value);
    void getKeys(std::vector<std::string>& keys) override;
    void dump(TableDump& out);
    void flush();

private:
    void write(const RedisCommand& cmd, int expectedType);
    DBConnector* m_db = nullptr;
    RedisPipeline* m_pipe = nullptr;
    bool m_buffered = false;
};

// Connection subscribed to channels or patterns; the base of every
// selectable that waits on PUBLISH messages.
class RedisSubscription : public Selectable {
public:
    struct Message {
        std::string pattern;  // empty for a plain SUBSCRIBE
        std::string channel;
        std::string payload;
    };

    RedisSubscription(const DBConnector* db, int pri);
    void subscribe(const std::string& channel);
    void psubscribe(const std::string& pattern);

    int getFd() override;
    // Throws RedisError naming the connection and the subscription when
    // the server is gone.
    uint64_t readData() override;
    bool hasData() override { return !m_messages.empty(); }

protected:
    std::deque<Message> m_messages;
    std::unique_ptr<DBConnector> m_sub;

private:
    void handleReply(redisReply* r);
    // "SUBSCRIBE <channel>" and the like, for error messages.
    std::string m_subscriptions;
};

class ProducerTable : public TableBase {
public:
    ProducerTable(DBConnector* db, const std::string& tableName);
    void set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string& op = "SET",
             const std::string& prefix = "");
    void del(const std::string& key, const std::string& op = "DEL", const std::string& prefix = "");

private:
    DBConnector* m_db;
    std::string m_sha;
};

class ConsumerTable : public TableBase, public TableEntryPoppable, public RedisSubscription {
public:
    ConsumerTable(DBConnector* db, const std::string& tableName, int popBatchSize = 128, int pri = 0);
    using TableEntryPoppable::pop;
    void pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix = "") override;
    void setModifyRedis(bool modify) { m_modifyRedis = modify; }
    bool empty();

    bool hasData() override { return true; }
    bool hasCachedData() override { return m_queued > 0; }
    bool initializedWithData() override { return m_queued > 0; }

private:
    DBConnector* m_db;
    int m_popBatchSize;
    bool m_modifyRedis = true;
    long long m_queued = 0;  // entries left in the queue after the last pop
    std::string m_sha;
};

class ProducerStateTable : public TableBase {
public:
    ProducerStateTable(DBConnector* db, const std::string& tableName);
    void set(const std::string& key, const std::vector<FieldValueTuple>& values, const std::string& op = "SET",
             const std::string& prefix = "");
    void del(const std::string& key, const std::string& op = "DEL", const std::string& prefix = "");

private:
    DBConnector* m_db;
    std::string m_setSha;
    std::string m_delSha;
};

class ConsumerStateTable : public TableBase, public TableEntryPoppable, public RedisSubscription {
public:
    ConsumerStateTable(DBConnector* db, const std::string& tableName, int popBatchSize = 128, int pri = 0);
    using TableEntryPoppable::pop;
    void pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix = "") override;

    bool hasData() override { return true; }
    bool hasCachedData() override { return m_pending > 0; }
    bool initializedWithData() override { return m_pending > 0; }

private:
    DBConnector* m_db;
    int m_popBatchSize;
    long long m_pending = 0;
    std::string m_sha;
};

class SubscriberStateTable : public TableBase, public TableEntryPoppable, public RedisSubscription {
public:
    SubscriberStateTable(DBConnector* db, const std::string& tableName, int popBatchSize = 128, int pri = 0);
    using TableEntryPoppable::pop;
    void pops(std::deque<KeyOpFieldsValuesTuple>& vkco, const std::string& prefix = "") override;

    bool hasData() override { return !m_messages.empty() || !m_buffer.empty(); }
    bool hasCachedData() override { return !m_messages.empty() || !m_buffer.empty(); }
    bool initializedWithData() override { return !m_buffer.empty(); }

private:
    std::unique_ptr<DBConnector> m_reader;
    int m_popBatchSize;
    std::deque<KeyOpFieldsValuesTuple> m_buffer;  // existing entries, read at construction
};

class NotificationProducer {
public:
    NotificationProducer(DBConnector* db, const std::string& channel);
    NotificationProducer(RedisPipeline* pipeline, const std::string& channel, bool buffered = false);
    // Returns the number of subscribers that got it (0 when buffered).
    int64_t send(const std::string& op, const std::string& data, const std::vector<FieldValueTuple>& values);

private:
    DBConnector* m_db = nullptr;
    RedisPipeline* m_pipe = nullptr;
    bool m_buffered = false;
    std::string m_channel;
};

// Subscribes when constructed: nothing published after that is lost.
class NotificationConsumer : public RedisSubscription {
public:
    static constexpr size_t DEFAULT_POP_BATCH_SIZE = 2048;
    NotificationConsumer(DBConnector* db, const std::string& channel, int pri = 100,
                         size_t popBatchSize = DEFAULT_POP_BATCH_SIZE);

    // Takes the oldest message; throws when none is there.
    void pop(std::string& op, std::string& data, std::vector<FieldValueTuple>& values);
    // Appends up to the pop batch size of messages as (data, op, values).
    void pops(std::deque<KeyOpFieldsValuesTuple>& vkco);
    // Messages already received and not yet popped.
    size_t peek() const { return m_parsed.size(); }

    uint64_t readData() override;
    bool hasData() override { return !m_parsed.empty(); }
    bool hasCachedData() override { return !m_parsed.empty(); }

private:
    struct Parsed {
        std::string op, data;
        std::vector<FieldValueTuple> values;
    };
    void parsePending();
    std::string m_channel;
    size_t m_popBatchSize;
    std::deque<Parsed> m_parsed;
};

}  // namespace vobs
