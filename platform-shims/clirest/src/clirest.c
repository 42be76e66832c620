/*
 * Logs the calls a CLI makes to its REST and Python back end and answers them with preset results.
 * A call first goes through record(), which stores its argument and signal state; those that can
 * take time then pass through busy(), which detects overlaps, and the status or interval is read
 * last. A test resets the state, sets the answers, runs the CLI and then reads the log and the
 * overlap count. All of this state is global and guarded by g_mutex.
 */
#include "clirest/clirest.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* The log keeps the first 4096 calls; later ones are still answered but neither stored nor
   counted. */
#define MAX_CALLS 4096

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static clirest_call_t g_calls[MAX_CALLS];
static int g_count;
static int g_status;
static int g_nextInterval;
static int g_callMs;
/* Number of calls now between the two locked parts of busy(). */
static int g_inside;
static int g_overlaps;

static void record(const char* function, const char* arg) {
    sigset_t cur;
    /* With a null set the first argument is ignored and the mask is only read. The mask belongs to
       the calling thread, so this must run on the thread that made the call. */
    pthread_sigmask(SIG_BLOCK, NULL, &cur);
    pthread_mutex_lock(&g_mutex);
    if (g_count < MAX_CALLS) {
        clirest_call_t* c = &g_calls[g_count++];
        snprintf(c->function, sizeof(c->function), "%s", function);
        /* snprintf cuts a longer argument to 255 characters and still terminates it. */
        snprintf(c->arg, sizeof(c->arg), "%s", arg ? arg : "");
        c->sigint_blocked = sigismember(&cur, SIGINT) == 1;
    }
    pthread_mutex_unlock(&g_mutex);
}

/* Holds the call open for a while and notes another one inside it. */
static void busy(void) {
    /* The lock is released before the sleep; holding it would make a second call wait here and
       hide the overlap. Each call that finds another inside adds one, so three at once count as 2. */
    pthread_mutex_lock(&g_mutex);
    if (g_inside) g_overlaps++;
    g_inside++;
    int ms = g_callMs;
    pthread_mutex_unlock(&g_mutex);
    if (ms > 0) {
        /* The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
        struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&ts, NULL);
    }
    pthread_mutex_lock(&g_mutex);
    g_inside--;
    pthread_mutex_unlock(&g_mutex);
}

void rest_client_init(void) { record("rest_client_init", NULL); }
void pyobj_init(void) { record("pyobj_init", NULL); }

int rest_token_fetch(int* interval) {
    char arg[32];
    /* A null interval is logged as -1. */
    snprintf(arg, sizeof(arg), "%d", interval ? *interval : -1);
    record("rest_token_fetch", arg);
    busy();
    pthread_mutex_lock(&g_mutex);
    /* Changed only after the call was logged, so the log holds the interval asked for and not the
       new one. */
    if (interval && g_nextInterval > 0) *interval = g_nextInterval;
    pthread_mutex_unlock(&g_mutex);
    return 0;
}

int rest_cl(char* cmd, const char* script) {
    (void)script;
    record("rest_cl", cmd);
    busy();
    pthread_mutex_lock(&g_mutex);
    /* Read after the delay, so a status set while the call is sleeping still applies to it. */
    int rc = g_status;
    pthread_mutex_unlock(&g_mutex);
    return rc;
}

int call_pyobj(char* cmd, const char* script, char** out) {
    (void)script;
    (void)out;
    record("call_pyobj", cmd);
    busy();
    pthread_mutex_lock(&g_mutex);
    int rc = g_status;
    pthread_mutex_unlock(&g_mutex);
    return rc;
}

void pyobj_update_environ(const char* name, const char* value) {
    char arg[256];
    snprintf(arg, sizeof(arg), "%s=%s", name ? name : "", value ? value : "");
    record("pyobj_update_environ", arg);
}

void clirest_reset(void) {
    pthread_mutex_lock(&g_mutex);
    /* Old entries stay in the array but are out of reach once g_count is 0. Call this only when no
       call is inside busy(), because its later decrement would take g_inside to -1. */
    g_count = g_status = g_nextInterval = g_callMs = g_inside = g_overlaps = 0;
    pthread_mutex_unlock(&g_mutex);
}

void clirest_set_status(int status) {
    pthread_mutex_lock(&g_mutex);
    g_status = status;
    pthread_mutex_unlock(&g_mutex);
}

void clirest_set_next_interval(int seconds) {
    pthread_mutex_lock(&g_mutex);
    g_nextInterval = seconds;
    pthread_mutex_unlock(&g_mutex);
}

void clirest_set_call_ms(int ms) {
    pthread_mutex_lock(&g_mutex);
    g_callMs = ms;
    pthread_mutex_unlock(&g_mutex);
}

int clirest_call_count(const char* function) {
    int n = 0;
    pthread_mutex_lock(&g_mutex);
    for (int i = 0; i < g_count; i++)
        if (strcmp(g_calls[i].function, function) == 0) n++;
    pthread_mutex_unlock(&g_mutex);
    return n;
}

int clirest_calls(clirest_call_t* out, int max) {
    pthread_mutex_lock(&g_mutex);
    /* Copies from the start of the log, so a small max gives the oldest calls. The buffer must
       have room for max entries, and max must not be negative, since it is converted to an
       unsigned size. */
    int n = g_count < max ? g_count : max;
    memcpy(out, g_calls, (size_t)n * sizeof(*out));
    pthread_mutex_unlock(&g_mutex);
    return n;
}

int clirest_overlaps(void) {
    pthread_mutex_lock(&g_mutex);
    int n = g_overlaps;
    pthread_mutex_unlock(&g_mutex);
    return n;
}
