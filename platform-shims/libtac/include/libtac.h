/*
 * Stand-in for libtac, the TACACS+ client library (authorisation only),
 * written from the published TACACS+ wire format: 12-byte header, body
 * obfuscated with an MD5 pad of session id, key, version and sequence
 * number, authorisation REQUEST/REPLY bodies.
 *
 * One conversation at a time per thread: tac_connect_single() remembers the
 * key and time-out of the socket it returns, tac_author_send() the session
 * id it chose; tac_author_read() checks the reply against both. The caller
 * closes the socket with close().
 *
 * Errors are negative TAC_ERR_* values; TAC_ERR_SYSTEM and TAC_ERR_TIMEOUT
 * leave errno set (ETIMEDOUT for a time-out).
 */
#ifndef LIBTAC_H
#define LIBTAC_H

#include <net/if.h>
#include <netdb.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAC_PLUS_MAXSERVERS 8
#define TAC_PLUS_MAX_KEY_LEN 128
/* One attribute "name=value" travels with a one-octet length. */
#define TAC_PLUS_ATTRIB_MAX_LEN 255
/* Largest reply body accepted; a longer length field is hostile. */
#define TAC_PLUS_MAX_BODY_LEN 65536
#define TAC_PLUS_DEFAULT_TIMEOUT 5

/* Packet types, header flags, version. */
#define TAC_PLUS_AUTHOR 0x02
#define TAC_PLUS_UNENCRYPTED_FLAG 0x01
#define TAC_PLUS_VER_0 0xc0

/* Authorisation reply statuses. */
#define TAC_PLUS_AUTHOR_STATUS_PASS_ADD 0x01
#define TAC_PLUS_AUTHOR_STATUS_PASS_REPL 0x02
#define TAC_PLUS_AUTHOR_STATUS_FAIL 0x10
#define TAC_PLUS_AUTHOR_STATUS_ERROR 0x11
#define TAC_PLUS_AUTHOR_STATUS_FOLLOW 0x21

/* Error results. -2 is deliberately not used: callers keep it for their own
 * "no server reachable". */
#define TAC_ERR_SYSTEM (-10)   /* socket call failed; errno set */
#define TAC_ERR_TIMEOUT (-11)  /* no progress within the time-out; errno ETIMEDOUT */
#define TAC_ERR_CLOSED (-12)   /* peer closed before a whole packet arrived */
#define TAC_ERR_HEADER (-13)   /* version, type, seq, session id, flags or length wrong */
#define TAC_ERR_BODY (-14)     /* body lengths do not fit the body */
#define TAC_ERR_ASSEMBLY (-15) /* request field too long to encode */
#define TAC_ERR_STATE (-16)    /* socket is not the one of this thread's conversation */

struct tac_attrib {
    char* attr; /* "name=value" or "name*value", NUL-terminated */
    unsigned char attr_len;
    struct tac_attrib* next;
};

struct areply {
    struct tac_attrib* attr; /* the reply's arguments, owned by the caller */
    char* msg;               /* server message, NUL-terminated, owned by the caller; NULL when empty */
    int status;              /* TAC_PLUS_AUTHOR_STATUS_* */
};

typedef struct {
    struct addrinfo* addr; /* server address and port */
    char key[TAC_PLUS_MAX_KEY_LEN + 1];
} tacplus_server_t;

/* Server list and connection settings; filled by the configuration parser. */
extern tacplus_server_t tac_srv[TAC_PLUS_MAXSERVERS];
extern int tac_srv_no;
extern struct addrinfo* tac_source_addr; /* NULL: the kernel chooses */
extern int tac_timeout;                  /* seconds for connect and for each read */
extern char __vrfname[IFNAMSIZ];         /* "" or the device the socket is bound to */

/* Opens a TCP connection to server. When vrfname is non-empty the socket is
 * bound to that device first (SO_BINDTODEVICE); when srcaddr is given and of
 * the server's family it is bound to that address before connecting. The
 * connect waits at most timeout seconds (<= 0: TAC_PLUS_DEFAULT_TIMEOUT).
 * Returns the socket, or TAC_ERR_SYSTEM / TAC_ERR_TIMEOUT with errno kept
 * from the failing call. key (NULL or "" for none) is copied. */
int tac_connect_single(const struct addrinfo* server, const char* key, const struct addrinfo* srcaddr, int timeout,
                       const char* vrfname);

/* Sends one authorisation REQUEST (seq 1, fresh random session id) with the
 * given user, port (tty) and remote address and the attribute list on fd,
 * which must come from this thread's last tac_connect_single(). Returns 0,
 * or a negative TAC_ERR_*. Nothing is kept of the arguments. */
int tac_author_send(int fd, const char* user, const char* tty, const char* r_addr, const struct tac_attrib* attr);

/* Reads the authorisation REPLY to the last tac_author_send() on fd. Every
 * header field and every body length is checked before use. On success
 * returns 0 and fills re (free re->msg with free() and re->attr with
 * tac_free_attrib()); on failure returns a negative TAC_ERR_* and re holds
 * nothing to free. */
int tac_author_read(int fd, struct areply* re);

/* Appends "name=value" to *attr. Returns 0, or TAC_ERR_ASSEMBLY (list
 * unchanged) when the pair exceeds TAC_PLUS_ATTRIB_MAX_LEN characters:
 * nothing is cut. */
int tac_add_attrib(struct tac_attrib** attr, const char* name, const char* value);

/* Frees the whole list and sets *attr to NULL; NULL lists are fine. */
void tac_free_attrib(struct tac_attrib** attr);

/* Numeric text of an address (no port) in a per-thread buffer that the next
 * call overwrites; "(unknown)" for NULL or an unknown family. */
const char* tac_ntop(const struct sockaddr* sa);

/* calloc that never returns NULL: out of memory aborts the process. */
void* xcalloc(size_t nmemb, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* LIBTAC_H */
