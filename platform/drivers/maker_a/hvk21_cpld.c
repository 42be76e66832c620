// SPDX-License-Identifier: GPL-2.0
/*
 * hvk21: CPU CPLD of maker A's Q4-64D board: versions, the host watchdog,
 * the reset cause saved at probe and the hitless-restart flag.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

/* Watchdog time-out in seconds per code of 0x07 bits 4-6. */
static const int hvk21_wd_seconds[8] = { 5, 10, 30, 60, 180, 240, 360, 480 };

static const struct cpld_attr hvk21_attrs[] = {
	CPLD_SCRATCH("scratch", 0x00),
	CPLD_HEX_RO("code_ver", 0x01, 0xff),
	CPLD_HEX_RO("board_ver", 0x02, 0x07),
	CPLD_BIT_RW("wd_punch", 0x07, 0),
	CPLD_BIT_RW("wd_enable", 0x07, 3),
	{ .name = "wd_timer", .mode = 0644, .fmt_kind = CPLD_FMT_LOOKUP,
	  .reg = 0x07, .shift = 4, .mask = 0x7, .fmt = "%d: %d seconds\n",
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 7,
	  .table = hvk21_wd_seconds, .table_len = ARRAY_SIZE(hvk21_wd_seconds) },
	CPLD_RESET_CAUSE,
	CPLD_BIT_RO("hitless_en", 0x40, 0),
	CPLD_DEC_RO("code_day", 0xf0),
	CPLD_DEC_RO("code_month", 0xf1),
	CPLD_DEC_RO("code_year", 0xf2),
	{ }
};

static const struct cpld_attr *const hvk21_tables[] = { hvk21_attrs, NULL };

/* Saves the reset cause (0x28), then clears it for the next reset. */
static const struct cpld_step hvk21_steps[] = {
	{ .kind = CPLD_STEP_SAVE_CLEAR, .reg = 0x28, .reg2 = 0x28, .val = 0x00,
	  .off = offsetof(struct cpld_cause_data, reset_cause) },
	{ }
};

static const struct cpld_desc hvk21_desc = {
	.found_msg = "Halvo CPUCPLD chip found.\n",
	.tables = hvk21_tables,
	.priv_size = sizeof(struct cpld_cause_data),
	.steps = hvk21_steps,
};

static int hvk21_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk21_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x40, I2C_CLIENT_END };

static const struct i2c_device_id hvk21_ids[] = {
	{ "hvk21", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk21_ids);

static const struct of_device_id hvk21_of_ids[] = {
	{ .compatible = "halvo,hvk21" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk21_of_ids);

static struct i2c_driver hvk21_driver = {
	.driver = {
		.name = "hvk21",
		.of_match_table = hvk21_of_ids,
	},
	.probe_new = hvk21_probe,
	.id_table = hvk21_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk21_driver, hvk21_desc);
MODULE_DESCRIPTION("HALVO CPLD driver");
MODULE_LICENSE("GPL");
