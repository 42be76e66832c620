/*
 * Runs programs as child processes, alone or in a namespace sandbox, and exchanges raw HTTP with
 * them. Output from a child travels through one pipe into two buffers, one that line searches use
 * up and one that keeps everything for failure messages. A sandbox must first learn the pid of its
 * init, because later connections and extra programs enter the network namespace through that pid.
 * The client functions work on plain descriptors and serve in-process servers just as well.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace watchdog::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    int fds[2];
    // Close-on-exec keeps stray copies of the write end out of this and other children; a leftover
    // copy would hold back the end of file. The copies made by dup2 do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool overridden = false;
        // Compares names up to and including the "=": for "LC_ALL=C" the first seven characters,
        // so "LC_ALL=en" is replaced while "LC_ALLX=1" stays.
        for (auto& x : extraEnv)
            overridden = overridden || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The arrays point into argv and env, which must not change any more. They are built before
    // the fork so that the child has nothing to allocate.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // The program is searched on the PATH of this process, not on one given in extraEnv.
        execvpe(cargv[0], cargv.data(), cenv.data());
        // Leaves without exit handlers or flushing stdio buffers copied from the parent; 127 is
        // the shell's status for a command not found.
        _exit(127);
    }
    // While the parent held this end open, reading could never reach the end of file.
    close(fds[1]);
    m_out = fds[0];
    if (m_pid < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (!m_reaped && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
}

// Makes one read at most. A time-out, an error and the end of file all give false.
bool ChildProcess::fill(int timeoutMs) {
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    ssize_t n = read(m_out, buf, sizeof(buf));
    if (n <= 0) return false;
    m_buffer.append(buf, static_cast<size_t>(n));
    m_seen.append(buf, static_cast<size_t>(n));
    return true;
}

bool ChildProcess::readUntil(const std::string& text, int timeoutMs, std::string* line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl;
        // Lines already received are searched before the clock is looked at. Lines passed over are
        // gone for later calls, and an unfinished line stays until its line break arrives.
        while ((nl = m_buffer.find('\n')) != std::string::npos) {
            std::string l = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (l.find(text) != std::string::npos) {
                if (line) *line = l;
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time must be positive, as poll takes a negative value as waiting without
        // limit.
        if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return false;
    }
}

int ChildProcess::wait(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            // Collects what the child wrote just before it ended, so that seen() is complete.
            while (fill(0)) {
            }
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // Serves as the pause between checks and also empties the pipe; a child blocked on a full
        // pipe would never end.
        fill(10);
    }
}

std::string programPath(const std::string& name) { return std::string(WATCHDOG_BIN_DIR) + "/" + name; }

// A new pid namespace applies to the children of unshare, not to itself, hence the fork. Killing
// unshare also kills the init, and with PID 1 gone the kernel ends everything else in that
// namespace.
Sandbox::Sandbox(const std::string& program, const std::string& caseDir)
    : m_process({"unshare", "-p", "-f", "-m", "-n", "--mount-proc", "--kill-child=SIGKILL", "sh",
                 std::string(WATCHDOG_TEST_DIR) + "/sandbox-init.sh", caseDir, programPath(program)},
                {"WATCHDOG_CASE=" + caseDir, "LC_ALL=C"}) {
    // unshare's one child is the init.
    std::string children =
        "/proc/" + std::to_string(m_process.pid()) + "/task/" + std::to_string(m_process.pid()) + "/children";
    // The list is empty until unshare has forked, so it is read again every 10ms, up to 500 times
    // or about five seconds.
    for (int i = 0; i < 500 && m_init <= 0; i++) {
        std::ifstream in(children);
        if (!(in >> m_init)) {
            m_init = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (m_init <= 0) throw std::runtime_error("sandbox init did not start: " + m_process.seen());
}

int Sandbox::connect(uint16_t port) const {
    // Opened before the switch, since it is the way back.
    int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/proc/" + std::to_string(m_init) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (self >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
        // A socket keeps the namespace it was created in. The thread can therefore return at once,
        // and the connect below still goes over the sandbox's loopback.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setns(self, CLONE_NEWNET);
    }
    if (self >= 0) close(self);
    if (target >= 0) close(target);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

ChildProcess* Sandbox::inNetwork(const std::vector<std::string>& argv) {
    std::vector<std::string> full{"nsenter", "--target", std::to_string(m_init), "--net", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    // The sandbox owns the process. Held by pointer, it stays in place when the vector grows, so
    // the returned pointer is valid until the sandbox is destroyed.
    m_more.push_back(std::make_unique<ChildProcess>(full));
    return m_more.back().get();
}

std::string exchange(int fd, const std::string& request, bool halfClose, bool* cleanEnd) {
    size_t done = 0;
    while (done < request.size()) {
        // Without the flag, a peer that has closed would end the test program with SIGPIPE. A
        // failed send only stops the sending, as a reply may already be waiting.
        ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (halfClose) shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[65536];
    if (cleanEnd) *cleanEnd = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds apply to each wait, not to the whole reply.
        if (poll(&p, 1, 20000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n == 0 && cleanEnd) *cleanEnd = true;
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

bool parseReply(const std::string& raw, HttpReply& reply) {
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = raw.substr(0, end);
    reply.body = raw.substr(end + 4);
    size_t pos = head.find("\r\n");
    reply.statusLine = head.substr(0, pos);
    // Here pos is the line break before the next header, 15 for "HTTP/1.1 200 OK". A reply without
    // headers skips the loop and is still accepted.
    while (pos != std::string::npos) {
        size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        size_t colon = line.find(": ");
        if (colon == std::string::npos) return false;
        // A repeated header keeps its last value. Names are stored as sent, so lookups depend on
        // case.
        reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
        pos = next;
    }
    return true;
}

}  // namespace watchdog::testing
