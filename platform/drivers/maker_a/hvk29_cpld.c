// SPDX-License-Identifier: GPL-2.0
/*
 * hvk29: power-distribution-board CPLD of maker A's Q3-64D board.
 * Publishes only the CPLD code version.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

static const struct cpld_attr hvk29_attrs[] = {
	CPLD_VERSION("code_ver", 0x01, 0x00),
	{ }
};

static const struct cpld_attr *const hvk29_tables[] = { hvk29_attrs, NULL };

static const struct cpld_desc hvk29_desc = {
	.found_msg = "Halvo PDB_R CPLD chip found.\n",
	.tables = hvk29_tables,
	.priv_size = sizeof(struct cpld_data),
};

static int hvk29_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk29_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x60, I2C_CLIENT_END };

static const struct i2c_device_id hvk29_ids[] = {
	{ "hvk29", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk29_ids);

static const struct of_device_id hvk29_of_ids[] = {
	{ .compatible = "halvo,hvk29" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk29_of_ids);

static struct i2c_driver hvk29_driver = {
	.driver = {
		.name = "hvk29",
		.of_match_table = hvk29_of_ids,
	},
	.probe_new = hvk29_probe,
	.id_table = hvk29_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk29_driver, hvk29_desc);
MODULE_DESCRIPTION("HALVO PDB_R CPLD driver");
MODULE_LICENSE("GPL");
