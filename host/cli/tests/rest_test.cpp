// The REST and Python hooks and the token refresh over the stand-in back
// end: one lock around every back-end call, the refresh's sleeps on a
// recording clock, and syslog lines through a private /dev/log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "cli_ext.h"
#include "clirest/clirest.h"
#include "zuvex/testing/private_run.h"
#include "zuvex/testing/syslog_capture.h"

namespace {

const bool g_privateDev = zuvex::testing::enterPrivateDev();

// Points /dev/log at a capture for the life of the object.
struct DevLog {
    DevLog() {
        unlink("/dev/log");
        linked = symlink(capture.socketPath().c_str(), "/dev/log") == 0;
    }
    ~DevLog() { unlink("/dev/log"); }
    zuvex::testing::SyslogCapture capture;
    bool linked = false;
};

std::mutex g_sleepMutex;
std::vector<unsigned> g_sleeps;
std::function<int(size_t)> g_onSleep;

int recordingSleep(unsigned seconds) {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        g_sleeps.push_back(seconds);
        n = g_sleeps.size();
    }
    return g_onSleep ? g_onSleep(n) : 1;
}

class RestHooks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_privateDev) GTEST_SKIP() << "needs a private /dev (root)";
        clirest_reset();
        unsetenv("CLISH_NOAUTH");
        g_sleeps.clear();
        g_onSleep = nullptr;
        cli_rest_sleep = recordingSleep;
    }
    void TearDown() override { unsetenv("CLISH_NOAUTH"); }

    std::vector<std::string> args(const char* function) {
        clirest_call_t calls[4096];
        int n = clirest_calls(calls, 4096);
        std::vector<std::string> out;
        for (int i = 0; i < n; i++)
            if (std::string(calls[i].function) == function) out.push_back(calls[i].arg);
        return out;
    }
};

TEST_F(RestHooks, NoAuthStartsNothing) {
    DevLog log;
    ASSERT_TRUE(log.linked);
    setenv("CLISH_NOAUTH", "1", 1);
    nos_extn_init();
    EXPECT_NE(log.capture.waitFor("CLISH running with auth disabled"), "");
    EXPECT_EQ(clirest_call_count("rest_client_init"), 1);
    EXPECT_EQ(clirest_call_count("pyobj_init"), 1);
    EXPECT_EQ(clirest_call_count("rest_token_fetch"), 0);
    EXPECT_TRUE(g_sleeps.empty()) << "no refresh thread runs";
}

TEST_F(RestHooks, RefreshSleepsFourFifthsOfTheIntervalAndNeverZero) {
    DevLog log;
    // After each sleep the back end hands out the next interval: 10, then 1.
    g_onSleep = [](size_t n) {
        if (n == 1) clirest_set_next_interval(10);
        if (n == 2) clirest_set_next_interval(1);
        return n >= 4 ? 1 : 0;
    };
    nos_extn_init();
    pthread_join(cli_rest_refresh_thread, nullptr);
    EXPECT_EQ(g_sleeps, (std::vector<unsigned>{24, 8, 1, 1}));
    EXPECT_EQ(args("rest_token_fetch"), (std::vector<std::string>{"30", "30", "10", "1"}));
    EXPECT_NE(log.capture.waitFor("Token update - sleeping for 24 of 30"), "");
    EXPECT_NE(log.capture.waitFor("Token update - sleeping for 1 of 1"), "");
}

TEST_F(RestHooks, ThreadInitFetchesAndStartsTheRefresh) {
    g_onSleep = [](size_t) { return 1; };
    EXPECT_EQ(clish_rest_thread_init(), 0);
    pthread_join(cli_rest_refresh_thread, nullptr);
    EXPECT_EQ(args("rest_token_fetch"), (std::vector<std::string>{"30"}));
    EXPECT_EQ(g_sleeps, (std::vector<unsigned>{24}));
    EXPECT_EQ(clirest_call_count("rest_client_init"), 0);
}

TEST_F(RestHooks, BackEndCallsNeverOverlap) {
    clirest_set_call_ms(2);
    std::atomic<bool> stop{false};
    g_onSleep = [&stop](size_t) { return stop.load() ? 1 : 0; };  // fetch as fast as it can
    nos_extn_init();
    clish_shell_t* shell = clish_shell_new("show version");
    clish_context_t* ctx = clish_context_new(shell);
    auto caller = [ctx](bool python) {
        for (int i = 0; i < 40; i++) {
            char* out = nullptr;
            python ? clish_pyobj(ctx, "script", &out) : clish_restcl(ctx, "script", &out);
            free(out);
        }
    };
    std::thread a(caller, false), b(caller, true);
    a.join();
    b.join();
    stop = true;
    pthread_join(cli_rest_refresh_thread, nullptr);
    EXPECT_EQ(clirest_call_count("rest_cl"), 40);
    EXPECT_EQ(clirest_call_count("call_pyobj"), 40);
    EXPECT_GT(clirest_call_count("rest_token_fetch"), 1);
    EXPECT_EQ(clirest_overlaps(), 0);
    EXPECT_EQ(args("rest_cl").front(), "show version");
    clish_context_free(ctx);
    clish_shell_delete(shell);
}

TEST_F(RestHooks, PythonActionRunsWithSigintUnblocked) {
    clish_shell_t* shell = clish_shell_new("run script");
    clish_context_t* ctx = clish_context_new(shell);
    std::thread t([ctx]() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        clirest_set_status(3);
        char* out = nullptr;
        EXPECT_EQ(clish_pyobj(ctx, "script", &out), 3);
        EXPECT_EQ(clish_restcl(ctx, "script", &out), 3);
    });
    t.join();
    clirest_call_t calls[8];
    int n = clirest_calls(calls, 8);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(calls[0].function, "call_pyobj");
    EXPECT_EQ(calls[0].sigint_blocked, 0);
    EXPECT_STREQ(calls[0].arg, "run script");
    clish_context_free(ctx);
    clish_shell_delete(shell);
}

TEST_F(RestHooks, SetenvSplitsAtTheFirstEquals) {
    struct Case {
        const char* script;
        const char* name;  // nullptr: nothing is set
        const char* value;
    } cases[] = {
        {"", nullptr, nullptr},
        {"=", nullptr, nullptr},
        {"==CLI_A", "CLI_A", ""},
        {"CLI_B", "CLI_B", ""},
        {"CLI_C=", "CLI_C", ""},
        {"CLI_D=a=b", "CLI_D", "a=b"},
        {"CLI_E=one two", "CLI_E", "one two"},
    };
    for (const auto& c : cases) {
        clirest_reset();
        char* out = nullptr;
        EXPECT_EQ(clish_setenv(nullptr, c.script, &out), 0) << c.script;
        auto seen = args("pyobj_update_environ");
        if (!c.name) {
            EXPECT_TRUE(seen.empty()) << c.script;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << c.script;
        EXPECT_EQ(seen[0], std::string(c.name) + "=" + c.value);
        ASSERT_NE(getenv(c.name), nullptr) << c.script;
        EXPECT_STREQ(getenv(c.name), c.value);
    }
    setenv("CLI_D", "old", 1);
    clish_setenv(nullptr, "CLI_D=new", nullptr);
    EXPECT_STREQ(getenv("CLI_D"), "new") << "an existing value is overwritten";
}

}  // namespace
