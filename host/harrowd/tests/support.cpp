/*
 * Starts the processes the tests need and talks to them through pipes, a record file and Redis
 * channels. A global test environment brings up Redis and the bus daemon before the first test and
 * publishes itself through a static pointer, which the shared accessors dereference, so they work
 * only between its SetUp and TearDown. Helpers that start a server wait for a first line on its
 * stdout before going on, which replaces fixed sleeps. Waiting is bounded by steady-clock
 * deadlines, except in stop, which blocks until the child has ended.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "vobs/select.h"

extern char** environ;

namespace harrowd::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    // Holds bare pointers into extraEnv and environ. That is enough because posix_spawn has
    // finished with them by the time it returns.
    std::vector<char*> env;
    for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; e++) {
        std::string entry(*e);
        bool overridden = false;
        // Compares up to and including the '=', so "PATH=/x" replaces "PATH=..." through its first
        // 5 characters but leaves "PATHEXT=..." alone. Each extra entry must therefore contain an
        // '='.
        for (const auto& x : extraEnv)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) overridden = true;
        if (!overridden) env.push_back(*e);
    }
    env.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of this child and of others started later. The copy
    // that dup2 puts on stdout does not inherit the flag, so it survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv must not be empty and its first element must be a
    // path.
    int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or a read would never see end of file after the child
    // exits.
    close(fds[1]);
    if (rc != 0) {
        // A throwing constructor runs no destructor, so the read end is closed here.
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    m_out = fds[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) stop(SIGTERM);
    if (m_out >= 0) close(m_out);
}

// Bytes after the newline stay in m_buffer for the next call, and a line already buffered is
// returned even with a timeout of 0. An unfinished last line at end of file is not delivered.
bool ChildProcess::readLine(std::string& line, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{m_out, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        ssize_t n = read(m_out, buf, sizeof(buf));
        if (n <= 0) return false;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

// One deadline covers all the lines: each readLine gets only the time still left. The matching
// line is consumed without being stored, and *before is appended to, not cleared.
bool ChildProcess::readUntil(const std::string& text, int timeoutMs, std::vector<std::string>* before) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        std::string line;
        if (left <= 0 || !readLine(line, static_cast<int>(left))) return false;
        if (line.find(text) != std::string::npos) return true;
        if (before) before->push_back(line);
    }
}

// Polls every 10 ms without blocking. The result is the raw wait status, so on Linux an exit code
// of 3 comes back as 768 and needs WEXITSTATUS. A child already reaped also gives -1.
int ChildProcess::wait(int timeoutMs) {
    if (m_pid <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Forgetting the pid keeps a later stop or the destructor from signalling a number the
            // system may have reused.
            m_pid = -1;
            return status;
        }
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns 0 when there is no child left to stop, the same value as a clean exit.
int ChildProcess::stop(int sig) {
    int status = 0;
    if (m_pid <= 0) return status;
    kill(m_pid, sig);
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return status;
}

namespace {

// Started before the first test, stopped after the last: the common
// library keeps its warm-start and layout connections for the process.
class HarrowdEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_redis = std::make_unique<zuvex::testing::RedisServer>();
        m_socket = m_dir.path() + "/system_bus_socket";
        m_bus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" HARROWD_TEST_DIR "/system-bus.conf",
                                     "--address=unix:path=" + m_socket, "--nofork", "--nopidfile", "--print-address"});
        // The printed address doubles as the sign that the daemon is up, so nothing connects
        // before it.
        if (!m_bus->readLine(m_address, 10000) || m_address.empty())
            throw std::runtime_error("dbus-daemon did not start");
        // Must be set before anything in this process opens the system bus; children started later
        // inherit it through environ.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        s_env = this;
    }
    void TearDown() override {
        s_env = nullptr;
        m_bus.reset();
        m_redis.reset();
    }

    static HarrowdEnvironment* s_env;
    zuvex::testing::TempDir m_dir{"harrowd-bus"};
    std::unique_ptr<zuvex::testing::RedisServer> m_redis;
    std::unique_ptr<ChildProcess> m_bus;
    std::string m_socket, m_address;
};

HarrowdEnvironment* HarrowdEnvironment::s_env = nullptr;

// Registered during static initialization, so it is in place before the tests run. The test
// framework owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new HarrowdEnvironment);

}  // namespace

zuvex::testing::RedisServer& redisServer() { return *HarrowdEnvironment::s_env->m_redis; }
const std::string& systemBusAddress() { return HarrowdEnvironment::s_env->m_address; }

// Returns only once the script has printed "ready". m_record can use m_dir because m_dir is
// declared before it.
HostRebootService::HostRebootService(const ServiceOptions& o) : m_record(m_dir.path() + "/requests") {
    m_process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", HARROWD_TEST_DIR "/host_reboot_service.py", "--record", m_record, "--reboot", o.reboot,
        "--reboot-code", std::to_string(o.rebootCode), "--reboot-message", o.rebootMessage, "--status", o.status,
        "--status-code", std::to_string(o.statusCode), "--status-document", o.statusDocument});
    std::string line;
    if (!m_process->readLine(line, 10000) || line != "ready")
        throw std::runtime_error("host reboot test service did not start");
}

// The process object is kept, so a second call does nothing, and the record file stays readable
// until this object is destroyed.
void HostRebootService::stop() {
    if (m_process) m_process->stop(SIGTERM);
}

// Reads the file afresh on each call; a file that does not exist yet gives an empty list.
std::vector<std::string> HostRebootService::records() const {
    std::vector<std::string> lines;
    std::ifstream in(m_record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HostRebootService::waitForRecords(size_t n, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return records().size() >= n; }, timeout);
}

int busConnectionsOf(pid_t pid) {
    ChildProcess query(
        {"/usr/bin/python3", HARROWD_TEST_DIR "/host_reboot_service.py", "--connections-of", std::to_string(pid)});
    std::string line;
    if (!query.readLine(line, 10000)) return -1;
    return std::stoi(line);
}

// m_db is declared first because the producer and the consumer are both built on its address.
ChannelClient::ChannelClient()
    : m_db("STATE_DB", 0), m_producer(&m_db, "Reboot_Request_Channel"), m_consumer(&m_db, "Reboot_Response_Channel") {}

void ChannelClient::send(const std::string& op, const std::vector<vobs::FieldValueTuple>& fields) {
    m_producer.send(op, "", fields);
}

void ChannelClient::publishRaw(const std::string& payload) { m_db.publish("Reboot_Request_Channel", payload); }

bool ChannelClient::receive(Response& response, std::chrono::milliseconds timeout) {
    vobs::Select s;
    s.addSelectable(&m_consumer);
    vobs::Selectable* sel = nullptr;
    // A notification the consumer already holds is taken at once, without waiting in select.
    if (!m_consumer.hasData()) {
        if (s.select(&sel, static_cast<int>(timeout.count())) != vobs::Select::OBJECT) return false;
    }
    std::vector<vobs::FieldValueTuple> values;
    m_consumer.pop(response.op, response.status, values);
    response.fieldCount = values.size();
    // Cleared so that a reused Response does not keep the text of an earlier answer.
    response.message.clear();
    for (const auto& fv : values)
        if (fv.first == "MESSAGE") response.message = fv.second;
    return true;
}

// Takes the next response on the channel without matching it to op, so earlier answers must have
// been read. After a timeout the test is marked failed but goes on with an empty Response.
Response ChannelClient::request(const std::string& op, const std::string& message) {
    send(op, {{"MESSAGE", message}});
    Response r;
    EXPECT_TRUE(receive(r)) << "no response to " << op;
    return r;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace harrowd::testing
