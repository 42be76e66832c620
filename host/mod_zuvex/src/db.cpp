// The database layout file and the asynchronous Redis connections, driven by
// the host's poll loop and ticks.
#include <cJSON.h>
#include <poll.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mod_zuvex.h"

namespace zuvex::sflow {

namespace {

const char* const DEFAULT_DB_CONFIG = "/var/run/redis/zuvex-db/database_config.json";
const char* const EVENTS_CLIENT = "CONFIG_DB_TRELLID_EVENTS";
constexpr uint32_t LINE_BUFFER = 1024;
constexpr int PASSWORD_BUFFER = 256;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};

// A member's optional text: absent gives none; present and not a string
// makes the member unusable.
bool jsonText(const cJSON* obj, const char* key, Text& out) {
    cJSON* item = cJSON_GetObjectItem(obj, key);
    out.reset();
    if (!item) return true;
    if ((item->type & 0xFF) != cJSON_String || !item->valuestring) return false;
    out = item->valuestring;
    return true;
}

// A member's optional whole number within [lo, hi].
bool jsonInt(const cJSON* obj, const char* key, long lo, long hi, long& out, bool& present) {
    cJSON* item = cJSON_GetObjectItem(obj, key);
    present = item != nullptr;
    if (!item) return true;
    if ((item->type & 0xFF) != cJSON_Number) return false;
    double v = item->valuedouble;
    if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) return false;
    out = static_cast<long>(v);
    return true;
}

std::string readLayout(const char* path, FILE* f) {
    std::string text;
    char line[LINE_BUFFER];
    int truncated = 0;
    while (my_readline(f, line, LINE_BUFFER, &truncated) != EOF) {
        if (truncated) {
            ZDEBUG(1, "ignoring unexpected long line in %s: %s", path, line);
            continue;
        }
        text += line;
        text += "\n";
    }
    return text;
}

void dbTab(ModZuvexState* mdata, const cJSON* databases) {
    if (!databases || (databases->type & 0xFF) != cJSON_Object) return;
    for (const cJSON* d = databases->child; d; d = d->next) {
        if (!d->string || (d->type & 0xFF) != cJSON_Object) continue;
        long id = 0;
        bool hasId = false;
        Text instance, separator;
        if (!jsonInt(d, "id", 0, INT32_MAX, id, hasId) || !jsonText(d, "instance", instance) ||
            !jsonText(d, "separator", separator)) {
            ZDEBUG(1, "zuvex loadDBConfig: ignoring database %s with a member of the wrong type", d->string);
            continue;
        }
        if (!hasId || !instance) continue;
        ZDEBUG(1, "dbTab: %s instance=%s, id=%d", d->string, instance->c_str(), static_cast<int>(id));
        if (mdata->databases.count(d->string)) continue;
        auto db = std::make_unique<DbEntry>();
        db->name = d->string;
        db->dbNo = static_cast<unsigned>(id);
        auto c = mdata->clients.find(*instance);
        db->client = c == mdata->clients.end() ? nullptr : c->second.get();
        db->separator = separator;
        mdata->databases[db->name] = std::move(db);
    }
}

void instances(ModZuvexState* mdata, const cJSON* inst) {
    if (!inst || (inst->type & 0xFF) != cJSON_Object) return;
    for (const cJSON* i = inst->child; i; i = i->next) {
        if (!i->string || (i->type & 0xFF) != cJSON_Object) continue;
        long port = 0;
        bool hasPort = false;
        Text hostname, sock, pass;
        if (!jsonText(i, "hostname", hostname) || !jsonInt(i, "port", 0, 65535, port, hasPort) ||
            !jsonText(i, "unix_socket_path", sock) || !jsonText(i, "password_path", pass)) {
            ZDEBUG(1, "zuvex loadDBConfig: ignoring instance %s with a member of the wrong type", i->string);
            continue;
        }
        addDB(mdata, i->string, hostname, static_cast<int>(port), sock, pass);
    }
}

DbClient* clientOf(const redisAsyncContext* ctx) { return ctx ? static_cast<DbClient*>(ctx->data) : nullptr; }

bool writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
}

// Frees a connection whose handshake failed; hiredis runs the queued
// callbacks without a reply, then the clean-up and disconnect hooks.
void dropConnection(DbClient* client) {
    if (client->ctx) redisAsyncFree(client->ctx);
    client->mod->step = CONNECT;
}

void db_connectCB(const redisAsyncContext* ctx, int status) {
    ZDEBUG(1, "zuvex db_connectCB: status= %d", status);
    DbClient* client = clientOf(ctx);
    if (!client || status != REDIS_OK) return;
    client->connected = true;
    ModZuvexState* mdata = client->mod;
    for (auto& [n, c] : mdata->clients)
        if (!c->connected) return;
    mdata->step = WAIT_READY;
    mdata->waitStart = EVBusClock(mdata->pollBus);
}

void db_disconnectCB(const redisAsyncContext* ctx, int status) {
    ZDEBUG(1, "zuvex db_disconnectCB: status= %d", status);
    DbClient* client = clientOf(ctx);
    if (!client) return;
    client->connected = false;
    client->ctx = nullptr;
    client->mod->systemReady = 0;
    client->mod->step = CONNECT;
}

void db_authCB(redisAsyncContext* ctx, void* r, void*) {
    DbClient* client = clientOf(ctx);
    auto* reply = static_cast<redisReply*>(r);
    if (!client || client->mod->closing) return;
    ZDEBUG(1, "zuvex db_authCB: %s reply=%s", client->name.c_str(), db_replyText(client, reply));
    if (reply && reply->type == REDIS_REPLY_ERROR) {
        ZDEBUG(1, "zuvex db_authCB ERROR calling redisAsyncFree() to disconnect");
        ZDEBUG(1, "zuvex resetting state to CONNECT");
        dropConnection(client);
    }
}

void db_pingCB(redisAsyncContext* ctx, void* r, void*) {
    DbClient* client = clientOf(ctx);
    if (!client || client->mod->closing) return;
    ZDEBUG(1, "zuvex db_pingCB: %s reply=%s", client->name.c_str(), db_replyText(client, static_cast<redisReply*>(r)));
}

// A refused SELECT leaves the connection on another database than the one
// recorded, so the connection is dropped and made again from CONNECT.
void db_selectCB(redisAsyncContext* ctx, void* r, void*) {
    DbClient* client = clientOf(ctx);
    auto* reply = static_cast<redisReply*>(r);
    if (!client || client->mod->closing) return;
    ZDEBUG(1, "zuvex db_selectCB: reply=%s", db_replyText(client, reply));
    if (reply && reply->type == REDIS_REPLY_ERROR) {
        ZDEBUG(1, "zuvex db_selectCB ERROR calling redisAsyncFree() to disconnect");
        ZDEBUG(1, "zuvex resetting state to CONNECT");
        dropConnection(client);
    }
}

void db_cleanupCB(void* privdata) {
    auto* client = static_cast<DbClient*>(privdata);
    ZDEBUG(1, "zuvex db_cleanupCB dbSock=%p", client ? static_cast<void*>(client->sock) : nullptr);
    if (!client) return;
    if (client->sock) {
        EVSocketClose(client->mod->mod, client->sock, 0);
        client->sock = nullptr;
    }
    // hiredis frees the context after this hook (a failed connect included):
    // forget it so the next CONNECT tick connects the client again.
    client->ctx = nullptr;
    client->connected = false;
    client->writePending = false;
    client->awaitingReplies = false;
}

void db_readCB(EVMod*, EVSocket*, void* magic) {
    auto* client = static_cast<DbClient*>(magic);
    if (!client || !client->ctx) return;
    redisAsyncHandleRead(client->ctx);
    client->awaitingReplies = false;
    if (client->ctx && client->writePending) db_writeCB(client);
}

void db_ping(DbClient* client) {
    ZDEBUG(1, "zuvex db_ping: %s", client->name.c_str());
    int st = redisAsyncCommand(client->ctx, db_pingCB, nullptr, "ping");
    ZDEBUG(1, "zuvex db_ping returned %d", st);
    ZDEBUG(1, "zuvex db_connect(%s): ping sent", client->name.c_str());
}

void db_auth(DbClient* client) {
    ZDEBUG(1, "zuvex db_auth: %s", client->name.c_str());
    char password[PASSWORD_BUFFER] = "";
    bool have = false;
    if (FILE* f = fopen(client->passwordPath->c_str(), "r")) {
        if (fgets(password, sizeof(password), f)) {
            // A text file's line ends in a break, which is no part of the
            // password.
            size_t n = strlen(password);
            if (n > 0 && password[n - 1] == '\n') {
                password[--n] = '\0';
                if (n > 0 && password[n - 1] == '\r') password[--n] = '\0';
            }
            have = n > 0;
        }
        fclose(f);
    }
    if (have) {
        int st = redisAsyncCommand(client->ctx, db_authCB, nullptr, "AUTH %s", password);
        explicit_bzero(password, sizeof(password));
        ZDEBUG(1, "zuvex db_auth returned %d", st);
        ZDEBUG(1, "zuvex db_connect(%s): auth sent", client->name.c_str());
        return;
    }
    db_ping(client);
}

void db_connectClient(ModZuvexState* mdata, DbClient* client) {
    // A client with a context is connecting or connected: a second connect
    // would leak the first one's descriptor and socket handle.
    if (client->ctx) return;
    TRSettings* st = mdata->settings();
    redisAsyncContext* ctx = nullptr;
    if (st && st->zuvex_unixsock && client->unixSocketPath) {
        ZDEBUG(1, "zuvex db_connectClient %s = %s", client->name.c_str(), client->unixSocketPath->c_str());
        ctx = redisAsyncConnectUnix(client->unixSocketPath->c_str());
    } else if (client->hostname && client->port) {
        ZDEBUG(1, "zuvex db_connectClient %s = %s:%d", client->name.c_str(), client->hostname->c_str(), client->port);
        ctx = redisAsyncConnect(client->hostname->c_str(), client->port);
    } else {
        ZDEBUG(1, "zuvex db_connectClient: missing unixsock or host:port");
        return;
    }
    if (!ctx) {
        ZDEBUG(1, "zuvex db_connectClient failed (fd=%d) err=%s", -1, "ctx=NULL");
        return;
    }
    if (ctx->c.fd < 0 || ctx->err) {
        ZDEBUG(1, "zuvex db_connectClient failed (fd=%d) err=%s", ctx->c.fd, ctx->errstr ? ctx->errstr : "");
        ZDEBUG(1, "Connection failed but context still returned - calling redisAsyncFree(ctx)");
        redisAsyncFree(ctx);
        return;
    }
    ZDEBUG(1, "zuvex db_connectClient suceeded: fd=%d", ctx->c.fd);
    redisAsyncSetConnectCallback(ctx, db_connectCB);
    redisAsyncSetDisconnectCallback(ctx, db_disconnectCB);
    client->sock = EVBusAddSocket(mdata->mod, mdata->pollBus, ctx->c.fd, db_readCB, client);
    ctx->ev.addWrite = db_writeCB;
    ctx->ev.cleanup = db_cleanupCB;
    ctx->ev.data = client;
    ctx->data = client;
    client->ctx = ctx;
    // A new connection starts on database 0.
    client->dbSelected = 0;
    if (client->passwordPath)
        db_auth(client);
    else
        db_ping(client);
}

}  // namespace

// hiredis wants to write. Commands are flushed as soon as they are queued,
// but only into a writable socket (a TCP connect still in progress is not)
// and never from inside one of the context's own reply callbacks; what waits
// is flushed after the next read or on the next tick.
void db_writeCB(void* privdata) {
    auto* client = static_cast<DbClient*>(privdata);
    if (!client || !client->ctx) return;
    if (client->inWrite) {
        client->writeAgain = true;
        return;
    }
    // Commands queued while replies to what was last written are still due
    // go out together when those arrive (db_readCB): one write, not one per
    // command, for a burst of polls.
    if ((client->ctx->c.flags & REDIS_IN_CALLBACK) || client->mod->writeBatch > 0 ||
        (client->awaitingReplies && client->ctx->replies.head)) {
        client->writePending = true;
        return;
    }
    client->inWrite = true;
    // A connected socket is taken as writable until a write falls short
    // (hiredis then asks again); that saves a poll() per command.
    bool check = !(client->ctx->c.flags & REDIS_CONNECTED);
    do {
        client->writeAgain = false;
        if (check && !writable(client->ctx->c.fd)) {
            client->writePending = true;
            break;
        }
        client->writePending = false;
        redisAsyncHandleWrite(client->ctx);
        if (client->ctx) client->awaitingReplies = true;
        check = true;
    } while (client->ctx && client->writeAgain);
    client->inWrite = false;
}

DbEntry* ModZuvexState::db(const char* name) const {
    auto it = databases.find(name);
    return it == databases.end() ? nullptr : it->second.get();
}

DbClient* addDB(ModZuvexState* mdata, const std::string& name, const Text& hostname, int port,
                const Text& unixSocketPath, const Text& passwordPath) {
    ZDEBUG(1, "addDB: %s hostname=%s, port=%d, unixSocketPath=%s passPath=%s", name.c_str(), txt(hostname), port,
           txt(unixSocketPath), txt(passwordPath));
    auto& slot = mdata->clients[name];
    if (!slot) {
        slot = std::make_unique<DbClient>();
        slot->name = name;
        slot->mod = mdata;
    }
    slot->port = port;
    slot->hostname = hostname;
    slot->unixSocketPath = unixSocketPath;
    slot->passwordPath = passwordPath;
    return slot.get();
}

void loadDBConfig(ModZuvexState* mdata) {
    TRSettings* st = mdata->settings();
    const char* path = st && st->zuvex_dbconfig && *st->zuvex_dbconfig ? st->zuvex_dbconfig : DEFAULT_DB_CONFIG;
    ZDEBUG(1, "zuvex loadDBConfig from %s", path);
    mdata->databases.clear();
    std::unique_ptr<FILE, FileCloser> f(fopen(path, "r"));
    if (!f) return;
    std::string text = readLayout(path, f.get());
    const char* end = nullptr;
    std::unique_ptr<cJSON, JsonDeleter> doc(cJSON_ParseWithOpts(text.c_str(), &end, 1));
    if (!doc) {
        ZDEBUG(1, "zuvex loadDBConfig JSON parser failed: %.80s", end ? end : "");
        return;
    }
    instances(mdata, cJSON_GetObjectItem(doc.get(), "INSTANCES"));
    dbTab(mdata, cJSON_GetObjectItem(doc.get(), "DATABASES"));
}

void db_connectAll(ModZuvexState* mdata) {
    DbEntry* cfg = mdata->db("CONFIG_DB");
    if (cfg && cfg->client) {
        DbClient* c = cfg->client;
        cfg->eventsClient = addDB(mdata, EVENTS_CLIENT, c->hostname, c->port, c->unixSocketPath, c->passwordPath);
    }
    for (auto& [n, client] : mdata->clients)
        if (!client->connected) db_connectClient(mdata, client.get());
}

WriteBatch::~WriteBatch() {
    if (--m_mdata->writeBatch > 0) return;
    for (auto& [n, client] : m_mdata->clients)
        if (client->ctx && client->writePending) db_writeCB(client.get());
}

void db_flushWrites(ModZuvexState* mdata) {
    for (auto& [n, client] : mdata->clients) {
        if (!client->ctx) continue;
        // A connect in progress shows as writable once it is done (or
        // failed). Held commands go now even if no reply came to release them.
        client->awaitingReplies = false;
        if (client->writePending || !(client->ctx->c.flags & REDIS_CONNECTED)) db_writeCB(client.get());
    }
}

namespace {

// A command in the protocol's own form, built in the state's scratch buffer
// (hiredis copies it when queueing). The commands of a counter poll go this
// way: hiredis's printf-like formatting, a printf for every number, costs
// more than the rest of a poll.
class WireCommand {
public:
    WireCommand(std::string& buf, size_t argc) : m_buf(buf) {
        m_buf.clear();
        count('*', argc);
    }
    WireCommand& arg(std::initializer_list<std::string_view> parts) {
        size_t len = 0;
        for (std::string_view p : parts) len += p.size();
        count('$', len);
        for (std::string_view p : parts) m_buf.append(p);
        m_buf.append("\r\n");
        return *this;
    }
    WireCommand& arg(unsigned n) {
        char digits[16];
        auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), n);
        return arg({std::string_view(digits, static_cast<size_t>(end - digits))});
    }
    const std::string& text() const { return m_buf; }

private:
    void count(char kind, size_t n) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), n);
        m_buf.push_back(kind);
        m_buf.append(digits, static_cast<size_t>(end - digits));
        m_buf.append("\r\n");
    }
    std::string& m_buf;
};

}  // namespace

bool db_select(DbEntry* db) {
    if (!db || !db->client || !db->client->ctx) return false;
    DbClient* client = db->client;
    if (client->dbSelected == db->dbNo) return true;
    ZDEBUG(1, "zuvex db_select(%u)", db->dbNo);
    if (db->selectCmd.empty()) WireCommand(db->selectCmd, 2).arg({"select"}).arg(db->dbNo);
    int st = redisAsyncFormattedCommand(client->ctx, db_selectCB, nullptr, db->selectCmd.data(), db->selectCmd.size());
    ZDEBUG(1, "zuvex db_select returned %d", st);
    if (st != REDIS_OK) return false;
    // Recorded now so that the commands queued behind it need no SELECT of
    // their own; a refusal drops the connection (db_selectCB).
    client->dbSelected = db->dbNo;
    return true;
}

namespace {
void replyTrampoline(redisAsyncContext* ctx, void* r, void* privdata) {
    std::unique_ptr<Request> req(static_cast<Request*>(privdata));
    if (!req || req->mdata->closing) return;
    try {
        req->handler(req->mdata, clientOf(ctx), static_cast<redisReply*>(r), *req);
    } catch (...) {
        ZDEBUG(1, "zuvex reply handler failed");
    }
}

// Queues a request built by send(request) for the reply handler; hiredis
// hands it back to replyTrampoline exactly once when queued (with no reply
// when the connection goes first).
template <typename Send>
int queueRequest(DbEntry* db, ReplyHandler handler, Request&& req, Send&& send) {
    auto owned = std::make_unique<Request>(std::move(req));
    owned->handler = handler;
    owned->mdata = db->client->mod;
    int st = send(owned.get());
    if (st == REDIS_OK) owned.release();
    return st;
}
}  // namespace

int db_command(DbEntry* db, ReplyHandler handler, Request req, const char* fmt, ...) {
    if (!db_select(db)) return REDIS_ERR;
    va_list ap;
    va_start(ap, fmt);
    int st = queueRequest(db, handler, std::move(req),
                          [&](Request* r) { return redisvAsyncCommand(db->client->ctx, replyTrampoline, r, fmt, ap); });
    va_end(ap);
    return st;
}

int db_hgetall(DbEntry* db, ReplyHandler handler, Request req, std::initializer_list<std::string_view> key) {
    if (!db || !db->client) return REDIS_ERR;
    return db_hgetall(db, handler, std::move(req), db->client->mod->wire, key);
}

int db_hgetall(DbEntry* db, ReplyHandler handler, Request req, std::string& cached,
               std::initializer_list<std::string_view> key) {
    if (!db_select(db)) return REDIS_ERR;
    bool scratch = &cached == &db->client->mod->wire;
    if (scratch || cached.empty()) WireCommand(cached, 2).arg({"HGETALL"}).arg(key);
    return queueRequest(db, handler, std::move(req), [&](Request* r) {
        return redisAsyncFormattedCommand(db->client->ctx, replyTrampoline, r, cached.data(), cached.size());
    });
}

}  // namespace zuvex::sflow
