/*
 * Redis access through redis-cli: one child per request, its arguments
 * handed over one each (no shell, so a port name is always exactly one key
 * argument), the first line of its output as the reply.
 */
#define _GNU_SOURCE /* pipe2 */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pi_log.h"
#include "platform_hw.h"

extern char** environ;

#define PLTFM_REDIS_CLI "redis-cli"
#define PLTFM_REDIS_ARGS_MAX 8

/* The request's words joined by blanks, for the log lines. */
static void request_text(char* const* argv, char* buf, size_t size) {
    size_t used = 0;
    buf[0] = '\0';
    for (int i = 1; argv[i] && used + 1 < size; i++) {
        int n = snprintf(buf + used, size - used, "%s%s", i > 1 ? " " : "", argv[i]);
        if (n < 0) break;
        used += (size_t)n;
    }
}

/* Runs redis-cli with argv and reads the first output line (without its
 * line feed) into out of capacity bytes, always terminated; the rest of the
 * output is drained so the child never blocks. 0 with a line (possibly
 * empty), 1 without output, -1 when the child cannot be started. */
static int run_cli(char* const* argv, char* out, int capacity) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }

    int len = 0, got_any = 0, line_done = 0;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got_any = 1;
        for (ssize_t i = 0; i < n && !line_done; i++) {
            if (chunk[i] == '\n') {
                line_done = 1;
            } else if (len < capacity - 1) {
                out[len++] = chunk[i];
            }
        }
    }
    if (capacity > 0) out[len] = '\0';
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got_any ? 0 : 1;
}

pltfm_status_t pltfm_redis_read(pltfm_redis_req_t req, char* out, int capacity) {
    if (!req.key || !req.field || !out || capacity <= 0) return PLTFM_INVAL;
    char db[16];
    snprintf(db, sizeof(db), "%d", req.db);
    char* argv[PLTFM_REDIS_ARGS_MAX] = {PLTFM_REDIS_CLI, "-n", db, "HGET", (char*)req.key, (char*)req.field, NULL};
    char text[256];
    request_text(argv, text, sizeof(text));

    int rc = run_cli(argv, out, capacity);
    if (rc < 0) {
        out[0] = '\0';
        PI_LOG("Failed to open %s", text);
        return PLTFM_NOTFOUND;
    }
    if (rc > 0) {
        PI_LOG("Failed to get %s", text);
        return PLTFM_NOTFOUND;
    }
    return PLTFM_SUCCESS;
}

pltfm_status_t pltfm_redis_write(int db, const char* key, const char* field, const char* value) {
    if (!key || !field || !value) return PLTFM_INVAL;
    char dbtext[16];
    snprintf(dbtext, sizeof(dbtext), "%d", db);
    char* argv[PLTFM_REDIS_ARGS_MAX] = {PLTFM_REDIS_CLI, "-n",         dbtext,       "HSET",
                                        (char*)key,      (char*)field, (char*)value, NULL};
    char text[256];
    request_text(argv, text, sizeof(text));

    char reply[8];
    int rc = run_cli(argv, reply, sizeof(reply));
    if (rc < 0) {
        PI_LOG("Failed to open %s", text);
        return PLTFM_NOTFOUND;
    }
    if (rc > 0) {
        PI_LOG("Failed to set %s", text);
        return PLTFM_NOTFOUND;
    }
    PI_LOG("%s - length:%ld string:%s.", text, (long)strlen(reply), reply);
    return PLTFM_SUCCESS;
}
