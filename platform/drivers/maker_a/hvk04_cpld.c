// SPDX-License-Identifier: GPL-2.0
/*
 * hvk04: third port CPLD of maker A's Q1 board: the low-power, presence
 * and port lines of QSFP ports 1-18, and the low-power-mode bits of all 36
 * ports with a file that drives the QSFP28 ports (1-28) and one that
 * drives the QSFP-DD ports (29-36) at once.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "q1_port.h"

static const u8 hvk04_ports[] = {
	18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
};

static const u8 hvk04_lp_num[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
	19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};

static const struct cpld_port_list hvk04_lp_ports = {
	.num = hvk04_lp_num,
	.count = ARRAY_SIZE(hvk04_lp_num),
};

#define HVK04_LP_DUMP "QSFP_LPMODE_REG: 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x\n"

/* 0x63 bits 4-7 are not QSFP28 low-power lines and are kept */
static const u8 hvk04_qsfp28_drive[] = { 0xff, 0xff, 0xff, 0x0f };

static const struct cpld_bulk hvk04_qsfp28_bulk = {
	.nregs = ARRAY_SIZE(hvk04_qsfp28_drive),
	.drive = hvk04_qsfp28_drive,
	.dump = HVK04_LP_DUMP,
	.dump_reg = 0x60,
	.dump_n = 5,
};

static const struct cpld_bulk hvk04_qsfpdd_bulk = {
	.nregs = 1,
	.dump = HVK04_LP_DUMP,
	.dump_reg = 0x60,
	.dump_n = 5,
};

static const struct cpld_attr hvk04_lp_rows[] = {
	{ .name = "qsfp%u_lpmod", .mode = 0644, .per_port = true,
	  .ports = &hvk04_lp_ports, .runs = q1_36_runs, .reg = 0x60,
	  .mask = 1, .fmt = "%d\n", .store = CPLD_STORE_FIELD, .base = 10,
	  .max = 1 },
	{ .name = "bulk_qsfp28_lpmod", .mode = 0644, .src = CPLD_SRC_BULK,
	  .reg = 0x60, .bulk = &hvk04_qsfp28_bulk, .store = CPLD_STORE_REG,
	  .base = 10, .max = 1 },
	{ .name = "bulk_qsfpdd_lpmod", .mode = 0644, .src = CPLD_SRC_BULK,
	  .reg = 0x64, .bulk = &hvk04_qsfpdd_bulk, .store = CPLD_STORE_REG,
	  .base = 10, .max = 1 },
	{ }
};

static const struct cpld_attr *const hvk04_tables[] = {
	q1_port_rows, hvk04_lp_rows, NULL
};

static const struct cpld_desc hvk04_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q1 CPLD3 chip found.\n",
	.tag = "[CPLD3]",
	.alloc_msg = "CPLD3 PROBE ERROR: Can't allocate memory\n",
	.tables = hvk04_tables,
	.ports = hvk04_ports,
	.nports = ARRAY_SIZE(hvk04_ports),
	.priv_size = sizeof(struct cpld_data),
};

static int hvk04_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk04_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld3_address_list[] = { 0x64, I2C_CLIENT_END };

static const struct i2c_device_id hvk04_ids[] = {
	{ "hvk04", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk04_ids);

static const struct of_device_id hvk04_of_ids[] = {
	{ .compatible = "halvo,hvk04" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk04_of_ids);

static struct i2c_driver hvk04_driver = {
	.driver = {
		.name = "hvk04",
		.of_match_table = hvk04_of_ids,
	},
	.probe_new = hvk04_probe,
	.id_table = hvk04_ids,
	.address_list = cpld3_address_list,
};

module_cpld_i2c_driver(hvk04_driver, hvk04_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q1 CPLD3 driver");
MODULE_LICENSE("GPL");
