#include <gtest/gtest.h>
#include <poll.h>
#include <saistub/control.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "MdioIpcServer.h"
#include "ServiceMethodTable.h"
#include "VendorSai.h"
#include "vendor_fixture.h"

using vexord::MdioIpcServer;

namespace {

// One client connection; -1 as "no descriptor".
class Client {
public:
    explicit Client(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            m_errno = errno;
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Client() {
        if (m_fd >= 0) close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int error() const { return m_errno; }

    // The reply, "" when none came in time, "<closed>" when the server hung up.
    std::string request(const std::string& text, int timeoutMs = 3000) {
        if (send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "<send>";
        return reply(timeoutMs);
    }
    std::string reply(int timeoutMs = 3000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return "";
        char buf[512];
        ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
        if (n <= 0) return "<closed>";
        return std::string(buf, static_cast<size_t>(n));
    }

private:
    int m_fd = -1;
    int m_errno = 0;
};

}  // namespace

class MdioIpcServerTest : public vexord_test::VendorSaiTest {
protected:
    void SetUp() override {
        // The server serves root peers only.
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        VendorSaiTest::SetUp();
        initialize();
        m_switchRid = createSwitch();
    }

    void TearDown() override {
        m_server.reset();
        VendorSaiTest::TearDown();
    }

    void start(bool withSwitch = true, int context = 0,
               std::chrono::milliseconds idleTimeout = std::chrono::seconds(30)) {
        m_server = std::make_unique<MdioIpcServer>(m_sai, context, m_dir.path());
        m_server->setIdleTimeout(idleTimeout);
        if (withSwitch) m_server->setSwitchId(m_switchRid);
        ASSERT_EQ(m_server->startMdioThread(), 0);
        if (context != 0) return;
        for (int i = 0; i < 200; i++) {
            if (access(m_server->socketPath().c_str(), F_OK) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "server never listened";
    }

    uint32_t readCl45(uint32_t dev, uint32_t reg) {
        uint32_t v = 0;
        EXPECT_EQ(m_sai->switchMdioRead(m_switchRid, dev, reg, 1, &v), SAI_STATUS_SUCCESS);
        return v;
    }

    zuvex::testing::TempDir m_dir;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    std::unique_ptr<MdioIpcServer> m_server;
};

TEST_F(MdioIpcServerTest, RequestReplyTable) {
    zuvex::testing::SyslogCapture syslog;
    start();
    struct stat st {};
    ASSERT_EQ(stat(m_server->socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Client c(m_server->socketPath());
    ASSERT_TRUE(c.connected());

    struct Case {
        const char* request;
        const char* reply;
        const char* logged;  // nullptr: no command failure line
    };
    const Case cases[] = {
        {"mdio 1 0x10 0xbeef", "0\n", nullptr},
        {"MDIO 0X1 0X10", "0 0xbeef\n", nullptr},
        {"  mdio\t1\t16  \r\n", "0 0xbeef\n", nullptr},
        {"mdio-cl22 0x2 0x3 0x4", "0\n", nullptr},
        {"mdio-cl22 2 3", "0 0x4\n", nullptr},
        {"mdio 010 0 7", "0\n", nullptr},  // octal device 8
        {"mdio 1", "-5\n", "command mdio 1 returns -5"},
        {"mdio-cl22", "-5\n", "command mdio-cl22 returns -5"},
        {"frob 1 2", "-2\n", nullptr},
        {"   \n", "-2\n", nullptr},
        // Numbers must parse whole and fit 32 bits; nothing is written then.
        {"mdio 1 0x10 zz", "-5\n", "command mdio 1 0x10 zz returns -5"},
        {"mdio 1 0x10 12ab", "-5\n", nullptr},
        {"mdio 1 0x10 0x100000000", "-5\n", nullptr},
        {"mdio 1 0x10 -1", "-5\n", nullptr},
        {"mdio 1 16 mdio", "-5\n", nullptr},
        // The vendor library refuses device 32: reported as -1 only.
        {"mdio 32 0", "-1\n", "command mdio 32 0 returns -1"},
        {"mdio 1 0x10 0x10000", "-1\n", nullptr},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.request);
        EXPECT_EQ(c.request(tc.request), tc.reply);
        if (tc.logged) {
            EXPECT_NE(syslog.waitFor(tc.logged), "");
        }
    }
    EXPECT_EQ(readCl45(1, 0x10), 0xbeefu);
    EXPECT_EQ(readCl45(8, 0), 7u);
    EXPECT_EQ(syslog.waitFor("command frob", std::chrono::milliseconds(100)), "");

    // Unprintable client text is escaped in the log.
    EXPECT_EQ(c.request("mdio 1\x1b[2J\n"), "-5\n");
    std::string line = syslog.waitFor("returns -5");
    EXPECT_NE(syslog.waitFor("mdio 1\\x1b[2J\\x0a returns -5"), "") << line;
}

TEST_F(MdioIpcServerTest, RequestBeforeAnySwitchIsRefused) {
    zuvex::testing::SyslogCapture syslog;
    start(false);
    Client c(m_server->socketPath());
    EXPECT_EQ(c.request("mdio 1 2"), "-1\n");
    EXPECT_NE(syslog.waitFor("mdio switch id not initialized"), "");

    // The first switch stays.
    m_server->setSwitchId(m_switchRid);
    m_server->setSwitchId(m_switchRid + 1);
    EXPECT_NE(syslog.waitFor("mdio switch id already initialized"), "");
    EXPECT_EQ(c.request("mdio 1 2"), "0 0x0\n");
}

TEST_F(MdioIpcServerTest, NineteenthConnectionIsClosedAtOnce) {
    zuvex::testing::SyslogCapture syslog;
    start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 18; i++) {
        clients.push_back(std::make_unique<Client>(m_server->socketPath()));
        ASSERT_EQ(clients.back()->request("mdio 1 2"), "0 0x0\n") << i;
    }
    Client extra(m_server->socketPath());
    ASSERT_TRUE(extra.connected());
    EXPECT_EQ(extra.reply(), "<closed>");
    EXPECT_NE(syslog.waitFor("too many connections!"), "");

    // A freed entry takes the next connection.
    clients.front().reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Client again(m_server->socketPath());
    EXPECT_EQ(again.request("mdio 1 2"), "0 0x0\n");
}

TEST_F(MdioIpcServerTest, ForeignUidIsRefused) {
    zuvex::testing::SyslogCapture syslog;
    start();
    std::string path = m_server->socketPath();

    // Runs a client as uid 65534 in a child; exit code 0 when it got no
    // reply, 2 when it could not even connect, 1 when it was served. The
    // server's threads live on in this process, so the child makes system
    // calls only: everything it needs is prepared before the fork.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    static const char kRequest[] = "mdio 1 0x10 0x1234";
    auto asNobody = [&]() {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0) _exit(4);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
                _exit(errno == EACCES ? 2 : 4);
            // The server may hang up before the request is even sent.
            if (send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(kRequest) - 1))
                _exit(0);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) _exit(1);  // neither served nor closed: not what is asked either
            char buf[64];
            _exit(recv(fd, buf, sizeof(buf), 0) <= 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // The socket's mode keeps others out...
    EXPECT_EQ(asNobody(), 2);
    // ...and were it opened up, the peer check still refuses them.
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(asNobody(), 0);
    EXPECT_NE(syslog.waitFor("peer uid 65534"), "");
    EXPECT_EQ(readCl45(1, 0x10), 0u);
}

TEST_F(MdioIpcServerTest, NonDefaultContextNeverListens) {
    start(true, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(m_server->socketPath().c_str(), F_OK), 0);
    m_server->stopMdioThread();
}

TEST_F(MdioIpcServerTest, StopRemovesTheSocketAndMissingDirectoryEndsQuietly) {
    start();
    Client c(m_server->socketPath());
    EXPECT_EQ(c.request("mdio 1 2"), "0 0x0\n");
    m_server->stopMdioThread();
    EXPECT_NE(access(m_server->socketPath().c_str(), F_OK), 0);
    EXPECT_EQ(c.reply(), "<closed>");

    zuvex::testing::SyslogCapture syslog;
    MdioIpcServer nowhere(m_sai, 0, m_dir.path() + "/missing");
    EXPECT_EQ(nowhere.startMdioThread(), 0);
    EXPECT_NE(syslog.waitFor("Unable to open the directory"), "");
    nowhere.stopMdioThread();
}

TEST_F(MdioIpcServerTest, RequestsThatOverflowTheBufferNeverRun) {
    zuvex::testing::SyslogCapture syslog;
    start();

    // 300 bytes: the first receive holds 255 of them, the tail is a whole
    // request of its own. Each follow-up below gets an answer or the end of
    // the connection, never the client's own time-out.
    const std::string tail = "mdio 1 0x10 0xdead\n";
    std::string longRequest = "mdio 1 0x20";
    longRequest.resize(300 - tail.size(), ' ');
    longRequest += tail;
    ASSERT_EQ(longRequest.size(), 300u);
    for (const std::string next : {"mdio 1 0x10", "mdio 1 0x10\n"}) {
        SCOPED_TRACE(next);
        Client c(m_server->socketPath());
        ASSERT_TRUE(c.connected());
        EXPECT_EQ(c.request(longRequest), "-5\n");
        EXPECT_EQ(c.reply(1000), "<closed>") << "the connection ends after the refusal";
        const std::string r = c.request(next, 1000);
        EXPECT_TRUE(r == "<send>" || r == "<closed>") << r;
    }
    EXPECT_NE(syslog.waitFor("returns -5, connection closed"), "");
    EXPECT_EQ(readCl45(1, 0x10), 0u);
    EXPECT_EQ(readCl45(1, 0x20), 0u);

    // A request that fills the buffer, with or without its newline, is
    // whole: served, and the connection serves the next one.
    Client c(m_server->socketPath());
    ASSERT_TRUE(c.connected());
    std::string full = "mdio 1 0x11 0x9";
    full.resize(254, ' ');
    EXPECT_EQ(c.request(full + "\n"), "0\n");
    std::string unended = "mdio 1 0x12 0x5";
    unended.resize(255, ' ');
    EXPECT_EQ(c.request(unended), "0\n");
    EXPECT_EQ(c.request("mdio 1 0x10 0x7"), "0\n");
    EXPECT_EQ(c.request("mdio 1 0x12"), "0 0x5\n");
    EXPECT_EQ(readCl45(1, 0x10), 7u);
    EXPECT_EQ(readCl45(1, 0x11), 9u);
    EXPECT_EQ(readCl45(1, 0x12), 5u);
}

TEST_F(MdioIpcServerTest, AClientThatNeverReadsStallsNeitherOthersNorTheStop) {
    zuvex::testing::SyslogCapture syslog;
    start();
    Client flooder(m_server->socketPath());
    ASSERT_TRUE(flooder.connected());

    // Requests as fast as the socket takes them; the replies are never read.
    // "saturated" once the server takes no more: it hung up, or the socket
    // stayed full for a while.
    std::atomic<bool> stop{false}, saturated{false};
    std::thread flood([&] {
        const std::string req = "mdio 1 0x10\n";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto fullSince = std::chrono::steady_clock::time_point::max();
        while (!stop && std::chrono::steady_clock::now() < end) {
            ssize_t n = send(flooder.fd(), req.data(), req.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;  // the server hung up
            if (n >= 0) {
                fullSince = std::chrono::steady_clock::time_point::max();
                continue;
            }
            auto now = std::chrono::steady_clock::now();
            if (fullSince == std::chrono::steady_clock::time_point::max()) fullSince = now;
            if (now - fullSince > std::chrono::milliseconds(300)) saturated = true;
            pollfd p{flooder.fd(), POLLOUT, 0};
            poll(&p, 1, 10);
        }
        saturated = true;
    });
    auto finish = [&] {
        stop = true;
        flood.join();
    };
    for (int i = 0; i < 500 && !saturated; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!saturated) {
        finish();
        FAIL() << "the flood never filled the socket";
    }

    // Served within about one select time-out, flood or not.
    Client other(m_server->socketPath());
    auto asked = std::chrono::steady_clock::now();
    std::string answer = other.request("mdio 1 0x10", 2500);
    auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(answer, "0 0x0\n");
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    // Its replies not taken, or its requests run together past the buffer.
    EXPECT_NE(syslog.waitFor("connection closed"), "");

    auto stopped = std::async(std::launch::async, [&] {
        auto t0 = std::chrono::steady_clock::now();
        m_server->stopMdioThread();
        return std::chrono::steady_clock::now() - t0;
    });
    if (stopped.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        finish();
        shutdown(flooder.fd(), SHUT_RDWR);  // frees a server stuck in send
        stopped.wait();
        FAIL() << "stopMdioThread waited for the client";
    }
    EXPECT_LT(stopped.get(), std::chrono::milliseconds(2000));
    finish();
}

TEST_F(MdioIpcServerTest, SilentConnectionsAreClosedAfterTheIdleTimeout) {
    zuvex::testing::SyslogCapture syslog;
    start(true, 0, std::chrono::milliseconds(200));
    Client c(m_server->socketPath());
    ASSERT_EQ(c.request("mdio 1 2"), "0 0x0\n");
    auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(c.reply(3000), "<closed>");
    auto silent = std::chrono::steady_clock::now() - answered;
    EXPECT_GE(silent, std::chrono::milliseconds(200));
    EXPECT_LT(silent, std::chrono::milliseconds(2000));  // checked once a round
    EXPECT_NE(syslog.waitFor("connection timeout"), "");
}
