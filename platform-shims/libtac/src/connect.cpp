// Server list globals, connection set-up and small helpers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversation.h"
#include "libtac.h"

tacplus_server_t tac_srv[TAC_PLUS_MAXSERVERS];
int tac_srv_no = 0;
struct addrinfo* tac_source_addr = nullptr;
int tac_timeout = TAC_PLUS_DEFAULT_TIMEOUT;
// Zero-initialised, so it is the empty string, meaning no device, until something fills it.
char __vrfname[IFNAMSIZ];

namespace zuvex::libtac {

Conversation& conversation() {
    // Each thread gets its own object, starting with fd -1, so sending or reading before a connect
    // gives TAC_ERR_STATE.
    static thread_local Conversation c;
    return c;
}

int waitFor(int fd, short events, int timeoutSeconds) {
    if (timeoutSeconds <= 0) timeoutSeconds = TAC_PLUS_DEFAULT_TIMEOUT;
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = poll(&p, 1, timeoutSeconds * 1000);
        // Errors and hang-ups also wake poll() and count as ready; the caller's next socket call
        // then reports what happened.
        if (rc > 0) return 0;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return TAC_ERR_TIMEOUT;
        }
        if (errno != EINTR) return TAC_ERR_SYSTEM;
    }
}

namespace {

int failClose(int fd, int result) {
    // close() may change errno, and callers are promised the value from the call that failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

}  // namespace
}  // namespace zuvex::libtac

using namespace zuvex::libtac;

extern "C" int tac_connect_single(const struct addrinfo* server, const char* key, const struct addrinfo* srcaddr,
                                  int timeout, const char* vrfname) {
    if (!server || !server->ai_addr) {
        errno = EINVAL;
        return TAC_ERR_SYSTEM;
    }
    if (timeout <= 0) timeout = TAC_PLUS_DEFAULT_TIMEOUT;
    int fd = socket(server->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TAC_ERR_SYSTEM;
    if (vrfname && vrfname[0]) {
        size_t len = strnlen(vrfname, IFNAMSIZ);
        // A name must leave room for its NUL within IFNAMSIZ; strnlen() stops at that size, so a
        // longer one is refused and not cut.
        if (len >= IFNAMSIZ) {
            errno = ENAMETOOLONG;
            return failClose(fd, TAC_ERR_SYSTEM);
        }
        if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, vrfname, static_cast<socklen_t>(len + 1)) != 0)
            return failClose(fd, TAC_ERR_SYSTEM);
    }
    // A source address of the other family cannot apply to this server.
    if (srcaddr && srcaddr->ai_addr && srcaddr->ai_family == server->ai_family &&
        bind(fd, srcaddr->ai_addr, srcaddr->ai_addrlen) != 0)
        return failClose(fd, TAC_ERR_SYSTEM);

    // Must come before connect(): only a non-blocking socket returns at once with EINPROGRESS and
    // lets waitFor() apply the time-out.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return failClose(fd, TAC_ERR_SYSTEM);
    if (connect(fd, server->ai_addr, server->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return failClose(fd, TAC_ERR_SYSTEM);
        int rc = waitFor(fd, POLLOUT, timeout);
        if (rc != 0) return failClose(fd, rc);
        int err = 0;
        socklen_t len = sizeof(err);
        // The socket becomes writable when the attempt ends, whether it worked or not; SO_ERROR
        // tells which.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failClose(fd, TAC_ERR_SYSTEM);
        if (err != 0) {
            // getsockopt() delivers the connect error as a value, so it is moved into errno, where
            // the caller looks for it.
            errno = err;
            return failClose(fd, TAC_ERR_SYSTEM);
        }
    }
    // Reads and writes wait with poll(); the socket itself stays non-blocking
    // so a peer that stops reading cannot hang a write.

    Conversation& c = conversation();
    c.fd = fd;
    c.key = key ? std::string(key, strnlen(key, TAC_PLUS_MAX_KEY_LEN)) : std::string();
    c.timeoutSeconds = timeout;
    c.sessionId = 0;
    // Drops the state of an earlier conversation, so a reply cannot be read here until a request
    // has been sent on this socket.
    c.requestSent = false;
    return fd;
}

extern "C" const char* tac_ntop(const struct sockaddr* sa) {
    static thread_local char buf[INET6_ADDRSTRLEN + 1];
    const void* src = nullptr;
    if (sa && sa->sa_family == AF_INET)
        src = &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
    else if (sa && sa->sa_family == AF_INET6)
        src = &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    // src stays NULL for a missing address or another family, and the test comes first so that sa
    // is not dereferenced then.
    if (!src || !inet_ntop(sa->sa_family, src, buf, sizeof(buf))) return "(unknown)";
    return buf;
}

extern "C" void* xcalloc(size_t nmemb, size_t size) {
    // Zero counts or sizes are raised to 1, because calloc() may return NULL for an empty request,
    // which would look like lack of memory.
    void* p = calloc(nmemb ? nmemb : 1, size ? size : 1);
    if (!p) {
        fputs("libtac: out of memory\n", stderr);
        abort();
    }
    return p;
}
