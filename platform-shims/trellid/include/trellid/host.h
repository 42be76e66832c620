/* Stand-in for the plug-in interface of the sFlow host daemon trellid: the
 * event buses and sockets of its poll loop, its utility functions, its
 * configuration record, its adaptor (interface) records, counter pollers and
 * flow samplers, and the pending-sample records it hands to its modules.
 * A module is a shared object with one entry point that the host calls once
 * with the module handle; everything after that runs on the host's loop
 * thread through the event handlers and socket callbacks the module
 * registers. Texts passed in are copied unless a function says otherwise. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EVMod EVMod;
typedef struct EVBus EVBus;
typedef struct EVEvent EVEvent;
typedef struct EVSocket EVSocket;
typedef struct TRHost TRHost;

/* ---------------- configuration record ---------------- */

/* Settings of the mod_zuvex module, read from the host's configuration. */
typedef struct TRSettings {
    int zuvex_unixsock;       /* connect over the UNIX socket when an instance has one */
    int zuvex_setIfAlias;     /* name the adaptors after the switch ports */
    char* zuvex_dbconfig;     /* database layout file; NULL or "" for the default */
    uint32_t zuvex_waitReady; /* seconds to wait for SYSTEM_READY */
} TRSettings;

/* The host record every module reaches through its handle. */
struct TRHost {
    TRSettings* settings; /* NULL until the host has read its configuration */
    /* Host tuning a module may adjust at load. */
    int lowerPrivileges;         /* 1: the host drops root once modules are loaded */
    uint32_t adaptorScanSecs;    /* how often the host re-reads its interfaces */
    uint32_t switchPortScanSecs; /* how often it re-checks which are switch ports */
    int agentStrict;             /* agent address taken strictly from the settings */
    int synthesizeBondCounters;  /* port-channel counters built from their members */
    void* impl;                  /* the host's own state */
};

/* A loaded module. */
struct EVMod {
    char* name;
    void* data;   /* the module's own state, set by the module */
    TRHost* host; /* the host record */
    EVMod* root;  /* the host's root module (for EVEventTxAll) */
    void* dlHandle;
};

/* ---------------- buses, events, sockets ---------------- */

typedef void (*EVEventCB)(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
typedef void (*EVReadCB)(EVMod* mod, EVSocket* sock, void* magic);

/* Bus by name; made when create is non-zero, else NULL for an unknown one. */
EVBus* EVGetBus(EVMod* mod, const char* name, int create);
/* Event by name on a bus, made on first use. NULL only for a NULL bus. */
EVEvent* EVGetEvent(EVBus* bus, const char* name);
const char* EVEventName(EVEvent* evt);
/* Adds a receiver; 0 on success, -1 for a NULL event or handler. */
int EVEventRx(EVMod* mod, EVEvent* evt, EVEventCB handler);
/* Delivers to every receiver of the event, in the order they registered.
 * An event without receivers is dropped. Returns the receiver count. */
int EVEventTx(EVMod* mod, EVEvent* evt, void* data, size_t dataLen);
/* Delivers the named event of every bus to all its receivers. */
int EVEventTxAll(EVMod* root, const char* evtName, void* data, size_t dataLen);
/* Watches fd on the bus's poll loop; readCB(mod, sock, magic) runs whenever
 * it is readable or in error. NULL for a negative fd. */
EVSocket* EVBusAddSocket(EVMod* mod, EVBus* bus, int fd, EVReadCB readCB, void* magic);
/* Stops watching: the handle is never polled again (also when closed from
 * inside its own callback). The fd is closed only when closeFd is non-zero. */
void EVSocketClose(EVMod* mod, EVSocket* sock, int closeFd);
int EVSocketFd(EVSocket* sock);
/* The bus's clock in seconds (the host's settable clock). */
time_t EVBusClock(EVBus* bus);

/* ---------------- utilities ---------------- */

/* Zero-filled allocation; aborts the host when memory runs out. */
void* my_calloc(size_t bytes);
void my_free(void* ptr);
char* my_strdup(const char* str);              /* NULL for NULL */
int my_strequal(const char* a, const char* b); /* true also for two NULLs */
size_t my_strlen(const char* str);             /* 0 for NULL */
/* Reads one line into buf (at most bufLen - 1 characters, NUL-terminated,
 * without its line terminator). The rest of a longer line is consumed and
 * *truncated set to 1. Returns the characters stored, or EOF at the end. */
int my_readline(FILE* in, char* buf, uint32_t bufLen, int* truncated);
/* Replaces *field by a copy of str (NULL clears it). */
void setStr(char** field, const char* str);
/* Next token of *str delimited by any character of seps, copied into buf
 * (cut to bufLen - 1); *str advances past it. NULL when no token is left.
 * Empty tokens between adjacent separators are returned as "". */
char* parseNextTok(char** str, const char* seps, char* buf, int bufLen);

typedef struct UTHash UTHash;
enum { UTHASH_TEXT = 0, UTHASH_U32 = 1 };
/* Table of records keyed by the text (char*) or uint32_t at keyOffset. */
UTHash* UTHashNew(int keyType, size_t keyOffset);
void* UTHashAdd(UTHash* h, void* obj); /* returns the record it replaced */
void* UTHashGet(UTHash* h, const void* keyObj);
void* UTHashDel(UTHash* h, const void* keyObj); /* returns the removed record */
void UTHashReset(UTHash* h);
uint32_t UTHashN(UTHash* h);
void UTHashFree(UTHash* h);

typedef struct UTArray UTArray;
UTArray* UTArrayNew(void);
void UTArrayPush(UTArray* ar, void* obj);
void* UTArrayPop(UTArray* ar);          /* the last one, NULL when empty */
int UTArrayDel(UTArray* ar, void* obj); /* 1 when found */
uint32_t UTArrayN(UTArray* ar);
void* UTArrayAt(UTArray* ar, uint32_t i);
void UTArrayFree(UTArray* ar);

/* Zero-filled queue record of the given size, freed with UTHeapQFree. */
void* UTHeapQNew(size_t bytes);
void UTHeapQFree(void* obj);

typedef struct UTStrBuf UTStrBuf;
UTStrBuf* UTStrBuf_new(void);
void UTStrBuf_append(UTStrBuf* sb, const char* str);
void UTStrBuf_printf(UTStrBuf* sb, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void UTStrBuf_reset(UTStrBuf* sb);
const char* UTStrBuf_str(UTStrBuf* sb);
void UTStrBuf_free(UTStrBuf* sb);

typedef struct strArray strArray;
strArray* strArrayNew(void);
void strArrayAdd(strArray* ar, const char* str);
const char* strArrayAt(strArray* ar, uint32_t i);
uint32_t strArrayN(strArray* ar);
/* start, then each element (quoted with quote when not NUL) joined by
 * delim, then end; caller frees with my_free. */
char* strArrayStr(strArray* ar, const char* start, const char* quote, const char* delim, const char* end);
void strArrayFree(strArray* ar);

typedef struct TRAddress {
    int family; /* AF_INET or AF_INET6, 0 when none */
    uint8_t bytes[16];
} TRAddress;
/* True when str is a numeric IPv4 or IPv6 address (no name lookup). */
int parseNumericAddress(const char* str, TRAddress* addr);
/* Hex digits (pairs, optionally separated by ':' or '-') into out; returns the
 * bytes parsed, or -1 when the text is not such a string or too long. */
int hexToBinary(const char* hex, uint8_t* out, uint32_t outLen);

/* Debug lines at or below the host's debug level. */
void myDebug(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int debug(int level); /* true when lines of that level are written */

/* ---------------- agent ---------------- */

void agentDeviceStrictRequest(EVMod* mod, const char* reason);
void setSynthesizeBondCounters(EVMod* mod, int on);

/* ---------------- adaptors, pollers, samplers ---------------- */

/* Interface flag bits of an adaptor. */
enum {
    TR_NIO_UP = 0x01,
    TR_NIO_LOOPBACK = 0x02, /* the host does not poll it */
    TR_NIO_BOND_MASTER = 0x04,
    TR_NIO_BOND_SLAVE = 0x08,
    TR_NIO_SWITCHPORT = 0x10,
};

/* sFlow LAG port statistics of an adaptor. */
typedef struct TRLagPortStats {
    uint8_t actorSystemID[6];
    uint8_t partnerSystemID[6];
    uint32_t attachedAggID;
    uint8_t actorAdminState;
    uint8_t actorOperState;
    uint8_t partnerAdminState;
    uint8_t partnerOperState;
} TRLagPortStats;

/* Interface I/O counters. */
typedef struct TRIOCounters {
    uint64_t bytes_in;
    uint32_t pkts_in;
    uint32_t errs_in;
    uint32_t drops_in;
    uint64_t bytes_out;
    uint32_t pkts_out;
    uint32_t errs_out;
    uint32_t drops_out;
} TRIOCounters;

/* Extra interface counters. */
typedef struct TRIOCountersExtra {
    uint64_t mcasts_in;
    uint64_t mcasts_out;
    uint64_t bcasts_in;
    uint64_t bcasts_out;
    uint64_t unknown_in;
    uint32_t operStatus;
    uint32_t adminStatus;
} TRIOCountersExtra;

typedef struct TRAdaptor TRAdaptor;

typedef struct TRPoller {
    uint32_t dsIndex; /* data source: the adaptor's osIndex */
    uint32_t dsAlias;
    uint32_t countersSeqNo;
    TRAdaptor* adaptor;
} TRPoller;

typedef struct TRSampler {
    uint32_t dsIndex;
    uint32_t dsAlias;
    uint32_t flowSeqNo;
    TRAdaptor* adaptor;
} TRSampler;

/* The adaptor's interface record. */
typedef struct TRAdaptorNIO {
    uint8_t flags;  /* TR_NIO_... */
    uint8_t flags2; /* host bookkeeping; modules clear 0x01, 0x04, 0x08, 0x10, 0x20 after a read */
    TRLagPortStats lacp;
    uint32_t et_present; /* which extra counters are present (bit per field of TRIOCountersExtra) */
    time_t last_update;  /* bus clock of the last counter update */
    TRIOCounters nio;    /* totals */
    TRIOCountersExtra et_total;
    TRIOCounters last_nio; /* as last reported, for the deltas */
    TRIOCountersExtra last_et;
    int have_last;
    TRPoller* poller;
    TRSampler* sampler;
} TRAdaptorNIO;

struct TRAdaptor {
    char* deviceName;
    uint32_t ifIndex; /* osIndex */
    uint64_t ifSpeed;
    char* alias;
    uint32_t selectionPriority;
    TRAdaptorNIO* nio;
};

TRAdaptor* adaptorByIndex(TRHost* host, uint32_t ifIndex);
/* Non-zero when the alias changed. */
int setAdaptorAlias(TRHost* host, TRAdaptor* ad, const char* alias, const char* source);
/* Non-zero when the priority changed. */
int setAdaptorSelectionPriority(TRHost* host, TRAdaptor* ad, uint32_t priority, const char* source);
void setAdaptorSpeed(TRHost* host, TRAdaptor* ad, uint64_t speed, const char* source);
/* The host re-reads which adaptors are switch ports. */
void configSwitchPorts(TRHost* host);
void sfl_poller_resetCountersSeqNo(TRPoller* poller);
void sfl_poller_set_dsAlias(TRPoller* poller, uint32_t alias);
void sfl_sampler_set_dsAlias(TRSampler* sampler, uint32_t alias);
/* Adds the counters to the adaptor's totals (the change since the last
 * report, 32-bit fields wrapping). With NULL and NULL the adaptor is a
 * port-channel master whose totals become the sum of its members' (the
 * adaptors whose attached aggregator ID is its osIndex). */
void accumulateNioCounters(TRHost* host, TRAdaptor* ad, TRIOCounters* ctrs, TRIOCountersExtra* et);

/* ---------------- pending samples ---------------- */

enum { TR_CS_GENERIC = 1, TR_CS_LACP = 7 };

typedef struct TRCounterElement {
    struct TRCounterElement* next;
    uint32_t tag; /* TR_CS_... */
    union {
        struct {
            uint32_t ifIndex;
            uint32_t ifType;
            uint64_t ifSpeed;
        } generic;
        TRLagPortStats lacp;
    } counterBlock;
} TRCounterElement;

typedef struct TRCounterSample {
    TRCounterElement* elements;
} TRCounterSample;

enum { TR_CS_UNKNOWN_SOURCE = 0x01 };

/* "icsample" data: a counter sample about to be sent. */
typedef struct TRPendingCSample {
    TRCounterSample* cs;
    TRPoller* poller;
    uint32_t flags; /* TR_CS_UNKNOWN_SOURCE: the host drops it */
} TRPendingCSample;

#define TR_INTERNAL_INTERFACE 0x3FFFFFFF

typedef struct TRFlowSample {
    uint32_t input;
    uint32_t output;
} TRFlowSample;

enum { TR_FS_UNKNOWN_SOURCE = 0x10 };

/* "flow_sample" data: a flow sample about to be sent. */
typedef struct TRPendingSample {
    TRFlowSample* fs;
    TRSampler* sampler;
    uint32_t flags; /* TR_FS_UNKNOWN_SOURCE: the host drops it */
} TRPendingSample;

/* A module's entry point. */
typedef void (*TRModuleEntry)(EVMod* mod);

#ifdef __cplusplus
}
#endif
