// Dumps of a real Vexord's ASIC database over the stand-in vendor library,
// taken by the dump script as an operator would, compared by the tool: as
// created, and after one change through the request channel.
#include "vexord_fixture.h"

#include <zuvex/testing/private_run.h>

#include "ProgramRun.h"

namespace {

// The MDIO server listens under /var/run/zvxvexord: a private mount
// namespace with an empty tmpfs there, before any thread runs.
struct PrivateRun {
    bool ok = zuvex::testing::enterPrivateRun({"/run/zvxvexord"});
};
PrivateRun g_privateRun;
const bool g_syslogReady = (vexord_test::vexordSyslog(), true);

}  // namespace

namespace vexord_test {

using tandemcheck_test::runProgram;
using tandemcheck_test::runTandemcheck;

class LiveDumpTest : public VexordTest {
protected:
    std::string dump(const std::string& name) {
        std::string path = m_tmp->path() + "/" + name;
        auto run = runProgram({"/usr/bin/python3", DUMP_SCRIPT, "--config", redis().configPath(), path}, m_tmp->path());
        EXPECT_EQ(run.code, 0) << run.err;
        return path;
    }
};

TEST_F(LiveDumpTest, ADumpEqualsItselfAndAChangeIsOneOperation) {
    ASSERT_TRUE(g_privateRun.ok);
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    std::string vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
    std::string route = routeKey(vr, "198.51.100.0/24");
    ASSERT_EQ(call(route, "create", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}),
              SAI_STATUS_SUCCESS);
    // The stored copy is written after the answer; a later answer means it
    // is all there.
    getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    std::string created = dump("created.json");

    ASSERT_EQ(call(route, "set", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"}}),
              SAI_STATUS_SUCCESS);
    getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    std::string changed = dump("changed.json");

    auto same = runTandemcheck({created, created}, m_tmp->path());
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.err, "views are equal\n");

    auto diff = runTandemcheck({"-d", created, changed}, m_tmp->path());
    EXPECT_EQ(diff.code, 1);
    sai_object_meta_key_t mk{};
    sai_deserialize_object_meta_key(route, mk);
    EXPECT_EQ(diff.err,
              "views are NOT EQUAL, operations count: 1\n"
              "set: " +
                  sai_serialize_object_meta_key(mk) +
                  "\n"
                  "- SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION SAI_PACKET_ACTION_FORWARD\n"
                  "views are NOT equal\n");

    // And back: the second dump is renumbered, the first is not.
    auto back = runTandemcheck({changed, created}, m_tmp->path());
    EXPECT_EQ(back.code, 1);
    EXPECT_EQ(back.err, "views are NOT equal\n");
}

}  // namespace vexord_test
