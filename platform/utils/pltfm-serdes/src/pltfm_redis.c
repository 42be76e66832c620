/*
 * Redis access through redis-cli: one child per request, its arguments
 * handed over one each (no shell, so a port name is always exactly one key
 * argument), the first line of its output as the reply.
 */
#define _GNU_SOURCE /* pipe2 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "pi_log.h"
#include "platform_hw.h"
#include "platform_internal.h"

extern char** environ;

#define PLTFM_REDIS_CLI "redis-cli"
#define PLTFM_REDIS_ARGS_MAX 8
/* Longest reply line kept; the rest of a longer line is dropped. */
#define PLTFM_REDIS_LINE_MAX 256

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

/* A Redis that stalls (stopped, swapping, blocked) must cost the caller one
 * request, not its thread: the child gets two seconds of the library's
 * timers, never under half a real second. */
static int reply_timeout_ms(void) {
    unsigned ms = 2 * pltfm_tick_ms();
    return ms < 500 ? 500 : (int)ms;
}

static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Runs redis-cli with argv and hands each output line (without its line
 * feed) to line(ctx, text, length), up to max_lines lines; the rest of the
 * output is drained so the child never blocks. The whole run is bounded by
 * the reply time-out, after which the child is killed and reaped. 0 after
 * some output, 1 without output, -1 when the child cannot be started, -2 on
 * time-out. */
static int run_cli(char* const* argv, void (*line)(void* ctx, const char* text, int length), void* ctx, int max_lines) {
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

    const long long deadline = now_ms() + reply_timeout_ms();
    int got_any = 0, lines = 0, len = 0, timed_out = 0;
    char text[PLTFM_REDIS_LINE_MAX];
    char chunk[4096];
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            timed_out = 1;
            break;
        }
        struct pollfd pfd = {fds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, (int)left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        ssize_t n = read(fds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got_any = 1;
        for (ssize_t i = 0; i < n && lines < max_lines; i++) {
            if (chunk[i] == '\n') {
                text[len] = '\0';
                line(ctx, text, len);
                lines++;
                len = 0;
            } else if (len < (int)sizeof(text) - 1) {
                text[len++] = chunk[i];
            }
        }
    }
    /* A last line without its line feed still counts. */
    if (!timed_out && len > 0 && lines < max_lines) {
        text[len] = '\0';
        line(ctx, text, len);
    }
    close(fds[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return -2;
    return got_any ? 0 : 1;
}

/* The first line into a caller's buffer, cut to its capacity. */
struct first_line {
    char* out;
    int capacity;
};

static void keep_first_line(void* ctx, const char* text, int length) {
    struct first_line* f = ctx;
    int n = length < f->capacity - 1 ? length : f->capacity - 1;
    memcpy(f->out, text, (size_t)n);
    f->out[n] = '\0';
}

static int run_cli_line(char* const* argv, char* out, int capacity) {
    struct first_line f = {out, capacity};
    if (capacity > 0) out[0] = '\0';
    return run_cli(argv, keep_first_line, &f, 1);
}

pltfm_status_t pltfm_redis_read(pltfm_redis_req_t req, char* out, int capacity) {
    if (!req.key || !req.field || !out || capacity <= 0) return PLTFM_INVAL;
    char db[16];
    snprintf(db, sizeof(db), "%d", req.db);
    char* argv[PLTFM_REDIS_ARGS_MAX] = {PLTFM_REDIS_CLI, "-n", db, "HGET", (char*)req.key, (char*)req.field, NULL};
    char text[256];
    request_text(argv, text, sizeof(text));

    int rc = run_cli_line(argv, out, capacity);
    if (rc == -2) {
        PI_LOG("No reply within %d ms to %s", reply_timeout_ms(), text);
        return PLTFM_TIMEOUT;
    }
    if (rc < 0) {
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
    int rc = run_cli_line(argv, reply, sizeof(reply));
    if (rc == -2) {
        PI_LOG("No reply within %d ms to %s", reply_timeout_ms(), text);
        return PLTFM_TIMEOUT;
    }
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

/* One HGET per key inside the server, so a whole sweep is one child: each
 * reply is one line, a missing field an empty one, a value cut at its first
 * line break so the lines stay one per key. */
static const char kHgetEach[] =
    "local r = {} for i, k in ipairs(KEYS) do local v = redis.call('HGET', k, ARGV[1]) "
    "r[i] = v and string.match(v, '^[^\\r\\n]*') or '' end return r";

struct many_lines {
    char* out;
    int width, count, seen;
};

static void keep_each_line(void* ctx, const char* text, int length) {
    struct many_lines* m = ctx;
    char* slot = m->out + (size_t)m->seen * (size_t)m->width;
    int n = length < m->width - 1 ? length : m->width - 1;
    memcpy(slot, text, (size_t)n);
    slot[n] = '\0';
    m->seen++;
}

pltfm_status_t pltfm_redis_read_each(int db, const char* const* keys, int count, const char* field, char* out,
                                     int width) {
    if (!keys || count <= 0 || !field || !out || width <= 0) return PLTFM_INVAL;
    char dbtext[16], numkeys[16];
    snprintf(dbtext, sizeof(dbtext), "%d", db);
    snprintf(numkeys, sizeof(numkeys), "%d", count);
    char** argv = calloc((size_t)count + 8, sizeof(*argv));
    if (!argv) return PLTFM_MEMORY;
    int a = 0;
    argv[a++] = PLTFM_REDIS_CLI;
    argv[a++] = "-n";
    argv[a++] = dbtext;
    argv[a++] = "EVAL";
    argv[a++] = (char*)kHgetEach;
    argv[a++] = numkeys;
    for (int i = 0; i < count; i++) argv[a++] = (char*)keys[i];
    argv[a++] = (char*)field;
    argv[a] = NULL;

    struct many_lines m = {out, width, count, 0};
    int rc = run_cli(argv, keep_each_line, &m, count);
    free(argv);
    if (rc == -2) {
        PI_LOG("No reply within %d ms to -n %d HGET of %d keys %s", reply_timeout_ms(), db, count, field);
        return PLTFM_TIMEOUT;
    }
    if (rc < 0) {
        PI_LOG("Failed to open -n %d HGET of %d keys %s", db, count, field);
        return PLTFM_NOTFOUND;
    }
    /* An error reply is one line, never one per key. */
    if (m.seen != count) {
        PI_LOG("Failed to get -n %d HGET of %d keys %s: %d replies", db, count, field, m.seen);
        return PLTFM_NOTFOUND;
    }
    return PLTFM_SUCCESS;
}
