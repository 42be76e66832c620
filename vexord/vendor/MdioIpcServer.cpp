/*
 * Serves MDIO register reads and writes to local root processes over a Unix stream socket, from
 * one background thread. The thread polls the listening socket and up to 18 connections; a request
 * is split into lower-case words, checked, run against the vendor library and answered with one
 * text line. startMdioThread() and stopMdioThread() steer the thread through m_taskAlive. Register
 * commands fail until setSwitchId() has stored a switch. The connections belong to the thread
 * alone and need no lock.
 */
#include "MdioIpcServer.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

// Shared by all instances: the constructor overwrites it, so the server built last decides whether
// setting the switch, starting and stopping have an effect.
std::atomic<bool> MdioIpcServer::s_defaultContext{true};

namespace {

constexpr const char* kSocketName = "mdio-ipc";
constexpr int kBacklog = 18;
constexpr int kMaxConnections = 18;
constexpr std::chrono::milliseconds kDefaultIdleTimeout = std::chrono::seconds(30);
// Bounds how long an idle thread takes to notice a stop request or an expired connection.
constexpr int kPollTimeoutMs = 1000;
constexpr size_t kRequestSize = 255;
// Further words are dropped; the commands use four at most.
constexpr size_t kMaxTokens = 64;
constexpr size_t kReplySize = 256;
constexpr const char* kSeparators = " \t\r\n";

constexpr int kErrFailed = -1;
constexpr int kErrUnknownCommand = -2;
constexpr int kErrBadArguments = -5;

// Client text is logged with anything unprintable escaped, so a request
// cannot forge or split log lines.
std::string escapeForLog(const std::string& text) {
    std::string out;
    // The unsigned type matters: isprint is undefined for negative values, and a negative char
    // would print as more than two hex digits.
    for (unsigned char c : text) {
        // Doubling the backslash keeps typed text apart from escapes: a newline is logged as \x0a,
        // while the four typed characters \x0a are logged as \\x0a.
        if (c == '\\') {
            out += "\\\\";
        } else if (std::isprint(c)) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Like strtoul with base 0, but the whole token must be a number that fits
// 32 bits; no sign, no trailing characters.
bool parseU32(const std::string& token, uint32_t& value) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number;
    // requiring a digit first rules both out.
    if (token.empty() || !std::isdigit(static_cast<unsigned char>(token[0]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(token.c_str(), &end, 0);
    // Base 0 reads "0x10" as 16 and "010" as 8. "08" is refused because parsing stops at the 8,
    // and 0x100000000 because it is one above the 32-bit maximum.
    if (errno != 0 || end == token.c_str() || *end != '\0' || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

std::vector<std::string> tokenize(const std::string& request) {
    std::string text;
    text.reserve(request.size());
    // Commands and hex digits may come in either case: "MDIO 0X1F" becomes "mdio 0x1f".
    for (unsigned char c : request) text += static_cast<char>(std::tolower(c));

    std::vector<std::string> tokens;
    size_t pos = 0;
    while (tokens.size() < kMaxTokens) {
        pos = text.find_first_not_of(kSeparators, pos);
        if (pos == std::string::npos) break;
        size_t end = text.find_first_of(kSeparators, pos);
        tokens.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end;
    }
    return tokens;
}

}  // namespace

// Has no destructor that closes the descriptor, so whoever gives up an entry has to call reset(),
// which may be repeated.
struct MdioIpcServer::Connection {
    int fd = -1;  // -1: free entry
    // Set when the connection is accepted and moved on after a reply has been sent in full.
    std::chrono::steady_clock::time_point deadline;

    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

MdioIpcServer::MdioIpcServer(std::shared_ptr<brontel::SaiInterface> vendorSai, int globalContext,
                             const std::string& socketDirectory)
    : m_vendorSai(std::move(vendorSai)),
      m_switchRid(SAI_NULL_OBJECT_ID),
      m_taskAlive(false),
      m_socketDirectory(socketDirectory),
      m_idleTimeoutMs(kDefaultIdleTimeout.count()) {
    VOBS_LOG_ENTER();
    s_defaultContext = (globalContext == 0);
}

// Joins directly, since stopMdioThread() returns early outside the default context and destroying
// a joinable std::thread ends the process.
MdioIpcServer::~MdioIpcServer() {
    m_taskAlive = false;
    if (m_taskThread.joinable()) m_taskThread.join();
}

std::string MdioIpcServer::socketPath() const { return m_socketDirectory + "/" + kSocketName + ".srv"; }

void MdioIpcServer::setSwitchId(sai_object_id_t switchRid) {
    VOBS_LOG_ENTER();

    if (!s_defaultContext) return;

    // The first valid id stays for the life of the server; later calls are logged and ignored.
    if (m_switchRid != SAI_NULL_OBJECT_ID) {
        VOBS_LOG_ERROR("mdio switch id already initialized");
        return;
    }

    m_switchRid = switchRid;
    VOBS_LOG_NOTICE("Initialize mdio switch id with RID = %s", sai_serialize_object_id(switchRid).c_str());
}

// Returns 0 also when there is nothing to do, and -1 only when the thread could not be created.
int MdioIpcServer::startMdioThread() {
    VOBS_LOG_ENTER();

    if (!s_defaultContext || m_taskAlive) return 0;

    // A thread that ended by itself after a failed set-up is reaped here.
    if (m_taskThread.joinable()) m_taskThread.join();

    // Set before the thread exists, because its loop runs only while this is true.
    m_taskAlive = true;
    try {
        m_taskThread = std::thread(&MdioIpcServer::vexord_ipc_task_enter, this);
    } catch (const std::system_error& e) {
        m_taskAlive = false;
        VOBS_LOG_ERROR("Unable to create IPC task thread: %s", e.what());
        return -1;
    }
    return 0;
}

void MdioIpcServer::stopMdioThread() {
    VOBS_LOG_ENTER();

    if (!s_defaultContext) return;

    m_taskAlive = false;
    // May block for about one poll timeout, plus the time of a request in progress.
    if (m_taskThread.joinable()) m_taskThread.join();

    VOBS_LOG_NOTICE("IPC task thread is stopped\n");
}

void MdioIpcServer::setIpcTestMode() { VOBS_LOG_ENTER(); }

// Deadlines already set stay as they are; the new timeout counts from the next accepted connection
// or reply.
void MdioIpcServer::setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeoutMs = timeout.count(); }

void MdioIpcServer::vexord_ipc_task_enter(MdioIpcServer* server) {
    // An exception leaving a thread's entry function would end the whole process, so it is logged
    // here instead.
    try {
        server->vexord_ipc_task_main();
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("IPC task failed: %s", e.what());
    }
}

int MdioIpcServer::vexord_ipc_cmd_mdio_common(MdioIpcServer* server, char* resp, int argc,
                                              const std::vector<std::string>& argv) {
    return server->vexord_ipc_cmd_mdio_common(resp, argc, argv);
}

int MdioIpcServer::vexord_ipc_cmd_mdio_common_cl22(MdioIpcServer* server, char* resp, int argc,
                                                   const std::vector<std::string>& argv) {
    return server->vexord_ipc_cmd_mdio_common_cl22(resp, argc, argv);
}

int MdioIpcServer::vexord_ipc_cmd_mdio_common(char* resp, int argc, const std::vector<std::string>& argv) {
    return mdioCommand(false, resp, argc, argv);
}

int MdioIpcServer::vexord_ipc_cmd_mdio_common_cl22(char* resp, int argc, const std::vector<std::string>& argv) {
    return mdioCommand(true, resp, argc, argv);
}

// Three words are a read, four or more a write, and words after the fourth are ignored. "mdio 0x1
// 0x10" may answer "0 0xbeef", and "mdio 0x1 0x10 0xbeef" answers "0". The reply is filled in here
// only once the vendor library has been called; for a nonzero result serveRequest() writes the
// reply itself.
int MdioIpcServer::mdioCommand(bool cl22, char* resp, int argc, const std::vector<std::string>& argv) {
    const char* func = cl22 ? "vexord_ipc_cmd_mdio_common_cl22" : "vexord_ipc_cmd_mdio_common";

    if (argc < 3) return kErrBadArguments;

    sai_object_id_t switchRid = m_switchRid;
    // Checked before the numbers are parsed, so without a switch even a malformed address gives
    // -1, not -5.
    if (switchRid == SAI_NULL_OBJECT_ID) {
        vobs::Logger::getInstance().write(vobs::Logger::VOBS_ERROR, ":- %s: mdio switch id not initialized", func);
        return kErrFailed;
    }

    uint32_t mdioAddr = 0, regAddr = 0, val = 0;
    if (!parseU32(argv[1], mdioAddr) || !parseU32(argv[2], regAddr)) return kErrBadArguments;

    if (argc == 3) {
        sai_status_t status = cl22 ? m_vendorSai->switchMdioCl22Read(switchRid, mdioAddr, regAddr, 1, &val)
                                   : m_vendorSai->switchMdioRead(switchRid, mdioAddr, regAddr, 1, &val);
        snprintf(resp, kReplySize, "%d 0x%x\n", status, val);
        return status == SAI_STATUS_SUCCESS ? 0 : kErrFailed;
    }

    // Parsed before the vendor call, so a bad value leaves the register untouched.
    if (!parseU32(argv[3], val)) return kErrBadArguments;

    sai_status_t status = cl22 ? m_vendorSai->switchMdioCl22Write(switchRid, mdioAddr, regAddr, 1, &val)
                               : m_vendorSai->switchMdioWrite(switchRid, mdioAddr, regAddr, 1, &val);
    snprintf(resp, kReplySize, "%d\n", status);
    return status == SAI_STATUS_SUCCESS ? 0 : kErrFailed;
}

void MdioIpcServer::serveRequest(Connection& c, const std::string& request) {
    char resp[kReplySize] = {0};

    // Trimming happens in the tokenizer: separators are the white space.
    std::vector<std::string> tokens = tokenize(request);

    int rc;
    if (tokens.empty()) {
        // A request of nothing but white space still gets a reply, so the client does not wait in
        // vain.
        rc = kErrUnknownCommand;
        snprintf(resp, sizeof(resp), "%d\n", rc);
    } else {
        int argc = static_cast<int>(tokens.size());
        if (tokens[0] == "mdio") {
            rc = vexord_ipc_cmd_mdio_common(this, resp, argc, tokens);
        } else if (tokens[0] == "mdio-cl22") {
            rc = vexord_ipc_cmd_mdio_common_cl22(this, resp, argc, tokens);
        } else {
            rc = kErrUnknownCommand;
            snprintf(resp, sizeof(resp), "%d\n", rc);
        }
        if (rc != 0 && rc != kErrUnknownCommand) {
            vobs::Logger::getInstance().write(vobs::Logger::VOBS_ERROR,
                                              ":- vexord_ipc_task_main: command %s returns %d",
                                              escapeForLog(request).c_str(), rc);
            // Replaces what the handler wrote: the client sees -1 or -5, while the vendor's own
            // status stays on this side.
            snprintf(resp, sizeof(resp), "%d\n", rc);
        }
    }
    sendReply(c, resp);
}

// Never blocks: a client whose socket cannot take the whole reply has
// stopped reading, and waiting for it would stall every other client.
void MdioIpcServer::sendReply(Connection& c, const char* reply) {
    size_t len = strlen(reply);
    // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
    // end the process.
    ssize_t sent = send(c.fd, reply, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 || static_cast<size_t>(sent) < len) {
        vobs::Logger::getInstance().write(vobs::Logger::VOBS_ERROR, ":- vexord_ipc_task_main: send() returns %d",
                                          sent < 0 ? errno : 0);
        vobs::Logger::getInstance().write(
            vobs::Logger::VOBS_ERROR, ":- vexord_ipc_task_main: socket %d: reply not taken, connection closed", c.fd);
        c.reset();
        return;
    }
    c.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_idleTimeoutMs.load());
}

// The protocol has no framing: one receive is one request. A receive that
// fills the buffer while more input already waits holds a cut request, and
// the tail cannot be told from the client's next request: running either
// could touch a register the client never named. Such a request is answered
// -5 and the connection is then closed, so the client sees the refusal and
// the end of the connection, never a request that gets no reply. A request
// that fills the buffer with nothing behind it is whole and served.
void MdioIpcServer::receive(Connection& c) {
    char buf[kRequestSize];
    ssize_t n = recv(c.fd, buf, kRequestSize, MSG_DONTWAIT);
    // Nothing to read after all: the connection stays open for a later poll.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means that the client has closed its end.
    if (n <= 0) {
        c.reset();
        return;
    }
    std::string request(buf, static_cast<size_t>(n));

    char next;
    // The peek leaves the byte in the queue. Of a 300-byte request the first receive takes 255 and
    // 45 remain, so it is refused; one of exactly 255 bytes with nothing behind it is served.
    if (request.size() == kRequestSize && recv(c.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        vobs::Logger::getInstance().write(vobs::Logger::VOBS_ERROR,
                                          ":- vexord_ipc_task_main: command %s... returns %d, connection closed",
                                          escapeForLog(request).c_str(), kErrBadArguments);
        char resp[kReplySize];
        snprintf(resp, sizeof(resp), "%d\n", kErrBadArguments);
        sendReply(c, resp);
        // sendReply() has already closed the connection if the refusal could not be delivered.
        if (c.fd < 0) return;
        // What is already queued is read away, so the close does not reset
        // the connection before the client has read the refusal.
        char sink[4096];
        // Limited to 64 reads of 4096 bytes, 256 KiB, so a client that keeps writing cannot hold
        // up the thread.
        for (int i = 0; i < 64 && recv(c.fd, sink, sizeof(sink), MSG_DONTWAIT) > 0; i++) {
        }
        c.reset();
        return;
    }
    serveRequest(c, request);
}

int MdioIpcServer::vexord_ipc_task_main() {
    VOBS_LOG_ENTER();

    DIR* dir = opendir(m_socketDirectory.c_str());
    if (!dir) {
        VOBS_LOG_ERROR("Unable to open the directory %s for IPC\n", m_socketDirectory.c_str());
        return errno;
    }
    closedir(dir);

    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        VOBS_LOG_ERROR("socket() returns %d", errno);
        return errno;
    }

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socketPath();
    // Refused rather than cut, since a shortened path would put the socket where no client looks
    // for it.
    if (path.size() >= sizeof(addr.sun_path)) {
        VOBS_LOG_ERROR("socket path %s is too long", path.c_str());
        close(sock);
        return ENAMETOOLONG;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        int err = errno;
        VOBS_LOG_ERROR("bind() returns %d", err);
        close(sock);
        return err;
    }

    // Owner only; nobody can connect before listen, so there is no window.
    if (chmod(path.c_str(), 0600) < 0) {
        int err = errno;
        VOBS_LOG_ERROR("chmod() returns %d", err);
        unlink(path.c_str());
        close(sock);
        return err;
    }

    if (listen(sock, kBacklog) < 0) {
        int err = errno;
        VOBS_LOG_ERROR("listen() returns %d", err);
        unlink(path.c_str());
        close(sock);
        return err;
    }

    VOBS_LOG_NOTICE("IPC service is online\n");

    Connection conns[kMaxConnections];
    int err = 0;

    while (m_taskAlive) {
        auto now = std::chrono::steady_clock::now();

        for (auto& c : conns) {
            // Runs before the poll set is built, so an expired connection is not polled again and
            // its entry is free for a new client.
            if (c.fd >= 0 && c.deadline < now) {
                VOBS_LOG_NOTICE("socket %d: connection timeout\n", c.fd);
                c.reset();
            }
        }

        // Slot 0 is the listening socket, slot i+1 connection i.
        pollfd fds[kMaxConnections + 1];
        fds[0] = {sock, POLLIN, 0};
        // Free entries go in with descriptor -1, which poll ignores, so the positions always match
        // conns.
        for (int i = 0; i < kMaxConnections; i++) fds[i + 1] = {conns[i].fd, POLLIN, 0};

        int rc = poll(fds, kMaxConnections + 1, kPollTimeoutMs);
        // Goes back to the loop head, where the stop flag and the idle deadlines are checked.
        if (rc == 0) continue;
        if (rc < 0) {
            if (errno == EINTR) continue;
            err = errno;
            VOBS_LOG_ERROR("poll() returns %d", err);
            break;
        }

        now = std::chrono::steady_clock::now();

        if (fds[0].revents & POLLIN) {
            int fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                err = errno;
                VOBS_LOG_ERROR("accept() returns %d", err);
                continue;
            }

            ucred cred{};
            socklen_t credLen = sizeof(cred);
            // The kernel recorded these credentials when the peer connected; they are not taken
            // from anything the client sends.
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) < 0) {
                VOBS_LOG_ERROR("getsockopt(SO_PEERCRED) returns %d", errno);
                close(fd);
            } else if (cred.uid != 0) {
                VOBS_LOG_ERROR("peer uid %u pid %d refused: only root may access MDIO", cred.uid, cred.pid);
                close(fd);
            } else {
                Connection* slot = nullptr;
                for (auto& c : conns) {
                    if (c.fd < 0) {
                        slot = &c;
                        break;
                    }
                }
                if (slot) {
                    slot->fd = fd;
                    // The idle time runs from the accept, so a client that never sends a request
                    // is dropped too.
                    slot->deadline = now + std::chrono::milliseconds(m_idleTimeoutMs.load());
                } else {
                    VOBS_LOG_ERROR("too many connections!");
                    close(fd);
                }
            }
        }

        for (int i = 0; i < kMaxConnections; i++) {
            Connection& c = conns[i];
            // A connection accepted in this round sits in an entry that was polled as -1, so its
            // events are not its own; it waits for the next poll.
            if (c.fd < 0 || fds[i + 1].fd != c.fd) continue;
            // Hang-ups and errors also go to receive(), whose recv then closes the entry; left
            // alone, they would make poll return at once every time.
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;

            receive(c);
        }
    }

    for (auto& c : conns) c.reset();
    close(sock);
    // With the file gone, a client's connect fails with ENOENT.
    unlink(path.c_str());

    return err;
}

}  // namespace vexord
