// Common switch-state library: database layout, connections, commands,
// replies and pipelines over hiredis.
//
// Database names map to Redis instances and indexes through one layout file
// (JSON): {"INSTANCES": {"<inst>": {"hostname": "...", "port": N,
// "unix_socket_path": "...", "password_path": "..."}}, "DATABASES": {"<name>":
// {"id": N, "instance": "<inst>", "separator": ":"}}}. It is read from the
// path given to DBConfig::initialize, else the environment variable
// VOBS_DB_CONFIG, else /var/run/redis/zuvex-db/database_config.json.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vobs {

using FieldValueTuple = std::pair<std::string, std::string>;
inline const std::string& fvField(const FieldValueTuple& fv) { return fv.first; }
inline const std::string& fvValue(const FieldValueTuple& fv) { return fv.second; }

// Failures of this library: the text names the file, database or command.
class RedisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DBConfig {
public:
    static constexpr const char* DEFAULT_PATH = "/var/run/redis/zuvex-db/database_config.json";

    struct Instance {
        std::string hostname;
        int port = 0;
        std::string unixSocketPath;
        std::string passwordPath;
    };
    struct Database {
        int id = 0;
        std::string instance;
        std::string separator = ":";
    };

    // Loads the layout file; throws RedisError naming the file on failure.
    static void initialize(const std::string& file = "");
    static bool isInit();
    // Forgets the loaded layout (the next use reloads it).
    static void reset();

    static const Database& getDatabase(const std::string& dbName);
    static const Instance& getInstance(const std::string& dbName);
    static int getDbId(const std::string& dbName) { return getDatabase(dbName).id; }
    static std::string getSeparator(const std::string& dbName) { return getDatabase(dbName).separator; }
    static std::vector<std::string> getDbNames();
    static std::string getPath();

private:
    static void ensureLoaded();
    static std::mutex s_mutex;
    static bool s_loaded;
    static bool s_explicit;
    static std::string s_path;
    static std::map<std::string, Instance> s_instances;
    static std::map<std::string, Database> s_databases;
};

// One hiredis connection. Not safe for concurrent use from two threads.
class RedisContext {
public:
    // timeoutMs 0: no time-out.
    RedisContext(const std::string& unixPath, unsigned int timeoutMs);
    RedisContext(const std::string& host, int port, unsigned int timeoutMs);
    virtual ~RedisContext();
    RedisContext(const RedisContext&) = delete;
    RedisContext& operator=(const RedisContext&) = delete;

    redisContext* getContext() const { return m_conn; }
    // Text naming the server, for error messages.
    const std::string& endpoint() const { return m_endpoint; }

protected:
    RedisContext() = default;
    void connectUnix(const std::string& path, unsigned int timeoutMs);
    void connectTcp(const std::string& host, int port, unsigned int timeoutMs);

    redisContext* m_conn = nullptr;
    std::string m_endpoint;
};

// A command in the wire form (RESP), built once and sent as is.
class RedisCommand {
public:
    RedisCommand() = default;
    RedisCommand(const RedisCommand&) = delete;
    RedisCommand& operator=(const RedisCommand&) = delete;
    RedisCommand(RedisCommand&& o) noexcept = default;

    // printf-style: words are split at blanks in the format, and each
    // directive (%s, %b with pointer and length, %d, %u, %ld, %lu, %lld,
    // %llu, %zu, %%) fills in part of a word; an empty %s is an empty
    // argument. Throws RedisError for any other directive.
    void format(const char* fmt, ...);
    void format(const std::vector<std::string>& args);
    void formatArgv(int argc, const char** argv, const size_t* argvlen);

    // HSET key f1 v1 f2 v2 ...
    void formatHSET(const std::string& key, const std::vector<FieldValueTuple>& values);
    void formatHDEL(const std::string& key, const std::string& field);
    void formatDEL(const std::string& key);

    const char* c_str() const { return m_cmd.c_str(); }
    size_t length() const { return m_cmd.size(); }
    // First word of the command, for error messages.
    std::string name() const;

private:
    std::string m_cmd;
};

// Executes one command on a context and owns its reply. Throws RedisError
// (naming the command) when the connection fails, the server answers an
// error, or an expected reply type is not met.
class RedisReply {
public:
    RedisReply(RedisContext* ctx, const RedisCommand& command);
    RedisReply(RedisContext* ctx, const RedisCommand& command, int expectedType);
    RedisReply(RedisContext* ctx, const std::string& command);
    RedisReply(RedisContext* ctx, const std::string& command, int expectedType);
    explicit RedisReply(redisReply* reply);  // takes ownership
    ~RedisReply();
    RedisReply(const RedisReply&) = delete;
    RedisReply& operator=(const RedisReply&) = delete;

    redisReply* getContext() const { return m_reply.get(); }
    redisReply* getChild(size_t index) const;
    redisReply* release();

    void checkReplyType(int expectedType) const;
    void checkStatusOK() const;
    void checkStatusQueued() const;

    static std::string typeName(int type);
    static std::string to_string(const redisReply* reply);

private:
    void exec(RedisContext* ctx, const char* cmd, size_t len, const std::string& name);
    void guardError() const;
    struct Free {
        void operator()(redisReply* r) const { freeReplyObject(r); }
    };
    // Owned even when a constructor throws after the reply arrived.
    std::unique_ptr<redisReply, Free> m_reply;
    std::string m_command;
};

class DBConnector : public RedisContext {
public:
    // Opens the named database of the layout file; isTcp picks the
    // instance's hostname/port instead of its UNIX socket.
    DBConnector(const std::string& dbName, unsigned int timeoutMs, bool isTcp = false);
    // Direct connection to a database index (tests, tools).
    DBConnector(int dbId, const std::string& unixPath, unsigned int timeoutMs);

    int getDbId() const { return m_dbId; }
    const std::string& getDbName() const { return m_dbName; }
    // A new connection to the same database.
    std::unique_ptr<DBConnector> newConnector(unsigned int timeoutMs) const;

    int64_t del(const std::string& key);
    // Deletes all keys in one command; returns how many existed.
    int64_t del(const std::vector<std::string>& keys);
    bool exists(const std::string& key);
    std::vector<std::string> keys(const std::string& pattern);

    void set(const std::string& key, const std::string& value);
    std::shared_ptr<std::string> get(const std::string& key);
    int64_t incr(const std::string& key);

    void hset(const std::string& key, const std::string& field, const std::string& value);
    // Writes several hashes in one round trip.
    void hmset(const std::unordered_map<std::string, std::vector<FieldValueTuple>>& multiHash);
    void hmset(const std::string& key, const std::vector<FieldValueTuple>& values);
    std::shared_ptr<std::string> hget(const std::string& key, const std::string& field);
    std::map<std::string, std::string> hgetall(const std::string& key);
    // Field order as the server keeps it.
    std::vector<FieldValueTuple> hgetallOrdered(const std::string& key);
    int64_t hdel(const std::string& key, const std::string& field);
    int64_t publish(const std::string& channel, const std::string& message);
    void flushdb();

private:
    void selectDb();
    int m_dbId = 0;
    std::string m_dbName;
    bool m_isTcp = false;
    std::string m_unixPath;
    std::string m_host;
    int m_port = 0;
    std::string m_passwordPath;
};

// Queues commands and sends them in batches on a connection of its own.
// A batch leaves when `capacity` commands are queued, on flush(), and when
// the pipeline is destroyed. Reply types are checked when replies are read;
// the first mismatch or error reply is thrown from flush() (after all
// replies of the batch are read, so the connection stays usable).
//
// A lost server: a batch is only sent on a live connection. When the
// connection is found closed before any byte of the batch left (a restarted
// server), the pipeline opens a new one and sends the batch there, so queued
// writes are not lost. When that fails, flush() throws RedisError and keeps
// the batch for a later flush. A connection lost after the batch left
// throws RedisError naming the first command without a reply; that batch
// is dropped (the server may have applied part of it), and the next batch
// goes to a new connection.
class RedisPipeline {
public:
    RedisPipeline(const DBConnector* db, size_t capacity = 128);
    // Flushes; a failure is logged, never thrown.
    ~RedisPipeline();
    RedisPipeline(const RedisPipeline&) = delete;
    RedisPipeline& operator=(const RedisPipeline&) = delete;

    static constexpr int ANY_REPLY = -1;
    // Queues a command whose reply must be of expectedType (REDIS_REPLY_*,
    // or ANY_REPLY).
    void push(const RedisCommand& command, int expectedType);
    // Sends the queue and the command, returns the command's reply.
    std::unique_ptr<RedisReply> pushSync(const RedisCommand& command);
    void flush();
    // Loads a script on the pipeline's connection; returns its SHA1.
    std::string loadRedisScript(const std::string& script);

    size_t size() const { return m_pending.size(); }
    size_t capacity() const { return m_capacity; }
    // Batches sent so far (one round trip each).
    uint64_t roundTrips() const { return m_roundTrips; }
    // Connections opened again after a lost one.
    uint64_t reconnects() const { return m_reconnects; }
    // The pipeline's connection (replaced after a lost one: do not keep it).
    DBConnector* getDBConnector();
    int getDbId() const { return m_db->getDbId(); }
    const std::string& getDbName() const { return m_db->getDbName(); }

private:
    struct Pending {
        int expectedType;
        size_t offset;  // of the command in m_buffer
    };
    bool connectionUsable() const;
    void reconnect();
    void ensureConnected();
    // false when nothing could be written; throws when part of it was.
    bool writeBatch();
    std::string commandName(size_t index) const;

    std::unique_ptr<DBConnector> m_db;
    size_t m_capacity;
    std::string m_buffer;  // the queued commands in wire form, reused
    std::vector<Pending> m_pending;
    bool m_broken = false;
    uint64_t m_roundTrips = 0;
    uint64_t m_reconnects = 0;
};

}  // namespace vobs
