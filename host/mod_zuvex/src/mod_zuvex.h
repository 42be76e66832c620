// mod_zuvex: the sFlow host's view of the switch from the Redis databases.
// Internal declarations shared by the module's files; the module exports
// only its entry point mod_zuvex.
#pragma once

#include <hiredis/async.h>
#include <trellid/host.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuvex::sflow {

enum ModZuvexStep {
    INIT = 0,
    CONNECT = 1,
    WAIT_READY = 2,
    GET_META = 3,
    GET_PORT_NAMES = 4,
    GET_IFINDEX_MAP = 5,
    GET_LAG_INFO = 6,
    RUN = 7,
};

using Text = std::optional<std::string>;

struct ModZuvexState;

struct DbClient {
    redisAsyncContext* ctx = nullptr;
    unsigned dbSelected = 0;
    ModZuvexState* mod = nullptr;
    std::string name;
    Text hostname;
    int port = 0;
    Text unixSocketPath;
    Text passwordPath;
    EVSocket* sock = nullptr;
    bool connected = false;
    std::string replyText;
    // Writes that could not be flushed at once (socket not writable yet, or
    // queued from inside one of this context's own callbacks).
    bool writePending = false;
    bool awaitingReplies = false;  // written since the last read
    bool inWrite = false;
    bool writeAgain = false;
};

struct DbEntry {
    std::string name;
    unsigned dbNo = 0;
    DbClient* client = nullptr;
    DbClient* eventsClient = nullptr;
    Text separator;
    std::string selectCmd;  // "select <dbNo>" in wire form, built at first use
    const char* sep() const { return separator ? separator->c_str() : ""; }
};

enum : uint8_t {
    PORT_MARKED = 0x01,
    PORT_OPER_UP = 0x02,
    PORT_ADMIN_UP = 0x04,
    PORT_IN_STATEQ = 0x08,
    PORT_IN_INDEXQ = 0x10,
};

struct PortEntry {
    std::string name;
    Text oid;
    uint8_t flags = 0;
    int32_t index = -1;
    int32_t osIndex = -1;
    uint64_t speed = 0;
    Text alias;
    TRIOCounters ctrBlk{};
    TRIOCountersExtra ctrBlk2{};
    std::optional<std::vector<std::string>> members;
    // The two reads of every counter poll in wire form, built at first use
    // (the counters read again when the OID changes).
    std::string stateCmd, countersCmd;
};

enum : uint8_t {
    COLLECTOR_MARKED = 0x01,
    COLLECTOR_NUMERIC = 0x02,
    COLLECTOR_QUEUED = 0x04,
};

// Places of a counters reply whose field is remembered from the last one.
constexpr size_t COUNTER_ORDER_SLOTS = 32;

constexpr uint32_t SFLOW_DEFAULT_COLLECTOR_PORT = 6343;

struct CollectorEntry {
    std::string name;
    uint8_t flags = 0;
    Text address;
    uint32_t port = SFLOW_DEFAULT_COLLECTOR_PORT;
    Text vrf;
};

enum : uint8_t {
    CHANGED_SWITCHPORTS = 0x01,
    CHANGED_INDEX = 0x02,
    CHANGED_ALIAS = 0x04,
    CHANGED_PRIORITY = 0x08,
};

struct ModZuvexState {
    ModZuvexStep step = INIT;
    EVMod* mod = nullptr;
    EVBus* pollBus = nullptr;
    EVBus* packetBus = nullptr;
    std::map<std::string, std::unique_ptr<DbClient>> clients;
    std::map<std::string, std::unique_ptr<DbEntry>> databases;
    std::map<std::string, std::unique_ptr<PortEntry>> portsByName;
    std::unordered_map<int32_t, PortEntry*> portsByOsIndex;
    std::deque<PortEntry*> stateQueue;
    std::deque<PortEntry*> indexQueue;
    uint8_t changed = 0;
    uint8_t systemMac[6] = {};
    time_t waitStart = 0;
    unsigned systemReady = 0;
    unsigned sflowEnabled = 0;
    unsigned pollingInterval = 0;
    Text agent;
    std::map<std::string, std::unique_ptr<CollectorEntry>> collectors;
    std::deque<CollectorEntry*> newCollectors;
    EVEvent* configStartEvent = nullptr;
    EVEvent* configLineEvent = nullptr;
    EVEvent* configEndEvent = nullptr;
    // Set while the module is unloaded: reply handlers then do nothing.
    bool closing = false;
    // While non-zero, queued commands wait for the end of the WriteBatch.
    int writeBatch = 0;
    // The field table's index of each place of the last counters reply
    // (0xFF: none yet).
    uint8_t counterOrder[COUNTER_ORDER_SLOTS];
    // The port getPort found last: the two replies of a poll name the same
    // port one after the other.
    PortEntry* lastPort = nullptr;
    // Scratch for commands built in the protocol's form.
    std::string wire;

    ModZuvexState() { memset(counterOrder, 0xFF, sizeof(counterOrder)); }
    ModZuvexState(const ModZuvexState&) = delete;
    ModZuvexState& operator=(const ModZuvexState&) = delete;
    ~ModZuvexState();

    TRHost* host() const { return mod->host; }
    TRSettings* settings() const { return mod->host ? mod->host->settings : nullptr; }
    DbEntry* db(const char* name) const;
};

// ---- logging: every line through the host at its level, formatted only
// when the host writes that level.
#define ZDEBUG(level, ...)                             \
    do {                                               \
        if (debug(level)) myDebug(level, __VA_ARGS__); \
    } while (0)

inline const char* txt(const Text& t) { return t ? t->c_str() : "(null)"; }

// ---- replies (reply.cpp)
// A hash reply's name/value pairs: only an array with an even, non-zero
// number of elements has any.
bool hasPairs(const redisReply* r);
// String value of a string or status reply, else nullptr.
const char* replyStr(const redisReply* r);
// The same, "" for any other reply (for debug lines).
inline const char* valueText(const redisReply* r) { return replyStr(r) ? replyStr(r) : ""; }
// A reply's text (len bytes and a NUL) read as a C string equals want: the
// lengths rule out most names without a compare.
inline bool textIs(const char* s, size_t len, std::string_view want) {
    return len >= want.size() && memcmp(s, want.data(), want.size()) == 0 && s[want.size()] == '\0';
}
// A field name (string reply) equal to want.
inline bool fieldIs(const redisReply* name, std::string_view want) {
    return name && name->type == REDIS_REPLY_STRING && name->str && textIs(name->str, name->len, want);
}
// A value whose text is want.
inline bool valueIs(const redisReply* value, std::string_view want) {
    if (!value || (value->type != REDIS_REPLY_STRING && value->type != REDIS_REPLY_STATUS)) return false;
    return value->str ? textIs(value->str, value->len, want) : want.empty();
}
// f(name, value) for each name/value pair of a hash reply whose name is a
// string; other pairs are skipped.
template <typename F>
void forEachPair(const redisReply* r, F&& f) {
    if (!hasPairs(r)) return;
    for (size_t i = 0; i + 1 < r->elements; i += 2) {
        const redisReply* n = r->element[i];
        if (n && n->type == REDIS_REPLY_STRING && n->str) f(n, r->element[i + 1]);
    }
}
// Unsigned number of a string ("0x" hexadecimal, leading 0 octal, stops at
// the first other character, saturates; "-5" and "" give 0) or integer reply
// (negative gives 0); any other reply 0.
uint64_t replyNumber(const redisReply* r);
uint64_t parseUnsigned(const char* s);
const char* db_replyText(DbClient* client, const redisReply* r);

// ---- database connections (db.cpp)
void loadDBConfig(ModZuvexState* mdata);
DbClient* addDB(ModZuvexState* mdata, const std::string& name, const Text& hostname, int port,
                const Text& unixSocketPath, const Text& passwordPath);
void db_connectAll(ModZuvexState* mdata);
void db_flushWrites(ModZuvexState* mdata);
void db_writeCB(void* privdata);
// The commands one host event queues go out together when it ends.
class WriteBatch {
public:
    explicit WriteBatch(ModZuvexState* mdata) : m_mdata(mdata) { ++m_mdata->writeBatch; }
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

private:
    ModZuvexState* m_mdata;
};
bool db_select(DbEntry* db);

// A command's reply goes to handler(mdata, client, reply, request); the
// request carries copies of what the handler needs, since the records it
// names may be gone by the time the reply arrives.
struct Request;
using ReplyHandler = void (*)(ModZuvexState* mdata, DbClient* client, redisReply* reply, Request& req);
struct Request {
    ModZuvexState* mdata = nullptr;
    ReplyHandler handler = nullptr;
    std::string name;
    std::string sep;
};
// Selects the database and queues the command; the hiredis status, or
// REDIS_ERR when the database is missing or cannot be selected.
int db_command(DbEntry* db, ReplyHandler handler, Request req, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The same for "HGETALL <key>", the key given in pieces: the reads of every
// counter poll, without formatting.
int db_hgetall(DbEntry* db, ReplyHandler handler, Request req, std::initializer_list<std::string_view> key);
// The same with the command kept in *cached: built there when empty, sent
// from there as it stands otherwise.
int db_hgetall(DbEntry* db, ReplyHandler handler, Request req, std::string& cached,
               std::initializer_list<std::string_view> key);

// ---- step machine, settings and collectors (config.cpp)
void evt_tick(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void evt_intfs_changed(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void evt_final(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void syncConfig(ModZuvexState* mdata);
void getsFlowGlobal(ModZuvexState* mdata);
void getCollectorNames(ModZuvexState* mdata);
bool discoverNewCollectors(ModZuvexState* mdata);
void dbEvt_subscribe(ModZuvexState* mdata);

// ---- ports and port channels (ports.cpp)
void db_getPortNames(ModZuvexState* mdata);
bool db_getIfIndexMap(ModZuvexState* mdata);
void getLagInfo(ModZuvexState* mdata);
void db_getPortState(ModZuvexState* mdata, PortEntry* port);
// Reads the state of the next port of the state queue; false when it is empty.
bool db_nextPortState(ModZuvexState* mdata);
PortEntry* getPort(ModZuvexState* mdata, const std::string& name, bool create);
PortEntry* portByOsIndex(ModZuvexState* mdata, uint32_t osIndex);
TRAdaptor* portAdaptor(ModZuvexState* mdata, const PortEntry* port);

// ---- counters and samples (counters.cpp)
void pollCounters(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void evt_poll_intf_read(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void evt_icsample(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
void evt_flow_sample(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);

inline ModZuvexState* stateOf(EVMod* mod) { return mod ? static_cast<ModZuvexState*>(mod->data) : nullptr; }

}  // namespace zuvex::sflow
