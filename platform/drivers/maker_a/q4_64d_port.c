// SPDX-License-Identifier: GPL-2.0
/*
 * Q4-64D port CPLD register map.  Slot s of a module's port list is bit
 * s % 8 of the register base + s / 8.
 */
#include "q4_64d_port.h"

/* Attribute order: these, the module's SFP rows, then q4_64d_tail. */
const struct cpld_attr q4_64d_head[] = {
	CPLD_SCRATCH("scratch", 0x00),
	CPLD_HEX_RO("code_ver", 0x01, 0xff),
	CPLD_HEX_RO("board_ver", 0x02, 0x07),
	CPLD_BIT_RW("led_test_amb", 0x08, 0),
	CPLD_BIT_RW("led_test_grn", 0x08, 1),
	CPLD_BIT_RW("led_test_blink", 0x08, 3),
	CPLD_BIT_RW("led_test_src_sel", 0x08, 7),
	CPLD_BIT_RW("rst_pld_soft", 0x10, 0),
	CPLD_PORT_BIT_RW("port_%u_rst", 0x30, false),
	CPLD_PORT_BIT_RW("port_%u_lpmod", 0x34, false),
	CPLD_PORT_BIT_RW("port_%u_modsel", 0x38, false),
	CPLD_PORT_BIT_RO("port_%u_prs", 0x3c, false),
	CPLD_HEX_RO("modprs_reg1", 0x3c, 0xff),
	CPLD_HEX_RO("modprs_reg2", 0x3d, 0xff),
	CPLD_HEX_RO("modprs_reg3", 0x3e, 0xff),
	CPLD_HEX_RO("modprs_reg4", 0x3f, 0xff),
	{ }
};

const struct cpld_attr q4_64d_tail[] = {
	CPLD_DEC_RO("code_day", 0xf0),
	CPLD_DEC_RO("code_month", 0xf1),
	CPLD_DEC_RO("code_year", 0xf2),
	/* 16-bit LED code: low byte 0x90 + 2s, high byte 0x91 + 2s */
	{ .name = "port_%u_led", .mode = 0644, .per_port = true, .stride = 2,
	  .reg = 0x90, .nregs = 2, .mask = 0xffff, .fmt = "0x%04x\n",
	  .store = CPLD_STORE_REG, .base = 16, .max = 0xffff },
	/* breakout number: even slots in the low nibble, odd in the high */
	{ .name = "port_%u_brknum", .mode = 0644, .per_port = true,
	  .per_reg = 2, .reg = 0xd0, .mask = 0xf, .fmt = "0x%x\n",
	  .store = CPLD_STORE_FIELD, .base = 16, .max = 15 },
	{ }
};

const struct cpld_step q4_64d_dump[] = {
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_RESET_REG", .reg = 0x30, .n = 4 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_LPMODE_REG", .reg = 0x34, .n = 4 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_MODSEL_REG", .reg = 0x38, .n = 4 },
	{ .kind = CPLD_STEP_DUMP, .text = "QSFP_MODPRES_REG", .reg = 0x3c,
	  .n = 4 },
	{ }
};

/*
 * Pulses every port's reset with select and low-power held set; select and
 * low-power stay set afterwards.
 */
const struct cpld_step q4_64d_reset[] = {
	{ .kind = CPLD_STEP_LOG, .text = "Reseting PORTs ...\n" },
	{ .kind = CPLD_STEP_FILL, .reg = 0x38, .n = 4, .val = 0xff },
	{ .kind = CPLD_STEP_FILL, .reg = 0x34, .n = 4, .val = 0xff },
	{ .kind = CPLD_STEP_FILL, .reg = 0x30, .n = 4, .val = 0xff },
	{ .kind = CPLD_STEP_SLEEP, .n = 500 },
	{ .kind = CPLD_STEP_FILL, .reg = 0x30, .n = 4, .val = 0x00 },
	{ .kind = CPLD_STEP_LOG, .text = "PORTs reset done.\n" },
	{ }
};
