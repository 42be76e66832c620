// SPDX-License-Identifier: GPL-2.0
/*
 * hvk02: first port CPLD of maker A's Q4-64D board: QSFP ports 1-16 and
 * 33-48, and the SFP ports 65 and 66.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q4_64d_port.h"

static const u8 hvk02_ports[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
	33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
};

/* SFP status 0x45 and control 0x44. */
static const struct cpld_attr hvk02_sfp[] = {
	CPLD_BIT_RO("port_65_tx_fault", 0x45, 2),
	CPLD_BIT_RO("port_65_rx_los", 0x45, 1),
	CPLD_BIT_RO("port_65_prs", 0x45, 0),
	CPLD_BIT_RO("port_66_tx_fault", 0x45, 6),
	CPLD_BIT_RO("port_66_rx_los", 0x45, 5),
	CPLD_BIT_RO("port_66_prs", 0x45, 4),
	CPLD_BIT_RW("port_65_tx_en", 0x44, 0),
	CPLD_FIELD_RW("port_65_led", 0x44, 2, 0x3, "%d\n", 10, 3),
	CPLD_BIT_RW("port_66_tx_en", 0x44, 4),
	CPLD_FIELD_RW("port_66_led", 0x44, 6, 0x3, "%d\n", 10, 3),
	{ }
};

static const struct cpld_attr *const hvk02_tables[] = {
	q4_64d_head, hvk02_sfp, q4_64d_tail, NULL
};

static const struct cpld_step hvk02_steps[] = {
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_reset },
	/* both SFP transmitters off, both SFP LED fields 0 */
	{ .kind = CPLD_STEP_FILL, .reg = 0x44, .n = 1, .val = 0x00 },
	{ .kind = CPLD_STEP_RUN, .sub = q4_64d_dump },
	{ }
};

static const struct cpld_desc hvk02_desc = {
	.found_msg = "Halvo HVK02 chip found.\n",
	.tag = "[HVK02]",
	.tables = hvk02_tables,
	.ports = hvk02_ports,
	.nports = ARRAY_SIZE(hvk02_ports),
	.priv_size = sizeof(struct cpld_data),
	.steps = hvk02_steps,
};

static int hvk02_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk02_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x41, I2C_CLIENT_END };

static const struct i2c_device_id hvk02_ids[] = {
	{ "hvk02", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk02_ids);

static const struct of_device_id hvk02_of_ids[] = {
	{ .compatible = "halvo,hvk02" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk02_of_ids);

static struct i2c_driver hvk02_driver = {
	.driver = {
		.name = "hvk02",
		.of_match_table = hvk02_of_ids,
	},
	.probe_new = hvk02_probe,
	.id_table = hvk02_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk02_driver, hvk02_desc);
MODULE_DESCRIPTION("HALVO CPLD driver");
MODULE_LICENSE("GPL");
