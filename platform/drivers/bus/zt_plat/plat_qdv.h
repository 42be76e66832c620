/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Interface of the platform data back-end the zt_plat front-ends read.
 */
#ifndef PLAT_QDV_H
#define PLAT_QDV_H

#include <linux/types.h>

/* Defines the contract between the zt_plat sysfs front-ends and the back-end that supplies the
   values. A front-end fetches the switch_drivers_t table once with qdv_plat_driver_get, asks it
   for unit counts when building directories, and calls its other operations when a file is read.
   The enums are the selectors passed in those calls, so both sides must agree on their numbers. */
enum zt_main_dev_type_e {
	ZT_MAIN_DEV_MAINBOARD = 0,
	ZT_MAIN_DEV_FAN = 1,
	ZT_MAIN_DEV_PSU = 2,
	ZT_MAIN_DEV_SFF = 3,
	ZT_MAIN_DEV_CPLD = 4,
	ZT_MAIN_DEV_SLOT = 5,
};

/* NONE asks get_dev_number for the main units themselves; the other values ask for parts inside
   one unit. */
enum zt_minor_dev_type_e {
	ZT_MINOR_DEV_NONE = 0,
	ZT_MINOR_DEV_TEMP = 1,
	ZT_MINOR_DEV_IN = 2,
	ZT_MINOR_DEV_CURR = 3,
	ZT_MINOR_DEV_POWER = 4,
	ZT_MINOR_DEV_MOTOR = 5,
	ZT_MINOR_DEV_PSU = 6,
};

enum zt_sensor_type_e {
	ZT_SENSOR_INPUT = 0,
	ZT_SENSOR_ALIAS = 1,
	ZT_SENSOR_TYPE = 2,
	ZT_SENSOR_MAX = 3,
	ZT_SENSOR_MAX_HYST = 4,
	ZT_SENSOR_MIN = 5,
	ZT_SENSOR_CRIT = 6,
};

enum zt_sff_cpld_attr_e {
	ZT_SFF_POWER_ON = 1,
	ZT_SFF_TX_FAULT = 2,
	ZT_SFF_TX_DIS = 3,
	ZT_SFF_PRE_N = 4,
	ZT_SFF_RX_LOS = 5,
	ZT_SFF_RESET = 6,
	ZT_SFF_LPMODE = 7,
	ZT_SFF_MODULE_PRESENT = 8,
	ZT_SFF_INTERRUPT = 9,
};

/* An operation may be NULL; front-ends test it before the call and answer -ENOSYS. */
struct switch_drivers_t {
	int (*get_dev_number)(unsigned int main_dev_id,
			      unsigned int minor_dev_id);
	int (*get_fan_number)(void);
	ssize_t (*get_fan_speed)(unsigned int fan, unsigned int motor,
				 unsigned int *speed);
	int (*get_fan_pwm)(unsigned int fan, unsigned int motor, int *pwm);
	int (*set_fan_pwm)(unsigned int fan, unsigned int motor, int pwm);
	int (*get_fan_present_status)(unsigned int fan);
	int (*get_fan_roll_status)(unsigned int fan, unsigned int motor);
	int (*get_fan_speed_level)(unsigned int fan, unsigned int motor,
				   int *level);
	int (*set_fan_speed_level)(unsigned int fan, unsigned int motor,
				   int level);
	int (*get_slot_present_status)(unsigned int slot);
	/* The text goes into buf and its length is returned, a negative value meaning no reading. Unit
	   and sensor numbers are 8 bits wide here, so they must not exceed 255. */
	ssize_t (*get_temp_info)(uint8_t main_dev_id, uint8_t dev_index,
				 uint8_t temp_index, uint8_t temp_attr,
				 char *buf);
	ssize_t (*get_voltage_info)(uint8_t main_dev_id, uint8_t dev_index,
				    uint8_t temp_index, uint8_t temp_attr,
				    char *buf);
	int (*get_psu_present_status)(unsigned int psu);
	int (*get_psu_output_status)(unsigned int psu);
	int (*get_psu_alert_status)(unsigned int psu);
	ssize_t (*get_sff_cpld_info)(unsigned int sff, int cpld_attr,
				     char *buf, int len);
	ssize_t (*get_sff_dir_name)(unsigned int sff, char *buf, int len);
};

struct switch_drivers_t *qdv_plat_driver_get(void);

#endif
