// freezeprobe against a scripted orchestration agent on the fixture's
// APPL_DB: the agent records every request and answers as its script says.
#include <gtest/gtest.h>
#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <vobs/table.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "zuvex/testing/redis_fixture.h"

namespace {

using zuvex::testing::RedisTest;
using zuvex::testing::runCommand;

struct Request {
    std::string op, data;
    std::vector<vobs::FieldValueTuple> values;
};

// One step per request: an empty reply is silence; delayMs holds the reply
// back (a late answer).
struct Answer {
    std::string reply;
    int delayMs = 0;
};

// The agent runs on its own thread with its own database connection. m_mutex guards m_ready and
// m_requests, which both threads touch; m_script is filled before the thread starts and read by
// that thread alone, so it needs no lock.
class Agent {
public:
    // Returns once the agent's consumer exists and is selected on, so a probe started afterwards
    // cannot send its request too early. The thread starts in the body, when the members declared
    // after m_thread are already initialised.
    explicit Agent(std::vector<Answer> script) : m_script(std::move(script)) {
        m_thread = std::thread([this]() { run(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this]() { return m_ready; });
    }
    // Joins before the members the thread uses are destroyed. An idle agent sees m_stop after one
    // 20 ms select; one holding back a reply finishes that first.
    ~Agent() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void run() {
        vobs::DBConnector db("APPL_DB", 0);
        vobs::NotificationConsumer requests(&db, "RESTARTCHECK");
        vobs::NotificationProducer replies(&db, "RESTARTCHECKREPLY");
        vobs::Select s;
        s.addSelectable(&requests);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ready = true;
        }
        m_cv.notify_all();
        // Counts requests, not replies: a silent step uses up its place in the script, and
        // requests beyond the script's end get no answer.
        size_t step = 0;
        while (!m_stop) {
            vobs::Selectable* sel = nullptr;
            if (s.select(&sel, 20) != vobs::Select::OBJECT) continue;
            do {
                Request r;
                requests.pop(r.op, r.data, r.values);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Recorded before the answer goes out, so a request whose reply the probe has
                    // seen is already in the list.
                    m_requests.push_back(r);
                }
                if (step < m_script.size() && !m_script[step].reply.empty()) {
                    // Sleeps without the lock, so requests() is not held up; further requests wait
                    // unread meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_script[step].delayMs));
                    replies.send("pivrand", m_script[step].reply, {{"extra", "ignored"}});
                }
                step++;
            } while (requests.peek() > 0);
        }
    }

    std::vector<Answer> m_script;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
    std::vector<Request> m_requests;
};

int runProbe(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{"env", "VOBS_SYSLOG_SOCKET=/dev/null", FREEZEPROBE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    *out = runCommand(argv, &status);
    return status;
}

// Compared in full with the probe's output, so a change to its usage text has to be made here too.
const char* const kUsage =
    "Usage: freezeprobe [-s] \n"
    "    -n --noFreeze\n"
    "        Don't freeze pivrand even if check succeeded\n"
    "    -s --skipPendingTaskCheck\n"
    "        Skip pending task dependency check for pivrand\n"
    "    -w --waitTime\n"
    "        Wait time for response from pivrand, in milliseconds. Default value: 1000\n"
    "    -r --retryCount\n"
    "        Number of retries for the request to pivrand. Default value: 0\n"
    "    -h --help:\n"
    "        Print out this message\n";

// rc, out and requests are the expected exit code, output and number of requests; noFreeze and
// skip are the field values expected in every request, so rows without -n or -s leave them out.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Answer> script;
    int rc;
    std::string out;
    size_t requests;
    const char* noFreeze = "false";
    const char* skip = "false";
};

class FreezeprobeTest : public RedisTest {};

TEST_F(FreezeprobeTest, VerdictsRetriesAndOptions) {
    const std::string ok = "RESTARTCHECK succeeded\n", failed = "RESTARTCHECK failed\n";
    // Attempts are retryCount + 1, so -r -1 sends nothing, and "x" parses as 0 and gives one. In
    // the late answer row the first attempt times out at about 300 ms, the reply comes at about
    // 400 ms and the second attempt, waiting until about 600 ms, takes it: success after two
    // requests.
    const Case cases[] = {
        {"ready on the second try", {"-r", "2", "-w", "200"}, {{"NOTREADY"}, {"READY"}}, 0, ok, 2},
        {"silence", {"-w", "100"}, {}, 1, failed, 1},
        {"three silent attempts", {"-r", "2", "-w", "50"}, {}, 1, failed, 3},
        {"other answers only", {"-r", "1", "-w", "500"}, {{"BUSY"}, {"ready"}}, 1, failed, 2},
        {"no attempt", {"-r", "-1"}, {{"READY"}}, 1, failed, 0},
        {"no freeze, skip check", {"-n", "-s", "-w", "500"}, {{"READY"}}, 0, ok, 1, "true", "true"},
        {"long options, last value wins",
         {"--noFreeze", "--waitTime", "9", "--waitTime", "500", "--retryCount", "x"},
         {{"READY"}},
         0,
         ok,
         1,
         "true"},
        {"late answer of the first attempt", {"-r", "1", "-w", "300"}, {{"READY", 400}}, 0, ok, 2},
        {"negative wait returns after its attempts", {"-w", "-1", "-r", "1"}, {}, 1, failed, 2},
        {"wait without digits", {"-w", "abc"}, {}, 1, failed, 1},
        {"help", {"-h"}, {}, 0, kUsage, 0},
        {"help among others", {"-n", "--help"}, {}, 0, kUsage, 0},
        {"unknown option", {"-x"}, {}, 1, kUsage, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agent for each row starts at step 0 with an empty request list, and is joined
        // before the next row begins.
        Agent agent(c.script);
        std::string out;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runProbe(c.args, &out), c.rc);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(out, c.out);
        // Give a request still in flight the time to reach the agent.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto reqs = agent.requests();
        EXPECT_EQ(reqs.size(), c.requests);
        for (const auto& r : reqs) {
            EXPECT_EQ(r.op, "pivrand");
            EXPECT_EQ(r.data, "pivrand");
            EXPECT_EQ(r.values,
                      (std::vector<vobs::FieldValueTuple>{{"NoFreeze", c.noFreeze}, {"SkipPendingTaskCheck", c.skip}}));
        }
    }
}

TEST(FreezeprobeNoDatabase, UnreachableDatabaseFailsInOrder) {
    zuvex::testing::TempDir dir;
    std::string config = dir.path() + "/database_config.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the probe reads it. Nothing creates absent.sock in the new directory, so connecting
    // fails.
    std::ofstream(config) << R"({"INSTANCES": {"redis": {"hostname": "127.0.0.1", "port": 0,
        "unix_socket_path": ")"
                          << dir.path() << R"(/absent.sock"}}, "DATABASES": {"APPL_DB": {"id": 0, "separator": ":",
        "instance": "redis"}}})";
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    std::string out = runCommand(
        {"env", "VOBS_SYSLOG_SOCKET=/dev/null", "VOBS_DB_CONFIG=" + config, FREEZEPROBE_BIN, "-w", "100"}, &status);
    EXPECT_EQ(status, 1);
    // The exception leaves the probe's main before the verdict line is printed, and its handler
    // writes to stderr.
    EXPECT_EQ(out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
