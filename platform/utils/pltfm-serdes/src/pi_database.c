/*
 * The serdes settings tree, its load, unload, row insertion and lookup.
 *
 * Locking: serdes_db_lock guards serdes_db_p. A lookup holds it shared for
 * its whole walk; a load or unload holds it exclusively. Trees are freed
 * only through pi_tree_free, which clears the pointer it is given, so a
 * failed add and the load that called it never free twice.
 */
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "pi_internal.h"
#include "pi_log.h"

const char* const pi_key_name_cable_type_p = "CABLE TYPE";
const char* const pi_key_name_vendor_p = "VENDOR";
const char* const pi_key_name_speed_p = "SPEED";
const char* const pi_key_name_encoding_p = "ENCODING";
const char* const pi_key_name_front_port_p = "FRONT PORT";
const char* const pi_key_name_lane_p = "LANE";

/* NULL stands for no database loaded: pi_database_get and deinit_locked test this pointer and
   nothing else. Read or replace it only with serdes_db_lock held. */
static pi_cable_type_entry_t* serdes_db_p = NULL;
static pthread_rwlock_t serdes_db_lock;
static pthread_once_t serdes_db_lock_once = PTHREAD_ONCE_INIT;

/* Writers first: the SDK looks ports up continuously, and a reload must not
 * wait for a gap between lookups that may never come. */
static void lock_init(void) {
    /* The lock is set up at run time because its kind has to be chosen through an attribute
       object. With glibc the NONRECURSIVE kind is the one that really lets waiting writers go
       first. The price is that a thread already holding the lock shared must not take it shared
       again, since it could block behind a waiting writer that is itself waiting for that thread. */
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&serdes_db_lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

/* Both lock helpers run lock_init through pthread_once, so the first caller on whichever thread
   prepares the lock and no separate setup call is needed. Take the lock through these helpers, not
   directly, or it may be used before it is initialised. */
static void db_rdlock(void) {
    pthread_once(&serdes_db_lock_once, lock_init);
    pthread_rwlock_rdlock(&serdes_db_lock);
}

static void db_wrlock(void) {
    pthread_once(&serdes_db_lock_once, lock_init);
    pthread_rwlock_wrlock(&serdes_db_lock);
}

/* The comparison is case sensitive and bounded by the array size, so a caller's key that fills the
   array without a terminator is not read past its end. */
static int same_key(const pltfm_attr_t* a, const pltfm_attr_t* b) {
    return strncmp(a->value, b->value, PLTFM_ATTR_VALUE_SIZE) == 0;
}

/* Copies the full array and then forces a terminator into the last byte, so a source value with no
   terminator loses its last character. Stored keys and attributes can therefore be treated as C
   strings. */
static void copy_key(pltfm_attr_t* dst, const pltfm_attr_t* src) {
    dst->key = src->key;
    memcpy(dst->value, src->value, PLTFM_ATTR_VALUE_SIZE);
    dst->value[PLTFM_ATTR_VALUE_SIZE - 1] = '\0';
}

/* Finds the entry with key k among the children of parent (a list of
 * records of type T, whose next pointer is member NEXT), or creates it at the
 * head of the list. */
#define FIND_OR_PREPEND(T, NEXT, parent, head, k, out)        \
    do {                                                      \
        T* e_ = pi_index_find((parent), (k));                 \
        if (e_ == NULL) {                                     \
            e_ = calloc(1, sizeof(T));                        \
            if (e_ == NULL) {                                 \
                PI_LOG("malloc failed");                      \
                return PLTFM_MEMORY;                          \
            }                                                 \
            copy_key(&e_->attr, (k));                         \
            e_->NEXT = (head);                                \
            (head) = e_;                                      \
            if (pi_index_put((parent), e_, e_->attr.value)) { \
                PI_LOG("malloc failed");                      \
                return PLTFM_MEMORY;                          \
            }                                                 \
        }                                                     \
        (out) = e_;                                           \
    } while (0)

/* Positions of the six row keys; -1 for a missing one. */
static pltfm_status_t locate_row_keys(const pltfm_attr_t* keys, uint32_t count, int pos[PI_KEY_IDX_MAX]) {
    /* The caller may pass the keys in any order. If LANE comes first, pos[PI_KEY_IDX_LANE] becomes
       0, and later code reaches the key as keys[pos[...]]. */
    for (int i = 0; i < PI_KEY_IDX_MAX; i++) pos[i] = -1;
    for (uint32_t i = 0; i < count; i++) {
        switch (keys[i].key) {
            case PLTFM_ATTR_CABLE_TYPE:
                pos[PI_KEY_IDX_CABLE_TYPE] = (int)i;
                break;
            case PLTFM_ATTR_VENDOR:
                pos[PI_KEY_IDX_VENDOR] = (int)i;
                break;
            case PLTFM_ATTR_SPEED:
                pos[PI_KEY_IDX_SPEED] = (int)i;
                break;
            case PLTFM_ATTR_ENCODING:
                pos[PI_KEY_IDX_ENCODING] = (int)i;
                break;
            case PLTFM_ATTR_FRONT_PORT:
                pos[PI_KEY_IDX_FRONT_PORT] = (int)i;
                break;
            case PLTFM_ATTR_LANE:
                pos[PI_KEY_IDX_LANE] = (int)i;
                break;
            default:
                PI_LOG("unknown key %d", keys[i].key);
                return PLTFM_PARAM;
        }
    }
    /* This also catches duplicates. The caller passes exactly PI_KEY_IDX_MAX keys, so giving
       VENDOR twice leaves some other position at -1 and the row is refused. */
    for (int i = 0; i < PI_KEY_IDX_MAX; i++) {
        if (pos[i] < 0) {
            PI_LOG("required key not provided [%d, %d, %d, %d, %d, %d]", pos[0], pos[1], pos[2], pos[3], pos[4],
                   pos[5]);
            return PLTFM_PARAM;
        }
    }
    return PLTFM_SUCCESS;
}

/* pi_tree_add_row with the tree's index held. */
static pltfm_status_t add_row_indexed(pi_cable_type_entry_t** root, const pltfm_attr_t* keys, const int* pos,
                                      const pltfm_attr_t* values, uint32_t value_count) {
    pi_cable_type_entry_t* cte;
    pi_vendor_name_entry_t* vne;
    pi_lane_speed_entry_t* lse;
    pi_encoding_entry_t* ee;
    pi_front_panel_port_entry_t* fppe;
    /* Each step descends one level, using the entry just found as the parent of the next; the top
       level has no parent entry, so root itself takes that role. The macro returns from this
       function when memory runs out. A new entry is linked into its list before it is put in the
       index, so if the index step fails the entry is still reachable and pi_tree_free can release
       it. */
    FIND_OR_PREPEND(pi_cable_type_entry_t, cte_next_p, root, *root, &keys[pos[PI_KEY_IDX_CABLE_TYPE]], cte);
    FIND_OR_PREPEND(pi_vendor_name_entry_t, vne_next_p, cte, cte->vendor_name_p, &keys[pos[PI_KEY_IDX_VENDOR]], vne);
    FIND_OR_PREPEND(pi_lane_speed_entry_t, lse_next_p, vne, vne->lane_speed_p, &keys[pos[PI_KEY_IDX_SPEED]], lse);
    FIND_OR_PREPEND(pi_encoding_entry_t, ee_next_p, lse, lse->encoding_p, &keys[pos[PI_KEY_IDX_ENCODING]], ee);
    FIND_OR_PREPEND(pi_front_panel_port_entry_t, fppe_next_p, ee, ee->front_panel_port_p,
                    &keys[pos[PI_KEY_IDX_FRONT_PORT]], fppe);

    /* Lanes are appended at the tail, unlike the other levels, because pi_lane_serdes_attr_get_all
       selects them by their position in the list. Prepending would reverse the lanes a lookup
       returns. The index remembers the last lane, which saves walking the list for each new one. */
    const pltfm_attr_t* lane_key = &keys[pos[PI_KEY_IDX_LANE]];
    pi_lane_entry_t* le = pi_index_find(fppe, lane_key);
    if (le == NULL) {
        le = calloc(1, sizeof(*le));
        if (le == NULL) {
            PI_LOG("malloc failed");
            return PLTFM_MEMORY;
        }
        copy_key(&le->attr, lane_key);
        pi_lane_entry_t* last = pi_index_last_lane(fppe);
        if (last)
            last->le_next_p = le;
        else
            fppe->lane_p = le;
        if (pi_index_put(fppe, le, le->attr.value) || pi_index_set_last_lane(fppe, le)) {
            PI_LOG("malloc failed");
            return PLTFM_MEMORY;
        }
    }
    /* A lane gets its attributes once. A second row with the same six keys lands on the same entry
       and is refused instead of replacing the first. */
    if (le->serdes_attr_p != NULL) {
        PI_LOG("lane entry has existing SerDes attributes");
        return PLTFM_EXIST;
    }
    /* Slot 0 repeats the lane key and the values follow it. A row with 3 values is stored with a
       count of 4, so a lookup over 4 such lanes needs room for 16 attributes, not 12. */
    le->serdes_attr_p = calloc((size_t)value_count + 1, sizeof(pltfm_attr_t));
    if (le->serdes_attr_p == NULL) {
        PI_LOG("malloc failed");
        return PLTFM_MEMORY;
    }
    copy_key(&le->serdes_attr_p[0], &le->attr);
    for (uint32_t i = 0; i < value_count; i++) copy_key(&le->serdes_attr_p[i + 1], &values[i]);
    le->serdes_attr_count = value_count + 1;
    return PLTFM_SUCCESS;
}

/* Adds one row below *root, which may be NULL for an empty tree. The caller must have exclusive
   use of that tree. On failure, entries already created stay linked and nothing is freed here;
   discarding the tree is left to the caller. */
pltfm_status_t pi_tree_add_row(pi_cable_type_entry_t** root, const pltfm_attr_t* keys, uint32_t key_count,
                               const pltfm_attr_t* values, uint32_t value_count) {
    if (keys == NULL || values == NULL || key_count != PI_KEY_IDX_MAX || value_count == 0) {
        PI_LOG("invalid key count %u or value count %u", key_count, value_count);
        return PLTFM_PARAM;
    }
    int pos[PI_KEY_IDX_MAX];
    pltfm_status_t rc = locate_row_keys(keys, key_count, pos);
    if (rc != PLTFM_SUCCESS) return rc;
    /* The keys are checked before the index is begun, so a malformed row changes nothing. The
       insertion is a separate function because its macros return early on failure; whichever way
       it leaves, pi_index_end still runs. */
    if (pi_index_begin(root) != 0) {
        PI_LOG("malloc failed");
        return PLTFM_MEMORY;
    }
    rc = add_row_indexed(root, keys, pos, values, value_count);
    pi_index_end(root);
    return rc;
}

/* The next pointer is read before the entry is freed, and children go before their parent because
   the parent holds the only link to them. The free_children argument is expanded inside the loop,
   so it can refer to the current entry as e_. An empty list is a no-op. */
#define FREE_LIST(T, NEXT, head, free_children) \
    do {                                        \
        T* e_ = (head);                         \
        while (e_) {                            \
            T* n_ = e_->NEXT;                   \
            free_children;                      \
            free(e_);                           \
            e_ = n_;                            \
        }                                       \
    } while (0)

/* From here up to pi_tree_free, each helper frees one level and calls the helper below it for the
   children. The call depth follows the number of levels, not the number of rows. */
static void free_lanes(pi_lane_entry_t* l) { FREE_LIST(pi_lane_entry_t, le_next_p, l, free(e_->serdes_attr_p)); }
static void free_ports(pi_front_panel_port_entry_t* p) {
    FREE_LIST(pi_front_panel_port_entry_t, fppe_next_p, p, free_lanes(e_->lane_p));
}
static void free_encodings(pi_encoding_entry_t* p) {
    FREE_LIST(pi_encoding_entry_t, ee_next_p, p, free_ports(e_->front_panel_port_p));
}
static void free_speeds(pi_lane_speed_entry_t* p) {
    FREE_LIST(pi_lane_speed_entry_t, lse_next_p, p, free_encodings(e_->encoding_p));
}
static void free_vendors(pi_vendor_name_entry_t* p) {
    FREE_LIST(pi_vendor_name_entry_t, vne_next_p, p, free_speeds(e_->lane_speed_p));
}

/* The index was handed pointers to the entries and to their key text, so it is told to forget the
   tree while those are still valid, before the first free. */
void pi_tree_free(pi_cable_type_entry_t** root) {
    pi_cable_type_entry_t* r = *root;
    pi_index_forget(root, r);
    *root = NULL;
    FREE_LIST(pi_cable_type_entry_t, cte_next_p, r, free_vendors(e_->vendor_name_p));
}

/* pi_database_deinit with the write lock held. */
static pltfm_status_t deinit_locked(void) {
    if (serdes_db_p == NULL) {
        PI_LOG("SerDes database is already deinited");
        return PLTFM_UNINIT;
    }
    pi_tree_free(&serdes_db_p);
    return PLTFM_SUCCESS;
}

/* A second call in a row finds the pointer already NULL and returns PLTFM_UNINIT without touching
   anything. */
pltfm_status_t pi_database_deinit(void) {
    db_wrlock();
    pltfm_status_t rc = deinit_locked();
    pthread_rwlock_unlock(&serdes_db_lock);
    return rc;
}

/* Refuses to load over an existing tree; pi_database_reload is the call that replaces one. The
   rows go straight into serdes_db_p, so the write lock is held for the whole parse, and lookups
   wait until the tree is complete or has been discarded. Code run by the parser must not call a
   function here that takes the lock again. */
pltfm_status_t pi_database_init(const char* dir) {
    db_wrlock();
    if (serdes_db_p != NULL) {
        pthread_rwlock_unlock(&serdes_db_lock);
        PI_LOG("SerDes database is already inited");
        return PLTFM_EXIST;
    }
    pltfm_status_t rc = pi_csv_parse_dir_into(dir, &serdes_db_p);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("deinit due to error %d", rc);
        pi_tree_free(&serdes_db_p);
    }
    pthread_rwlock_unlock(&serdes_db_lock);
    return rc;
}

/* Parses into a private tree without holding the lock, so lookups carry on against the current
   one. If parsing fails, only the private tree is dropped and the current data stays in use. It
   also works when nothing is loaded yet. */
pltfm_status_t pi_database_reload(const char* dir) {
    pi_cable_type_entry_t* fresh = NULL;
    pltfm_status_t rc = pi_csv_parse_dir_into(dir, &fresh);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("deinit due to error %d", rc);
        pi_tree_free(&fresh);
        return rc;
    }
    /* Getting the write lock means that no lookup is still walking the old tree, and later ones
       start from the new pointer. The old tree is then unreachable to others, so the slow freeing
       can happen after the unlock. */
    db_wrlock();
    pi_cable_type_entry_t* old = serdes_db_p;
    serdes_db_p = fresh;
    pthread_rwlock_unlock(&serdes_db_lock);
    pi_tree_free(&old);
    return PLTFM_SUCCESS;
}

/* Unlike pi_database_init, this accepts a tree that is already loaded and passes it to the parser
   as the root to add to. */
pltfm_status_t pi_csv_file_parse_all(const char* dir) {
    db_wrlock();
    pltfm_status_t rc = pi_csv_parse_dir_into(dir, &serdes_db_p);
    pthread_rwlock_unlock(&serdes_db_lock);
    return rc;
}

/* Any failure discards the whole database, not just the row. Even a wrong key count or a duplicate
   row empties it, and lookups then return PLTFM_UNINIT until data is loaded or added again. */
pltfm_status_t pi_database_add_row(const pltfm_attr_t* keys, uint32_t key_count, const pltfm_attr_t* values,
                                   uint32_t value_count) {
    db_wrlock();
    pltfm_status_t rc = pi_tree_add_row(&serdes_db_p, keys, key_count, values, value_count);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("deinit due to error %d", rc);
        pi_tree_free(&serdes_db_p);
    }
    pthread_rwlock_unlock(&serdes_db_lock);
    return rc;
}

/* A whole decimal number from 0 to INT_MAX, else -1. */
static int decimal_value(const char* text) {
    char buf[PLTFM_ATTR_VALUE_SIZE];
    memcpy(buf, text, PLTFM_ATTR_VALUE_SIZE);
    buf[PLTFM_ATTR_VALUE_SIZE - 1] = '\0';
    /* strtol would accept leading blanks and a sign, so the first character has to be a digit.
       This turns away an empty value, " 5", "+5" and "-1". */
    if (buf[0] < '0' || buf[0] > '9') return -1;
    errno = 0;
    char* end = NULL;
    long v = strtol(buf, &end, 10);
    /* The end check rejects trailing text such as "12x". The INT_MAX check is needed where long is
       wider than int, because such a value would not set errno. */
    if (errno != 0 || *end != '\0' || v < 0 || v > INT_MAX) return -1;
    return (int)v;
}

/* Walks one list linearly, without the index that insertion uses. On a miss it returns
   PLTFM_NOTFOUND from the enclosing function, so that function must hold nothing that needs
   releasing; the lock is released by pi_database_get. */
#define FIND_EXACT(T, NEXT, head, k, out)                                              \
    do {                                                                               \
        T* e_ = (head);                                                                \
        while (e_ && !same_key(&e_->attr, (k))) e_ = e_->NEXT;                         \
        if (e_ == NULL) {                                                              \
            PI_LOG("entry not found for key %.*s", PLTFM_ATTR_VALUE_SIZE, (k)->value); \
            return PLTFM_NOTFOUND;                                                     \
        }                                                                              \
        (out) = e_;                                                                    \
    } while (0)

/* Copies the attributes of up to count lanes, beginning at list position start. Both are positions
   in insertion order, not lane keys: start 4 and count 4 select the fifth to the eighth lane. If
   the list ends sooner, the lanes that exist are returned with success, possibly none. */
static pltfm_status_t pi_lane_serdes_attr_get_all(const pi_front_panel_port_entry_t* port, int start, int count,
                                                  pltfm_attr_t* values, uint32_t* value_count) {
    if (port->lane_p == NULL) {
        PI_LOG("lane entry is null");
        return PLTFM_UNINIT;
    }
    uint32_t capacity = *value_count;
    uint64_t total = 0;
    int copying = 1;
    /* The sum is done in long long because start and count can each be as large as INT_MAX. */
    long long end = (long long)start + count;
    long long position = 0;
    for (const pi_lane_entry_t* le = port->lane_p; le && position < end; le = le->le_next_p, position++) {
        /* This test comes before the skip below it, so a lane without attributes ahead of start
           fails the request too. */
        if (le->serdes_attr_p == NULL) {
            PI_LOG("serdes attribute is null for lane %.*s", PLTFM_ATTR_VALUE_SIZE, le->attr.value);
            return PLTFM_UNINIT;
        }
        if (position < start) continue;
        /* Once a lane does not fit, copying stops but counting goes on, so the caller learns the
           full size needed. With room for 10 and two lanes of 6, the first lane is copied,
           value_count becomes 12 and the result is PLTFM_LENGTH_MISMATCH. The caller can retry
           with 12 slots. */
        if (copying && total + le->serdes_attr_count <= capacity)
            memcpy(values + total, le->serdes_attr_p, le->serdes_attr_count * sizeof(pltfm_attr_t));
        else
            copying = 0;
        total += le->serdes_attr_count;
    }
    *value_count = total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
    if (total > capacity) {
        PI_LOG("length mismatch getting serdes attribute. required count %u, provided count %u", *value_count,
               capacity);
        return PLTFM_LENGTH_MISMATCH;
    }
    return PLTFM_SUCCESS;
}

/* Needs the lock held and a non-NULL tree. The copies it makes go into the caller's buffer, and
   value_count is left unchanged if it fails before reaching the lanes. */
static pltfm_status_t get_locked(const pltfm_attr_t* keys, uint32_t key_count, pltfm_attr_t* values,
                                 uint32_t* value_count) {
    /* The slots follow the levels of the tree from cable type down to front port. The lane key has
       no slot because here it is a starting position, parsed as a number and not matched against
       stored lane keys. */
    int pos[5] = {-1, -1, -1, -1, -1};
    int lanes = -1, start = -1;
    for (uint32_t i = 0; i < key_count; i++) {
        switch (keys[i].key) {
            case PLTFM_ATTR_CABLE_TYPE:
                pos[0] = (int)i;
                break;
            case PLTFM_ATTR_VENDOR:
                pos[1] = (int)i;
                break;
            case PLTFM_ATTR_SPEED:
                pos[2] = (int)i;
                break;
            case PLTFM_ATTR_ENCODING:
                pos[3] = (int)i;
                break;
            case PLTFM_ATTR_FRONT_PORT:
                pos[4] = (int)i;
                break;
            case PLTFM_ATTR_LANE:
                start = decimal_value(keys[i].value);
                break;
            case PLTFM_ATTR_NUM_LANES:
                lanes = decimal_value(keys[i].value);
                break;
            default:
                PI_LOG("unknown key type %d", keys[i].key);
                return PLTFM_PARAM;
        }
    }
    /* A missing number and an unreadable one both show up as -1, so a lane count of "4x" is
       reported like an absent key. With the key count fixed by pi_database_get, a repeated key
       leaves another one missing and also ends here. */
    if (pos[0] < 0 || pos[1] < 0 || pos[2] < 0 || pos[3] < 0 || pos[4] < 0 || lanes < 0 || start < 0) {
        PI_LOG("required key not provided [%d, %d, %d, %d, %d, %d, %d]", pos[0], pos[1], pos[2], pos[3], pos[4], lanes,
               start);
        return PLTFM_PARAM;
    }

    const pi_cable_type_entry_t* cte;
    FIND_EXACT(pi_cable_type_entry_t, cte_next_p, serdes_db_p, &keys[pos[0]], cte);

    /* Vendor is the one level matched without regard to case, so "acme" finds "ACME", and the one
       with a fallback. GENERIC is tried only when the vendor is absent under this cable type; a
       known vendor lacking the requested speed, encoding or port gives PLTFM_NOTFOUND. */
    const pi_vendor_name_entry_t* vne = cte->vendor_name_p;
    while (vne && strncasecmp(vne->attr.value, keys[pos[1]].value, PLTFM_ATTR_VALUE_SIZE) != 0) vne = vne->vne_next_p;
    if (vne == NULL) {
        PI_LOG("vendor name entry not found for key %.*s, using vendor name GENERIC instead", PLTFM_ATTR_VALUE_SIZE,
               keys[pos[1]].value);
        vne = cte->vendor_name_p;
        while (vne && strncmp(vne->attr.value, "GENERIC", PLTFM_ATTR_VALUE_SIZE) != 0) vne = vne->vne_next_p;
        if (vne == NULL) {
            PI_LOG("entry not found for key %.*s", PLTFM_ATTR_VALUE_SIZE, keys[pos[1]].value);
            return PLTFM_NOTFOUND;
        }
    }

    const pi_lane_speed_entry_t* lse;
    const pi_encoding_entry_t* ee;
    const pi_front_panel_port_entry_t* fppe;
    FIND_EXACT(pi_lane_speed_entry_t, lse_next_p, vne->lane_speed_p, &keys[pos[2]], lse);
    FIND_EXACT(pi_encoding_entry_t, ee_next_p, lse->encoding_p, &keys[pos[3]], ee);
    FIND_EXACT(pi_front_panel_port_entry_t, fppe_next_p, ee->front_panel_port_p, &keys[pos[4]], fppe);
    return pi_lane_serdes_attr_get_all(fppe, start, lanes, values, value_count);
}

/* Takes the six row keys plus the number of lanes. On entry *value_count is the capacity of values
   and must not be zero; after a successful or too-short copy it holds the number of attributes
   selected. */
pltfm_status_t pi_database_get(const pltfm_attr_t* keys, uint32_t key_count, pltfm_attr_t* values,
                               uint32_t* value_count) {
    if (keys == NULL || values == NULL || value_count == NULL || key_count != PI_KEY_IDX_MAX + 1 || *value_count == 0) {
        PI_LOG("invalid key count %u or value count %u", key_count, value_count ? *value_count : 0);
        return PLTFM_PARAM;
    }
    db_rdlock();
    pltfm_status_t rc;
    /* The pointer is tested under the lock, so the tree cannot be unloaded or swapped between this
       test and the walk. */
    if (serdes_db_p == NULL) {
        PI_LOG("SerDes database is not inited");
        rc = PLTFM_UNINIT;
    } else {
        rc = get_locked(keys, key_count, values, value_count);
    }
    pthread_rwlock_unlock(&serdes_db_lock);
    return rc;
}
