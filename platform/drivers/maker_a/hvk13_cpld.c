// SPDX-License-Identifier: GPL-2.0
/*
 * hvk13: first port CPLD of maker A's Q2 board: reset, low-power, select,
 * presence and interrupt lines of QSFP ports 1-16.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q2_swpld.h"

static const u8 hvk13_ports[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
};

static const struct cpld_attr *const hvk13_tables[] = {
	q2_swpld_ident, q2_port_rows, NULL
};

static const struct cpld_desc hvk13_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q2 HVK02 chip found.\n",
	.tables = hvk13_tables,
	.ports = hvk13_ports,
	.nports = ARRAY_SIZE(hvk13_ports),
	.priv_size = sizeof(struct q2_swpld_data),
	.steps = q2_port_steps,
};

static int hvk13_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk13_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x34, I2C_CLIENT_END };

static const struct i2c_device_id hvk13_ids[] = {
	{ "hvk13", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk13_ids);

static const struct of_device_id hvk13_of_ids[] = {
	{ .compatible = "halvo,hvk13" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk13_of_ids);

static struct i2c_driver hvk13_driver = {
	.driver = {
		.name = "hvk13",
		.of_match_table = hvk13_of_ids,
	},
	.probe_new = hvk13_probe,
	.id_table = hvk13_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk13_driver, hvk13_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q2 CPLD driver");
MODULE_LICENSE("GPL");
