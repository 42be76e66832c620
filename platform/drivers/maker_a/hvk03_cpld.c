// SPDX-License-Identifier: GPL-2.0
/*
 * hvk03: second port CPLD of maker A's Q4-64D board: QSFP ports 17-32 and
 * 49-64.  Same register map as hvk02; its SFP registers are unused.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q4_64d_port.h"

static const u8 hvk03_ports[] = {
	17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
	49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
};

static const struct cpld_attr *const hvk03_tables[] = {
	q4_64d_head, q4_64d_tail, NULL
};

static const struct cpld_step hvk03_steps[] = {
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_reset },
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_dump },
	{ }
};

static const struct cpld_desc hvk03_desc = {
	.found_msg = "Halvo HVK03 chip found.\n",
	.tag = "[HVK03]",
	.tables = hvk03_tables,
	.ports = hvk03_ports,
	.nports = ARRAY_SIZE(hvk03_ports),
	.priv_size = sizeof(struct cpld_data),
	.steps = hvk03_steps,
};

static int hvk03_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk03_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x45, I2C_CLIENT_END };

static const struct i2c_device_id hvk03_ids[] = {
	{ "hvk03", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk03_ids);

static const struct of_device_id hvk03_of_ids[] = {
	{ .compatible = "halvo,hvk03" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk03_of_ids);

static struct i2c_driver hvk03_driver = {
	.driver = {
		.name = "hvk03",
		.of_match_table = hvk03_of_ids,
	},
	.probe_new = hvk03_probe,
	.id_table = hvk03_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk03_driver, hvk03_desc);
MODULE_DESCRIPTION("HALVO CPLD driver");
MODULE_LICENSE("GPL");
