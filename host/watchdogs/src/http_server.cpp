/*
 * Serves HTTP on the loopback address, one connection at a time. runServer binds once and then
 * loops over serveOne, which accepts, lets the handler read and reply on the descriptor, and
 * closes it through finishConnection; a handler must therefore not close it itself. Reads wait in
 * waitReadable against a fixed deadline, so a silent client cannot hold up the next one for longer
 * than the time-out.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace watchdog {

namespace {

const std::string kLoopback = "127.0.0.1";

// Waits until fd is readable or the deadline passes; false on time-out or
// poll error.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed on every pass, so interrupted polls do not extend the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative time-out would make poll wait for ever. With zero it still reports data that
        // is already there.
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        // This also covers hang-up and socket errors; the caller's recv then tells which it was.
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Request bytes still arriving after the reply are read and dropped for at
// most this long (and this much): a close with unread data resets the
// connection, and the client would see an error instead of the end of the
// reply.
constexpr std::chrono::milliseconds kDrainTime{100};
constexpr size_t kDrainMax = 4 << 20;

}  // namespace

void finishConnection(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    char buf[16384];
    size_t drained = 0;
    // The size bound stops a client that never pauses, since the deadline is consulted only when
    // no bytes are waiting.
    while (drained < kDrainMax) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) {
            drained += static_cast<size_t>(n);
            continue;
        }
        // Zero means the client has closed its side. EAGAIN leads to a wait for more bytes, EINTR
        // to an immediate retry, and other errors end the drain.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        if (errno != EINTR && !waitReadable(fd, deadline)) break;
    }
    ::close(fd);
}

int bindListener(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kLoopback.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 128) != 0) {
        // close may overwrite errno, which the caller prints.
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void serveOne(int listenFd, const Handler& handler) {
    // Close-on-exec keeps commands started by a handler from inheriting the connection and holding
    // it open.
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Error accepting connection: %s\n", std::strerror(errno));
        return;
    }
    handler(fd);
    finishConnection(fd);
}

int runServer(uint16_t port, const Handler& handler) {
    // A client gone before its reply is a failed write, not our end.
    std::signal(SIGPIPE, SIG_IGN);
    // Line buffering makes each log line appear at once even when standard output is a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string address = kLoopback + ":" + std::to_string(port);
    int listenFd = bindListener(port);
    if (listenFd < 0) {
        std::fprintf(stderr, "Failed to bind to %s: %s\n", address.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("Watchdog HTTP server running on http://%s\n", address.c_str());
    for (;;) serveOne(listenFd, handler);
}

std::string readOnce(int fd, size_t max, std::chrono::milliseconds timeout) {
    if (!waitReadable(fd, std::chrono::steady_clock::now() + timeout)) return "";
    std::string buf(max, '\0');
    ssize_t n;
    while ((n = ::recv(fd, buf.data(), max, 0)) < 0 && errno == EINTR) {
    }
    // End of file and errors both shrink the buffer to empty.
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

std::optional<std::string> readLine(int fd, size_t max, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char buf[8192];
    while (line.size() < max) {
        if (!waitReadable(fd, deadline)) return std::nullopt;
        // Peek first so that nothing past the line break is consumed.
        size_t want = std::min(sizeof(buf), max - line.size());
        ssize_t n = ::recv(fd, buf, want, MSG_PEEK);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of file is no error here: the partial line, possibly empty, is returned.
        if (n == 0) break;
        auto* nl = static_cast<char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
        // For "GET /\r\nHost" the line break is at index 6, so 7 bytes are taken and "Host" stays
        // in the socket. Without a line break everything peeked is taken.
        size_t take = nl ? static_cast<size_t>(nl - buf) + 1 : static_cast<size_t>(n);
        ssize_t got = ::recv(fd, buf, take, 0);
        // Nothing was consumed, so the next pass peeks at the same bytes again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        line.append(buf, static_cast<size_t>(got));
        if (nl) break;
    }
    return line;
}

void writeReply(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // send may accept only part of the data; done marks where the next call goes on.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "Failed to write response: %s\n", std::strerror(errno));
            return;
        }
        done += static_cast<size_t>(n);
    }
}

bool isOk(const std::string& value) { return value.size() >= 2 && value.compare(0, 2, "OK") == 0; }

std::string healthReply(const std::string& body, bool allOk) {
    std::string reply = allOk ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error";
    reply += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return reply + body;
}

void printRequest(const std::string& bytes) {
    std::string text = decodeLossy(bytes);
    std::fputs("Received request: ", stdout);
    // fwrite with a length, because the text may contain NUL bytes at which fputs would stop.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void answerAnyRequest(int fd, std::chrono::milliseconds timeout, const std::function<std::string()>& reply) {
    // A time-out gives an empty string, which is printed like any request, and the reply is still
    // sent.
    printRequest(readOnce(fd, 512, timeout));
    writeReply(fd, reply());
}

}  // namespace watchdog
