// SPDX-License-Identifier: GPL-2.0
/*
 * hvk26: system-management-board CPLD of maker A's Q3-64D board.  Identity
 * and the presence, state and power-good bits of the two power supplies.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

static const struct cpld_attr hvk26_attrs[] = {
	CPLD_VERSION("code_ver", 0x01, 0x00),
	CPLD_FIELD_RO("board_id", 0x02, 0, 0xf, "0x%02x\n"),
	CPLD_FIELD_RO("pcb_ver", 0x02, 4, 0xf, "0x%02x\n"),
	CPLD_SCRATCH("scratch", 0x04),
	CPLD_BIT_RO("psu1_present", 0x14, 0),
	CPLD_BIT_RO("psu2_present", 0x14, 1),
	/* The state bits run the other way round from the presence bits. */
	CPLD_BIT_RO("psu1_state", 0x19, 2),
	CPLD_BIT_RO("psu2_state", 0x19, 0),
	CPLD_BIT_RO("psu1_pwr_ok", 0x90, 1),
	CPLD_BIT_RO("psu2_pwr_ok", 0x90, 0),
	{ }
};

static const struct cpld_attr *const hvk26_tables[] = { hvk26_attrs, NULL };

static const struct cpld_desc hvk26_desc = {
	.found_msg = "Halvo SMB CPLD chip found.\n",
	.tables = hvk26_tables,
	.priv_size = sizeof(struct cpld_data),
};

static int hvk26_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk26_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x60, I2C_CLIENT_END };

static const struct i2c_device_id hvk26_ids[] = {
	{ "hvk26", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk26_ids);

static const struct of_device_id hvk26_of_ids[] = {
	{ .compatible = "halvo,hvk26" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk26_of_ids);

static struct i2c_driver hvk26_driver = {
	.driver = {
		.name = "hvk26",
		.of_match_table = hvk26_of_ids,
	},
	.probe_new = hvk26_probe,
	.id_table = hvk26_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk26_driver, hvk26_desc);
MODULE_DESCRIPTION("HALVO SMB CPLD driver");
MODULE_LICENSE("GPL");
