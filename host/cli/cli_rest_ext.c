/*
 * cli-rest-ext: the shell's REST and Python actions, the environment action,
 * and the thread that keeps the REST token fresh. One mutex, ready from the
 * start, serialises every call into the REST client and Python back end.
 */
#include <clirest/clirest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "cli_ext.h"

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t cli_rest_refresh_thread;

static int sleep_for_real(unsigned int seconds) {
    sleep(seconds);
    return 0;
}

cli_rest_sleep_fn* cli_rest_sleep = sleep_for_real;

void rest_token_refresh(int interval) {
    for (;;) {
        /* 80 % of the interval in whole seconds, but never less than one: a
         * one-second interval must not fetch in a tight loop under the lock. */
        int seconds = (int)(interval * 0.8);
        if (seconds < 1) seconds = 1;
        syslog(LOG_DEBUG, "Token update - sleeping for %d of %d", seconds, interval);
        if (cli_rest_sleep((unsigned int)seconds)) return;
        pthread_mutex_lock(&lock);
        rest_token_fetch(&interval);
        pthread_mutex_unlock(&lock);
    }
}

static void* refresh_thread(void* arg) {
    int interval = (int)(intptr_t)arg;
    rest_token_refresh(interval);
    return NULL;
}

static void start_refresh(void) {
    int interval = 30;
    rest_token_fetch(&interval);
    pthread_create(&cli_rest_refresh_thread, NULL, refresh_thread, (void*)(intptr_t)interval);
}

void nos_extn_init(void) {
    /* lock is initialised statically, so the refresh thread and the actions
     * share one ready mutex whichever start-up path ran. */
    rest_client_init();
    pyobj_init();
    if (getenv("CLISH_NOAUTH")) {
        syslog(LOG_WARNING, "CLISH running with auth disabled");
        return;
    }
    start_refresh();
}

int clish_rest_thread_init(void) {
    start_refresh();
    return 0;
}

int clish_restcl(void* context, const char* script, char** out) {
    (void)out;
    char* line = clish_shell__get_full_line(clish_context__get_shell(context));
    pthread_mutex_lock(&lock);
    int rc = rest_cl(line, script);
    pthread_mutex_unlock(&lock);
    free(line);
    return rc;
}

int clish_pyobj(void* context, const char* script, char** out) {
    char* line = clish_shell__get_full_line(clish_context__get_shell(context));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &set, NULL);
    pthread_mutex_lock(&lock);
    int rc = call_pyobj(line, script, out);
    pthread_mutex_unlock(&lock);
    free(line);
    return rc;
}

int clish_setenv(void* context, const char* script, char** out) {
    (void)context;
    (void)out;
    if (!script) return 0;
    while (*script == '=') script++;
    const char* eq = strchr(script, '=');
    size_t n = eq ? (size_t)(eq - script) : strlen(script);
    if (n == 0) return 0;
    char* name = strndup(script, n);
    if (!name) return 0;
    const char* value = eq ? eq + 1 : "";
    pyobj_update_environ(name, value);
    setenv(name, value, 1);
    free(name);
    return 0;
}
