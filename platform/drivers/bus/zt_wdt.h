/* SPDX-License-Identifier: GPL-2.0 */
/* Platform data of zt_k02's register and GPIO watchdogs (zt_k22). */
#ifndef ZT_WDT_H
#define ZT_WDT_H

#include <linux/types.h>

/* the watchdog's own access-mode numbering */
enum zt_wdt_mode {
	/* Numbering starts at 1, so a zeroed mode field matches none of these. */
	ZT_WDT_I2C = 1,
	ZT_WDT_PCIE = 2,
	ZT_WDT_IO = 3,
	ZT_WDT_FILE = 4,
};

/* These count from 0, while hw_algo in zt_k22_s is a string and does not hold them directly. */
enum { HW_ALGO_TOGGLE, HW_ALGO_LEVEL, HW_ALGO_EIGENVALUES };
enum { WATCHDOG_DEVICE_TYPE, HRTIMER_TYPE, THREAD_TYPE };

#define ZT_WDT_GPIO_MODE 1
#define ZT_WDT_LOGIC_MODE 2

struct gpio_wdt_info_s {
	int gpio;
	int flags;
	bool active_low;
	bool state;
};

struct logic_wdt_info_s {
	/* Only the pointer is kept here, so the string must stay valid for as long as this data is
	   used. */
	const char *feed_dev_name;
	uint8_t logic_func_mode;
	uint32_t feed_reg;
	uint8_t active_val;
	uint8_t state_val;
};

struct zt_k22_s {
	int device_flag;
	const char *config_dev_name;
	uint8_t config_mode;
	const char *hw_algo;
	uint8_t enable_val;
	uint8_t disable_val;
	uint8_t enable_mask;
	uint8_t priv_func_mode;
	uint8_t feed_wdt_type;
	uint32_t enable_reg;
	uint32_t timeout_cfg_reg;
	uint32_t timeleft_cfg_reg;
	uint32_t hw_margin;
	uint32_t feed_time;
	uint8_t timer_accuracy_reg_flag;
	uint32_t timer_accuracy_reg;
	uint8_t timer_accuracy_reg_val;
	uint32_t timer_accuracy;
	uint8_t timer_update_reg_flag;
	uint32_t timer_update_reg;
	uint8_t timer_update_reg_val;
	/* The two members share storage: filling one overwrites the other, so read only the one that
	   was set. */
	union {
		struct gpio_wdt_info_s gpio_wdt;
		struct logic_wdt_info_s logic_wdt;
	} wdt_config_mode;
	uint8_t sysfs_index;
};

#endif /* ZT_WDT_H */
