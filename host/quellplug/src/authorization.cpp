// Asking the TACACS+ servers about one command.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtac.h"
#include "quellplug.h"

namespace {

constexpr int kRemoteAddressSize = 64;
// Includes the terminating NUL, so names of up to 62 characters fit; ttyname_r reports an error
// for longer ones.
constexpr size_t kTtyNameSize = 63;
constexpr const char kUnknown[] = "UNK";
// "cmd=" plus the path must fit one attribute as well.
constexpr size_t kMaxCmdLen = TAC_PLUS_ATTRIB_MAX_LEN - 4;

// For the system and timeout codes the text comes from errno, so call this before anything else
// can change errno.
const char* tacErrorText(int rc) {
    switch (rc) {
        case TAC_ERR_SYSTEM:
        case TAC_ERR_TIMEOUT:
            return strerror(errno);
        case TAC_ERR_CLOSED:
            return "connection closed by server";
        case TAC_ERR_HEADER:
            return "bad reply header";
        case TAC_ERR_BODY:
            return "bad reply body";
        case TAC_ERR_ASSEMBLY:
            return "request too long";
        default:
            return "internal error";
    }
}

// An argument the wire cannot carry whole would make the server judge a
// shorter command than the one that runs: such a command is refused.
bool fitsOnTheWire(const char* cmd, char** argv, int argc) {
    size_t cmdLen = strlen(cmd);
    if (cmdLen > kMaxCmdLen) {
        output_error("Command %s has %zu characters, more than TACACS+ can carry (%zu)\n", cmd, cmdLen, kMaxCmdLen);
        return false;
    }
    // Starts at 1 because argv[0] is not sent; cmd takes its place.
    for (int i = 1; i < argc; ++i) {
        // A null argument counts as empty here and is sent as an empty cmd-arg, so the positions
        // of the others hold.
        size_t len = argv[i] ? strlen(argv[i]) : 0;
        if (len > TACACS_MAX_ARG_LEN) {
            output_error("Argument %d of %s has %zu characters, more than TACACS+ can carry (%d)\n", i, cmd, len,
                         TACACS_MAX_ARG_LEN);
            return false;
        }
    }
    return true;
}

}  // namespace

// Sends one request over an open connection and reads the verdict: 0 when the server permits the
// command, 1 when it does not, otherwise the libtac error code. The descriptor stays open; closing
// it is the caller's job.
extern "C" int send_authorization_message(int tac_fd, const char* user, const char* tty, const char* host,
                                          uint16_t taskid, const char* cmd, char** argv, int argc) {
    tac_attrib* attr = nullptr;
    char taskText[8];
    // At most "65535", five digits and the NUL, so the buffer is large enough.
    snprintf(taskText, sizeof(taskText), "%hu", taskid);
    int rc = tac_add_attrib(&attr, "task_id", taskText);
    if (rc == 0) rc = tac_add_attrib(&attr, "protocol", "ssh");
    if (rc == 0) rc = tac_add_attrib(&attr, "service", "shell");
    if (rc == 0) rc = tac_add_attrib(&attr, "cmd", cmd);
    // One attribute per argument, in order: for /bin/ls -l /tmp the list ends with cmd=/bin/ls,
    // cmd-arg=-l, cmd-arg=/tmp. The first failure stops the chain and keeps its code.
    for (int i = 1; rc == 0 && i < argc; ++i) rc = tac_add_attrib(&attr, "cmd-arg", argv[i] ? argv[i] : "");
    if (rc != 0) {
        output_error("send of authorization message failed: %s\n", tacErrorText(rc));
        // Attributes added before the failure are already in the list and have to be released.
        tac_free_attrib(&attr);
        return rc;
    }

    output_debug("send authorizatiom message with user: %s, tty: %s, remote: %s\n", user, tty, host);
    rc = tac_author_send(tac_fd, user, tty, host, attr);
    // Taken at once, since the logging and freeing below may change errno.
    const char* why = rc < 0 ? tacErrorText(rc) : "";
    output_debug("authorization result: %d\n", rc);
    tac_free_attrib(&attr);
    if (rc < 0) {
        output_error("send of authorization message failed: %s\n", why);
        return rc;
    }

    areply reply{};
    rc = tac_author_read(tac_fd, &reply);
    if (rc < 0) {
        output_debug("authorization response failed: %d\n", rc);
        return rc;
    }
    int result = 0;
    // Both pass statuses permit the command; any other status, an error reported by the server
    // included, becomes 1.
    if (reply.status != TAC_PLUS_AUTHOR_STATUS_PASS_ADD && reply.status != TAC_PLUS_AUTHOR_STATUS_PASS_REPL) {
        output_debug("command not authorized (%d)\n", reply.status);
        result = 1;
    }
    tac_free_attrib(&reply.attr);
    free(reply.msg);
    return result;
}

// Asks the configured servers in order until one permits the command. A refusal or a failed
// exchange moves on to the next, and the last such result is returned if none permits: with the
// first server refusing (1) and the second unreachable, the answer is 1. With no server configured
// or none accepting a connection it is TACACS_NO_SERVER_REACHABLE.
extern "C" int tacacs_authorization(const char* user, const char* tty, const char* host, const char* cmd, char** argv,
                                    int argc) {
    // Checked before any connection is made; the caller sees the same 1 as for a server's refusal.
    if (!fitsOnTheWire(cmd, argv, argc)) return 1;
    int result = TACACS_NO_SERVER_REACHABLE;
    int connected = 0;
    // Only the low 16 bits of the process id are kept, so 70000 becomes 4464. Every server asked
    // gets the same id.
    uint16_t taskid = static_cast<uint16_t>(getpid());
    for (int i = 0; i < tac_srv_no; ++i) {
        const char* server = tac_ntop(tac_srv[i].addr ? tac_srv[i].addr->ai_addr : nullptr);
        int fd = tac_connect_single(tac_srv[i].addr, tac_srv[i].key, tac_source_addr, tac_timeout, __vrfname);
        if (fd < 0) {
            output_error("Failed to connecting to %s to request authorization for %s: %s\n", server, cmd,
                         strerror(errno));
            continue;
        }
        int rc = send_authorization_message(fd, user, tty, host, taskid, cmd, argv, argc);
        close(fd);
        // tac_ntop's buffer may have been reused meanwhile.
        server = tac_ntop(tac_srv[i].addr->ai_addr);
        if (rc == 0) {
            output_debug("%s authorized from %s\n", cmd, server);
            return 0;
        }
        output_debug("%s not authorized from %s\n", cmd, server);
        result = rc;
        // Counts connections, not verdicts: a server that accepted but then failed to answer is
        // included, and its error code stands in result.
        ++connected;
    }
    if (connected == 0) {
        output_error("Failed to connect to TACACS server(s)\n");
        return TACACS_NO_SERVER_REACHABLE;
    }
    return result;
}

// Finds the remote address and terminal name for the request. Neither lookup can stop it: what
// cannot be determined is sent as kUnknown, and the servers decide.
extern "C" int authorization_with_host_and_tty(const char* user, const char* cmd, char** argv, int argc) {
    char host[kRemoteAddressSize];
    if (get_remote_address(host, sizeof(host)) != 0) {
        snprintf(host, sizeof(host), "%s", kUnknown);
        output_error("Failed to determine remote address, passing %s\n", host);
    }

    char tty[kTtyNameSize];
    tty[0] = '\0';
    // The first of stdin, stdout and stderr that is a terminal is used, so with stdin redirected
    // from a file stdout still gives the name. If its name cannot be read, the others are not
    // tried.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!isatty(fd)) continue;
        int rc = ttyname_r(fd, tty, sizeof(tty));
        if (rc != 0) {
            output_error("Failed to get tty name for fd %d: %s\n", fd, strerror(rc));
            // Drops whatever the failed call left in the buffer, so that the check below puts in
            // the substitute.
            tty[0] = '\0';
        }
        break;
    }
    if (tty[0] == '\0') {
        snprintf(tty, sizeof(tty), "%s", kUnknown);
        output_error("Failed to determine tty, passing %s\n", tty);
    }
    return tacacs_authorization(user, tty, host, cmd, argv, argc);
}
