// Ctrl-C through the pipe with real signals, and a descriptor above
// FD_SETSIZE drained without select.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli_ext.h"

namespace {

int pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

class CtrlC : public ::testing::Test {
protected:
    void SetUp() override {
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
        ctrlc_rd_fd = p[0];
        ctrlc_wr_fd = p[1];
        struct sigaction sa {};
        sa.sa_handler = clish_interrupt_handler;
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGINT, &sa, &m_old), 0);
    }
    void TearDown() override {
        sigaction(SIGINT, &m_old, nullptr);
        close(ctrlc_rd_fd);
        close(ctrlc_wr_fd);
        interruptRecvd = 0;
    }
    struct sigaction m_old {};
};

TEST_F(CtrlC, TwoPressesLeaveTwoBytesAndOneFlushDrainsThem) {
    EXPECT_EQ(is_ctrlc_pressed(), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(is_ctrlc_pressed(), 1);
    EXPECT_EQ(pending(ctrlc_rd_fd), 2);
    flush_ctrlc_pipe();
    EXPECT_EQ(is_ctrlc_pressed(), 0);
    EXPECT_EQ(pending(ctrlc_rd_fd), 0);
}

TEST_F(CtrlC, DescriptorAboveFdSetSize) {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_max < FD_SETSIZE + 10) GTEST_SKIP() << "descriptor limit below FD_SETSIZE";
    rlimit raised = rl;
    raised.rlim_cur = FD_SETSIZE + 10;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    int high = fcntl(ctrlc_rd_fd, F_DUPFD, FD_SETSIZE + 2);
    ASSERT_GT(high, FD_SETSIZE);
    close(ctrlc_rd_fd);
    ctrlc_rd_fd = high;
    ASSERT_EQ(raise(SIGINT), 0);
    flush_ctrlc_pipe();
    EXPECT_EQ(pending(ctrlc_rd_fd), 0);
    setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace
