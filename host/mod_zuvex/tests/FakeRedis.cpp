/*
 * Answers Redis requests on a UNIX socket with replies fixed in advance, so a test can send exact
 * or malformed bytes to a client. A single thread polls the listener and the connections, collects
 * input per connection, cuts complete commands from it and writes back what answer() returns. The
 * handshake commands have built-in replies; other commands are looked up among the scripted lines
 * and otherwise get the fallback. Tests may change both while the thread runs, so a mutex guards
 * them.
 */
#include "FakeRedis.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zuvex::sflow::testing {

// The length counts bytes, so the text may itself contain line breaks: "abc" becomes $3, then abc,
// each ended by CR LF.
std::string bulk(const std::string& s) { return "$" + std::to_string(s.size()) + "\r\n" + s + "\r\n"; }

// The elements must already be encoded, since they are joined as they are. This lets arrays nest
// and mix types, as the subscribe reply in answer() does.
std::string arr(const std::vector<std::string>& raws) {
    std::string out = "*" + std::to_string(raws.size()) + "\r\n";
    for (auto& r : raws) out += r;
    return out;
}

namespace {

// One command of a multibulk request at the front of buf, removed from it;
// false while incomplete.
bool takeCommand(std::string& buf, std::vector<std::string>& args) {
    args.clear();
    if (buf.empty() || buf[0] != '*') return false;
    size_t p = buf.find("\r\n");
    if (p == std::string::npos) return false;
    long n = strtol(buf.c_str() + 1, nullptr, 10);
    size_t at = p + 2;
    for (long i = 0; i < n; i++) {
        if (at >= buf.size() || buf[at] != '$') return false;
        size_t e = buf.find("\r\n", at);
        if (e == std::string::npos) return false;
        size_t len = strtoul(buf.c_str() + at + 1, nullptr, 10);
        // For a one-word PING the header ends at offset 6, so 6 + 2 + 4 + 2 = 14 bytes must be
        // present, including the closing line break.
        if (buf.size() < e + 2 + len + 2) return false;
        args.push_back(buf.substr(e + 2, len));
        at = e + 2 + len + 2;
    }
    // Nothing is removed before every argument is there. A partial request is therefore parsed
    // again from its start when more bytes arrive, and a following pipelined one stays in the
    // buffer.
    buf.erase(0, at);
    return true;
}

}  // namespace

FakeRedis::FakeRedis(const std::string& socketPath) : m_path(socketPath) {
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, m_path.c_str(), sizeof(sa.sun_path) - 1);
    // A socket file left at this path would make bind() fail.
    unlink(m_path.c_str());
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(m_listen, 8) != 0 ||
        pipe(m_wake) != 0)
        throw std::runtime_error("fake redis: cannot listen on " + m_path);
    // The thread starts last, when the listener and the wake pipe are ready, so clients can
    // connect as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

FakeRedis::~FakeRedis() {
    // The byte wakes poll() and ends the loop. The join must come before the closes, because the
    // thread uses these descriptors until it returns.
    if (write(m_wake[1], "x", 1) < 0) {
    }
    m_thread.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    unlink(m_path.c_str());
}

// The key must match the line that answer() builds: the command in upper case and the arguments as
// sent, joined by single blanks, as in "HGETALL SFLOW|global". A second call for the same line
// replaces the reply.
void FakeRedis::script(const std::string& command, const std::string& raw) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script[command] = raw;
}

void FakeRedis::fallback(const std::string& raw) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fallback = raw;
}

std::string FakeRedis::answer(const std::vector<std::string>& args) {
    if (args.empty()) return "-ERR empty\r\n";
    std::string cmd;
    for (char c : args[0]) cmd += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (cmd == "PING") return "+PONG\r\n";
    if (cmd == "AUTH" || cmd == "SELECT") return "+OK\r\n";
    if (cmd == "PSUBSCRIBE" && args.size() > 1) return arr({bulk("psubscribe"), bulk(args[1]), ":1\r\n"});
    std::string line = cmd;
    for (size_t i = 1; i < args.size(); i++) line += " " + args[i];
    // The lock is held until the reply has been copied into the return value, so a concurrent
    // script() cannot change it halfway.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_script.find(line);
    return it == m_script.end() ? m_fallback : it->second;
}

void FakeRedis::serve() {
    std::vector<int> conns;
    std::map<int, std::string> bufs;
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (int c : conns) fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) < 0) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) conns.push_back(c);
        }
        // Connections start at index 2, after the wake pipe and the listener. The loop walks the
        // polled snapshot, so erasing from conns is harmless, and a client accepted just now waits
        // for the next round.
        for (size_t i = 2; i < fds.size(); i++) {
            if (!fds[i].revents) continue;
            int c = fds[i].fd;
            char buf[4096];
            ssize_t n = read(c, buf, sizeof(buf));
            if (n <= 0) {
                close(c);
                conns.erase(std::find(conns.begin(), conns.end(), c));
                // The system reuses descriptor numbers, so leftover input would otherwise be taken
                // as the start of a new client's request.
                bufs.erase(c);
                continue;
            }
            std::string& in = bufs[c];
            in.append(buf, static_cast<size_t>(n));
            std::vector<std::string> args;
            // One read may bring several pipelined commands, and each is answered in order before
            // polling again.
            while (takeCommand(in, args)) {
                std::string out = answer(args);
                if (write(c, out.data(), out.size()) < 0) break;
            }
        }
    }
    for (int c : conns) close(c);
}

}  // namespace zuvex::sflow::testing
