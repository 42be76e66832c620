/*
 * Internals shared by the callbacks, the transceiver tables and the
 * monitor: port numbering, the timer unit and the helpers the monitor and
 * the callbacks call into each other with.
 */
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <stdint.h>

#include "platform_hw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per phy port (index 0 unused): the port last configured there, its state
 * bits (bit n: state n of pltfm_port_state_e), its cached lookup keys in
 * key order and its speed from the port configuration file. */
extern pltfm_port_t port_ar[PLTFM_MAX_PHY_PORTS + 1];
extern uint32_t port_state_ar[PLTFM_MAX_PHY_PORTS + 1];
extern pltfm_attr_t port_attr_list[PLTFM_MAX_PHY_PORTS + 1][PLTFM_NUM_KEY_ATTRS];
extern int port_default_speed_ar[PLTFM_MAX_PHY_PORTS + 1];

#define PLTFM_CSV_DIR "/usr/share/zuvex/platform/CSV"
#define PLTFM_CSV_RESCAN_FILE PLTFM_CSV_DIR "/csv_rescan"
#define PLTFM_PORT_CONFIG_FILE "/usr/share/zuvex/hwsku/port_config.ini"
#define PLTFM_EEPROM_PATH_FMT "/sys/bus/i2c/devices/%s/eeprom"

/* Shortens every timer of the library: the length of a second, in
 * milliseconds, read once at pre-init (tests only). */
#define PLTFM_TICK_ENV "PLTFM_SERDES_TICK_MS"

/* Milliseconds of one second of the library's timers. */
unsigned pltfm_tick_ms(void);
/* Reads PLTFM_TICK_ENV; called at pre-init. */
void pltfm_tick_init(void);
/* Sleeps for ticks of pltfm_tick_ms. */
void pltfm_sleep_ticks(unsigned ticks);

/* Phy port 1..258 of a port, or -1 when its group, lane or result is off
 * the board. */
int pltfm_phy_port(const pltfm_port_t* port);

/* Front-panel port 1..34 of the port's module EEPROM, or -1. */
int pltfm_eeprom_front_port(const pltfm_port_t* port);

/* The port action: bounce a port whose module changed (see the monitor). */
void pltfm_transceiver_hw_oir_action(int phy_port, pltfm_act_e act);

/* Transmitter lanes of a phy port for PRE_INIT (enable) or DOWN (disable).
 * Takes the port's i2c_mutex; call without mutex held. */
pltfm_status_t pltfm_transceiver_configure_helper(int phy_port, pltfm_port_state_t state);

/* Media lanes of the port's host lanes on a CMIS module; 0 when unknown. */
uint8_t pltfm_transceiver_get_media_lane_mask(int phy_port);

/* One monitor sweep over every configured port. */
void pltfm_transceiver_oir_sweep(void);

#ifdef __cplusplus
}
#endif

#endif
