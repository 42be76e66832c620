/*
 * Builds a private world for each test, runs scripted commands in it and collects what came out.
 * SetUp makes the directory, namespaces, syslog capture and account files; a test then writes the
 * configuration, starts servers and calls runShell. Processes are started through spawn and report
 * back through files in the test's directory: servers append JSON events to a log that is polled,
 * and the shell leaves results, stdout and stderr. TearDown takes everything down in reverse,
 * servers first, because they use the namespaces and the directory.
 */
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quellplug::testing {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
            const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args, envp;
    // The pointers lead into the caller's strings, which outlive the spawn call; the const_cast
    // only satisfies the C signature.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno, hence strerror(rc). The file actions
    // are freed before the throw so that both paths release them.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

std::vector<std::string> cleanEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // A test run started over SSH would otherwise pass its own connection on to the plug-in.
        // Tests that want such a variable add it through runShell.
        if (v.rfind("SSH_", 0) == 0) continue;
        env.push_back(v);
    }
    return env;
}

// A file that is missing or cannot be opened reads as an empty string, without an error; polling
// loops and runShell rely on that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

TacacsServer::TacacsServer(const std::string& dir, const Options& o) {
    // Counts across all tests of the process, so two servers in one directory never share rules,
    // log or stderr files.
    static int counter = 0;
    std::string base = dir + "/server" + std::to_string(counter++);
    m_log = base + ".log";
    writeFile(base + ".rules", o.rules.dump());
    writeFile(m_log, "");
    m_pid = spawn({"ip", "netns", "exec", o.ns, "/usr/bin/python3", QUELL_TEST_DIR "/tacacs_server.py", "--listen",
                   o.address, "--port", std::to_string(o.port), "--key", o.key, "--rules", base + ".rules", "--log",
                   m_log, "--mode", o.mode},
                  cleanEnvironment(), "", base + ".err");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The server is usable only once it has logged "listening". The log is polled every 10 ms for
    // up to ten seconds, so a test never connects too early.
    while (events("listening").empty()) {
        int status = 0;
        // With WNOHANG the pid is returned only after the child has ended, so a failed start is
        // reported at once with its stderr instead of at the deadline.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("tacacs_server.py exited: " + readFile(base + ".err"));
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("tacacs_server.py not ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TacacsServer::~TacacsServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Reaps the child and waits until it is really gone, so nothing still writes to the log when
    // the directory is removed.
    waitpid(m_pid, nullptr, 0);
}

std::vector<Json> TacacsServer::events(const std::string& kind) const {
    std::vector<Json> out;
    std::istringstream in(readFile(m_log));
    std::string line;
    while (std::getline(in, line)) {
        // The server may be in the middle of writing its last line. Parsing without exceptions
        // marks such a line as discarded, and a later call, which reads the whole log again, picks
        // it up.
        Json j = Json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("event", "") == kind) out.push_back(j);
    }
    return out;
}

// The flag bits map to three switches: 0x81 turns per-command authorization and debug on and
// leaves local authorization off, while 0xC1 turns on all three. Servers keep the order given, and
// extra always comes last, so its line numbers can be worked out.
std::string configText(const std::vector<ServerConfig>& servers, int flags, const std::string& extra) {
    std::string text = "# written by the test\n";
    for (auto& s : servers) {
        text += "server " + s.address + " port " + std::to_string(s.port);
        if (!s.key.empty()) text += " key " + s.key;
        text += "\n";
    }
    text += std::string("per-command-authorization ") + (flags & 0x80 ? "on" : "off") + "\n";
    text += std::string("local-authorization ") + (flags & 0x40 ? "on" : "off") + "\n";
    text += std::string("debug ") + (flags & 0x01 ? "on" : "off") + "\n";
    return text + extra;
}

void QuellTest::SetUp() {
    m_dir = std::make_unique<zuvex::testing::TempDir>("quellplug");
    m_netns = std::make_unique<zuvex::testing::NetnsSet>();
    m_syslog = std::make_unique<zuvex::testing::SyslogCapture>();
    m_client = m_netns->add("cli");
    m_server = m_netns->add("srv");
    m_netns->veth(m_client, "qv0", "192.0.2.1/24", m_server, "qs0", "192.0.2.2/24");
    m_netns->veth(m_client, "qv1", "198.51.100.1/24", m_server, "qs1", "198.51.100.2/24");
    m_etc = dir() + "/etc";
    if (mkdir(m_etc.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + m_etc);
    writePasswd(defaultPasswd());
    // Only the test's password file: no module may make up accounts.
    writeFile(etcPath("nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\nhosts: files\n");
}

void QuellTest::TearDown() {
    // Must come before the servers are cleared and the directory is removed, since the events are
    // read from the log files there.
    for (auto& s : m_servers) EXPECT_TRUE(s->events("bug").empty()) << "tacacs_server.py failed";
    m_servers.clear();
    m_syslog.reset();
    m_netns.reset();
    m_dir.reset();
}

// The fifth field sets the accounts apart: it starts with remote_user for rem and bob, holds that
// word only after another one for carol, and lacks it for alice.
std::string QuellTest::defaultPasswd() {
    return "root:x:0:0:root:/root:/bin/bash\n"
           "alice:x:1001:1001:Alice Local,,,:/home/alice:/bin/bash\n"
           "carol:x:1004:1004:Carol remote_user:/home/carol:/bin/bash\n"
           "rem:x:1002:1002:remote_user:/home/rem:/bin/bash\n"
           "bob:x:1003:1003:remote_user_admin:/home/bob:/bin/bash\n";
}

void QuellTest::writePasswd(const std::string& text) { writeFile(etcPath("passwd"), text); }
void QuellTest::writeConfig(const std::string& text) { writeFile(etcPath("tacplus_nss.conf"), text); }
void QuellTest::removeConfig() { unlink(etcPath("tacplus_nss.conf").c_str()); }

TacacsServer& QuellTest::startServer(const TacacsServer::Options& options) {
    // Held by pointer so that the returned reference stays valid when a later server makes the
    // vector grow.
    m_servers.push_back(std::make_unique<TacacsServer>(dir(), options));
    return *m_servers.back();
}

namespace {

std::string escapeField(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

ShellRun QuellTest::runShell(const std::vector<Command>& commands, const std::vector<std::string>& env, bool pty,
                             const std::string& ptyName) {
    // A fresh number for each run keeps the files of earlier runs in the same test.
    std::string base = dir() + "/run" + std::to_string(m_runs++);
    std::string script;
    for (auto& c : commands) {
        script += std::to_string(c.level) + "\t" + escapeField(c.user) + "\t" + escapeField(c.path);
        for (auto& a : c.argv) script += "\t" + escapeField(a);
        script += "\n";
    }
    writeFile(base + ".script", script);
    std::vector<std::string> argv{
        QUELL_TEST_DIR "/sandbox.sh", m_etc, m_syslog->socketPath(), m_client, "--", QUELL_SHELL};
    // The shell looks for its option only as the first argument, so this goes before the three
    // file names. A name takes precedence over the plain pty flag.
    if (!ptyName.empty())
        argv.insert(argv.end(), {"--pty-name", ptyName});
    else if (pty)
        argv.push_back("--pty");
    argv.insert(argv.end(), {QUELLPLUG_SO, base + ".script", base + ".results"});
    std::vector<std::string> fullEnv = cleanEnvironment();
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    pid_t pid = spawn(argv, fullEnv, base + ".out", base + ".err");
    ShellRun run;
    waitpid(pid, &run.status, 0);
    run.out = readFile(base + ".out");
    run.err = readFile(base + ".err");
    std::istringstream results(readFile(base + ".results"));
    std::string word;
    // If the shell stopped before opening its results file, the pid stays 0 and the list stays
    // empty, so tests check the size before indexing.
    if (results >> word && word == "pid") results >> run.pid;
    CommandResult r;
    int ran = 0;
    // Reads triples until one is incomplete: "0 1 0" is a command that was started and exited with
    // 0, "1 0 -1" one that was refused.
    while (results >> r.rc >> ran >> r.exitStatus) {
        r.ran = ran != 0;
        run.results.push_back(r);
    }
    // The shell's datagrams are queued on the capture socket before it
    // exits; one of our own behind them tells when all have been read.
    std::string marker = "quell-test drained " + base;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and one byte is held back, so the path is always terminated.
    std::strncpy(addr.sun_path, m_syslog->socketPath().c_str(), sizeof(addr.sun_path) - 1);
    sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    // The marker contains this run's base path, so one left by an earlier run cannot end the wait
    // too soon.
    m_syslog->waitFor(marker);
    return run;
}

bool QuellTest::syslogHas(const std::string& text) {
    // The text must lie within a single captured entry, and entries from earlier runs in the same
    // test count too.
    for (auto& l : m_syslog->lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace quellplug::testing
