/*
 * Checks the arguments of the database calls, logs and answers PLTFM_PARAM for a null pointer or a
 * zero key count, and passes everything else on to the pi_database functions, whose status it
 * returns.
 */
#include "platform_database.h"

#include <stddef.h>

#include "pi_database.h"
#include "pi_log.h"

pltfm_status_t pltfm_parser_database_init(const char* dir) {
    if (dir == NULL) {
        PI_LOG("null value for directory path");
        return PLTFM_PARAM;
    }
    return pi_database_init(dir);
}

pltfm_status_t pltfm_parser_database_get(const pltfm_attr_t* keys, uint32_t key_count, pltfm_attr_t* values,
                                         uint32_t* value_count) {
    if (keys == NULL || values == NULL) {
        PI_LOG("null value for attribute pointers");
        return PLTFM_PARAM;
    }
    /* Only the pointer is checked; the number behind value_count goes on unread. */
    if (key_count == 0 || value_count == NULL) {
        PI_LOG("zero length for null attribute arrays");
        return PLTFM_PARAM;
    }
    return pi_database_get(keys, key_count, values, value_count);
}

pltfm_status_t pltfm_parser_database_deinit(void) { return pi_database_deinit(); }
