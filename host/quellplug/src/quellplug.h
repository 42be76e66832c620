/*
 * quellplug: per-command TACACS+ authorisation plug-in of the shell. The
 * shell loads it, calls plugin_init() once, on_shell_execve() before each
 * command and plugin_uninit() at exit. Every name below is exported.
 *
 * Nothing here is thread-safe: the shell runs one command at a time.
 */
#ifndef QUELLPLUG_H
#define QUELLPLUG_H

#include <stdint.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TACACS_AUTHORIZATION_FLAG 0x80
#define LOCAL_AUTHORIZATION_FLAG 0x40
#define TACACS_DEBUG_FLAG 0x01

/* Result of tacacs_authorization() when no server could be connected. */
#define TACACS_NO_SERVER_REACHABLE (-2)
/* Longest "cmd-arg" value: the attribute "cmd-arg=VALUE" has 255 octets. */
#define TACACS_MAX_ARG_LEN 247

extern int tacacs_ctrl;
extern const char* tacacs_config_file;
extern struct stat config_file_attr;
extern const char* unknown_username;

void plugin_init(void);
void plugin_uninit(void);

/* 0: the shell runs the command; anything else: it does not. argv ends with
 * NULL; argv[0] is the command name. */
int on_shell_execve(char* user, int shell_level, char* cmd, char** argv);

/* Formats into 512 bytes (longer text is cut) and sends the result to
 * syslog as a value, never as a format; errors always, debug lines only
 * with TACACS_DEBUG_FLAG, which also copies both to standard error. */
void output_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void output_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The given name when non-empty, else the password-database name of the
 * real, then the effective user ID, else unknown_username. The result stays
 * valid until the next call. */
const char* get_user_name(const char* user);

/* 0 local, 1 remote (GECOS starting with "remote_user", or the name is
 * unknown_username), 2 not in the password database. */
int is_local_user(const char* user);

/* Copies the first token of environment variable name (split at any of
 * delimiters, leading ones skipped) into dst, zero-filled first. 0 done,
 * 1 not set, 2 no token (an empty or all-delimiter value), 3 token does not fit
 * in size - 1 characters. The environment is not changed. */
int get_environment_variable_first_part(char* dst, int size, const char* name, const char* delimiters);

/* Client address from SSH_CONNECTION, else SSH_CLIENT_IPADDR_PORT. 0 done,
 * 1 neither gave one (dst holds zeros). */
int get_remote_address(char* dst, int size);

int authorization_with_host_and_tty(const char* user, const char* cmd, char** argv, int argc);

/* Asks the configured servers in order until one authorises. 0 authorised,
 * 1 refused (also when an argument is too long to send whole, before any
 * server is asked), a negative libtac error of the last server that
 * answered, or TACACS_NO_SERVER_REACHABLE. */
int tacacs_authorization(const char* user, const char* tty, const char* host, const char* cmd, char** argv, int argc);

/* One request and reply on a connected socket. 0 authorised, 1 refused,
 * negative libtac error on a send or read failure. */
int send_authorization_message(int tac_fd, const char* user, const char* tty, const char* host, uint16_t taskid,
                               const char* cmd, char** argv, int argc);

void load_tacacs_config(void);
void check_and_load_changed_tacacs_config(void);

#ifdef __cplusplus
}
#endif

#endif /* QUELLPLUG_H */
