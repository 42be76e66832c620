// Bad input: layout files that cannot be used, and replies of any type or
// shape at every handler.
#include <sys/stat.h>

#include <fstream>

#include "FakeRedis.h"
#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

// Runs the module against layout files it cannot use and against Redis replies of the wrong type
// or shape. The layout tests write a file, run some cycles and look for debug lines that must or
// must not appear, with a table of cases for broken files and a single test for an overlong line.
// The reply tests put a scripted fake server behind a valid layout, then check what still reaches
// the configuration, the ports and the counters. Each test has to finish its setup before
// loadModule, since the module then starts reading.
struct LayoutCase {
    const char* name;
    // The file's text; "<missing>" for no file, "<dir>" for a directory.
    std::string text;
    const char* expectLine;  // a debug line that must appear ("" for none)
    const char* neverLine;   // one that must not
    bool connects = false;   // only a member was skipped: the rest is used
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutFileTest : public ZuvexTest, public ::testing::WithParamInterface<LayoutCase> {};

// Builds a layout whose STATE_DB is sound, so that only the passed parts can be at fault.
// instanceExtra lands right behind the socket path and has to bring its own comma, as in , "port":
// -1; configDb is a complete JSON value.
std::string layoutWith(const std::string& socketPath, const std::string& instanceExtra, const std::string& configDb) {
    return "{\"INSTANCES\": {\"redis\": {\"unix_socket_path\": \"" + socketPath + "\"" + instanceExtra +
           "}},\n\"DATABASES\": {\"CONFIG_DB\": " + configDb +
           ", \"STATE_DB\": {\"id\": 6, \"separator\": \"|\", \"instance\": \"redis\"}}}\n";
}

TEST_P(LayoutFileTest, NothingIsBuiltFromIt) {
    const LayoutCase& tc = GetParam();
    auto& r = startRedis();
    std::string text = tc.text;
    // The socket path is known only once the server runs, so the table holds a six-character
    // placeholder that is replaced in a copy of the text.
    size_t at = text.find("@SOCK@");
    if (at != std::string::npos) text.replace(at, 6, r.socketPath());
    if (text == "<dir>") {
        // The path exists but holds no readable text, which is a different failure from a missing
        // file.
        mkdir(layoutPath.c_str(), 0700);
    } else if (text != "<missing>") {
        writeLayout(text);
    }
    loadModule();
    cycles(6);
    // An empty expectLine skips this check, but neverLine is tested for every case and so needs a
    // real text.
    if (*tc.expectLine) {
        EXPECT_TRUE(seen(tc.expectLine)) << tc.expectLine;
    }
    EXPECT_FALSE(seen(tc.neverLine)) << tc.neverLine;
    if (tc.connects) return;
    // Still connecting: the file is read again on every tick.
    EXPECT_FALSE(seen("waitReady timeout"));
    // Each matching debug line adds one. Six cycles ran and four loads are enough, which leaves
    // room for ticks spent otherwise.
    size_t loads = 0;
    for (auto& l : host->rec().debugLines) loads += l.find("zuvex loadDBConfig from") != std::string::npos;
    EXPECT_GE(loads, 4u);
}

// A sound CONFIG_DB entry, so that the cases with a bad instance are refused for the instance
// alone.
const std::string CONFIG_OK = "{\"id\": 4, \"separator\": \"|\", \"instance\": \"redis\"}";

// The rows go from no file through broken JSON and wrong top-level types to single bad members.
// Two set connects, because there the instance itself is good and only CONFIG_DB is unusable. The
// function at the end names each test after its row, so names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, LayoutFileTest,
    ::testing::Values(LayoutCase{"Missing", "<missing>", "", "addDB:"}, LayoutCase{"Directory", "<dir>", "", "addDB:"},
                      LayoutCase{"NotJson", "{\"INSTANCES\": {\"redis\": ", "zuvex loadDBConfig JSON parser failed",
                                 "addDB:"},
                      LayoutCase{"Empty", "", "zuvex loadDBConfig JSON parser failed", "addDB:"},
                      LayoutCase{"TopLevelArray", "[1, 2, 3]\n", "", "addDB:"},
                      LayoutCase{"InstancesAsText", "{\"INSTANCES\": \"redis\", \"DATABASES\": 5}\n", "", "addDB:"},
                      // Without CONFIG_DB the module never gets past GET_META.
                      LayoutCase{"IdAsText", layoutWith("@SOCK@", "", "{\"id\": \"4\", \"instance\": \"redis\"}"),
                                 "ignoring database CONFIG_DB", "dbTab: CONFIG_DB", true},
                      LayoutCase{"NegativePort", layoutWith("@SOCK@", ", \"port\": -1", CONFIG_OK),
                                 "ignoring instance redis", "addDB: redis"},
                      LayoutCase{"PortAsText", layoutWith("@SOCK@", ", \"port\": \"6379\"", CONFIG_OK),
                                 "ignoring instance redis", "addDB: redis"},
                      LayoutCase{"HostnameAsNumber", layoutWith("@SOCK@", ", \"hostname\": 127", CONFIG_OK),
                                 "ignoring instance redis", "addDB: redis"},
                      // Connected, but CONFIG_DB has no connection to ask: never past GET_META.
                      LayoutCase{"UnknownInstance", layoutWith("@SOCK@", "", "{\"id\": 4, \"instance\": \"nope\"}"),
                                 "dbTab: CONFIG_DB instance=nope", "zuvex db_getPortNames()", true}),
    [](const auto& info) { return std::string(info.param.name); });

using LayoutLineTest = ZuvexTest;

TEST_F(LayoutLineTest, AMegabyteLineIsSkippedAndTheRestParsed) {
    auto& r = startRedis();
    Cli c(r.socketPath());
    seedSwitch(c);
    // The added line is 1048576 characters of x, which no JSON parser would accept. Reaching RUN
    // therefore shows that it was dropped and the lines around it were kept.
    std::string layout = layoutFor(r);
    // A line of its own inside DATABASES: without it the JSON is whole.
    layout.insert(layout.find("\"APPL_DB\""), std::string(1 << 20, 'x') + "\n    ");
    writeLayout(layout);
    loadModule();
    EXPECT_TRUE(runUntilRun());
    EXPECT_TRUE(seen("ignoring unexpected long line in " + layoutPath));
}

// Every handler fed replies of other types and shapes than it asks for.
class OddRepliesTest : public ZuvexTest {
protected:
    // The base SetUp comes first because it provides the directory, layout path and host used
    // here. The fake server precedes the layout, which needs its socket path. Adaptor index 10
    // matches the ifindex scripted for Ethernet0 below.
    void SetUp() override {
        ZuvexTest::SetUp();
        fake = std::make_unique<FakeRedis>(tmp->path() + "/fake.sock");
        std::string sock = fake->path();
        writeLayout("{\"INSTANCES\": {\"redis\": {\"unix_socket_path\": \"" + sock +
                    "\"}},\n\"DATABASES\": {\"APPL_DB\": {\"id\": 0, \"instance\": \"redis\"},"
                    "\"COUNTERS_DB\": {\"id\": 2, \"instance\": \"redis\"},"
                    "\"CONFIG_DB\": {\"id\": 4, \"separator\": \"|\", \"instance\": \"redis\"},"
                    "\"STATE_DB\": {\"id\": 6, \"separator\": \"|\", \"instance\": \"redis\"}}}\n");
        host->addAdaptor("Ethernet0", 10);
        host->addAdaptor("Ethernet4", 11);
    }
    std::unique_ptr<FakeRedis> fake;
};

TEST_F(OddRepliesTest, PairsAreTakenOneByOne) {
    host->settings().zuvex_waitReady = 2;
    // Odd element count: no pairs, so not ready; the wait runs out.
    fake->script("HGETALL SYSTEM_READY|SYSTEM_STATE", arr({bulk("Status"), bulk("UP"), bulk("extra")}));
    // The first element is an integer where a field name belongs, so the pair is passed over and
    // no system MAC may be logged.
    fake->script("HGETALL DEVICE_METADATA|localhost", arr({":5\r\n", bulk("00:11:22:33:44:55")}));
    // Three usable names and one integer name: the integer 45 counts as a number, while the array
    // given for agent_id does not count as text.
    fake->script("HGETALL SFLOW|global", arr({bulk("admin_state"), bulk("up"), bulk("polling_interval"), ":45\r\n",
                                              bulk("agent_id"), arr({bulk("x")}), ":1\r\n", bulk("y")}));
    // Only c1 is a usable collector key. The others are an integer, an empty array, a nil, a key
    // with nothing after the separator and one with another prefix.
    fake->script("KEYS SFLOW_COLLECTOR|*", arr({bulk("SFLOW_COLLECTOR|c1"), ":7\r\n", arr({}), "$-1\r\n",
                                                bulk("SFLOW_COLLECTOR|"), bulk("OTHER|c3")}));
    fake->script("HGETALL SFLOW_COLLECTOR|c1", arr({bulk("collector_ip"), bulk("192.0.2.10"), bulk("collector_port"),
                                                    arr({":1\r\n"}), bulk("collector_vrf"), ":3\r\n"}));
    // Only Ethernet0 has both a text name and a text oid. Ethernet4 maps to an integer, so it must
    // not become a port although its adaptor exists.
    fake->script("HGETALL COUNTERS_PORT_NAME_MAP", arr({bulk("Ethernet0"), bulk("oid:0x1000000000001"), ":1\r\n",
                                                        bulk("bad"), bulk("Ethernet4"), ":2\r\n"}));
    // Reading 12abc stops at the first letter and gives 12. With ifindex 10 the port finds its
    // adaptor, which then gets selection priority 12, as checked below. The pair named by an array
    // is ignored.
    fake->script("HGETALL PORT_INDEX_TABLE|Ethernet0",
                 arr({bulk("index"), bulk("12abc"), bulk("ifindex"), bulk("10"), arr({}), bulk("x")}));
    // A status instead of a key list: getLagInfoCB leaves the membership alone and still moves on
    // to RUN.
    fake->script("KEYS PORTCHANNEL_MEMBER|*", "+OK\r\n");
    fake->script("HGETALL PORT_TABLE:Ethernet0", "$5\r\nhello\r\n");
    fake->script("HGETALL COUNTERS:oid:0x1000000000001", "$-1\r\n");
    loadModule();
    cycles(4);
    EXPECT_TRUE(seen("zuvex getSystemReady()"));
    // Moves the clock by the two seconds set as zuvex_waitReady, so the module gives up waiting
    // and goes on.
    host->setClock(host->clock() + 2);
    ASSERT_TRUE(runUntilRun());
    cycles(4);
    EXPECT_FALSE(seen("system MAC"));
    EXPECT_FALSE(seen("new port Ethernet4"));
    EXPECT_EQ(host->adaptor("Ethernet0")->selectionPriority, 12u);
    auto cfg = host->rec().configText();
    // Makes sure that four entries exist before stepping back four from the end. Only the last
    // configuration counts, as earlier ones may have been sent before everything was read.
    ASSERT_GE(cfg.size(), 4u);
    cfg.erase(cfg.begin(), cfg.end() - 4);
    // The nested agent_id counts as none, the nested port as the default,
    // the integer VRF as none.
    EXPECT_EQ(joined(cfg), joined({"start", "line:polling=45", "line:collector=192.0.2.10/6343/", "end:1"}));

    // The count is taken before the update, so the wait ends on a new accumulation. The nil
    // counters reply still yields one, with zero bytes.
    size_t n = host->rec().accumulations.size();
    host->updateNio(host->adaptor("Ethernet0"));
    ASSERT_TRUE(host->pumpUntil([&] { return host->rec().accumulations.size() > n; }));
    EXPECT_EQ(host->rec().accumulations.back().ctrs.bytes_in, 0u);
}

TEST_F(OddRepliesTest, ErrorsAndScalarsEverywhere) {
    // In turn an error, an integer, a nil string, a status and a nil array, each as the answer to
    // whatever the module asks, since this test scripts no command.
    for (const char* raw : {"-ERR nope\r\n", ":42\r\n", "$-1\r\n", "+OK\r\n", "*-1\r\n"}) {
        SCOPED_TRACE(raw);
        fake->fallback(raw);
        // The old host is destroyed before the new one is built; assigning directly would have
        // both alive for a moment.
        host.reset();
        host = std::make_unique<trellid::Host>();
        host->setDebugLevel(3);
        host->settings().zuvex_unixsock = 1;
        host->settings().zuvex_dbconfig = strdup(layoutPath.c_str());
        // The new host has none of the adaptors added in SetUp, so the one polled below is added
        // again.
        host->addAdaptor("Ethernet0", 10);
        loadModule();
        // No list means no ports and no collectors; the machine still gets to RUN.
        ASSERT_TRUE(runUntilRun());
        cycles(3);
        host->updateNio(host->adaptor("Ethernet0"));
        host->pumpQuiet();
        // With no port learned for the adaptor, an update has no counters to fetch and nothing is
        // accumulated.
        EXPECT_TRUE(host->rec().accumulations.empty());
    }
}

}  // namespace
}  // namespace zuvex::sflow::testing
