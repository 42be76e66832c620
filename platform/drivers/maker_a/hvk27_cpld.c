// SPDX-License-Identifier: GPL-2.0
/*
 * hvk27: CPU-module CPLD of maker A's Q3-64D board.  Identity and the
 * reset cause saved at probe.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

static const struct cpld_attr hvk27_attrs[] = {
	CPLD_VERSION("code_ver", 0x01, 0x00),
	CPLD_FIELD_RO("board_id", 0x02, 0, 0xf, "0x%02x\n"),
	CPLD_FIELD_RO("pcb_ver", 0x02, 4, 0xf, "0x%02x\n"),
	CPLD_SCRATCH("scratch", 0x04),
	CPLD_RESET_CAUSE,
	{ }
};

static const struct cpld_attr *const hvk27_tables[] = { hvk27_attrs, NULL };

/* Saves the reset cause (0x52), then sets 0x2f. */
static const struct cpld_step hvk27_steps[] = {
	{ .kind = CPLD_STEP_SAVE_CLEAR, .reg = 0x52, .reg2 = 0x2f, .val = 0x01,
	  .off = offsetof(struct cpld_cause_data, reset_cause) },
	{ }
};

static const struct cpld_desc hvk27_desc = {
	.found_msg = "Halvo SCM CPLD chip found.\n",
	.tables = hvk27_tables,
	.priv_size = sizeof(struct cpld_cause_data),
	.steps = hvk27_steps,
};

static int hvk27_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk27_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x35, I2C_CLIENT_END };

static const struct i2c_device_id hvk27_ids[] = {
	{ "hvk27", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk27_ids);

static const struct of_device_id hvk27_of_ids[] = {
	{ .compatible = "halvo,hvk27" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk27_of_ids);

static struct i2c_driver hvk27_driver = {
	.driver = {
		.name = "hvk27",
		.of_match_table = hvk27_of_ids,
	},
	.probe_new = hvk27_probe,
	.id_table = hvk27_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk27_driver, hvk27_desc);
MODULE_DESCRIPTION("HALVO SCM CPLD driver");
MODULE_LICENSE("GPL");
