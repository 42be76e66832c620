// SPDX-License-Identifier: GPL-2.0
/*
 * hvk08: first port CPLD of maker A's Q3-32D board: QSFP ports 1-16 and
 * four bits of the synchronous-clock logic.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q3_32d_port.h"

// Describes a CPLD that serves sixteen ports, using row tables and probe steps shared with the
// other port CPLD of the board. Only the port numbers, four clock bits and the messages are its
// own; hvk08_desc ties them together and the probe hands it to the frame.
static const u8 hvk08_ports[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
};

static const struct cpld_attr hvk08_sync[] = {
	CPLD_BIT_RW("sync_clk_sel0", 0x04, 0),
	CPLD_BIT_RW("sync_clk_sel1", 0x04, 1),
	CPLD_BIT_RO("sync_cpld", 0x04, 6),
	CPLD_BIT_RO("sync_presence", 0x04, 7),
	{ }
};

// The clock rows stand between the shared head and body tables; NULL ends the list.
static const struct cpld_attr *const hvk08_tables[] = {
	q3_32d_head, hvk08_sync, q3_32d_body, q3_32d_tail, NULL
};

// The dump list runs on both sides of the reset list, so register contents can be compared, and
// the flags are cleared last.
static const struct cpld_step hvk08_steps[] = {
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_reset },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_dump },
	{ .kind = CPLD_STEP_RUN, .sub = q3_32d_clear_flags },
	{ }
};

// The private size must match the structure that the shared q3_32d rows and steps work on.
static const struct cpld_desc hvk08_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D HVK02 chip found.\n",
	.tag = "[HVK02]",
	.tables = hvk08_tables,
	.ports = hvk08_ports,
	.nports = ARRAY_SIZE(hvk08_ports),
	.priv_size = sizeof(struct q3_port_data),
	.steps = hvk08_steps,
};

static int hvk08_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk08_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x34, I2C_CLIENT_END };

static const struct i2c_device_id hvk08_ids[] = {
	{ "hvk08", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk08_ids);

static const struct of_device_id hvk08_of_ids[] = {
	{ .compatible = "halvo,hvk08" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk08_of_ids);

static struct i2c_driver hvk08_driver = {
	.driver = {
		.name = "hvk08",
		.of_match_table = hvk08_of_ids,
	},
	.probe_new = hvk08_probe,
	.id_table = hvk08_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk08_driver, hvk08_desc);
MODULE_DESCRIPTION("HALVO-4180-YVRK-Q3-32D CPLD driver");
MODULE_LICENSE("GPL");
