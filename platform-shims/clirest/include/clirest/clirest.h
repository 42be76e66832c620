/*
 * Our stand-in for the CLI's REST client and Python object back end, which
 * live outside this repository. Each call records itself and the thread it
 * ran on, answers the status it was told to, and flags two calls that
 * overlap in time (the CLI must serialise them).
 */
#ifndef CLIREST_CLIREST_H
#define CLIREST_CLIREST_H

#ifdef __cplusplus
extern "C" {
#endif

void rest_client_init(void);
/* Fetches a REST token; the back end may change *interval (seconds). */
int rest_token_fetch(int* interval);
int rest_cl(char* cmd, const char* script);
void pyobj_init(void);
/* Runs a Python action; *out may receive an owned text. */
int call_pyobj(char* cmd, const char* script, char** out);
void pyobj_update_environ(const char* name, const char* value);

/* ---------------------------------------------------------------- control
 * For tests only; a real back end has no such functions. */

typedef struct clirest_call_s {
    char function[32];
    char arg[256]; /* command line, name=value, or the interval asked */
    int sigint_blocked;
} clirest_call_t;

void clirest_reset(void);
/* Status answered by rest_cl and call_pyobj (default 0). */
void clirest_set_status(int status);
/* Interval rest_token_fetch stores (0: leave it). */
void clirest_set_next_interval(int seconds);
/* Each call of rest_cl and call_pyobj lasts this long, so overlaps show. */
void clirest_set_call_ms(int ms);
int clirest_call_count(const char* function);
/* The calls so far, oldest first; returns how many were copied. */
int clirest_calls(clirest_call_t* out, int max);
int clirest_overlaps(void);

#ifdef __cplusplus
}
#endif

#endif
