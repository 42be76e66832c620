/*
 * Test stand-in for a board FPGA's flash-programming engine, preloaded into
 * an unchanged fpgaflash (LD_PRELOAD).
 *
 * The engine acts on every single store (it turns busy at each strobe store
 * of 1, even when the value does not change), which plain shared memory
 * cannot show.  So a mapping of the resource file named by
 * FPGA_MODEL_RESOURCE is handed out PROT_NONE, and every 32-bit load or
 * store the program makes through it faults; the SIGSEGV handler decodes
 * the faulting mov, carries it out against the engine below and steps over
 * it.  Any other instruction or width aborts with a message.  sleep and
 * nanosleep advance a virtual clock instead of waiting.
 *
 * Environment (numbers in C notation):
 *   FPGA_MODEL_RESOURCE   path whose open/mmap/msync/munmap/close are served
 *   FPGA_MODEL_LOG        file the log is written to at exit
 *   FPGA_MODEL_READY_AFTER  status reads after release before ready (0)
 *   FPGA_MODEL_BUSY       status reads the engine stays busy per word (1)
 *   FPGA_MODEL_PREP_STATUS, FPGA_MODEL_BUSY_STATUS  the status read while
 *                         preparing (0x00c0) and while busy (0x00f8)
 *   FPGA_MODEL_ERROR_AT   image offset of the word that sets the error bit
 *   FPGA_MODEL_HANG_AT    offset of the word after which it never is ready
 *   FPGA_MODEL_ZERO_AT    offset of the word after which status reads 0
 *   FPGA_MODEL_NEVER_READY  1: never ready after the reset
 *   FPGA_MODEL_WAIT_ERROR   1: error bit set while preparing
 *   FPGA_MODEL_KILL_AT    offset of the word whose strobe brings the process
 *                         FPGA_MODEL_KILL_SIGNAL (SIGTERM), as an operator's
 *                         kill arriving mid-word
 *   FPGA_MODEL_KILL_WAIT  status read while preparing (from 1) that brings it
 *
 * Log lines: "word HEX" per word taken, "store T_NS REG VALUE" per store,
 * "sleep NS" per pause, then "name value" counters (see write_log).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#define ENGINE_BASE 0x2000
#define REG_STROBE 0x00
#define REG_DATA 0x04
#define REG_STATUS 0x10
#define REG_RESET 0x14

#define ST_PREPARING 0x00c0 /* started, initialised */
#define ST_BUSY 0x00f8      /* every stage up to the image, not ready */
#define ST_READY 0x80f8
#define ST_ERROR 0x24f8 /* error any, error program */
#define ST_WAIT_ERROR 0x20c0

enum phase { IN_RESET, PREPARING, READY, BUSY, FAILED, HUNG, ZERO };

struct store {
    uint64_t t_ns;
    uint32_t reg;
    uint32_t value;
};

static struct {
    const char* resource;
    long ready_after, busy, error_at, hang_at, zero_at;
    uint32_t prep_status, busy_status;
    int never_ready, wait_error;
    long kill_at, kill_wait;
    int kill_signal;

    int fd;
    uint8_t* base; /* the PROT_NONE mapping */
    size_t length;
    long offset; /* resource offset of base */
    int closed, unmapped;
    int fed;

    enum phase phase;
    long countdown;
    uint32_t data, strobe, reset;
    uint64_t now_ns;
    uint64_t first_read_ns;
    long reads, wait_reads, word_reads, refused, stray, flushes, bad_flushes;
    long next_offset; /* image offset of the next word taken */
    uintptr_t last_store;

    uint32_t* words;
    size_t nwords, words_cap;
    struct store* stores;
    size_t nstores, stores_cap;
    uint64_t* sleeps;
    size_t nsleeps, sleeps_cap;
} m = {.fd = -1, .first_read_ns = UINT64_MAX};

static void die(const char* fmt, ...) {
    va_list ap;

    va_start(ap, fmt);
    fputs("engine_model: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

#define PUSH(arr, n, cap, val)                              \
    do {                                                    \
        if ((n) == (cap)) {                                 \
            (cap) = (cap) ? 2 * (cap) : 1024;               \
            (arr) = realloc((arr), (cap) * sizeof(*(arr))); \
            if (!(arr)) die("out of memory");               \
        }                                                   \
        (arr)[(n)++] = (val);                               \
    } while (0)

static long env_long(const char* name, long dflt) {
    const char* v = getenv(name);

    return v && *v ? strtol(v, NULL, 0) : dflt;
}

static uint32_t status_read(void) {
    m.reads++;
    if (m.phase != IN_RESET && m.first_read_ns == UINT64_MAX) m.first_read_ns = m.now_ns;
    if (!m.fed && m.phase != IN_RESET) m.wait_reads++; /* before the first word is offered */
    m.word_reads++;
    switch (m.phase) {
        case IN_RESET:
        case ZERO:
            return 0;
        case PREPARING:
            if (m.wait_error) return ST_WAIT_ERROR;
            if (m.wait_reads == m.kill_wait) raise(m.kill_signal);
            if (m.never_ready || m.countdown-- > 0) return m.prep_status;
            m.phase = READY;
            return ST_READY;
        case READY:
            return ST_READY;
        case BUSY:
            if (m.countdown-- > 0) return m.busy_status;
            m.phase = READY;
            return ST_READY;
        case FAILED:
            return ST_ERROR;
        case HUNG:
            return ST_BUSY;
    }
    return 0;
}

static void take_word(void) {
    long at = m.next_offset;

    PUSH(m.words, m.nwords, m.words_cap, m.data);
    m.next_offset += 4;
    m.word_reads = 0;
    if (at == m.kill_at) raise(m.kill_signal);
    if (at == m.error_at)
        m.phase = FAILED;
    else if (at == m.hang_at)
        m.phase = HUNG;
    else if (at == m.zero_at)
        m.phase = ZERO;
    else if (m.busy > 0) {
        m.phase = BUSY;
        m.countdown = m.busy;
    }
}

static void reg_store(uint32_t reg, uint32_t value) {
    struct store s = {m.now_ns, reg, value};

    PUSH(m.stores, m.nstores, m.stores_cap, s);
    switch (reg) {
        case REG_STROBE:
            m.strobe = value;
            if (value != 1) break;
            if (m.phase == READY)
                take_word();
            else
                m.refused++;
            break;
        case REG_DATA:
            m.data = value;
            m.fed = 1;
            break;
        case REG_RESET:
            m.reset = value;
            if (value) {
                m.phase = IN_RESET;
            } else if (m.phase == IN_RESET) {
                m.phase = PREPARING;
                m.countdown = m.ready_after;
            }
            break;
        case REG_STATUS:
            break; /* read only */
        default:
            m.stray++;
    }
}

static uint32_t reg_load(uint32_t reg) {
    switch (reg) {
        case REG_STROBE:
            return m.strobe;
        case REG_DATA:
            return m.data;
        case REG_STATUS:
            return status_read();
        case REG_RESET:
            return m.reset;
        default:
            m.stray++;
            return 0xffffffff;
    }
}

/* x86-64 register number (ModRM order) to its slot in the signal context. */
static const int greg_of[16] = {
    REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
    REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15,
};

/* Carries out the 32-bit mov at the context's rip on the engine register
 * at addr and steps over it. */
static void emulate(ucontext_t* uc, uintptr_t addr) {
    greg_t* g = uc->uc_mcontext.gregs;
    const uint8_t* ip = (const uint8_t*)g[REG_RIP];
    const uint8_t* p = ip;
    long resource_off = m.offset + (long)(addr - (uintptr_t)m.base);
    uint32_t reg;
    uint8_t rex = 0, op, modrm, mod, rm;
    int r;

    if (*p >= 0x40 && *p <= 0x4f) rex = *p++;
    op = *p++;
    if ((op != 0x8b && op != 0x89 && op != 0xc7) || (rex & 0x08))
        die("unsupported access at %p: %02x %02x %02x %02x", (void*)ip, ip[0], ip[1], ip[2], ip[3]);
    modrm = *p++;
    mod = modrm >> 6;
    rm = modrm & 7;
    r = ((modrm >> 3) & 7) | (rex & 0x04 ? 8 : 0);
    if (mod == 3 || (op == 0xc7 && (modrm & 0x38))) die("not a memory mov at %p", (void*)ip);
    if (rm == 4 && mod != 3) {
        uint8_t sib = *p++;

        if (mod == 0 && (sib & 7) == 5) p += 4;
    } else if (mod == 0 && rm == 5) {
        p += 4;
    }
    if (mod == 1)
        p += 1;
    else if (mod == 2)
        p += 4;
    if (resource_off < ENGINE_BASE || resource_off % 4)
        die("access at resource offset %#lx outside the engine's registers", resource_off);
    reg = (uint32_t)(resource_off - ENGINE_BASE);

    if (op == 0x8b) {
        g[greg_of[r]] = (greg_t)reg_load(reg); /* a 32-bit load zero-extends */
    } else {
        uint32_t value;

        if (op == 0xc7) {
            memcpy(&value, p, 4);
            p += 4;
        } else {
            value = (uint32_t)g[greg_of[r]];
        }
        m.last_store = addr;
        reg_store(reg, value);
    }
    g[REG_RIP] = (greg_t)p;
}

static void on_segv(int sig, siginfo_t* si, void* ctx) {
    uintptr_t addr = (uintptr_t)si->si_addr;

    if (m.base && addr >= (uintptr_t)m.base && addr + 4 <= (uintptr_t)m.base + m.length) {
        emulate(ctx, addr);
        return;
    }
    /* A real fault: let it kill the process as it would have. */
    signal(sig, SIG_DFL);
}

static void write_log(void) {
    const char* path = getenv("FPGA_MODEL_LOG");
    FILE* f;
    size_t i;

    if (!path || !(f = fopen(path, "w"))) return;
    for (i = 0; i < m.nwords; i++) fprintf(f, "word %08x\n", m.words[i]);
    for (i = 0; i < m.nstores; i++)
        fprintf(f, "store %llu %#x %#x\n", (unsigned long long)m.stores[i].t_ns, m.stores[i].reg, m.stores[i].value);
    for (i = 0; i < m.nsleeps; i++) fprintf(f, "sleep %llu\n", (unsigned long long)m.sleeps[i]);
    fprintf(f, "reads %ld\n", m.reads);
    fprintf(f, "wait_reads %ld\n", m.wait_reads);
    fprintf(f, "word_reads %ld\n", m.word_reads);
    fprintf(f, "first_read_ns %llu\n", (unsigned long long)(m.first_read_ns == UINT64_MAX ? 0 : m.first_read_ns));
    fprintf(f, "refused %ld\n", m.refused);
    fprintf(f, "stray %ld\n", m.stray);
    fprintf(f, "flushes %ld\n", m.flushes);
    fprintf(f, "bad_flushes %ld\n", m.bad_flushes);
    fprintf(f, "reset %u\n", m.reset);
    fprintf(f, "strobe %u\n", m.strobe);
    fprintf(f, "mapped %d\n", m.base != NULL || m.unmapped);
    fprintf(f, "unmapped %d\n", m.unmapped);
    fprintf(f, "closed %d\n", m.closed);
    fclose(f);
}

__attribute__((constructor)) static void model_init(void) {
    struct sigaction sa;

    m.resource = getenv("FPGA_MODEL_RESOURCE");
    m.ready_after = env_long("FPGA_MODEL_READY_AFTER", 0);
    m.busy = env_long("FPGA_MODEL_BUSY", 1);
    m.prep_status = (uint32_t)env_long("FPGA_MODEL_PREP_STATUS", ST_PREPARING);
    m.busy_status = (uint32_t)env_long("FPGA_MODEL_BUSY_STATUS", ST_BUSY);
    m.error_at = env_long("FPGA_MODEL_ERROR_AT", -1);
    m.hang_at = env_long("FPGA_MODEL_HANG_AT", -1);
    m.zero_at = env_long("FPGA_MODEL_ZERO_AT", -1);
    m.never_ready = (int)env_long("FPGA_MODEL_NEVER_READY", 0);
    m.wait_error = (int)env_long("FPGA_MODEL_WAIT_ERROR", 0);
    m.kill_at = env_long("FPGA_MODEL_KILL_AT", -1);
    m.kill_wait = env_long("FPGA_MODEL_KILL_WAIT", -1);
    m.kill_signal = (int)env_long("FPGA_MODEL_KILL_SIGNAL", SIGTERM);

    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = on_segv;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGSEGV, &sa, NULL) < 0) die("sigaction: %s", strerror(errno));
}

__attribute__((destructor)) static void model_fini(void) { write_log(); }

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int served_path(const char* path) { return m.resource && path && strcmp(path, m.resource) == 0; }

static int model_open(const char* path, int flags, mode_t mode) {
    int fd = REAL(open)(path, flags, mode);

    if (fd >= 0 && served_path(path)) {
        m.fd = fd;
        m.closed = 0;
    }
    return fd;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    va_list ap;

    va_start(ap, flags);
    if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(ap, mode_t);
    va_end(ap);
    return model_open(path, flags, mode);
}

/* On x86-64 both names are the same call. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* p;

    if (fd < 0 || fd != m.fd) return REAL(mmap)(addr, length, prot, flags, fd, offset);
    if (!(flags & MAP_SHARED) || !(prot & PROT_WRITE) || !(prot & PROT_READ))
        die("the engine's registers are mapped shared, readable and writable");
    p = REAL(mmap)(NULL, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return p;
    m.base = p;
    m.length = length;
    m.offset = (long)offset;
    return p;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) __attribute__((alias("mmap")));

int msync(void* addr, size_t length, int flags) {
    uintptr_t a = (uintptr_t)addr;

    if (!m.base || a < (uintptr_t)m.base || a >= (uintptr_t)m.base + m.length) return REAL(msync)(addr, length, flags);
    /* As the kernel: the start must be page aligned. */
    if (a % (uintptr_t)sysconf(_SC_PAGESIZE)) {
        m.bad_flushes++;
        errno = EINVAL;
        return -1;
    }
    if (m.last_store < a || m.last_store + 4 > a + length)
        m.bad_flushes++; /* misses the word just stored */
    else
        m.flushes++;
    return 0;
}

int munmap(void* addr, size_t length) {
    if (m.base && addr == m.base) {
        int rc = REAL(munmap)(addr, length);

        if (rc == 0) {
            m.base = NULL;
            m.unmapped = 1;
        }
        return rc;
    }
    return REAL(munmap)(addr, length);
}

int close(int fd) {
    if (fd >= 0 && fd == m.fd) {
        m.fd = -1;
        m.closed = 1;
    }
    return REAL(close)(fd);
}

static void advance(uint64_t ns) {
    m.now_ns += ns;
    PUSH(m.sleeps, m.nsleeps, m.sleeps_cap, ns);
}

unsigned int sleep(unsigned int seconds) {
    advance((uint64_t)seconds * 1000000000ull);
    return 0;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (!req || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L) {
        errno = EINVAL;
        return -1;
    }
    advance((uint64_t)req->tv_sec * 1000000000ull + (uint64_t)req->tv_nsec);
    if (rem) rem->tv_sec = rem->tv_nsec = 0;
    return 0;
}
