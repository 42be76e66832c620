/*
 * Exported functions and globals of the CLI additions linked into the shell:
 * cli-input-ext (Ctrl-C pipe, secret masking), cli-rest-ext (REST and Python
 * hooks, token refresh) and cli-param-ext (the parameter fields). The XML
 * back end's functions are declared by the shell's own header.
 */
#ifndef CLI_EXT_H
#define CLI_EXT_H

#include <pthread.h>

#include "klish/clish.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ input */
extern int ctrlc_rd_fd;
extern int ctrlc_wr_fd;
extern int interruptRecvd;

/* SIGINT handler: sets interruptRecvd and writes one byte to ctrlc_wr_fd. */
void clish_interrupt_handler(int signo);
int is_ctrlc_pressed(void);
/* Clears the flag and drains ctrlc_rd_fd without blocking. */
void flush_ctrlc_pipe(void);
/* Frees *out, then stores an owned copy of line with its secrets replaced
 * by "*****" (NULL only when out of memory). */
void mask_password(const char* line, char** out);

/* ------------------------------------------------------------ REST */
/* Serialises every call into the REST client and Python back end. */
extern pthread_mutex_t lock;

void nos_extn_init(void);
int clish_rest_thread_init(void);
/* Runs until the sleep hook asks it to stop. */
void rest_token_refresh(int interval);
int clish_restcl(void* context, const char* script, char** out);
int clish_pyobj(void* context, const char* script, char** out);
int clish_setenv(void* context, const char* script, char** out);

/* How the refresh sleeps: seconds to sleep; non-zero ends the refresh.
 * The default sleeps for real and never ends it. */
typedef int cli_rest_sleep_fn(unsigned int seconds);
extern cli_rest_sleep_fn* cli_rest_sleep;
/* The refresh thread started by nos_extn_init or clish_rest_thread_init. */
extern pthread_t cli_rest_refresh_thread;

/* ------------------------------------------------------------ parameters */
void clish_param__set_recursive(clish_param_t* param, int recursive);
int clish_param__get_recursive(const clish_param_t* param);
/* The setters store and return their own copy, freeing the one replaced. */
char* clish_param__set_viewname(clish_param_t* param, const char* viewname);
char* clish_param__get_viewname(const clish_param_t* param);
char* clish_param__set_viewid(clish_param_t* param, const char* viewid);
char* clish_param__get_viewid(const clish_param_t* param);

#ifdef __cplusplus
}
#endif

#endif
