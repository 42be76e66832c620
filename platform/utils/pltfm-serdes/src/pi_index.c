/*
 * Index of the settings tree being built: (parent entry, key text) to the
 * child entry, and each port's last lane, so adding a row costs the same
 * however long the lists of its port or lanes already are. The lists stay
 * the tree; the index only finds places in them.
 *
 * It describes one tree at a time, the one whose root an add names. An add
 * to another tree (or to a tree whose head has changed without it) builds
 * the index again from that tree first, so it never answers for entries it
 * has not seen; freeing the indexed tree empties it. Guarded by its own
 * lock: loads build their trees aside, outside the database lock.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pi_internal.h"

/* A slot: the parent entry, the child's key text (NULL marks a port's tail
 * slot) and the child. */
typedef struct {
    const void* parent;
    const char* key;
    void* child;
} pi_index_slot_t;

static pthread_mutex_t index_lock = PTHREAD_MUTEX_INITIALIZER;
static pi_index_slot_t* slots;
static size_t slot_count, slot_used;
static pi_cable_type_entry_t** bound_root;
static const pi_cable_type_entry_t* bound_head;

static size_t hash_of(const void* parent, const char* key) {
    uint64_t h = 1469598103934665603ull ^ (uint64_t)(uintptr_t)parent;
    h *= 1099511628211ull;
    for (size_t i = 0; key && i < PLTFM_ATTR_VALUE_SIZE && key[i]; i++) {
        h ^= (unsigned char)key[i];
        h *= 1099511628211ull;
    }
    /* Mixed down, so the low bits the table uses depend on every bit. */
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return (size_t)(h ^ (h >> 33));
}

static int same_slot(const pi_index_slot_t* s, const void* parent, const char* key) {
    if (s->parent != parent) return 0;
    if (!s->key || !key) return s->key == key;
    return strncmp(s->key, key, PLTFM_ATTR_VALUE_SIZE) == 0;
}

static pi_index_slot_t* slot_for(const void* parent, const char* key) {
    size_t mask = slot_count - 1;
    for (size_t i = hash_of(parent, key) & mask;; i = (i + 1) & mask)
        if (!slots[i].parent || same_slot(&slots[i], parent, key)) return &slots[i];
}

static void clear_locked(void) {
    free(slots);
    slots = NULL;
    slot_count = slot_used = 0;
    bound_root = NULL;
    bound_head = NULL;
}

/* Room for one more slot at under half load; 0 or -1. */
static int reserve_locked(void) {
    if (slots && 2 * (slot_used + 1) <= slot_count) return 0;
    size_t count = slot_count ? 2 * slot_count : 1024;
    pi_index_slot_t* bigger = calloc(count, sizeof(*bigger));
    if (!bigger) return -1;
    pi_index_slot_t* old = slots;
    size_t old_count = slot_count;
    slots = bigger;
    slot_count = count;
    for (size_t i = 0; i < old_count; i++)
        if (old[i].parent) *slot_for(old[i].parent, old[i].key) = old[i];
    free(old);
    return 0;
}

static int put_locked(const void* parent, const char* key, void* child) {
    if (reserve_locked() != 0) {
        bound_root = NULL; /* missing an entry: built again at the next add */
        return -1;
    }
    pi_index_slot_t* s = slot_for(parent, key);
    if (!s->parent) slot_used++;
    s->parent = parent;
    s->key = key;
    s->child = child;
    return 0;
}

static void* find_locked(const void* parent, const char* key) {
    if (!slots) return NULL;
    pi_index_slot_t* s = slot_for(parent, key);
    return s->parent ? s->child : NULL;
}

static int index_lanes(const pi_front_panel_port_entry_t* port) {
    pi_lane_entry_t* last = NULL;
    for (pi_lane_entry_t* l = port->lane_p; l; l = l->le_next_p) {
        if (put_locked(port, l->attr.value, l) != 0) return -1;
        last = l;
    }
    return last ? put_locked(port, NULL, last) : 0;
}

static int index_tree(pi_cable_type_entry_t** root) {
    for (pi_cable_type_entry_t* c = *root; c; c = c->cte_next_p) {
        if (put_locked(root, c->attr.value, c)) return -1;
        for (pi_vendor_name_entry_t* v = c->vendor_name_p; v; v = v->vne_next_p) {
            if (put_locked(c, v->attr.value, v)) return -1;
            for (pi_lane_speed_entry_t* s = v->lane_speed_p; s; s = s->lse_next_p) {
                if (put_locked(v, s->attr.value, s)) return -1;
                for (pi_encoding_entry_t* e = s->encoding_p; e; e = e->ee_next_p) {
                    if (put_locked(s, e->attr.value, e)) return -1;
                    for (pi_front_panel_port_entry_t* p = e->front_panel_port_p; p; p = p->fppe_next_p)
                        if (put_locked(e, p->attr.value, p) || index_lanes(p)) return -1;
                }
            }
        }
    }
    return 0;
}

int pi_index_begin(pi_cable_type_entry_t** root) {
    pthread_mutex_lock(&index_lock);
    if (bound_root == root && bound_head == *root) return 0;
    clear_locked();
    bound_root = root;
    bound_head = *root;
    if (index_tree(root) != 0) {
        clear_locked();
        pthread_mutex_unlock(&index_lock);
        return -1;
    }
    return 0;
}

void pi_index_end(pi_cable_type_entry_t** root) {
    bound_head = *root;
    pthread_mutex_unlock(&index_lock);
}

void* pi_index_find(const void* parent, const pltfm_attr_t* key) { return find_locked(parent, key->value); }

int pi_index_put(const void* parent, void* child, const char* child_key) {
    return put_locked(parent, child_key, child);
}

pi_lane_entry_t* pi_index_last_lane(const pi_front_panel_port_entry_t* port) { return find_locked(port, NULL); }

int pi_index_set_last_lane(const pi_front_panel_port_entry_t* port, pi_lane_entry_t* lane) {
    return put_locked(port, NULL, lane);
}

void pi_index_forget(pi_cable_type_entry_t** root, const pi_cable_type_entry_t* head) {
    pthread_mutex_lock(&index_lock);
    if (slots && (bound_root == root || bound_head == head)) clear_locked();
    pthread_mutex_unlock(&index_lock);
}
