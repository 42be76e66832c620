/*
 * Public entry points of the serdes settings database, as the SDK callbacks
 * use them: checked arguments over pi_database_*.
 */
#ifndef PLATFORM_DATABASE_H
#define PLATFORM_DATABASE_H

#include <stdint.h>

#include "pltfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

pltfm_status_t pltfm_parser_database_init(const char* dir);
pltfm_status_t pltfm_parser_database_get(const pltfm_attr_t* keys, uint32_t key_count, pltfm_attr_t* values,
                                         uint32_t* value_count);
pltfm_status_t pltfm_parser_database_deinit(void);

#ifdef __cplusplus
}
#endif

#endif
