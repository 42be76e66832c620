// libtorquil against the MDIO socket of a running synchroniser: the
// registers the client writes are the vendor's, and the socket goes with the
// synchroniser. The socket lives under a fixed path, so this process gets a
// private mount namespace with a tmpfs there.
#include <unistd.h>

#include <cerrno>

#include "torquil_run.h"
#include "vexord_fixture.h"
#include "zuvex/testing/private_run.h"

namespace {

const bool g_privateRun = zuvex::testing::enterPrivateRun({"/run/zvxvexord"});
const char* const kSocket = "/run/zvxvexord/mdio-ipc.srv";

class TorquilVexordTest : public vexord_test::VexordTest {
protected:
    void SetUp() override {
        if (!g_privateRun) GTEST_SKIP() << "needs a private mount namespace (root)";
        VexordTest::SetUp();
    }
};

TEST_F(TorquilVexordTest, RegistersOfTheSynchronisersSwitch) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    for (int i = 0; i < 500 && access(kSocket, F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(access(kSocket, F_OK), 0) << "the synchroniser never listened";

    auto lines = torquil_test::clientLines(
        {"w45", "1", "0x10", "0xbeef", "r45", "1", "0x10", "w22", "2", "3", "0x4", "r22", "2", "3"});
    EXPECT_EQ(lines, (std::vector<std::string>{"rc=0", "rc=0 value=0xbeef", "rc=0", "rc=0 value=0x4"}));
    const sai_object_id_t switchRid = ridOf(sai_serialize_object_id(m_switchVid));
    uint32_t v = 0;
    EXPECT_EQ(m_sai->switchMdioRead(switchRid, 1, 0x10, 1, &v), SAI_STATUS_SUCCESS);
    EXPECT_EQ(v, 0xbeefu);
    EXPECT_EQ(m_sai->switchMdioCl22Read(switchRid, 2, 3, 1, &v), SAI_STATUS_SUCCESS);
    EXPECT_EQ(v, 0x4u);

    stop();
    EXPECT_NE(access(kSocket, F_OK), 0);
    EXPECT_EQ(torquil_test::clientLines({"r45", "1", "0x10"}),
              std::vector<std::string>{"rc=" + std::to_string(ENOENT) + " value=0xdeadbeef"});
}

}  // namespace
