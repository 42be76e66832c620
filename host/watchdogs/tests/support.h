// Test support for the health watchdogs: a program started inside a private
// sandbox (pid, mount and network namespaces with the test init as PID 1),
// clients that talk to it over that sandbox's loopback, and HTTP replies
// taken apart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace watchdog::testing {

// A child process with stdout and stderr on one pipe. SIGKILLed and reaped
// when destroyed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads lines until one contains text; false at end of file or after
    // timeoutMs.
    bool readUntil(const std::string& text, int timeoutMs, std::string* line = nullptr);
    // Everything read so far.
    const std::string& seen() const { return m_seen; }
    // Waits for the child to end by itself; its wait status, or -1 after
    // timeoutMs.
    int wait(int timeoutMs);
    pid_t pid() const { return m_pid; }

private:
    bool fill(int timeoutMs);
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer, m_seen;
    bool m_reaped = false;
};

// One of the three programs, started by the test init inside
// "unshare -p -f -m -n --mount-proc" with /etc/audit filled from
// caseDir/etc-audit, /lib/systemd/system from caseDir/systemd and the
// stand-ins first on PATH (they read their parts from caseDir).
class Sandbox {
public:
    Sandbox(const std::string& program, const std::string& caseDir);
    // The test init's pid as this process sees it.
    pid_t initPid() const { return m_init; }
    // A TCP connection to 127.0.0.1:port inside the sandbox; -1 on failure.
    int connect(uint16_t port) const;
    // Runs another program in the sandbox's network namespace.
    ChildProcess* inNetwork(const std::vector<std::string>& argv);
    ChildProcess& process() { return m_process; }

private:
    ChildProcess m_process;
    pid_t m_init = -1;
    std::vector<std::unique_ptr<ChildProcess>> m_more;
};

// Sends request (and shuts the write side down when halfClose) and reads
// until the server closes; "" when nothing came back. *cleanEnd tells an
// end of file from a read error or time-out.
std::string exchange(int fd, const std::string& request, bool halfClose = false, bool* cleanEnd = nullptr);

struct HttpReply {
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::string body;
};
// false when raw is not a status line, headers and a body.
bool parseReply(const std::string& raw, HttpReply& reply);

std::string programPath(const std::string& name);

}  // namespace watchdog::testing
