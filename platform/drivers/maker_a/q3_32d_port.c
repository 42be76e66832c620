// SPDX-License-Identifier: GPL-2.0
/*
 * Q3-32D port CPLD register map.  Slot s of a module's port list is bit
 * 7 - s % 8 of the register base + s / 8.
 */
#include <linux/stddef.h>

#include "q3_32d_port.h"

const struct cpld_attr q3_32d_head[] = {
	CPLD_HEX_RO("code_ver", 0x01, 0xff),
	{ }
};

const struct cpld_attr q3_32d_body[] = {
	CPLD_BIT_RW("led_test_amb", 0x08, 0),
	CPLD_BIT_RW("led_test_grn", 0x08, 1),
	CPLD_BIT_RW("led_test_blink", 0x08, 3),
	CPLD_BIT_RW("led_test_src_sel", 0x08, 7),
	CPLD_SCRATCH("scratch", 0x0f),
	CPLD_BIT_RW("rst_pld_soft", 0x10, 0),
	/* reset is active low: 0 holds the port in reset */
	CPLD_PORT_BIT_RW("qsfp%u_rstn", 0x11, true),
	CPLD_PORT_BIT_RW("qsfp%u_lpmod", 0x21, true),
	CPLD_PORT_BIT_RW("qsfp%u_modsel", 0x31, true),
	CPLD_BIT_RO("hitless_en", 0x39, 0),
	CPLD_PORT_BIT_RO("qsfp%u_prs", 0x51, true),
	CPLD_HEX_RO("modprs_reg1", 0x51, 0xff),
	CPLD_HEX_RO("modprs_reg2", 0x52, 0xff),
	CPLD_PORT_BIT_RO("qsfp%u_int", 0x61, true),
	{ }
};

const struct cpld_attr q3_32d_tail[] = {
	CPLD_DEC_RO("code_day", 0xf0),
	CPLD_DEC_RO("code_month", 0xf1),
	CPLD_DEC_RO("code_year", 0xf2),
	{ .name = "qsfp%u_reset", .mode = 0644, .per_port = true,
	  .src = CPLD_SRC_CACHED, .fmt = "%d\n",
	  .cache_off = offsetof(struct q3_port_data, reset_list),
	  .store = CPLD_STORE_CACHED, .base = 10, .max = 0xff },
	{ .name = "qsfp%u_led", .mode = 0644, .per_port = true, .reg = 0x90,
	  .mask = 0xff, .fmt = "0x%02x\n",
	  .store = CPLD_STORE_REG, .base = 16, .max = 0xff },
	{ }
};

const struct cpld_step q3_32d_dump[] = {
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_RESET_REG", .reg = 0x11, .n = 2 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_LPMODE_REG", .reg = 0x21, .n = 2 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_MODSEL_REG", .reg = 0x31, .n = 2 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_MODPRES_REG", .reg = 0x51,
	  .n = 2 },
	{ }
};

/*
 * Holds every port in reset with low power set and select cleared for two
 * seconds, then releases the resets.
 */
const struct cpld_step q3_32d_reset[] = {
	{ .kind = CPLD_STEP_LOG,
	  .text = "Reseting QSFPs and SWPLD Registers...\n" },
	{ .kind = CPLD_STEP_FILL, .reg = 0x11, .n = 2, .val = 0x00 },
	{ .kind = CPLD_STEP_FILL, .reg = 0x21, .n = 2, .val = 0xff },
	{ .kind = CPLD_STEP_FILL, .reg = 0x31, .n = 2, .val = 0x00 },
	{ .kind = CPLD_STEP_SLEEP, .n = 2000 },
	{ .kind = CPLD_STEP_FILL, .reg = 0x11, .n = 2, .val = 0xff },
	{ .kind = CPLD_STEP_LOG,
	  .text = "QSFPs and SWPLD Registers reset done.\n" },
	{ }
};

const struct cpld_step q3_32d_clear_flags[] = {
	{ .kind = CPLD_STEP_ZERO, .off = offsetof(struct q3_port_data, reset_list),
	  .len = sizeof_field(struct q3_port_data, reset_list) },
	{ }
};
