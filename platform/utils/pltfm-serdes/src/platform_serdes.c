/*
 * The SDK's callbacks: start-up, the per-port calls, the translation of
 * database settings into the SDK's attribute records, the table of lists
 * handed to the SDK, and the settings rescan thread.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pi_internal.h"
#include "pi_log.h"
#include "platform_database.h"
#include "platform_hw.h"
#include "platform_internal.h"
#include "platform_serdes.h"

/* Runs the SDK's start-up and per-port callbacks and turns database settings into SDK attribute
   records. Start-up reads the tick length, starts the module monitor, loads the settings database,
   empties intf_db and launches the rescan thread. Before a port comes up, its SDK attributes
   become a pltfm_port_t, the lookup keys are filled, the transceiver is configured, and the
   settings found are translated into a heap list that goes back to the SDK. That list stays owned
   by intf_db, under intf_db_lock, until the port goes down or is pre-initialised again. Init,
   link-up and link-down events only decode the port and pass a state to
   pltfm_transceiver_configure. */
#define PLTFM_PLATFORM_NAME "Tesvane"
#define PLTFM_SERDES_LIB_VERSION "1.0"
#define PLTFM_DB_VALUES_MAX 280

/* An entry with an empty intf_name is free. A used entry owns the list at attr_ptr together with
   the arrays inside its records, and attr_num is the allocated length of that list, which can
   exceed the number of records handed to the SDK. */
pltfm_intf_db_t intf_db[PLTFM_INTF_DB_SIZE];
/* Held for each access to intf_db, including the freeing of a list, so that two callbacks can't
   free or replace the same entry at once. */
static pthread_mutex_t intf_db_lock = PTHREAD_MUTEX_INITIALIZER;

/* Read by sleeping threads while pre-init may write it, hence the atomic accesses. Relaxed order
   is enough because no other data depends on it. */
static unsigned tick_ms = 1000;

unsigned pltfm_tick_ms(void) { return __atomic_load_n(&tick_ms, __ATOMIC_RELAXED); }

/* Takes the value only when the whole string is a decimal number from 1 to 1000: "250" makes a
   tick 250 ms, while "0", "5x", "2000" and an empty string leave the current length in place. */
void pltfm_tick_init(void) {
    const char* env = getenv(PLTFM_TICK_ENV);
    if (!env) return;
    char* end;
    unsigned long v = strtoul(env, &end, 10);
    if (end != env && *end == '\0' && v > 0 && v <= 1000) __atomic_store_n(&tick_ms, (unsigned)v, __ATOMIC_RELAXED);
}

/* Ten ticks of 250 ms make 2500 ms, split into 2 s and 500000000 ns, which keeps tv_nsec below the
   one second nanosleep accepts. The remaining time is written back into ts, so a signal prolongs
   nothing and cuts nothing short. */
void pltfm_sleep_ticks(unsigned ticks) {
    unsigned long ms = (unsigned long)ticks * pltfm_tick_ms();
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* Returns 1 for another platform name or a failed step and PLTFM_DRIVER_ERROR when the rescan
   thread can't be created. A settings directory that fails to load is fatal here, unlike in the
   rescan thread, where the settings loaded earlier are still there to use. */
int pltfm_pre_init(const char* platform) {
    PI_LOG("PLTFM_SERDES_LIB_VERSION Ver_%s", PLTFM_SERDES_LIB_VERSION);
    PI_LOG("In pltfm_pre_init (platform=%s)", platform ? platform : "(null)");
    if (!platform || strcmp(platform, PLTFM_PLATFORM_NAME) != 0) return 1;
    /* Comes before the monitor and the rescan thread are started, so their first sleep already
       uses the configured tick. */
    pltfm_tick_init();

    int rc = pltfm_transceiver_monitor();
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_transceiver_monitor failed rc=%d", rc);
        return 1;
    }
    PI_LOG("pltfm_transceiver_monitor Success");

    rc = pltfm_parser_database_init(PLTFM_CSV_DIR);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_parser_database_init failed rc=%d", rc);
        return 1;
    }
    PI_LOG("pltfm_parser_database_init Success");

    pthread_mutex_lock(&intf_db_lock);
    memset(intf_db, 0, sizeof(intf_db));
    pthread_mutex_unlock(&intf_db_lock);

    pthread_t tid;
    rc = pthread_create(&tid, NULL, pltfm_csv_rescan, NULL);
    if (rc != 0) {
        PI_LOG("CSV rescan Thread creation failed: %d\n", rc);
        return PLTFM_DRIVER_ERROR;
    }
    /* The rescan loop never returns and its id isn't kept, so there is nobody to join it. */
    pthread_detach(tid);
    return 0;
}

int pltfm_init(const char* platform) {
    PI_LOG("In pltfm_init (platform=%s)", platform ? platform : "(null)");
    return platform && strcmp(platform, PLTFM_PLATFORM_NAME) == 0 ? 0 : 1;
}

int pltfm_post_init(const char* platform) {
    PI_LOG("In pltfm_post_init (platform=%s)", platform ? platform : "(null)");
    if (!platform || strcmp(platform, PLTFM_PLATFORM_NAME) != 0) return 1;
    /* Blocks the caller for ten ticks, ten seconds at the default length. */
    pltfm_sleep_ticks(10);
    return 0;
}

/* The port of an SDK attribute list. 0 with *port filled; PLTFM_INVAL
 * (logged) for bad input. lt receives the link training value when asked
 * (pre-init needs it and the speed). */
static int port_from_sdk(const char* name, const txs_attr_t* attrs, const uint32_t* count, pltfm_port_t* port,
                         int* lt) {
    /* Decodes in two stages: collect the attributes by id, then fill and range-check the port. The
       port is already written when the range check fails, so callers may use it only after
       PLTFM_SUCCESS. */
    if (!name || !attrs || !count) {
        PI_LOG("Invalid input value.");
        return PLTFM_INVAL;
    }
    if (!strstr(name, "Ethernet")) {
        PI_LOG("Interface name is not Ethernet.");
        return PLTFM_INVAL;
    }
    if (strlen(name) >= PLTFM_ATTR_VALUE_SIZE) {
        /* A cut name would be another port's. */
        PI_LOG("Invalid input value.");
        return PLTFM_INVAL;
    }
    /* -1 means the attribute was not in the list. If an id occurs twice, the last value wins, and
       unknown ids are skipped. */
    long sg = -1, sl = -1, nl = -1, speed = -1, link = -1;
    for (uint32_t i = 0; i < *count; i++) {
        switch (attrs[i].id) {
            case TXS_DEVPORT_ATTR_SERDES_GROUP:
                sg = attrs[i].value.u32;
                break;
            case TXS_DEVPORT_ATTR_START_LANE:
                sl = attrs[i].value.u32;
                break;
            case TXS_DEVPORT_ATTR_NUM_LANES:
                nl = attrs[i].value.u32;
                break;
            case TXS_DEVPORT_ATTR_SPEED:
                speed = attrs[i].value.u32;
                break;
            case TXS_DEVPORT_ATTR_LINK_TRAINING:
                link = attrs[i].value.u32;
                break;
            default:
                break;
        }
    }
    /* Speed must be present for pre-init but its value isn't kept in the port. Callers that pass a
       null lt get by without speed and link training. */
    if (lt) {
        if (sg < 0 || sl < 0 || nl < 0 || speed < 0 || link < 0) {
            PI_LOG("Unknown devport attribute. (sg:%ld, sl:%ld, nl:%ld, lt:%ld)", sg, sl, nl, link);
            return PLTFM_INVAL;
        }
        PI_LOG("Input devport attributes recvd: (sg:%ld, sl:%ld, nl:%ld, lt:%ld)", sg - 1, sl, nl, link);
        *lt = (int)link;
    } else {
        if (sg < 0 || sl < 0 || nl < 0) {
            PI_LOG("Unknown devport attribute. (sg:%ld, sl:%ld, nl:%ld)", sg, sl, nl);
            return PLTFM_INVAL;
        }
        PI_LOG("Input devport attributes recvd: (sg:%ld, sl:%ld, nl:%ld)", sg - 1, sl, nl);
    }
    memset(port, 0, sizeof(*port));
    snprintf(port->intf_name, sizeof(port->intf_name), "%s", name);
    /* The SDK counts serdes groups from 1 and the port from 0, so group 3 becomes fp_port_id 2.
       The "recvd" log lines print the port's numbering, the "Invalid" line below prints the SDK's. */
    port->fp_port_id = (int)sg - 1;
    port->fp_start_lane = port->cur_start_lane = (int)sl;
    port->fp_num_lanes = port->cur_num_lanes = (int)nl;
    /* pltfm_phy_port works from the filled port, so it runs last, after the group and lane ranges
       are known to hold. The lower limit on nl also protects the division by the lane count in
       pltfm_port_pre_init. */
    if (sg < 1 || sg > PLTFM_NUM_SERDES_GROUPS || sl > 7 || nl < 1 || nl > 8 || pltfm_phy_port(port) < 0) {
        PI_LOG("Invalid devport attribute. (sg:%ld, sl:%ld, nl:%ld)", sg, sl, nl);
        return PLTFM_INVAL;
    }
    return PLTFM_SUCCESS;
}

/* Shared path of the init, link-up and link-down callbacks. The SDK's attributes are only read,
   and a decoding error is returned before the transceiver is touched. */
static int port_event(const char* name, txs_attr_t* attrs, uint32_t* count, pltfm_port_state_t state) {
    pltfm_port_t port;
    int rc = port_from_sdk(name, attrs, count, &port, NULL);
    if (rc != PLTFM_SUCCESS) return rc;
    rc = pltfm_transceiver_configure(port, state);
    if (rc != PLTFM_SUCCESS)
        PI_LOG("pltfm_transceiver_configure failed rc=%d", rc);
    else
        PI_LOG("pltfm_transceiver_configure Success");
    return rc;
}

int pltfm_port_init(const char* intf_name, txs_attr_t* attrs, uint32_t* count) {
    PI_LOG("In pltfm_port_init (intf_name=%s)", intf_name ? intf_name : "(null)");
    return port_event(intf_name, attrs, count, PLTFM_PORT_INIT);
}

int pltfm_port_link_up(const char* intf_name, txs_attr_t* attrs, uint32_t* count) {
    PI_LOG("In pltfm_link_up (intf_name=%s)", intf_name ? intf_name : "(null)");
    return port_event(intf_name, attrs, count, PLTFM_PORT_LINK_UP);
}

int pltfm_port_link_down(const char* intf_name, txs_attr_t* attrs, uint32_t* count) {
    PI_LOG("In pltfm_link_down (intf_name=%s)", intf_name ? intf_name : "(null)");
    return port_event(intf_name, attrs, count, PLTFM_PORT_LINK_DOWN);
}

/* Frees the list arrays of n records and the records themselves. */
static void sdk_list_free(txs_attr_t* list, uint32_t n) {
    if (!list) return;
    /* Each record's bitmap tells which list member of the union is in use. Records holding plain
       values, and zeroed ones past the last produced record, own no array and fall to the default
       case, which is why n may be the full allocated length. */
    for (uint32_t i = 0; i < n; i++) {
        txs_attr_value_t* v = &list[i].value;
        switch (list[i].bitmap) {
            case TXS_ATTR_VALUE_I8_LIST:
                free(v->i8_list.arr);
                break;
            case TXS_ATTR_VALUE_U8_LIST:
                free(v->u8_list.arr);
                break;
            case TXS_ATTR_VALUE_U32_LIST:
                free(v->u32_list.arr);
                break;
            case TXS_ATTR_VALUE_DEVPORT_AN_BP_TECH_ABILITY_LIST:
                free(v->devport_an_bp_tech_ability_list.arr);
                break;
            default:
                break;
        }
    }
    free(list);
}

/* On entry count is the length of attrs, on success it becomes the number of records returned. The
   returned list belongs to intf_db, so the caller must not free it, and it is gone after
   pltfm_port_down or another pre-init of the same name. On failure the result is NULL and count is
   unchanged. */
txs_attr_t* pltfm_port_pre_init(const char* intf_name, txs_attr_t* attrs, uint32_t* count) {
    PI_LOG("In pltfm_port_pre_init (intf_name=%s)", intf_name ? intf_name : "(null)");
    pltfm_port_t port;
    int lt;
    if (port_from_sdk(intf_name, attrs, count, &port, &lt) != PLTFM_SUCCESS) return NULL;

    /* Only the key types are set here. pltfm_transceiver_info_get supplies the values, and the
       same array is then the query for pltfm_parser_database_get. */
    pltfm_attr_t keys[PLTFM_NUM_KEY_ATTRS] = {
        {PLTFM_ATTR_VENDOR, ""},     {PLTFM_ATTR_CABLE_TYPE, ""}, {PLTFM_ATTR_SPEED, ""}, {PLTFM_ATTR_ENCODING, ""},
        {PLTFM_ATTR_FRONT_PORT, ""}, {PLTFM_ATTR_NUM_LANES, ""},  {PLTFM_ATTR_LANE, ""},
    };
    int rc = pltfm_transceiver_info_get(port, keys, PLTFM_NUM_KEY_ATTRS, 1);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_transceiver_info_get failed rc=%d", rc);
        return NULL;
    }
    PI_LOG("pltfm_transceiver_info_get Success");

    /* Done before the settings are looked up. A failure further down returns NULL without undoing
       this step. */
    rc = pltfm_transceiver_configure(port, PLTFM_PORT_PRE_INIT);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_transceiver_configure failed rc=%d", rc);
        return NULL;
    }
    PI_LOG("pltfm_transceiver_configure Success");

    pltfm_attr_t values[PLTFM_DB_VALUES_MAX];
    /* Goes in as the room in values and comes out as the number of entries found. */
    uint32_t n = PLTFM_DB_VALUES_MAX;
    rc = pltfm_parser_database_get(keys, PLTFM_NUM_KEY_ATTRS, values, &n);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_parser_database_get failed rc=%d", rc);
        return NULL;
    }
    PI_LOG("pltfm_parser_database_get Success");

    /* A per-lane setting has an entry for each lane but needs one record, so n shrinks by the lane
       count: 4 lanes and 60 entries give 4 + 15 = 19 records. With no entries the capacity is
       still at least 1. Should it not suffice, the translation logs and drops the surplus
       attributes. */
    uint32_t capacity = (uint32_t)port.fp_num_lanes + n / (uint32_t)port.fp_num_lanes;
    /* Must be zeroed: intf_db later frees by walking the whole capacity, and unused records have
       to show no list kind. */
    txs_attr_t* list = calloc(capacity, sizeof(*list));
    if (!list) {
        PI_LOG("Allocate memory for pltfm_attr_list fail.");
        return NULL;
    }
    uint32_t produced = capacity;
    rc = pltfm_serdes_parameters_translate(port, values, n, list, &produced);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("pltfm_serdes_parameters_translate failed rc=%d", rc);
        /* The translation has released the inner arrays by the time it reports an error, and has
           not recorded the list, so only the record array is left to free. */
        free(list);
        return NULL;
    }
    PI_LOG("pltfm_serdes_parameters_translate Success");
    *count = produced;
    return list;
}

/* The match is exact, so any text other than "LOW" and "MEDIUM", including "low" or an empty one,
   selects HIGH. */
static uint32_t tune_effort(const char* text) {
    if (strcmp(text, "LOW") == 0) return TXS_DEVPORT_RX_TUNE_EFFORT_LOW;
    if (strcmp(text, "MEDIUM") == 0) return TXS_DEVPORT_RX_TUNE_EFFORT_MEDIUM;
    return TXS_DEVPORT_RX_TUNE_EFFORT_HIGH;
}

/* Scope and SDK record of each database type. */
enum scope { SCOPE_NONE, SCOPE_FIRST_U32, SCOPE_FIRST_EFFORT, SCOPE_FIRST_BOOL, SCOPE_FIRST_AN_LIST, SCOPE_LANE };

/* The SCOPE_FIRST_ scopes produce one value taken from the port's first lane, and differ in how
   the text is converted. SCOPE_LANE gathers one element per lane into a list of list_kind.
   SCOPE_NONE marks a type the SDK is not given. */
typedef struct xlate_s {
    enum scope scope;
    txs_attr_id_t id;
    txs_attr_value_bitmap_t list_kind; /* per-lane lists only */
} xlate_t;

/* The list kind chosen here fixes the element width and sign that lane_list_make allocates and
   lane_store writes. A new per-lane type needs one of the three kinds those two handle. */
static xlate_t xlate_of(pltfm_attr_type_t t) {
    switch (t) {
        case PLTFM_ATTR_AN:
            return (xlate_t){SCOPE_FIRST_U32, TXS_DEVPORT_ATTR_AUTO_NEG, 0};
        case PLTFM_ATTR_AN_ABILITY:
            return (xlate_t){SCOPE_FIRST_AN_LIST, TXS_DEVPORT_ATTR_AUTO_NEG_LD_BP_TECH_ABILITY, 0};
        case PLTFM_ATTR_LINK_TRAINING:
            return (xlate_t){SCOPE_FIRST_U32, TXS_DEVPORT_ATTR_LINK_TRAINING, 0};
        case PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_25G:
            return (xlate_t){SCOPE_FIRST_EFFORT, TXS_DEVPORT_ATTR_RX_EQ_COARSE_TUNE_EFFORT_25G, 0};
        case PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_50G:
            return (xlate_t){SCOPE_FIRST_EFFORT, TXS_DEVPORT_ATTR_RX_EQ_COARSE_TUNE_EFFORT_50G, 0};
        case PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_25G:
            return (xlate_t){SCOPE_FIRST_EFFORT, TXS_DEVPORT_ATTR_RX_EQ_FINE_TUNE_EFFORT_25G, 0};
        case PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_50G:
            return (xlate_t){SCOPE_FIRST_EFFORT, TXS_DEVPORT_ATTR_RX_EQ_FINE_TUNE_EFFORT_50G, 0};
        case PLTFM_ATTR_SD_RESET_25G:
            return (xlate_t){SCOPE_FIRST_BOOL, TXS_DEVPORT_ATTR_SD_RESET_25G, 0};
        case PLTFM_ATTR_SD_RESET_THRESHOLD:
        case PLTFM_ATTR_SD_RESET_THRESHOLD_25G:
            return (xlate_t){SCOPE_FIRST_U32, TXS_DEVPORT_ATTR_SD_RESET_THRESHOLD_25G, 0};
        case PLTFM_ATTR_RX_AGC_TARGET:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_AGC_TARGET, TXS_ATTR_VALUE_U32_LIST};
        case PLTFM_ATTR_RX_EYE_DISQUALIFY_THRESHOLD_25G:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_EYE_DISQUALIFY_THRESHOLD_25G, TXS_ATTR_VALUE_U32_LIST};
        case PLTFM_ATTR_RX_GAINSHAPE1:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_GAINSHAPE1, TXS_ATTR_VALUE_U32_LIST};
        case PLTFM_ATTR_RX_GAINSHAPE2:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_GAINSHAPE2, TXS_ATTR_VALUE_U32_LIST};
        case PLTFM_ATTR_RX_CTLE_BW:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_CTLE_BW, TXS_ATTR_VALUE_U8_LIST};
        case PLTFM_ATTR_RX_CTLE_HF:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_CTLE_HF, TXS_ATTR_VALUE_U8_LIST};
        case PLTFM_ATTR_RX_CTLE_LF:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_RX_CTLE_LF, TXS_ATTR_VALUE_U8_LIST};
        case PLTFM_ATTR_TX_EQ_ATTN:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_TX_EQ_ATTN, TXS_ATTR_VALUE_I8_LIST};
        case PLTFM_ATTR_TX_EQ_POST:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_TX_EQ_POST, TXS_ATTR_VALUE_I8_LIST};
        case PLTFM_ATTR_TX_EQ_PRE1:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_TX_EQ_PRE1, TXS_ATTR_VALUE_I8_LIST};
        case PLTFM_ATTR_TX_EQ_PRE2:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_TX_EQ_PRE2, TXS_ATTR_VALUE_I8_LIST};
        case PLTFM_ATTR_TX_EQ_PRE3:
            return (xlate_t){SCOPE_LANE, TXS_DEVPORT_ATTR_TX_EQ_PRE3, TXS_ATTR_VALUE_I8_LIST};
        /* Types without an SDK counterpart here are skipped by the translation without a log line. */
        default:
            return (xlate_t){SCOPE_NONE, 0, 0};
    }
}

/* Stores v as element idx of a per-lane list, cut to the element width. */
static void lane_store(txs_attr_t* rec, uint32_t idx, long v) {
    /* idx must be below the count the list was made with; the translation guarantees it by
       checking the lane range first. Values are not range-checked: 300 stored in a U8 list becomes
       44. */
    switch (rec->bitmap) {
        case TXS_ATTR_VALUE_I8_LIST:
            rec->value.i8_list.arr[idx] = (int8_t)v;
            break;
        case TXS_ATTR_VALUE_U8_LIST:
            rec->value.u8_list.arr[idx] = (uint8_t)v;
            break;
        case TXS_ATTR_VALUE_U32_LIST:
            rec->value.u32_list.arr[idx] = (uint32_t)v;
            break;
        default:
            break;
    }
}

/* A zeroed list of n elements of the record's kind; 0 on allocation failure. */
static int lane_list_make(txs_attr_t* rec, txs_attr_value_bitmap_t kind, uint32_t n) {
    /* Set before the allocation, so that cleanup after a failure recognises the record as a list.
       Its arr is then NULL, which free accepts. */
    rec->bitmap = kind;
    switch (kind) {
        case TXS_ATTR_VALUE_I8_LIST:
            rec->value.i8_list.count = n;
            /* Zeroed memory matters, as a lane for which the database has no entry keeps the value
               0. */
            rec->value.i8_list.arr = calloc(n, sizeof(int8_t));
            return rec->value.i8_list.arr != NULL;
        case TXS_ATTR_VALUE_U8_LIST:
            rec->value.u8_list.count = n;
            rec->value.u8_list.arr = calloc(n, sizeof(uint8_t));
            return rec->value.u8_list.arr != NULL;
        default:
            rec->value.u32_list.count = n;
            rec->value.u32_list.arr = calloc(n, sizeof(uint32_t));
            return rec->value.u32_list.arr != NULL;
    }
}

/* Text without leading digits gives 0, and anything after the number is ignored, so "12abc" gives
   12. */
static long decimal(const char* text) { return strtol(text, NULL, 10); }

/* Records list under name in intf_db, replacing a list the port still has
 * so none is lost; nothing is recorded when the table is full. */
static void intf_db_record(const char* name, txs_attr_t* list, uint32_t attr_num) {
    pthread_mutex_lock(&intf_db_lock);
    int slot = -1;
    /* The port's own entry takes precedence over a free slot seen earlier, so the scan can't stop
       at the first free one. With slot 0 free and the port in slot 3, slot becomes 0 and then 3;
       stopping at 0 would leave the port recorded twice. */
    for (int i = 0; i < PLTFM_INTF_DB_SIZE; i++) {
        if (intf_db[i].intf_name[0] && strcmp(intf_db[i].intf_name, name) == 0) {
            /* Ends the life of the list an earlier pre-init returned for this name. */
            sdk_list_free(intf_db[i].attr_ptr, intf_db[i].attr_num);
            slot = i;
            break;
        }
        if (slot < 0 && !intf_db[i].intf_name[0]) slot = i;
    }
    if (slot >= 0) {
        snprintf(intf_db[slot].intf_name, sizeof(intf_db[slot].intf_name), "%s", name);
        intf_db[slot].attr_num = attr_num;
        intf_db[slot].attr_ptr = list;
    } else {
        PI_LOG("intf_db is full, list of %s not recorded", name);
    }
    pthread_mutex_unlock(&intf_db_lock);
}

/* Walks the entries in order, tracking the lane they belong to, and makes one SDK record per
   database type. sdk_count is the capacity on entry and the number of records on success.
   sdk_attrs must be a zeroed heap array, because intf_db takes it over and later releases it with
   free. Returns 1 when memory runs out, with the array still the caller's. */
int pltfm_serdes_parameters_translate(pltfm_port_t port, const pltfm_attr_t* attrs, uint32_t attr_count,
                                      txs_attr_t* sdk_attrs, uint32_t* sdk_count) {
    if (!attrs || !sdk_attrs || !sdk_count || port.cur_num_lanes <= 0) return PLTFM_INVAL;
    uint32_t capacity = *sdk_count, used = 0;
    /* Record index of each database type, -1 until produced. */
    int made[PLTFM_ATTR_MAX];
    for (int i = 0; i < PLTFM_ATTR_MAX; i++) made[i] = -1;
    /* Entries that come before any lane entry count for the port's first lane. */
    long lane = port.cur_start_lane;

    for (uint32_t i = 0; i < attr_count; i++) {
        const pltfm_attr_t* a = &attrs[i];
        /* A lane entry is a marker for the ones after it. For a port with lanes 4 to 7, the
           entries lane 4, post -3, lane 5, post -2 give a single record whose elements 0 and 1 are
           -3 and -2. */
        if (a->key == PLTFM_ATTR_LANE) {
            char* end;
            lane = strtol(a->value, &end, 10);
            /* A lane without digits becomes -1, below a valid start lane, so the entries after it
               are dropped until the next lane entry. */
            if (end == a->value) lane = -1;
            continue;
        }
        /* Keeps the index into made within bounds; the cast turns a negative key into a large
           number, so one comparison covers both ends. */
        if ((unsigned)a->key >= PLTFM_ATTR_MAX) continue;
        xlate_t x = xlate_of(a->key);
        if (x.scope == SCOPE_NONE) continue;
        int first = lane == port.cur_start_lane;
        if (lane < port.cur_start_lane || lane >= port.cur_start_lane + port.cur_num_lanes) {
            PI_LOG("lane %ld outside lanes %d..%d, %s ignored", lane, port.cur_start_lane,
                   port.cur_start_lane + port.cur_num_lanes - 1, a->value);
            continue;
        }
        /* A single-value type counts only on the first lane, and its first value stays. A per-lane
           type must also appear on the first lane first, since that entry creates the record, but
           afterwards a repeated lane overwrites its element. */
        if (x.scope != SCOPE_LANE) {
            if (!first || made[a->key] >= 0) continue;
        } else if (made[a->key] < 0 && !first) {
            PI_LOG("attribute %d first met on lane %ld, ignored", (int)a->key, lane);
            continue;
        }
        if (made[a->key] < 0) {
            /* Only types that still need a record are turned away; lists already made go on taking
               values for further lanes. */
            if (used >= capacity) {
                PI_LOG("SDK attribute list full (%u), attribute %d ignored", capacity, (int)a->key);
                continue;
            }
            txs_attr_t* rec = &sdk_attrs[used];
            memset(rec, 0, sizeof(*rec));
            rec->id = x.id;
            switch (x.scope) {
                case SCOPE_FIRST_U32:
                    rec->value.u32 = (uint32_t)decimal(a->value);
                    rec->bitmap = TXS_ATTR_VALUE_U32;
                    break;
                case SCOPE_FIRST_EFFORT:
                    rec->value.u32 = tune_effort(a->value);
                    rec->bitmap = TXS_ATTR_VALUE_U32;
                    break;
                case SCOPE_FIRST_BOOL:
                    /* Exactly "TRUE" gives 1, any other text gives 0. */
                    rec->value.data = strcmp(a->value, "TRUE") == 0;
                    rec->bitmap = TXS_ATTR_VALUE_DATA;
                    break;
                case SCOPE_FIRST_AN_LIST:
                    /* The SDK expects a list here, so the single number is wrapped in an array of
                       one element, allocated separately and freed with the record. */
                    rec->bitmap = TXS_ATTR_VALUE_DEVPORT_AN_BP_TECH_ABILITY_LIST;
                    rec->value.devport_an_bp_tech_ability_list.count = 1;
                    rec->value.devport_an_bp_tech_ability_list.arr = malloc(sizeof(txs_devport_an_bp_tech_ability_t));
                    if (!rec->value.devport_an_bp_tech_ability_list.arr) goto oom;
                    rec->value.devport_an_bp_tech_ability_list.arr[0] = (uint32_t)decimal(a->value);
                    break;
                case SCOPE_LANE:
                    if (x.id == TXS_DEVPORT_ATTR_TX_EQ_ATTN)
                        PI_LOG("tx_eq_attn lane=%d cur_num_lanes=%d", port.cur_start_lane, port.cur_num_lanes);
                    if (!lane_list_make(rec, x.list_kind, (uint32_t)port.cur_num_lanes)) goto oom;
                    break;
                default:
                    break;
            }
            /* used advances only once the record is complete, so after a failed allocation the
               half-made record sits at index used. */
            made[a->key] = (int)used++;
        }
        if (x.scope == SCOPE_LANE)
            lane_store(&sdk_attrs[made[a->key]], (uint32_t)(lane - port.cur_start_lane), decimal(a->value));
    }

    /* Recorded only after the whole translation succeeded, so a failure leaves the port's earlier
       list in place. The length passed is the capacity; the records past used are zeroed and cost
       nothing when freed. */
    intf_db_record(port.intf_name, sdk_attrs, capacity);
    *sdk_count = used;
    return PLTFM_SUCCESS;

oom:
    PI_LOG("FATAL: malloc failed");
    /* Runs up to and including used to cover the half-made record; its array pointer is NULL, so
       freeing it does nothing. */
    for (uint32_t i = 0; i <= used && i < capacity; i++) {
        txs_attr_value_t* v = &sdk_attrs[i].value;
        /* All list kinds are freed through u32_list, which relies on arr lying at the same place
           in each list member of the union. */
        if (sdk_attrs[i].bitmap & (TXS_ATTR_VALUE_I8_LIST | TXS_ATTR_VALUE_U8_LIST | TXS_ATTR_VALUE_U32_LIST |
                                   TXS_ATTR_VALUE_DEVPORT_AN_BP_TECH_ABILITY_LIST))
            free(v->u32_list.arr);
        /* Leaves no pointer to freed memory behind, so the caller has only the record array to
           release. */
        memset(&sdk_attrs[i], 0, sizeof(sdk_attrs[i]));
    }
    return 1;
}

/* Leaves its arguments untouched and returns 0 for any input. */
int pltfm_an_lt_validate(pltfm_attr_t* attrs, uint32_t* count, txs_attr_t* sdk_attrs, uint32_t* sdk_count) {
    (void)attrs;
    (void)count;
    (void)sdk_attrs;
    (void)sdk_count;
    return 0;
}

/* Releases the port's list first and then takes the transceiver down, so the list is gone even
   when the second step fails. A name without an entry is no error at the first step; the result
   comes from the transceiver call alone. */
int pltfm_port_down(const char* intf_name) {
    PI_LOG("In pltfm_port_down (intf_name=%s)", intf_name ? intf_name : "(null)");
    if (!intf_name) {
        PI_LOG("Invalid input value.");
        return PLTFM_INVAL;
    }
    pthread_mutex_lock(&intf_db_lock);
    for (int i = 0; i < PLTFM_INTF_DB_SIZE; i++) {
        if (intf_db[i].intf_name[0] && strcmp(intf_db[i].intf_name, intf_name) == 0) {
            sdk_list_free(intf_db[i].attr_ptr, intf_db[i].attr_num);
            memset(&intf_db[i], 0, sizeof(intf_db[i]));
            break;
        }
    }
    /* Released before the transceiver call, so other ports' callbacks don't wait for the table
       while it runs. */
    pthread_mutex_unlock(&intf_db_lock);

    pltfm_port_t port;
    /* Only the name is filled in; group and lanes stay 0, as this callback gets no attributes from
       the SDK. */
    memset(&port, 0, sizeof(port));
    snprintf(port.intf_name, sizeof(port.intf_name), "%s", intf_name);
    /* snprintf cuts a name that doesn't fit, and the cut name could be another port's, so such a
       name is refused instead of taking the wrong port down. */
    int rc = strlen(intf_name) < sizeof(port.intf_name) ? pltfm_transceiver_configure(port, PLTFM_PORT_DOWN)
                                                        : PLTFM_NOTFOUND;
    if (rc != PLTFM_SUCCESS)
        PI_LOG("pltfm_transceiver_configure failed rc=%d", rc);
    else
        PI_LOG("pltfm_transceiver_configure Success");
    return rc;
}

/* Polls every ten ticks and reloads when the trigger file appears, not while it stays. If it is
   there at polls 1 to 3, missing at 4 and back at 5, the settings are reloaded at 1 and 5. */
void* pltfm_csv_rescan(void* arg) {
    (void)arg;
    int was_open = 0;
    for (;;) {
        pltfm_sleep_ticks(10);
        /* A file that can't be opened for whatever reason counts as absent. The "e" flag is
           glibc's close-on-exec. */
        FILE* f = fopen(PLTFM_CSV_RESCAN_FILE, "re");
        if (f && !was_open) {
            PI_LOG("Starting CSV rescan...");
            /* Built aside and swapped in whole: a broken directory leaves the
             * loaded settings answering. */
            int rc = pi_database_reload(PLTFM_CSV_DIR);
            if (rc != PLTFM_SUCCESS) {
                PI_LOG("pltfm_parser_database_init failed rc=%d", rc);
                PI_LOG("Error: CSV rescan failed");
            } else {
                PI_LOG("CSV rescan successful!");
            }
        }
        /* Updated whether or not the reload worked, so a failed one is not repeated until the file
           has been missing at one poll and is then found again. */
        was_open = f != NULL;
        if (f) fclose(f);
    }
    return NULL;
}
