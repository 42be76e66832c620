// The client library's own contract: attribute limits, address text, and
// the errors of the connection calls against real loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libtac.h"

namespace {

// Drives the client library through its public calls and checks return codes, errno and stored
// text. The first two tests need no socket: one builds and frees an attribute list, the other
// turns addresses into text. The remaining ones share a fixture that opens a listener before a
// test and releases it afterwards, so connect, send and read run in that order against a peer the
// test controls.
TEST(TacAttrib, PairsUpTo255CharactersAreKeptInOrderLongerOnesRefused) {
    tac_attrib* list = nullptr;
    ASSERT_EQ(tac_add_attrib(&list, "service", "shell"), 0);
    // "cmd-arg=" takes 8 characters, so 247 more make a pair of exactly 255. The 248 used below
    // make 256, one too many.
    ASSERT_EQ(tac_add_attrib(&list, "cmd-arg", std::string(247, 'x').c_str()), 0);
    // A null value counts as an empty one: the pair is stored with its '=' and nothing after it.
    ASSERT_EQ(tac_add_attrib(&list, "empty", nullptr), 0);
    EXPECT_EQ(tac_add_attrib(&list, "cmd-arg", std::string(248, 'x').c_str()), TAC_ERR_ASSEMBLY);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->attr, "service=shell");
    // 7 for the name, 1 for '=' and 5 for the value; the terminating zero is not counted.
    EXPECT_EQ(list->attr_len, 13);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->attr_len, 255);
    EXPECT_EQ(std::string(list->next->attr), "cmd-arg=" + std::string(247, 'x'));
    ASSERT_NE(list->next->next, nullptr);
    EXPECT_STREQ(list->next->next->attr, "empty=");
    EXPECT_EQ(list->next->next->next, nullptr);  // the refused pair left nothing behind
    tac_free_attrib(&list);
    EXPECT_EQ(list, nullptr);
    // The first call left the list null, so this one checks that freeing an empty list is
    // harmless.
    tac_free_attrib(&list);
}

TEST(TacNtop, NumericTextOfBothFamilies) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    EXPECT_STREQ(tac_ntop(reinterpret_cast<sockaddr*>(&v4)), "192.0.2.7");
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
    EXPECT_STREQ(tac_ntop(reinterpret_cast<sockaddr*>(&v6)), "2001:db8::7");
    EXPECT_STREQ(tac_ntop(nullptr), "(unknown)");
}

// A loopback listener of the test's own; connects complete in its backlog.
class TacConnect : public ::testing::Test {
protected:
    void SetUp() override {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname below
        // reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ASSERT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ASSERT_EQ(listen(m_listen, 4), 0);
        ASSERT_EQ(getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len), 0);
        m_port = ntohs(a.sin_port);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        ASSERT_EQ(getaddrinfo("127.0.0.1", std::to_string(m_port).c_str(), &hints, &m_addr), 0);
    }
    void TearDown() override {
        if (m_addr) freeaddrinfo(m_addr);
        if (m_listen >= 0) close(m_listen);
    }
    int m_listen = -1;
    int m_port = 0;
    addrinfo* m_addr = nullptr;
};

TEST_F(TacConnect, RefusedConnectKeepsErrno) {
    close(m_listen);
    // Keeps TearDown from closing the same descriptor number a second time.
    m_listen = -1;
    // Cleared first, so the value checked afterwards cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(tac_connect_single(m_addr, "k", nullptr, 1, ""), TAC_ERR_SYSTEM);
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(TacConnect, UnknownDeviceKeepsErrno) {
    errno = 0;
    EXPECT_EQ(tac_connect_single(m_addr, "k", nullptr, 1, "nosuchdev0"), TAC_ERR_SYSTEM);
    EXPECT_EQ(errno, ENODEV);
}

TEST_F(TacConnect, CallsOutOfOrderOrOnAnotherSocketAreRefused) {
    int fd = tac_connect_single(m_addr, "k", nullptr, 1, nullptr);
    ASSERT_GE(fd, 0);
    areply re{};
    EXPECT_EQ(tac_author_read(fd, &re), TAC_ERR_STATE);  // nothing sent yet
    // A descriptor number that the connect call did not return.
    EXPECT_EQ(tac_author_send(fd + 100, "u", "t", "r", nullptr), TAC_ERR_STATE);
    EXPECT_EQ(tac_author_send(fd, std::string(256, 'u').c_str(), "t", "r", nullptr), TAC_ERR_ASSEMBLY);
    close(fd);
}

TEST_F(TacConnect, SilentPeerTimesOutAndClosingPeerIsTold) {
    int fd = tac_connect_single(m_addr, "k", nullptr, 1, nullptr);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tac_author_send(fd, "u", "t", "r", nullptr), 0);
    areply re{};
    errno = 0;
    EXPECT_EQ(tac_author_read(fd, &re), TAC_ERR_TIMEOUT);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(re.msg, nullptr);
    close(fd);

    fd = tac_connect_single(m_addr, "", nullptr, 1, nullptr);
    ASSERT_GE(fd, 0);
    // Connections queue in order of arrival and the first is still waiting although its client end
    // is closed. It has to be taken out before the second accept can return the peer of the new
    // fd.
    int peer = accept(m_listen, nullptr, nullptr);  // the first, timed-out one
    close(peer);
    peer = accept(m_listen, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(tac_author_send(fd, "u", "t", "r", nullptr), 0);
    char buf[512];
    // Taking the request out of the socket first lets the peer end the stream in order; closing
    // with unread data could reset the connection instead.
    EXPECT_GT(read(peer, buf, sizeof(buf)), 12);
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(tac_author_read(fd, &re), TAC_ERR_CLOSED);
    close(peer);
    close(fd);
}

}  // namespace
