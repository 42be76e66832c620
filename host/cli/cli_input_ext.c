/*
 * cli-input-ext: Ctrl-C through a pipe (the signal handler writes, the CLI
 * thread drains) and masking of secrets in echoed command lines.
 */
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cli_ext.h"

int ctrlc_rd_fd = -1;
int ctrlc_wr_fd = -1;
int interruptRecvd = 0;

static const char* const url_pattern[] = {"scp://", "ftp://", "sftp://", "http://", "https://", "tftp://"};

static const struct {
    const char* keyword;
    const char* types;
} keywords[] = {
    {"password", "079"},
    {"key", "079"},
    {"auth-password", "079"},
    {"priv-password", "079"},
};

void clish_interrupt_handler(int signo) {
    (void)signo;
    interruptRecvd = 1;
    ssize_t w = write(ctrlc_wr_fd, "q", 1);
    (void)w;
}

int is_ctrlc_pressed(void) { return interruptRecvd ? 1 : 0; }

/* poll, not select: the descriptor may be above FD_SETSIZE. */
void flush_ctrlc_pipe(void) {
    interruptRecvd = 0;
    char buf[100];
    struct pollfd p = {ctrlc_rd_fd, POLLIN, 0};
    while (ctrlc_rd_fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (read(ctrlc_rd_fd, buf, sizeof(buf)) <= 0) break;
    }
}

/* Output text that grows as tokens are appended, joined by single spaces. */
typedef struct {
    char* s;
    size_t len, cap;
} text_t;

static int text_add(text_t* t, const char* p, size_t n) {
    if (t->len + n + 2 > t->cap) {
        size_t cap = (t->len + n + 2) * 2;
        char* s = realloc(t->s, cap);
        if (!s) return -1;
        t->s = s;
        t->cap = cap;
    }
    memcpy(t->s + t->len, p, n);
    t->len += n;
    t->s[t->len] = '\0';
    return 0;
}

static int text_token(text_t* t, const char* p, size_t n) {
    if (t->len && text_add(t, " ", 1)) return -1;
    return text_add(t, p, n);
}

/* The next token of the line from *pos on; its length, 0 when none is left. */
static size_t next_token(const char* line, size_t* pos, const char** tok) {
    while (line[*pos] == ' ') (*pos)++;
    size_t start = *pos;
    while (line[*pos] && line[*pos] != ' ') (*pos)++;
    *tok = line + start;
    return *pos - start;
}

static int keyword_index(const char* tok, size_t n) {
    for (size_t k = 0; k < sizeof(keywords) / sizeof(keywords[0]); k++)
        if (strlen(keywords[k].keyword) == n && strncmp(tok, keywords[k].keyword, n) == 0) return (int)k;
    return -1;
}

static int is_type_token(int k, const char* tok, size_t n) {
    if (n == 1 && strchr(keywords[k].types, tok[0])) return 1;
    return strcmp(keywords[k].keyword, "password") == 0 &&
           ((n == 7 && strncmp(tok, "sha-512", 7) == 0) || (n == 7 && strncmp(tok, "sha-256", 7) == 0));
}

/* A URL token: scheme, then everything to its first ":" after the scheme,
 * "*****", then the text from its last "@". Returns 1 when it was one. */
static int mask_url(text_t* t, const char* tok, size_t n) {
    for (size_t u = 0; u < sizeof(url_pattern) / sizeof(url_pattern[0]); u++) {
        size_t sl = strlen(url_pattern[u]);
        if (n < sl || strncmp(tok, url_pattern[u], sl) != 0) continue;
        const char* colon = memchr(tok + sl, ':', n - sl);
        if (!colon) return 0;
        const char* at = NULL;
        for (const char* p = tok; p < tok + n; p++)
            if (*p == '@') at = p;
        if (text_token(t, tok, (size_t)(colon - tok) + 1) || text_add(t, "*****", 5)) return -1;
        if (at && text_add(t, at, (size_t)(tok + n - at))) return -1;
        return 1;
    }
    return 0;
}

void mask_password(const char* line, char** out) {
    if (!out) return;
    free(*out);
    *out = NULL;
    text_t t = {NULL, 0, 0};
    if (text_add(&t, "", 0)) return;
    size_t pos = 0;
    const char* tok;
    size_t n;
    while (line && (n = next_token(line, &pos, &tok)) > 0) {
        int url = mask_url(&t, tok, n);
        if (url < 0) break;
        if (url) continue;
        int k = keyword_index(tok, n);
        if (k < 0) {
            if (text_token(&t, tok, n)) break;
            continue;
        }
        if (text_token(&t, tok, n)) break;
        if ((n = next_token(line, &pos, &tok)) == 0) break;
        if (is_type_token(k, tok, n)) {
            if (text_token(&t, tok, n)) break;
            if (next_token(line, &pos, &tok) == 0) break;
        }
        if (text_token(&t, "*****", 5)) break;
    }
    *out = t.s;
}
