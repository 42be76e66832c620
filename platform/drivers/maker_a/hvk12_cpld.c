// SPDX-License-Identifier: GPL-2.0
/*
 * hvk12: second port CPLD of maker A's Q1 board: the low-power, presence
 * and port lines of QSFP ports 19-36.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q1_port.h"

// Describes one I2C CPLD as plain data (log messages, register table and port list) and hands it
// to the shared cpld_probe, so the driver holds no register logic of its own.
static const u8 hvk12_ports[] = {
	36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
};

// No count goes with this list: the NULL marks its end, so a further table has to go before it.
static const struct cpld_attr *const hvk12_tables[] = { q1_port_rows, NULL };

// nports comes from the array itself, 18 entries from port 36 at index 0 down to port 19 at index
// 17, so the count follows any edit of the list.
static const struct cpld_desc hvk12_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q1 CPLD2 chip found.\n",
	.read_msg = "CPLD2 READ ERROR: reg(0x%02x) err %d\n",
	.write_msg = "CPLD2 WRITE ERROR: reg(0x%02x) err %d\n",
	.func_msg = "CPLD2 PROBE ERROR: i2c_check_functionality failed (0x%x)\n",
	.alloc_msg = "CPLD2 PROBE ERROR: Can't allocate memory\n",
	.sysfs_msg = "CPLD2 INIT ERROR: Cannot create sysfs\n",
	.tables = hvk12_tables,
	.ports = hvk12_ports,
	.nports = ARRAY_SIZE(hvk12_ports),
	.priv_size = sizeof(struct cpld_data),
};

static int hvk12_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk12_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld2_address_list[] = { 0x62, I2C_CLIENT_END };

static const struct i2c_device_id hvk12_ids[] = {
	{ "hvk12", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk12_ids);

static const struct of_device_id hvk12_of_ids[] = {
	{ .compatible = "halvo,hvk12" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk12_of_ids);

static struct i2c_driver hvk12_driver = {
	.driver = {
		.name = "hvk12",
		.of_match_table = hvk12_of_ids,
	},
	.probe_new = hvk12_probe,
	.id_table = hvk12_ids,
	.address_list = cpld2_address_list,
};

module_cpld_i2c_driver(hvk12_driver, hvk12_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q1 CPLD2 driver");
MODULE_LICENSE("GPL");
