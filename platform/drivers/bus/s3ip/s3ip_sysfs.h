/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Interface of the S3IP sysfs core: one callback table per family, its
 * register and unregister routines.  The members come from the ops_*.h
 * lists, in table order.
 */
#ifndef S3IP_SYSFS_H
#define S3IP_SYSFS_H

#include "s3ip_shapes.h"

/* Both kinds declare a real member, so an operation no adapter fills still occupies its slot.
   s3ip_table.h expands S3IP_NONE to nothing, leaving that member NULL in the static table. The
   macros are undefined at the end because other headers give them different meanings. */
#define S3IP_OP S3IP_DECL
#define S3IP_NONE S3IP_DECL

struct s3ip_sysfs_slot_drivers_s {
#include "ops_slot.h"
};

/* Adapters pass their static table and treat a negative result as failure. Unregistering takes no
   table and reports nothing. */
int s3ip_sysfs_slot_drivers_register(struct s3ip_sysfs_slot_drivers_s *drv);
void s3ip_sysfs_slot_drivers_unregister(void);

/* S3IP_BACKEND_ORDER is not defined here, so get_psu_status_pmbus comes before get_psu_in_status,
   while the back-end has it after get_psu_out_status. Forwarders match members by name; copying or
   casting a block between the two tables would mix up callbacks. */
struct s3ip_sysfs_psu_drivers_s {
#include "ops_psu.h"
};

int s3ip_sysfs_psu_drivers_register(struct s3ip_sysfs_psu_drivers_s *drv);
void s3ip_sysfs_psu_drivers_unregister(void);

struct s3ip_sysfs_fan_drivers_s {
#include "ops_fan.h"
};

int s3ip_sysfs_fan_drivers_register(struct s3ip_sysfs_fan_drivers_s *drv);
void s3ip_sysfs_fan_drivers_unregister(void);

struct s3ip_sysfs_transceiver_drivers_s {
#include "ops_transceiver.h"
};

/* The routines say sff where the table says transceiver; both belong to the same family. */
int s3ip_sysfs_sff_drivers_register(struct s3ip_sysfs_transceiver_drivers_s *drv);
void s3ip_sysfs_sff_drivers_unregister(void);

struct s3ip_sysfs_sysled_drivers_s {
#include "ops_sysled.h"
};

int s3ip_sysfs_sysled_drivers_register(struct s3ip_sysfs_sysled_drivers_s *drv);
void s3ip_sysfs_sysled_drivers_unregister(void);

struct s3ip_sysfs_vol_sensor_drivers_s {
#include "ops_vol_sensor.h"
};

int s3ip_sysfs_vol_sensor_drivers_register(struct s3ip_sysfs_vol_sensor_drivers_s *drv);
void s3ip_sysfs_vol_sensor_drivers_unregister(void);

/* The setters for max, min, high and low stay NULL. Those for high and low have no back-end
   member, so marking them S3IP_OP would generate forwarders that do not compile. */
struct s3ip_sysfs_temp_sensor_drivers_s {
#include "ops_temp_sensor.h"
};

int s3ip_sysfs_temp_sensor_drivers_register(struct s3ip_sysfs_temp_sensor_drivers_s *drv);
void s3ip_sysfs_temp_sensor_drivers_unregister(void);

struct s3ip_sysfs_watchdog_drivers_s {
#include "ops_watchdog.h"
};

int s3ip_sysfs_watchdog_drivers_register(struct s3ip_sysfs_watchdog_drivers_s *drv);
void s3ip_sysfs_watchdog_drivers_unregister(void);

struct s3ip_sysfs_fpga_drivers_s {
#include "ops_fpga.h"
};

int s3ip_sysfs_fpga_drivers_register(struct s3ip_sysfs_fpga_drivers_s *drv);
void s3ip_sysfs_fpga_drivers_unregister(void);

struct s3ip_sysfs_cpld_drivers_s {
#include "ops_cpld.h"
};

int s3ip_sysfs_cpld_drivers_register(struct s3ip_sysfs_cpld_drivers_s *drv);
void s3ip_sysfs_cpld_drivers_unregister(void);

/* get_eeprom_size follows get_eeprom_type here, but comes right after get_eeprom_number in the
   back-end block. */
struct s3ip_sysfs_eeprom_drivers_s {
#include "ops_eeprom.h"
};

int s3ip_sysfs_eeprom_drivers_register(struct s3ip_sysfs_eeprom_drivers_s *drv);
void s3ip_sysfs_eeprom_drivers_unregister(void);

struct s3ip_sysfs_curr_sensor_drivers_s {
#include "ops_curr_sensor.h"
};

int s3ip_sysfs_curr_sensor_drivers_register(struct s3ip_sysfs_curr_sensor_drivers_s *drv);
void s3ip_sysfs_curr_sensor_drivers_unregister(void);

struct s3ip_sysfs_system_drivers_s {
#include "ops_system.h"
};

int s3ip_sysfs_system_drivers_register(struct s3ip_sysfs_system_drivers_s *drv);
void s3ip_sysfs_system_drivers_unregister(void);

/* These members take no index, unlike the EEPROM family: the size getter has shape A, and data
   access passes only buffer, offset and count. */
struct s3ip_sysfs_syseeprom_drivers_s {
#include "ops_syseeprom.h"
};

int s3ip_sysfs_syseeprom_drivers_register(struct s3ip_sysfs_syseeprom_drivers_s *drv);
void s3ip_sysfs_syseeprom_drivers_unregister(void);

#undef S3IP_OP
#undef S3IP_NONE

#endif
