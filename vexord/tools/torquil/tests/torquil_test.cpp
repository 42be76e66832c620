// libtorquil loaded by a client program against the real MDIO IPC server
// over the stand-in vendor library, and against a scripted server for the
// replies the real one never sends. The IPC directories are fixed paths, so
// this process gets a private mount namespace with a tmpfs over /run.
#include <gtest/gtest.h>
#include <saistub/control.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "MdioIpcServer.h"
#include "torquil_run.h"
#include "vendor_fixture.h"
#include "zuvex/testing/private_run.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

namespace {

// The library opens the /var/run spelling of these two paths, so client and server meet here where
// /var/run links to /run, as is usual on Linux.
const char* const kHostDir = "/run/zvxvexord";
const char* const kContainerDir = "/run/docker-vexord";

// Set during static initialisation, before gtest runs a test; when it is false, SetUp skips.
const bool g_privateRun = zuvex::testing::enterPrivateRun();

using torquil_test::clientLines;

// Lists the client socket files, "mdio-ipc.cli." plus a process id, that the library binds and has
// to unlink itself.
std::vector<std::string> clientFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened yields an empty list instead
    // of an exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename();
        if (name.rfind("mdio-ipc.cli.", 0) == 0) files.push_back(name);
    }
    return files;
}

class TorquilTest : public vexord_test::VendorSaiTest {
protected:
    void SetUp() override {
        if (!g_privateRun) GTEST_SKIP() << "needs a private mount namespace (root)";
        // The library prefers the host directory whenever it can open it, so one left by an
        // earlier test would keep the fallback test from reaching the container directory.
        std::filesystem::remove_all(kHostDir);
        std::filesystem::remove_all(kContainerDir);
        VendorSaiTest::SetUp();
        initialize();
        m_switchRid = createSwitch();
    }
    void TearDown() override {
        // The destructor joins the server thread, so no request can still be running in the vendor
        // library when the base class tears down.
        m_server.reset();
        VendorSaiTest::TearDown();
    }

    // The switch id is set before the thread starts, so the first request already finds a switch.
    // Context 0 is needed because startMdioThread() does nothing for others.
    void startServer(const std::string& dir = kHostDir, std::chrono::milliseconds idle = std::chrono::seconds(30)) {
        std::filesystem::create_directories(dir);
        m_server = std::make_unique<vexord::MdioIpcServer>(m_sai, 0, dir);
        m_server->setIdleTimeout(idle);
        m_server->setSwitchId(m_switchRid);
        ASSERT_EQ(m_server->startMdioThread(), 0);
        // The server binds on its own thread, so the socket file appears some time after
        // startMdioThread() returns; the loop waits up to 200 x 10 ms = 2 s for it.
        for (int i = 0; i < 200 && access(m_server->socketPath().c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(access(m_server->socketPath().c_str(), F_OK), 0);
    }

    // Reads through the vendor interface directly, not through the socket, so a written value is
    // confirmed independently of the library and the server.
    uint32_t readCl45(uint32_t dev, uint32_t reg) {
        uint32_t v = 0;
        EXPECT_EQ(m_sai->switchMdioRead(m_switchRid, dev, reg, 1, &v), SAI_STATUS_SUCCESS);
        return v;
    }

    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    std::unique_ptr<vexord::MdioIpcServer> m_server;
};

// The n45 steps vary the register count: 0 is taken as 1 and reads 0xbeef, while 2 is refused with
// -1 before anything is sent.
TEST_F(TorquilTest, ReadsAndWritesReachTheRegisters) {
    startServer();
    auto lines = clientLines({"w45", "1", "0x10", "0xbeef", "r45", "1",    "0x10", "w22", "2", "3",    "0x4",
                              "r22", "2", "3",    "n45",    "1",   "0x10", "0",    "n45", "1", "0x10", "2"});
    // 0xdeadbeef comes from the client program: the library stores a value only on success, so a
    // failed read leaves the caller's variable as it was.
    EXPECT_EQ(lines, (std::vector<std::string>{"rc=0", "rc=0 value=0xbeef", "rc=0", "rc=0 value=0x4",
                                               "rc=0 value=0xbeef", "rc=-1 value=0xdeadbeef"}));
    EXPECT_EQ(readCl45(1, 0x10), 0xbeefu);
    uint32_t v = 0;
    EXPECT_EQ(m_sai->switchMdioCl22Read(m_switchRid, 2, 3, 1, &v), SAI_STATUS_SUCCESS);
    EXPECT_EQ(v, 0x4u);
}

TEST_F(TorquilTest, SynchroniserDownGivesTheErrnoAndLeavesNoSocketFile) {
    // The directory has to exist, so that ENOENT comes from connecting to the absent server socket
    // and not from the directory check.
    std::filesystem::create_directories(kHostDir);
    auto lines = clientLines({"r45", "1", "0x10", "r45", "1", "0x10"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "rc=" + std::to_string(ENOENT) + " value=0xdeadbeef");
    // A failed set-up caches no connection, so the second call goes through the whole set-up again
    // and ends in the same error.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_TRUE(clientFiles(kHostDir).empty());
}

TEST_F(TorquilTest, ClosedConnectionFailsOnceAndTheNextCallReconnects) {
    // The server drops the connection while the client still holds it.
    startServer(kHostDir, std::chrono::milliseconds(200));
    // The server looks at idle deadlines between polls of up to 1 s, so a 200 ms limit may take
    // about 1.2 s to act; 2500 ms covers that. It is also well inside the client's 25 s window, so
    // the client still tries the dead connection and gets -5.
    auto lines = clientLines({"r45", "1", "0x10", "sleep", "2500", "r45", "1", "0x10", "r45", "1", "0x10"});
    EXPECT_EQ(lines, (std::vector<std::string>{"rc=0 value=0x0", "rc=-5 value=0xdeadbeef", "rc=0 value=0x0"}));
}

TEST_F(TorquilTest, ConnectionIsReusedFor25SecondsAfterTheLastReply) {
    if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime not installed";
    startServer();
    // With the first reply at time 0 the deadline is 25 s. The read at 10 s reuses the connection
    // and moves the deadline to 35 s; the read at about 40 s is past it and connects again.
    auto lines = clientLines({"r45", "1", "0x10", "sock", "sleep", "10000", "r45", "1", "0x10", "sock", "sleep",
                              "30000", "r45", "1", "0x10", "sock"},
                             true);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "rc=0 value=0x0");
    EXPECT_EQ(lines[2], "rc=0 value=0x0");
    EXPECT_EQ(lines[4], "rc=0 value=0x0");
    EXPECT_NE(lines[1], "sock=");
    EXPECT_EQ(lines[1], lines[3]) << "10 s later the same connection";
    EXPECT_NE(lines[3], lines[5]) << "30 s later a new one";
}

TEST_F(TorquilTest, FallbackDirectoryIsChosenOnceWithItsInfoLine) {
    zuvex::testing::SyslogCapture syslog;
    startServer(kContainerDir);
    auto lines = clientLines({"verbose", "r45", "1", "0x10", "r45", "1", "0x10"});
    EXPECT_EQ(lines, (std::vector<std::string>{"rc=0 value=0x0", "rc=0 value=0x0"}));
    // Waits for the message to arrive before the lines are counted.
    EXPECT_NE(syslog.waitFor("Program is not run on host"), "");
    int infoLines = 0;
    for (const auto& l : syslog.lines())
        if (l.find(":- vexord_mdio_ipc_command: Program is not run on host") != std::string::npos) infoLines++;
    // Two reads give one message, because the second finds the directory already chosen.
    EXPECT_EQ(infoLines, 1);
}

TEST_F(TorquilTest, ConcurrentCallersAreSerialised) {
    startServer();
    // The value outlives this client process because it is held behind the server, so the next
    // client can read it.
    clientLines({"w45", "1", "0x20", "0x1234"});
    // The library's lock covers a request together with its reply; without it, threads sharing the
    // one connection could take each other's replies.
    EXPECT_EQ(clientLines({"threads", "8", "50", "1", "0x20"}), (std::vector<std::string>{"bad=0"}));
}

// A server that answers each request with the next scripted reply; an empty
// reply closes the connection at once.
class ScriptedServer {
public:
    // Binds and listens before the thread starts, so a client run after construction can connect
    // at once.
    explicit ScriptedServer(std::vector<std::string> replies) : m_replies(std::move(replies)) {
        std::filesystem::create_directories(kHostDir);
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/mdio-ipc.srv", kHostDir);
        // bind fails if the path already exists, even when no process listens on it.
        unlink(addr.sun_path);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_fd, 4) != 0)
            throw std::runtime_error("scripted server cannot listen");
        m_thread = std::thread([this]() { run(); });
    }
    ~ScriptedServer() {
        // Shutting the listening socket down wakes a blocked accept with an error, which ends
        // run() and lets the join return.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }

private:
    void run() {
        // Counts across connections, so a client that reconnects gets the next reply of the
        // script, not the first one again.
        size_t next = 0;
        while (next < m_replies.size()) {
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[256];
            // Whatever one receive returns counts as one request; its text is not looked at.
            while (next < m_replies.size() && recv(c, buf, sizeof(buf), 0) > 0) {
                const std::string& r = m_replies[next++];
                if (r.empty()) break;
                send(c, r.data(), r.size(), MSG_NOSIGNAL);
            }
            close(c);
        }
    }
    std::vector<std::string> m_replies;
    int m_fd = -1;
    std::thread m_thread;
};

TEST_F(TorquilTest, RepliesTheServerNeverSends) {
    // "-1" is a valid status and keeps the connection. "abc" and "0" parse as status 0 but carry
    // no value, so the read fails with -5 and reconnects. Of the 300 characters the library takes
    // 255, and dropping the connection discards the other 45. The empty entry closes the
    // connection without a reply. "0" with a newline is enough for the write, which expects no
    // value.
    ScriptedServer server({"0 0x1a2b\n", "-1\n", "abc", "0", std::string(300, 'x'), "", "0\n", "0 0x5\n"});
    auto lines = clientLines({"r45", "1", "2",   "r45", "1", "2",   "r45", "1", "2",      "r45", "1", "2", "r45",
                              "1",   "2", "r45", "1",   "2", "w22", "1",   "3", "0xbeef", "r22", "1", "3"});
    EXPECT_EQ(lines, (std::vector<std::string>{"rc=0 value=0x1a2b", "rc=-1 value=0xdeadbeef", "rc=-5 value=0xdeadbeef",
                                               "rc=-5 value=0xdeadbeef", "rc=-5 value=0xdeadbeef",
                                               "rc=-5 value=0xdeadbeef", "rc=0", "rc=0 value=0x5"}));
}

}  // namespace
