/*
 * The callbacks the switch-chip SDK calls at start-up and over each port's
 * life, the translation of settings into the SDK's attribute records, the
 * table of attribute lists handed to the SDK, and the settings rescan.
 */
#ifndef PLATFORM_SERDES_H
#define PLATFORM_SERDES_H

#include <stdint.h>

#include "pltfm_types.h"
#include "txs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLTFM_INTF_DB_SIZE 258

/* One list handed to the SDK; a record with an empty name is free. */
typedef struct pltfm_intf_db_s {
    uint32_t attr_num;
    char intf_name[PLTFM_ATTR_VALUE_SIZE];
    txs_attr_t* attr_ptr;
} pltfm_intf_db_t;

extern pltfm_intf_db_t intf_db[PLTFM_INTF_DB_SIZE];

int pltfm_pre_init(const char* platform);
int pltfm_init(const char* platform);
int pltfm_post_init(const char* platform);

/* Returns the port's tuning list with its length in *count, or null on any
 * failure. The list belongs to the library until pltfm_port_down. */
txs_attr_t* pltfm_port_pre_init(const char* intf_name, txs_attr_t* attrs, uint32_t* count);
int pltfm_port_init(const char* intf_name, txs_attr_t* attrs, uint32_t* count);
int pltfm_port_link_up(const char* intf_name, txs_attr_t* attrs, uint32_t* count);
int pltfm_port_link_down(const char* intf_name, txs_attr_t* attrs, uint32_t* count);

/* Frees the port's handed-out list and records PLTFM_PORT_DOWN. */
int pltfm_port_down(const char* intf_name);

/* Fills sdk_attrs (capacity *sdk_count on entry, produced count on return)
 * from the database values of the port's lanes and records the list in
 * intf_db. On failure (1) every list array made so far is freed. */
int pltfm_serdes_parameters_translate(pltfm_port_t port, const pltfm_attr_t* attrs, uint32_t attr_count,
                                      txs_attr_t* sdk_attrs, uint32_t* sdk_count);

int pltfm_an_lt_validate(pltfm_attr_t* attrs, uint32_t* count, txs_attr_t* sdk_attrs, uint32_t* sdk_count);

/* Rescan thread body; never returns. */
void* pltfm_csv_rescan(void* arg);

#ifdef __cplusplus
}
#endif

#endif
