/*
 * Finds redis servers through a JSON layout file and runs commands on them over hiredis. DBConfig
 * keeps the parsed layout in static tables under one mutex; DBConnector looks its database up
 * there, connects, authenticates and selects the database before any other command can go out. A
 * RedisCommand holds one request as wire text, and a RedisReply sends it, waits for the answer and
 * owns it. Failures surface as RedisError naming the command and the endpoint where they are
 * known. Replies are matched to requests only by order, so code that sends several requests at
 * once must read exactly as many replies.
 */
#include "vobs/dbconnector.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vobs/logger.h"

namespace vobs {

// Guards the static fields below. It is not recursive, so a method must let go of it before
// calling another one that locks.
std::mutex DBConfig::s_mutex;
bool DBConfig::s_loaded = false;
std::string DBConfig::s_path;
// True while the layout came from a path given by the caller; ensureLoaded then ignores changes of
// the environment variable.
bool DBConfig::s_explicit = false;
std::map<std::string, DBConfig::Instance> DBConfig::s_instances;
std::map<std::string, DBConfig::Database> DBConfig::s_databases;

namespace {

// hiredis writes with plain write(): a server that closed the connection
// would kill the process with SIGPIPE instead of giving an error.
__attribute__((constructor)) void ignoreSigpipe() {
    // Only the default action is replaced, so a handler the process has already installed keeps
    // working.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

// The order is argument, then environment, then the built-in default. A variable that is set but
// empty counts as unset.
std::string chooseConfigPath(const std::string& file) {
    if (!file.empty()) return file;
    const char* env = std::getenv("VOBS_DB_CONFIG");
    if (env && *env) return env;
    return DBConfig::DEFAULT_PATH;
}

}  // namespace

// Reads the file into local maps and moves them into the static tables at the very end, so a file
// that cannot be opened or parsed leaves the tables of the previous layout as they were.
void DBConfig::initialize(const std::string& file) {
    {
        // The lock has its own scope because it is taken again at the end; file reading and
        // parsing run without it.
        std::lock_guard<std::mutex> lock(s_mutex);
        s_explicit = !file.empty();
    }
    std::string path = chooseConfigPath(file);
    std::ifstream in(path);
    if (!in) throw RedisError("database layout file " + path + ": cannot open");
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw RedisError("database layout file " + path + ": malformed JSON: " + e.what());
    }
    std::map<std::string, Instance> instances;
    std::map<std::string, Database> databases;
    try {
        // This and the other exceptions of the block are turned into a RedisError that carries the
        // file's path.
        if (!doc.is_object()) throw std::runtime_error("top level is not an object");
        if (doc.contains("INSTANCES")) {
            // Instances come first because each database is checked against them below. Absent
            // keys leave the Instance defaults, and DBConnector later checks that the endpoint it
            // needs is there.
            for (auto& [name, v] : doc.at("INSTANCES").items()) {
                Instance inst;
                if (v.contains("hostname")) inst.hostname = v.at("hostname").get<std::string>();
                if (v.contains("port")) inst.port = v.at("port").get<int>();
                if (v.contains("unix_socket_path")) inst.unixSocketPath = v.at("unix_socket_path").get<std::string>();
                if (v.contains("password_path")) inst.passwordPath = v.at("password_path").get<std::string>();
                instances[name] = inst;
            }
        }
        if (doc.contains("DATABASES")) {
            for (auto& [name, v] : doc.at("DATABASES").items()) {
                // An entry without an id or an instance is skipped silently, while one that names
                // an unknown instance fails the whole load.
                if (!v.contains("id") || !v.contains("instance")) continue;
                Database db;
                db.id = v.at("id").get<int>();
                db.instance = v.at("instance").get<std::string>();
                if (v.contains("separator")) db.separator = v.at("separator").get<std::string>();
                if (!instances.count(db.instance))
                    throw std::runtime_error("database " + name + " names unknown instance " + db.instance);
                databases[name] = db;
            }
        }
    } catch (const RedisError&) {
        throw;
    } catch (const std::exception& e) {
        throw RedisError("database layout file " + path + ": " + e.what());
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    s_path = path;
    s_instances = std::move(instances);
    s_databases = std::move(databases);
    s_loaded = true;
}

bool DBConfig::isInit() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loaded;
}

// Drops the tables and the loaded flag, so the next lookup reads a layout file again. The path and
// the explicit flag stay as they were.
void DBConfig::reset() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_loaded = false;
    s_instances.clear();
    s_databases.clear();
}

// Loads the layout on first use and again when the environment names another file. With "/a.json"
// loaded and the variable now "/b.json", the layout is stale; with the variable unset or empty,
// what is loaded stays.
void DBConfig::ensureLoaded() {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // A layout loaded from the environment follows the environment, so a
        // process that points VOBS_DB_CONFIG elsewhere reaches the new server.
        const char* env = std::getenv("VOBS_DB_CONFIG");
        bool stale = s_explicit ? false : (env && *env && s_path != env);
        // Returning inside the scope is the usual path. Otherwise the lock is released here, since
        // initialize takes it itself.
        if (s_loaded && !stale) return;
    }
    initialize();
    std::lock_guard<std::mutex> lock(s_mutex);
    s_explicit = false;
}

// The reference points into the static table, so it lasts only until initialize or reset replaces
// that table. Callers copy the fields they want to keep.
const DBConfig::Database& DBConfig::getDatabase(const std::string& dbName) {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(s_mutex);
    auto it = s_databases.find(dbName);
    if (it == s_databases.end()) throw RedisError("database " + dbName + " is not in the layout file " + s_path);
    return it->second;
}

const DBConfig::Instance& DBConfig::getInstance(const std::string& dbName) {
    // This call does the loading and reports an unknown name. The at() below then finds its entry,
    // because initialize refuses a database whose instance is not listed.
    const Database& db = getDatabase(dbName);
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_instances.at(db.instance);
}

std::vector<std::string> DBConfig::getDbNames() {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(s_mutex);
    std::vector<std::string> names;
    // The table is a std::map, so the names come out sorted.
    for (auto& kv : s_databases) names.push_back(kv.first);
    return names;
}

// Does not trigger a load: before the first successful one the path is empty.
std::string DBConfig::getPath() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_path;
}

// ---------------------------------------------------------------- context

RedisContext::RedisContext(const std::string& unixPath, unsigned int timeoutMs) { connectUnix(unixPath, timeoutMs); }

RedisContext::RedisContext(const std::string& host, int port, unsigned int timeoutMs) {
    connectTcp(host, port, timeoutMs);
}

RedisContext::~RedisContext() {
    if (m_conn) redisFree(m_conn);
}

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us.
static timeval toTimeval(unsigned int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

void RedisContext::connectUnix(const std::string& path, unsigned int timeoutMs) {
    // Set before connecting, so that the error below can name the endpoint.
    m_endpoint = "unix:" + path;
    m_conn =
        timeoutMs ? redisConnectUnixWithTimeout(path.c_str(), toTimeval(timeoutMs)) : redisConnectUnix(path.c_str());
    if (!m_conn || m_conn->err) {
        // hiredis returns null only when it cannot allocate a context; other failures leave one
        // with err set. The text lives inside that context and must be copied before redisFree.
        std::string err = m_conn ? m_conn->errstr : "out of memory";
        if (m_conn) redisFree(m_conn);
        // DBConnector connects in its constructor body, so the exception below still runs the
        // RedisContext destructor. Without the null it would free the connection a second time.
        m_conn = nullptr;
        throw RedisError("unable to connect to redis (" + m_endpoint + "): " + err);
    }
}

// Follows the same steps as connectUnix: a timeout of 0 picks the hiredis call without a time
// limit, and a failed context is freed and nulled before the throw.
void RedisContext::connectTcp(const std::string& host, int port, unsigned int timeoutMs) {
    m_endpoint = "tcp:" + host + ":" + std::to_string(port);
    m_conn = timeoutMs ? redisConnectWithTimeout(host.c_str(), port, toTimeval(timeoutMs))
                       : redisConnect(host.c_str(), port);
    if (!m_conn || m_conn->err) {
        std::string err = m_conn ? m_conn->errstr : "out of memory";
        if (m_conn) redisFree(m_conn);
        m_conn = nullptr;
        throw RedisError("unable to connect to redis (" + m_endpoint + "): " + err);
    }
}

// ---------------------------------------------------------------- command

namespace {

// "$<n>\r\n<p>\r\n" in one growth of out (p must not point into out).
void appendArg(std::string& out, const char* p, size_t n) {
    // Room for '$', the 20 digits of the largest 64-bit length and the line end, 23 bytes in all.
    // The bound given to to_chars keeps two bytes back for the line end.
    char head[24];
    head[0] = '$';
    char* end = std::to_chars(head + 1, head + sizeof(head) - 2, n).ptr;
    *end++ = '\r';
    *end++ = '\n';
    const size_t h = static_cast<size_t>(end - head), at = out.size();
    // For "HSET" the header "$4\r\n" takes 4 bytes, so out grows by 4 + 4 + 2 = 10.
    out.resize(at + h + n + 2);
    char* d = &out[at];
    std::memcpy(d, head, h);
    // An empty argument may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(d + h, p, n);
    d[h + n] = '\r';
    d[h + n + 1] = '\n';
}

// "HSET key f1 v1 ..." appended to out in the wire format.
void appendHSET(std::string& out, const std::string& key, const std::vector<FieldValueTuple>& values) {
    out += '*';
    // Counts the command name, the key and two arguments per field: two fields give "*6".
    out += std::to_string(2 + 2 * values.size());
    out += "\r\n";
    appendArg(out, "HSET", 4);
    appendArg(out, key.data(), key.size());
    for (auto& fv : values) {
        appendArg(out, fv.first.data(), fv.first.size());
        appendArg(out, fv.second.data(), fv.second.size());
    }
}

// Room for appendHSET's text: each argument's header and line ends are less
// than 24 characters.
size_t hsetSize(const std::string& key, const std::vector<FieldValueTuple>& values) {
    // 16 covers the argument count line, 24 + 4 the command name and 24 plus its size the key; the
    // 48 per field is 24 for the name and 24 for the value.
    size_t total = 16 + 24 + 4 + 24 + key.size();
    for (auto& fv : values) total += fv.first.size() + fv.second.size() + 48;
    return total;
}

// Encodes arguments with known lengths, so they may hold any bytes. The reserve is only an
// estimate; appendArg grows the string when it falls short.
std::string respOf(const std::vector<std::pair<const char*, size_t>>& args) {
    std::string out;
    size_t total = 16;
    for (auto& a : args) total += a.second + 16;
    out.reserve(total);
    out += '*';
    out += std::to_string(args.size());
    out += "\r\n";
    for (auto& a : args) appendArg(out, a.first, a.second);
    return out;
}

}  // namespace

namespace {

// Must split exactly as RedisCommand::format does, because the result is sent as the argument
// count ahead of the arguments. Only the space character separates: "  GET  k " counts 2.
size_t countWords(const char* fmt) {
    size_t n = 0;
    bool inWord = false;
    for (const char* p = fmt; *p; p++) {
        if (*p == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            n++;
        }
    }
    return n;
}

// Called from inside format's try block, so the argument list is still closed before the error
// leaves format.
[[noreturn]] void badDirective(const char* fmt) {
    throw RedisError(std::string("unsupported directive in redis command format: ") + fmt);
}

}  // namespace

// Unlike sprintf, blanks inside an inserted value do not split it: "SET k %s" with "a b" gives
// three arguments. Supported are %s, %b, %%, %d, %u, %zu, %ld, %lu, %lld and %llu, without widths
// or flags. The command is stored last, so a failed call keeps the old one.
void RedisCommand::format(const char* fmt, ...) {
    // One pass: each blank-separated word of the format is one argument,
    // built in `word` and written out in wire form; directives never split
    // a word, so the argument count is known before the first one.
    size_t words = countWords(fmt);
    if (words == 0) throw RedisError("empty redis command");
    std::string out;
    out.reserve(32 + std::strlen(fmt) * 2);
    char head[24];
    head[0] = '*';
    out.append(head, static_cast<size_t>(std::to_chars(head + 1, head + sizeof(head), words).ptr - head));
    out += "\r\n";
    std::string word;
    bool inWord = false;
    char num[32];
    auto endWord = [&] {
        appendArg(out, word.data(), word.size());
        word.clear();
        inWord = false;
    };
    va_list ap;
    va_start(ap, fmt);
    try {
        for (const char* p = fmt; *p; p++) {
            if (*p == ' ') {
                if (inWord) endWord();
                continue;
            }
            // Set before the directive is looked at, so a %s that adds nothing still yields an
            // empty argument. Otherwise fewer arguments would follow than the count already
            // written.
            inWord = true;
            if (*p != '%') {
                // A run of plain characters at once.
                const char* q = p + 1;
                while (*q && *q != ' ' && *q != '%') q++;
                word.append(p, static_cast<size_t>(q - p));
                // Steps back one, because the loop's own increment moves on to q.
                p = q - 1;
                continue;
            }
            // A format that ends in a lone '%' reaches the terminating zero here and is refused by
            // the default case.
            p++;
            char* end = num;
            switch (*p) {
                case 's': {
                    const char* a = va_arg(ap, const char*);
                    // A null pointer adds nothing, the same as an empty string.
                    if (a) word += a;
                    continue;
                }
                case 'b': {
                    // %b takes two arguments, a pointer and a size_t length. A caller with an int
                    // length has to cast it, since va_arg reads the full size_t.
                    const char* a = va_arg(ap, const char*);
                    size_t n = va_arg(ap, size_t);
                    word.append(a, n);
                    continue;
                }
                case '%':
                    word += '%';
                    continue;
                case 'd':
                    end = std::to_chars(num, num + sizeof(num), va_arg(ap, int)).ptr;
                    break;
                case 'u':
                    end = std::to_chars(num, num + sizeof(num), va_arg(ap, unsigned)).ptr;
                    break;
                case 'z':
                    if (p[1] != 'u') badDirective(fmt);
                    p++;
                    end = std::to_chars(num, num + sizeof(num), va_arg(ap, size_t)).ptr;
                    break;
                case 'l':
                    // p stops on the directive's last letter and the loop steps past it: for
                    // "%lld" it moves from the first 'l' by 2 to the 'd'.
                    if (p[1] == 'l' && p[2] == 'd') {
                        end = std::to_chars(num, num + sizeof(num), va_arg(ap, long long)).ptr;
                        p += 2;
                    } else if (p[1] == 'l' && p[2] == 'u') {
                        end = std::to_chars(num, num + sizeof(num), va_arg(ap, unsigned long long)).ptr;
                        p += 2;
                    } else if (p[1] == 'd') {
                        end = std::to_chars(num, num + sizeof(num), va_arg(ap, long)).ptr;
                        p += 1;
                    } else if (p[1] == 'u') {
                        end = std::to_chars(num, num + sizeof(num), va_arg(ap, unsigned long)).ptr;
                        p += 1;
                    } else {
                        badDirective(fmt);
                    }
                    break;
                default:
                    badDirective(fmt);
            }
            // Only the number directives get here; the text ones have already written to word and
            // continued the loop.
            word.append(num, static_cast<size_t>(end - num));
        }
    } catch (...) {
        // va_end has to run in this function on the error path as well, because va_start ran here.
        va_end(ap);
        throw;
    }
    va_end(ap);
    // The last word has no blank after it to close it.
    if (inWord) endWord();
    m_cmd = std::move(out);
}

// Takes each element as one argument, whatever it contains: blanks, percent signs and zero bytes
// are not interpreted. This is the form to use for keys and values from outside.
void RedisCommand::format(const std::vector<std::string>& args) {
    std::vector<std::pair<const char*, size_t>> v;
    v.reserve(args.size());
    for (auto& a : args) v.emplace_back(a.data(), a.size());
    m_cmd = respOf(v);
}

// argvlen must have argc entries. The lengths are used instead of terminators, and the bytes are
// copied, so the arrays may go away after the call.
void RedisCommand::formatArgv(int argc, const char** argv, const size_t* argvlen) {
    std::vector<std::pair<const char*, size_t>> v;
    v.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; i++) v.emplace_back(argv[i], argvlen[i]);
    m_cmd = respOf(v);
}

void RedisCommand::formatHSET(const std::string& key, const std::vector<FieldValueTuple>& values) {
    // Redis refuses an HSET without fields, so the mistake is reported here before anything is
    // sent.
    if (values.empty()) throw RedisError("HSET of " + key + " without fields");
    m_cmd.clear();
    m_cmd.reserve(hsetSize(key, values));
    appendHSET(m_cmd, key, values);
}

void RedisCommand::formatHDEL(const std::string& key, const std::string& field) {
    format(std::vector<std::string>{"HDEL", key, field});
}

void RedisCommand::formatDEL(const std::string& key) { format(std::vector<std::string>{"DEL", key}); }

// For "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n" the line ends are found at 2, 6 and 11, so the name is the
// 3 characters from position 8. A command not yet formatted gives an empty name.
std::string RedisCommand::name() const {
    // "*N\r\n$len\r\nNAME\r\n...": pick NAME out.
    size_t a = m_cmd.find("\r\n");
    if (a == std::string::npos) return "";
    size_t b = m_cmd.find("\r\n", a + 2);
    if (b == std::string::npos) return "";
    size_t e = m_cmd.find("\r\n", b + 2);
    return m_cmd.substr(b + 2, e == std::string::npos ? std::string::npos : e - b - 2);
}

// ---------------------------------------------------------------- reply

std::string RedisReply::typeName(int type) {
    switch (type) {
        case REDIS_REPLY_STRING:
            return "STRING";
        case REDIS_REPLY_ARRAY:
            return "ARRAY";
        case REDIS_REPLY_INTEGER:
            return "INTEGER";
        case REDIS_REPLY_NIL:
            return "NIL";
        case REDIS_REPLY_STATUS:
            return "STATUS";
        case REDIS_REPLY_ERROR:
            return "ERROR";
        default:
            return "TYPE" + std::to_string(type);
    }
}

// Meant for messages: an array shows only its element count. Strings are taken by length, so zero
// bytes inside them are kept.
std::string RedisReply::to_string(const redisReply* r) {
    if (!r) return "(null)";
    switch (r->type) {
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
        case REDIS_REPLY_ERROR:
            return std::string(r->str, r->len);
        case REDIS_REPLY_INTEGER:
            return std::to_string(r->integer);
        case REDIS_REPLY_NIL:
            return "(nil)";
        case REDIS_REPLY_ARRAY:
            return "(array of " + std::to_string(r->elements) + ")";
        default:
            return "(" + typeName(r->type) + ")";
    }
}

RedisReply::RedisReply(RedisContext* ctx, const RedisCommand& command) {
    exec(ctx, command.c_str(), command.length(), command.name());
    guardError();
}

RedisReply::RedisReply(RedisContext* ctx, const RedisCommand& command, int expectedType) {
    exec(ctx, command.c_str(), command.length(), command.name());
    // The error check comes before the type check, so a refused command is reported with the
    // server's own text and not as a type mismatch.
    guardError();
    checkReplyType(expectedType);
}

RedisReply::RedisReply(RedisContext* ctx, const std::string& command) {
    RedisCommand c;
    // A plain text command is split on blanks, as redis-cli would.
    std::istringstream is(command);
    std::vector<std::string> words;
    // Quotes have no special meaning: "SET k 'a b'" becomes four arguments. Values that contain
    // blanks need a RedisCommand.
    for (std::string w; is >> w;) words.push_back(w);
    c.format(words);
    exec(ctx, c.c_str(), c.length(), words.empty() ? "" : words[0]);
    guardError();
}

RedisReply::RedisReply(RedisContext* ctx, const std::string& command, int expectedType) : RedisReply(ctx, command) {
    checkReplyType(expectedType);
}

// Takes ownership of a reply that was read elsewhere. No command name is recorded and an error
// reply does not throw, so the caller has to look at the type itself.
RedisReply::RedisReply(redisReply* reply) : m_reply(reply) {}

RedisReply::~RedisReply() = default;

// Queues the command in hiredis's output buffer; redisGetReply then writes it out and waits for
// one reply. An error reply from the server counts as success here and is left to guardError.
void RedisReply::exec(RedisContext* ctx, const char* cmd, size_t len, const std::string& name) {
    // Every later error of this reply names the command and the connection.
    m_command = name + " on " + ctx->endpoint();
    redisContext* c = ctx->getContext();
    if (!c) throw RedisError("redis command " + m_command + ": no connection");
    if (redisAppendFormattedCommand(c, cmd, len) != REDIS_OK)
        throw RedisError("redis command " + m_command + ": " + c->errstr);
    void* r = nullptr;
    // After such a failure hiredis keeps the context in its error state, so further commands need
    // a new connection, for example from newConnector.
    if (redisGetReply(c, &r) != REDIS_OK || !r) {
        if (r) freeReplyObject(r);
        throw RedisError("redis command " + m_command + ": " + (c->err ? c->errstr : "no reply"));
    }
    m_reply.reset(static_cast<redisReply*>(r));
}

void RedisReply::guardError() const {
    if (m_reply->type == REDIS_REPLY_ERROR)
        throw RedisError("redis command " + m_command + " failed: " + std::string(m_reply->str, m_reply->len));
}

// The child still belongs to this reply, so the pointer must not be freed or used after the reply
// is gone.
redisReply* RedisReply::getChild(size_t index) const {
    if (m_reply->type != REDIS_REPLY_ARRAY || index >= m_reply->elements)
        throw RedisError("redis reply of " + m_command + " has no element " + std::to_string(index));
    return m_reply->element[index];
}

// The caller now owns the reply and must free it with freeReplyObject. This object is left without
// one, so its checks and getChild must not be called afterwards.
redisReply* RedisReply::release() { return m_reply.release(); }

void RedisReply::checkReplyType(int expectedType) const {
    if (m_reply->type != expectedType)
        throw RedisError("redis command " + m_command + ": expected " + typeName(expectedType) + " reply, got " +
                         typeName(m_reply->type) + " (" + to_string(m_reply.get()) + ")");
}

void RedisReply::checkStatusOK() const {
    // The type is tested first, so a bulk string that happens to hold "OK" does not pass.
    checkReplyType(REDIS_REPLY_STATUS);
    if (std::string(m_reply->str, m_reply->len) != "OK")
        throw RedisError("redis command " + m_command + ": expected status OK, got " + to_string(m_reply.get()));
}

// QUEUED is what redis answers to a command accepted inside a MULTI block.
void RedisReply::checkStatusQueued() const {
    checkReplyType(REDIS_REPLY_STATUS);
    if (std::string(m_reply->str, m_reply->len) != "QUEUED")
        throw RedisError("redis command " + m_command + ": expected status QUEUED, got " + to_string(m_reply.get()));
}

// ---------------------------------------------------------------- connector

static std::string readPassword(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw RedisError("redis password file " + path + ": cannot open");
    std::string pw;
    // Only the first line counts, which keeps the file's trailing newline out of the password.
    std::getline(in, pw);
    return pw;
}

// Both lookups throw before a socket is opened when the name is unknown. The name and transport
// are kept so that newConnector can repeat the connection.
DBConnector::DBConnector(const std::string& dbName, unsigned int timeoutMs, bool isTcp)
    : m_dbName(dbName), m_isTcp(isTcp) {
    const auto& db = DBConfig::getDatabase(dbName);
    const auto& inst = DBConfig::getInstance(dbName);
    m_dbId = db.id;
    m_passwordPath = inst.passwordPath;
    if (isTcp) {
        // A missing endpoint is an error; there is no fallback to the other transport.
        if (inst.hostname.empty() || inst.port == 0)
            throw RedisError("database " + dbName + ": instance " + db.instance + " has no TCP endpoint");
        m_host = inst.hostname;
        m_port = inst.port;
        connectTcp(m_host, m_port, timeoutMs);
    } else {
        if (inst.unixSocketPath.empty())
            throw RedisError("database " + dbName + ": instance " + db.instance + " has no unix_socket_path");
        m_unixPath = inst.unixSocketPath;
        connectUnix(m_unixPath, timeoutMs);
    }
    selectDb();
}

// Goes straight to a socket without the layout file, so no password is sent. The name stays empty,
// which is how newConnector tells the two kinds apart.
DBConnector::DBConnector(int dbId, const std::string& unixPath, unsigned int timeoutMs)
    : m_dbId(dbId), m_unixPath(unixPath) {
    connectUnix(unixPath, timeoutMs);
    selectDb();
}

void DBConnector::selectDb() {
    // Authentication has to come first, since a server that requires a password refuses SELECT
    // before it. The file is read again for every connection.
    if (!m_passwordPath.empty()) {
        std::string pw = readPassword(m_passwordPath);
        RedisCommand auth;
        auth.format(std::vector<std::string>{"AUTH", pw});
        // A refused password throws from this constructor. The error names the command by its
        // first word only, so it does not repeat the password argument.
        RedisReply r(this, auth, REDIS_REPLY_STATUS);
    }
    RedisCommand sel;
    // The selection belongs to the connection, and a new one starts on database 0, so each
    // connection has to do this.
    sel.format("SELECT %d", m_dbId);
    RedisReply r(this, sel);
    r.checkStatusOK();
}

std::unique_ptr<DBConnector> DBConnector::newConnector(unsigned int timeoutMs) const {
    // A named connection looks the layout up again and can therefore reach another server if the
    // layout has changed since.
    if (!m_dbName.empty()) return std::make_unique<DBConnector>(m_dbName, timeoutMs, m_isTcp);
    return std::make_unique<DBConnector>(m_dbId, m_unixPath, timeoutMs);
}

// Returns how many keys were removed, so 0 means the key did not exist.
int64_t DBConnector::del(const std::string& key) {
    RedisCommand c;
    c.formatDEL(key);
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

int64_t DBConnector::del(const std::vector<std::string>& keys) {
    // DEL without keys is an error in redis, so an empty list is answered here.
    if (keys.empty()) return 0;
    std::vector<std::string> args{"DEL"};
    args.insert(args.end(), keys.begin(), keys.end());
    RedisCommand c;
    c.format(args);
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

bool DBConnector::exists(const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{"EXISTS", key});
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer > 0;
}

// Redis matches the glob pattern against its whole key space in one go, which holds up other
// clients on a large database.
std::vector<std::string> DBConnector::keys(const std::string& pattern) {
    RedisCommand c;
    c.format(std::vector<std::string>{"KEYS", pattern});
    RedisReply r(this, c, REDIS_REPLY_ARRAY);
    std::vector<std::string> out;
    auto* rep = r.getContext();
    out.reserve(rep->elements);
    for (size_t i = 0; i < rep->elements; i++) out.emplace_back(rep->element[i]->str, rep->element[i]->len);
    return out;
}

void DBConnector::set(const std::string& key, const std::string& value) {
    RedisCommand c;
    c.format(std::vector<std::string>{"SET", key, value});
    RedisReply r(this, c);
    r.checkStatusOK();
}

std::shared_ptr<std::string> DBConnector::get(const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{"GET", key});
    RedisReply r(this, c);
    auto* rep = r.getContext();
    // A null result means no such key, as distinct from a pointer to an empty string. The type
    // check comes after, because nil is a valid answer here.
    if (rep->type == REDIS_REPLY_NIL) return nullptr;
    r.checkReplyType(REDIS_REPLY_STRING);
    return std::make_shared<std::string>(rep->str, rep->len);
}

// Redis counts a missing key as 0, so the first call returns 1. A value that is not an integer
// gives an error reply and throws.
int64_t DBConnector::incr(const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{"INCR", key});
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

void DBConnector::hset(const std::string& key, const std::string& field, const std::string& value) {
    RedisCommand c;
    c.format(std::vector<std::string>{"HSET", key, field, value});
    // The integer is the number of fields that were new, 0 when a value was overwritten, so it
    // says nothing about failure and is dropped.
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
}

void DBConnector::hmset(const std::string& key, const std::vector<FieldValueTuple>& values) {
    // Nothing to write is not an error here, whereas formatHSET throws on it.
    if (values.empty()) return;
    RedisCommand c;
    c.formatHSET(key, values);
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
}

void DBConnector::hmset(const std::unordered_map<std::string, std::vector<FieldValueTuple>>& multiHash) {
    // One MULTI/EXEC: every hash or none. The whole transaction is formatted
    // into one buffer: a request of many hashes costs no allocation per hash.
    size_t total = 64;
    // The starting 64 bytes cover MULTI and EXEC, which take 15 and 14 bytes in wire form.
    for (auto& [key, values] : multiHash)
        if (!values.empty()) total += hsetSize(key, values);
    std::string batch;
    batch.reserve(total);
    batch += "*1\r\n";
    appendArg(batch, "MULTI", 5);
    size_t hashes = 0;
    for (auto& [key, values] : multiHash) {
        if (values.empty()) continue;
        appendHSET(batch, key, values);
        hashes++;
    }
    // With only empty hashes the batch is dropped before it reaches the connection, so no replies
    // are left to read.
    if (hashes == 0) return;
    batch += "*1\r\n";
    appendArg(batch, "EXEC", 4);
    redisContext* c = getContext();
    if (redisAppendFormattedCommand(c, batch.data(), batch.size()) != REDIS_OK)
        throw RedisError("redis command HMSET on " + endpoint() + ": " + c->errstr);
    std::string firstError;
    // MULTI, each hash and EXEC answer once: 3 hashes give 5 replies, the last at i = 4. Reading
    // goes on after an error reply, because an unread one would be taken as the answer to the next
    // command.
    for (size_t i = 0; i < hashes + 2; i++) {
        void* r = nullptr;
        // A broken connection ends the loop at once, since no further replies can arrive.
        if (redisGetReply(c, &r) != REDIS_OK || !r) {
            if (r) freeReplyObject(r);
            throw RedisError("redis command HMSET on " + endpoint() + ": " + (c->err ? c->errstr : "no reply"));
        }
        RedisReply rep(static_cast<redisReply*>(r));
        if (rep.getContext()->type == REDIS_REPLY_ERROR && firstError.empty())
            firstError = RedisReply::to_string(rep.getContext());
        // Redis answers EXEC with nil when it gives up the transaction because a watched key
        // changed.
        if (i == hashes + 1 && rep.getContext()->type == REDIS_REPLY_NIL && firstError.empty())
            firstError = "transaction aborted";
    }
    if (!firstError.empty()) throw RedisError("redis command HMSET failed: " + firstError);
}

std::shared_ptr<std::string> DBConnector::hget(const std::string& key, const std::string& field) {
    RedisCommand c;
    c.format(std::vector<std::string>{"HGET", key, field});
    RedisReply r(this, c);
    auto* rep = r.getContext();
    // Null covers both a missing hash and a missing field; the reply does not tell them apart.
    if (rep->type == REDIS_REPLY_NIL) return nullptr;
    r.checkReplyType(REDIS_REPLY_STRING);
    return std::make_shared<std::string>(rep->str, rep->len);
}

std::vector<FieldValueTuple> DBConnector::hgetallOrdered(const std::string& key) {
    RedisCommand c;
    c.format(std::vector<std::string>{"HGETALL", key});
    RedisReply r(this, c, REDIS_REPLY_ARRAY);
    auto* rep = r.getContext();
    std::vector<FieldValueTuple> out;
    // The reply alternates names and values, so 4 elements give the pairs (0,1) and (2,3). A
    // missing key arrives as an empty array and gives an empty result.
    for (size_t i = 0; i + 1 < rep->elements; i += 2)
        out.emplace_back(std::string(rep->element[i]->str, rep->element[i]->len),
                         std::string(rep->element[i + 1]->str, rep->element[i + 1]->len));
    return out;
}

// The same data as hgetallOrdered, but sorted by field name and not in the server's order.
std::map<std::string, std::string> DBConnector::hgetall(const std::string& key) {
    std::map<std::string, std::string> out;
    for (auto& fv : hgetallOrdered(key)) out.emplace(std::move(fv.first), std::move(fv.second));
    return out;
}

int64_t DBConnector::hdel(const std::string& key, const std::string& field) {
    RedisCommand c;
    c.formatHDEL(key, field);
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

// Returns the number of clients that received the message; 0 is not an error, and the message is
// then gone.
int64_t DBConnector::publish(const std::string& channel, const std::string& message) {
    RedisCommand c;
    c.format(std::vector<std::string>{"PUBLISH", channel, message});
    RedisReply r(this, c, REDIS_REPLY_INTEGER);
    return r.getContext()->integer;
}

// Empties only the database selected on this connection, not the others on the same server.
void DBConnector::flushdb() {
    RedisReply r(this, std::string("FLUSHDB"));
    r.checkStatusOK();
}

}  // namespace vobs
