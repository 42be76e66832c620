/*
 * The serdes settings tree: six levels of singly linked lists keyed by cable
 * type, vendor, lane speed, encoding, front-panel port and lane, each lane
 * owning the attribute array of one settings row. Loaded from the CSV
 * directory by pi_database_init; lookups and loads are serialised by a
 * reader-writer lock around the root.
 */
#ifndef PI_DATABASE_H
#define PI_DATABASE_H

#include <stdint.h>

#include "pltfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum pi_key_idx_e {
    PI_KEY_IDX_CABLE_TYPE = 0,
    PI_KEY_IDX_VENDOR = 1,
    PI_KEY_IDX_SPEED = 2,
    PI_KEY_IDX_ENCODING = 3,
    PI_KEY_IDX_FRONT_PORT = 4,
    PI_KEY_IDX_LANE = 5,
    PI_KEY_IDX_MAX = 6,
} pi_key_idx_e;

extern const char* const pi_key_name_cable_type_p;
extern const char* const pi_key_name_vendor_p;
extern const char* const pi_key_name_speed_p;
extern const char* const pi_key_name_encoding_p;
extern const char* const pi_key_name_front_port_p;
extern const char* const pi_key_name_lane_p;

typedef struct pi_lane_entry_s {
    pltfm_attr_t attr;
    pltfm_attr_t* serdes_attr_p;
    uint32_t serdes_attr_count;
    struct pi_lane_entry_s* le_next_p;
} pi_lane_entry_t;

typedef struct pi_front_panel_port_entry_s {
    pltfm_attr_t attr;
    pi_lane_entry_t* lane_p;
    struct pi_front_panel_port_entry_s* fppe_next_p;
} pi_front_panel_port_entry_t;

typedef struct pi_encoding_entry_s {
    pltfm_attr_t attr;
    pi_front_panel_port_entry_t* front_panel_port_p;
    struct pi_encoding_entry_s* ee_next_p;
} pi_encoding_entry_t;

typedef struct pi_lane_speed_entry_s {
    pltfm_attr_t attr;
    pi_encoding_entry_t* encoding_p;
    struct pi_lane_speed_entry_s* lse_next_p;
} pi_lane_speed_entry_t;

typedef struct pi_vendor_name_entry_s {
    pltfm_attr_t attr;
    pi_lane_speed_entry_t* lane_speed_p;
    struct pi_vendor_name_entry_s* vne_next_p;
} pi_vendor_name_entry_t;

typedef struct pi_cable_type_entry_s {
    pltfm_attr_t attr;
    pi_vendor_name_entry_t* vendor_name_p;
    struct pi_cable_type_entry_s* cte_next_p;
} pi_cable_type_entry_t;

/* Loads every CSV file of dir. PLTFM_EXIST when a database is loaded; on any
 * failure nothing stays loaded and the loader's code is returned. */
pltfm_status_t pi_database_init(const char* dir);

/* Frees the whole database. PLTFM_UNINIT when none is loaded. */
pltfm_status_t pi_database_deinit(void);

/* Adds one row under its six keys (types CABLE_TYPE, VENDOR, SPEED,
 * ENCODING, FRONT_PORT, LANE in any order). The values are copied. Any
 * failure frees the whole database. */
pltfm_status_t pi_database_add_row(const pltfm_attr_t* keys, uint32_t key_count, const pltfm_attr_t* values,
                                   uint32_t value_count);

/* Looks up the lanes of one port: seven keys, the five key texts plus LANE
 * (start lane) and NUM_LANES (lane count) as decimal text. Copies the
 * attribute arrays of the selected lanes into values while they fit;
 * *value_count is the capacity on entry and the required total on return
 * (PLTFM_LENGTH_MISMATCH when it exceeds the capacity). */
pltfm_status_t pi_database_get(const pltfm_attr_t* keys, uint32_t key_count, pltfm_attr_t* values,
                               uint32_t* value_count);

/* Adds every file of dir to the loaded database (or starts one). */
pltfm_status_t pi_csv_file_parse_all(const char* dir);

#ifdef __cplusplus
}
#endif

#endif
