/*
 * Puts a test host, real redis-servers and a generated database layout together so that tests can
 * drive the module tick by tick. A base fixture creates the temporary directory and host; the
 * seeded one adds a server, a Cli connection to it, a small switch's data and the layout, and
 * loads nothing until start(). Tests then change keys through Cli, advance the host with cycle()
 * and search its recorded debug lines. Settings and layout have to be in place before the module
 * is loaded.
 */
#include "ZuvexFixture.h"

#include <fstream>
#include <sstream>

namespace zuvex::sflow::testing {

namespace {

// Nested arrays come out flat, one element per line: the array ["a", 5] gives "a\n5", an empty
// array the empty string. Error replies take the default branch, so their text is returned like
// any other string.
std::string render(const redisReply* r) {
    if (!r) return "<none>";
    switch (r->type) {
        case REDIS_REPLY_ARRAY: {
            std::string out;
            for (size_t i = 0; i < r->elements; i++) out += (i ? "\n" : "") + render(r->element[i]);
            return out;
        }
        case REDIS_REPLY_INTEGER:
            return std::to_string(r->integer);
        case REDIS_REPLY_NIL:
            return "<nil>";
        default:
            return std::string(r->str, r->len);
    }
}

}  // namespace

Cli::Cli(const std::string& socketPath, const std::string& password) {
    m_ctx = redisConnectUnix(socketPath.c_str());
    if (!m_ctx || m_ctx->err) throw std::runtime_error("cannot connect to " + socketPath);
    // run() sends SELECT 0 first, which a server demanding a password refuses; that reply is
    // dropped and AUTH still follows.
    if (!password.empty()) run(0, {"AUTH", password});
}

Cli::~Cli() {
    if (m_ctx) redisFree(m_ctx);
}

std::string Cli::run(int db, const std::vector<std::string>& args) {
    std::string dbs = std::to_string(db);
    const char* sel[] = {"SELECT", dbs.c_str()};
    // Selected anew on each call, so calls for different databases can be mixed freely on the one
    // connection.
    if (auto* r = static_cast<redisReply*>(redisCommandArgv(m_ctx, 2, sel, nullptr))) freeReplyObject(r);
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& a : args) {
        // Only pointers are kept, valid while args lives; the separate lengths let values contain
        // NUL bytes.
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* r =
        static_cast<redisReply*>(redisCommandArgv(m_ctx, static_cast<int>(argv.size()), argv.data(), lens.data()));
    std::string out = render(r);
    if (r) freeReplyObject(r);
    return out;
}

// Fields not named keep their values: writing only ifindex to a seeded PORT_INDEX_TABLE entry
// leaves its index as it was.
void Cli::hset(int db, const std::string& key, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<std::string> args{"HSET", key};
    for (auto& [f, v] : fields) {
        args.push_back(f);
        args.push_back(v);
    }
    run(db, args);
}

void Cli::del(int db, const std::string& key) { run(db, {"DEL", key}); }

void ZuvexTest::SetUp() {
    tmp = std::make_unique<::zuvex::testing::TempDir>("zuvex-sflow");
    layoutPath = tmp->path() + "/database_config.json";
    host = std::make_unique<trellid::Host>();
    host->setDebugLevel(3);
    host->setEcho(getenv("ZUVEX_TEST_ECHO") != nullptr);
    auto& st = host->settings();
    st.zuvex_unixsock = 1;
    st.zuvex_setIfAlias = 1;
    st.zuvex_waitReady = 0;
    st.zuvex_dbconfig = strdup(layoutPath.c_str());
}

void ZuvexTest::TearDown() {
    // The host goes first, while its servers and layout file still exist; the directory goes last.
    host.reset();
    servers.clear();
    tmp.reset();
}

::zuvex::testing::RedisServer& ZuvexTest::startRedis(bool tcp) {
    // Held by pointer, so a reference returned earlier stays valid when the vector grows.
    servers.push_back(std::make_unique<::zuvex::testing::RedisServer>(::zuvex::testing::RedisServer::Options{tcp}));
    return *servers.back();
}

// extraInstance is pasted in verbatim behind the "redis" entry and so has to begin with a comma.
// RestartTest searches for the exact text of the STATE_DB line, spacing included, to insert a
// database before it.
std::string ZuvexTest::layoutFor(const ::zuvex::testing::RedisServer& r, const std::string& extraInstance) const {
    std::ostringstream os;
    os << "{\n  \"INSTANCES\": {\n    \"redis\": { \"hostname\": \"127.0.0.1\", \"port\": " << r.port()
       << ", \"unix_socket_path\": \"" << r.socketPath() << "\" }" << extraInstance << "\n  },\n"
       << "  \"DATABASES\": {\n"
       << "    \"APPL_DB\": { \"id\": 0, \"separator\": \":\", \"instance\": \"redis\" },\n"
       << "    \"COUNTERS_DB\": { \"id\": 2, \"separator\": \":\", \"instance\": \"redis\" },\n"
       << "    \"CONFIG_DB\": { \"id\": 4, \"separator\": \"|\", \"instance\": \"redis\" },\n"
       << "    \"STATE_DB\": { \"id\": 6, \"separator\": \"|\", \"instance\": \"redis\" }\n"
       << "  }\n}\n";
    return os.str();
}

// The temporary stream closes at the end of the statement, so the text has been written out before
// the caller loads the module.
void ZuvexTest::writeLayout(const std::string& json) { std::ofstream(layoutPath) << json; }

void ZuvexTest::loadModule() { ASSERT_EQ(host->loadModule(MOD_ZUVEX_PATH), ""); }

void ZuvexTest::cycle(int quietMs) {
    host->tick();
    host->pumpQuiet(quietMs);
}

bool ZuvexTest::runUntilRun(int maxTicks) {
    // Only lines from here on count, so that after a server restart the message of the earlier run
    // is not taken for the new one.
    size_t mark = debugMark();
    for (int i = 0; i < maxTicks; i++) {
        cycle();
        if (seen("zuvex discoverNewCollectors()", mark)) return true;
    }
    return false;
}

void ZuvexTest::seedSwitch(Cli& c) {
    c.hset(STATE_DB, "SYSTEM_READY|SYSTEM_STATE", {{"Status", "UP"}});
    c.hset(CONFIG_DB, "DEVICE_METADATA|localhost", {{"mac", "00:11:22:33:44:55"}});
    c.hset(CONFIG_DB, "SFLOW|global", {{"admin_state", "up"}, {"polling_interval", "30"}});
    c.hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP",
           {{"Ethernet0", "oid:0x1000000000001"}, {"Ethernet4", "oid:0x1000000000002"}});
    // index and ifindex differ on purpose of the lookups: input 11 must come out as 6. The ifindex
    // has to match the number given to addAdaptor below.
    c.hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet0", {{"index", "5"}, {"ifindex", "10"}});
    c.hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet4", {{"index", "6"}, {"ifindex", "11"}});
    c.hset(APPL_DB, "PORT_TABLE:Ethernet0",
           {{"speed", "100000"}, {"alias", "etp1"}, {"admin_status", "up"}, {"oper_status", "up"}});
    c.hset(APPL_DB, "PORT_TABLE:Ethernet4",
           {{"speed", "25000"}, {"alias", "etp2"}, {"admin_status", "up"}, {"oper_status", "down"}});
    // Seeding again after a server restart finds the adaptors still on the host and adds only
    // missing ones.
    if (!host->adaptor("Ethernet0")) host->addAdaptor("Ethernet0", 10);
    if (!host->adaptor("Ethernet4")) host->addAdaptor("Ethernet4", 11);
}

void SeededTest::SetUp() {
    ZuvexTest::SetUp();
    redis = &startRedis();
    cli = std::make_unique<Cli>(redis->socketPath());
    seedSwitch(*cli);
    // Needs the running server, whose port and socket path go into the text.
    writeLayout(layoutFor(*redis));
}

void SeededTest::start() {
    loadModule();
    ASSERT_TRUE(runUntilRun());
    cycles(6);
}

// Every line ends in a newline, the last too: {"start", "end:0"} gives "start\nend:0\n".
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace zuvex::sflow::testing
