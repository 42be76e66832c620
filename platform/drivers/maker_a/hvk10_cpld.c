// SPDX-License-Identifier: GPL-2.0
/*
 * hvk10: second port CPLD of maker A's Q2 board: reset, low-power, select,
 * presence and interrupt lines of QSFP ports 17-32, and the SFP ports sfp0
 * and sfp1.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q2_swpld.h"

static const u8 hvk10_ports[] = {
	17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
};

/* SFP status 0x71 and control 0x72 */
static const struct cpld_attr hvk10_sfp[] = {
	CPLD_BIT_RO("sfp0_prs", 0x71, 6),
	CPLD_BIT_RO("sfp0_rxlos", 0x71, 5),
	CPLD_BIT_RO("sfp0_txfault", 0x71, 4),
	CPLD_BIT_RO("sfp1_prs", 0x71, 2),
	CPLD_BIT_RO("sfp1_rxlos", 0x71, 1),
	CPLD_BIT_RO("sfp1_txfault", 0x71, 0),
	CPLD_BIT_RW("sfp0_txdis", 0x72, 7),
	CPLD_BIT_RW("sfp1_txdis", 0x72, 3),
	{ }
};

static const struct cpld_attr *const hvk10_tables[] = {
	q2_swpld_ident, q2_port_rows, hvk10_sfp, NULL
};

static const struct cpld_desc hvk10_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q2 HVK03 chip found.\n",
	.tables = hvk10_tables,
	.ports = hvk10_ports,
	.nports = ARRAY_SIZE(hvk10_ports),
	.priv_size = sizeof(struct q2_swpld_data),
	.steps = q2_port_steps,
};

static int hvk10_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk10_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x35, I2C_CLIENT_END };

static const struct i2c_device_id hvk10_ids[] = {
	{ "hvk10", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk10_ids);

static const struct of_device_id hvk10_of_ids[] = {
	{ .compatible = "halvo,hvk10" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk10_of_ids);

static struct i2c_driver hvk10_driver = {
	.driver = {
		.name = "hvk10",
		.of_match_table = hvk10_of_ids,
	},
	.probe_new = hvk10_probe,
	.id_table = hvk10_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk10_driver, hvk10_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q2 CPLD driver");
MODULE_LICENSE("GPL");
