/*
 * Transceivers of the board: the wiring of serdes groups to cages and of
 * cages to I2C buses, module EEPROM access through sysfs, the cable type of
 * a module (state database or EEPROM), the per-port tables and lookup keys,
 * and the monitor that follows insertions and drives transmitter lanes.
 * Redis is reached through redis-cli as a child process, never a shell.
 */
#ifndef PLATFORM_HW_H
#define PLATFORM_HW_H

#include <pthread.h>
#include <stdint.h>

#include "pltfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLTFM_NUM_SERDES_GROUPS 34
#define PLTFM_NUM_FRONT_PORTS 34
#define PLTFM_MAX_PHY_PORTS 258
#define PLTFM_NUM_KEY_ATTRS 7

/* Redis databases: application, configuration, state. */
#define PLTFM_APPL_DB 0
#define PLTFM_CONFIG_DB 4
#define PLTFM_STATE_DB 6

typedef enum pltfm_act_e {
    PLTFM_ACT_ADMIN_DOWN = 0,
    PLTFM_ACT_ADMIN_UP = 1,
    PLTFM_ACT_INVALID = 2,
} pltfm_act_e;

/* One HGET: database number, key and field, each handed to redis-cli as
 * one argument. */
typedef struct pltfm_redis_req_s {
    int db;
    const char* key;
    const char* field;
} pltfm_redis_req_t;

/* One per phy port: serialises a port's transmitter read-modify-write. */
extern pthread_mutex_t i2c_mutex[PLTFM_MAX_PHY_PORTS + 1];
/* Guards the port state words and the lookup key cache. */
extern pthread_mutex_t mutex;

/* Reads size bytes of page/offset from the port's module EEPROM into buf.
 * PLTFM_NOTFOUND when the file cannot be opened or read short (the bytes
 * not read are zeroed), PLTFM_INVAL for a port off the board tables. */
pltfm_status_t pltfm_eeprom_get_from_i2c(pltfm_port_t port, uint8_t page, uint8_t offset, uint8_t* buf, int size);

/* Writes one byte at page/offset. PLTFM_NOTFOUND when the file cannot be
 * opened or written, PLTFM_INVAL for a port off the board tables. */
pltfm_status_t pltfm_eeprom_set_to_i2c(pltfm_port_t port, uint8_t page, uint8_t offset, uint8_t byte);

/* Fills the texts of keys[0..count) by their types: the port's seven lookup
 * keys. With update set, the seven keys are stored in the port's cache.
 * PLTFM_NOTFOUND when no lane speed or cable type is known, PLTFM_INVAL for
 * a bad port or list. */
pltfm_status_t pltfm_transceiver_info_get(pltfm_port_t port, pltfm_attr_t* keys, int count, int update);

/* Cable type text (at least PLTFM_ATTR_VALUE_SIZE bytes) from the EEPROM or
 * the state database; PLTFM_NOTFOUND when it cannot be told. */
pltfm_status_t pltfm_transceiver_info_get_from_i2c(pltfm_port_t port, char* cable_type);
pltfm_status_t pltfm_transceiver_info_get_from_redis(pltfm_port_t port, char* cable_type);

/* Initialises the port tables and starts the monitor thread; once only,
 * later calls return PLTFM_SUCCESS and start nothing.
 * PLTFM_DRIVER_ERROR when the thread cannot be started. */
pltfm_status_t pltfm_transceiver_monitor(void);

/* Records a port state and acts on the module's transmitter. PLTFM_PORT_DOWN
 * looks the port up by its whole name (PLTFM_NOTFOUND when none is
 * recorded); other states need a port on the board (PLTFM_INVAL). */
pltfm_status_t pltfm_transceiver_configure(pltfm_port_t port, pltfm_port_state_t state);

/* Monitor thread body; never returns. */
void* pltfm_transceiver_hw_oir_monitor(void* arg);

/* HGET: the first reply line without its line feed into out (cut to
 * capacity, always terminated). An empty line is an empty text and success.
 * PLTFM_NOTFOUND when redis-cli cannot be started or prints nothing. */
pltfm_status_t pltfm_redis_read(pltfm_redis_req_t req, char* out, int capacity);

/* HSET; PLTFM_NOTFOUND when redis-cli cannot be started or prints nothing. */
pltfm_status_t pltfm_redis_write(int db, const char* key, const char* field, const char* value);

/* HGET of one field of count keys in one request: reply i (first line, cut
 * to width - 1 characters, empty for a missing field) into out + i * width.
 * PLTFM_NOTFOUND when redis-cli cannot be started or gives another count of
 * replies. Every request of the library waits a bounded time for its reply
 * (PLTFM_TIMEOUT after it, the child killed). */
pltfm_status_t pltfm_redis_read_each(int db, const char* const* keys, int count, const char* field, char* out,
                                     int width);

/* Reads the phy port's speed from the port configuration file into
 * port_default_speed_ar; PLTFM_NOTFOUND (speed 0) when it has no line. */
pltfm_status_t pltfm_port_default_speed_get_from_config_file(int phy_port);

#ifdef __cplusplus
}
#endif

#endif
