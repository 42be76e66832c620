// SPDX-License-Identifier: GPL-2.0
/*
 * hvk07: second port CPLD of maker A's Q3-32D board: QSFP ports 17-32 and
 * the SFP port sfp0.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q3_32d_port.h"

static const u8 hvk07_ports[] = {
	17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
};

/* SFP status 0x71 and control 0x72. */
static const struct cpld_attr hvk07_sfp[] = {
	CPLD_BIT_RO("sfp0_tx_fault", 0x71, 4),
	CPLD_BIT_RO("sfp0_rx_los", 0x71, 5),
	CPLD_BIT_RO("sfp0_prs", 0x71, 6),
	CPLD_BIT_RW("sfp0_tx_en", 0x72, 7),
	CPLD_FIELD_RW("sfp0_led", 0x72, 4, 0x3, "%d\n", 10, 3),
	{ }
};

static const struct cpld_attr *const hvk07_tables[] = {
	q3_32d_head, q3_32d_body, hvk07_sfp, q3_32d_tail, NULL
};

static const struct cpld_step hvk07_steps[] = {
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_reset },
	/* SFP transmitter on, SFP LED field 0 */
	{ .kind = CPLD_STEP_FILL, .reg = 0x72, .n = 1, .val = 0x80 },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_clear_flags },
	{ }
};

static const struct cpld_desc hvk07_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D HVK03 chip found.\n",
	.tag = "[HVK03]",
	.tables = hvk07_tables,
	.ports = hvk07_ports,
	.nports = ARRAY_SIZE(hvk07_ports),
	.priv_size = sizeof(struct q3_port_data),
	.steps = hvk07_steps,
};

static int hvk07_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk07_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x35, I2C_CLIENT_END };

static const struct i2c_device_id hvk07_ids[] = {
	{ "hvk07", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk07_ids);

static const struct of_device_id hvk07_of_ids[] = {
	{ .compatible = "halvo,hvk07" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk07_of_ids);

static struct i2c_driver hvk07_driver = {
	.driver = {
		.name = "hvk07",
		.of_match_table = hvk07_of_ids,
	},
	.probe_new = hvk07_probe,
	.id_table = hvk07_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk07_driver, hvk07_desc);
MODULE_DESCRIPTION("HALVO-4180-YVRK-Q3-32D CPLD driver");
MODULE_LICENSE("GPL");
