// SPDX-License-Identifier: GPL-2.0
/*
 * hvk06: system CPLD of maker A's Q1 board: power supplies, per-port reset
 * and presence of the 36 QSFP ports, I2C switch resets, bus and JTAG
 * selects, write protects, LEDs, a software reset flag per port and a file
 * that holds or releases every port's reset at once.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/stddef.h>

#include "q1_port.h"

struct hvk06_data {
	struct cpld_data cpld;
	int reset_list[36];	/* user-space flag per port; never sent to the CPLD */
};

static const u8 hvk06_ports[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
	19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};

/* presence of ports 1-28 from 0x20, of ports 29-36 in 0x1f */
static const struct cpld_port_run hvk06_prs_runs[] = {
	{ .reg = 1, .pos = 0, .count = 8 },
	{ .reg = 2, .pos = 0, .count = 8 },
	{ .reg = 3, .pos = 0, .count = 8 },
	{ .reg = 4, .pos = 0, .count = 4 },
	{ .reg = 0, .pos = 0, .count = 8 },
	{ }
};

static const char *const hvk06_pcb_ver_str[] = { "R0A", "R0B", "R01", "Reserved" };

static const struct cpld_names hvk06_pcb_vers = {
	.text = hvk06_pcb_ver_str,
	.count = ARRAY_SIZE(hvk06_pcb_ver_str),
	.fallback = "Reserved",
};

/* 0x07 bits 4-7 are not reset lines and are kept */
static const u8 hvk06_reset_drive[] = { 0xff, 0xff, 0xff, 0x0f, 0xff };

static const struct cpld_bulk hvk06_reset_bulk = {
	.nregs = ARRAY_SIZE(hvk06_reset_drive),
	.drive = hvk06_reset_drive,
	.dump = "QSFP_RESET_REG: 0x%02x, 0x%02x, 0x%02x,0x%02x, 0x%02x\n",
	.dump_reg = 0x04,
	.dump_n = 5,
	/* a release clears every port's flag */
	.clear_off = offsetof(struct hvk06_data, reset_list),
	.clear_len = sizeof_field(struct hvk06_data, reset_list),
};

static const struct cpld_attr hvk06_attrs[] = {
	{ .name = "pcb_ver", .mode = 0444, .fmt_kind = CPLD_FMT_NAMED,
	  .reg = 0x00, .mask = 0x3, .fmt = "0x%x %s\n",
	  .names = &hvk06_pcb_vers },
	CPLD_HEX_RO("cpld_ver", 0x01, 0xff),
	CPLD_BIT_RO("psu1_present", 0x02, 0),
	CPLD_BIT_RO("psu2_present", 0x02, 1),
	CPLD_BIT_RO("psu1_pwr_ok", 0x02, 2),
	CPLD_BIT_RO("psu2_pwr_ok", 0x02, 3),
	CPLD_BIT_RO("psu1_input_ok", 0x02, 4),
	CPLD_BIT_RO("psu2_input_ok", 0x02, 5),
	CPLD_BIT_RW("psu1_power_ok", 0x03, 0),
	CPLD_BIT_RW("psu2_power_ok", 0x03, 1),
	/* reset is active low: 0 holds the port in reset */
	CPLD_PORT_RUN_BIT_RW("qsfp%u_rstn", 0x04, q1_36_runs),
	CPLD_BIT_RW("i2c_sw1_rstn", 0x09, 0),
	CPLD_BIT_RW("i2c_sw2_rstn", 0x09, 1),
	CPLD_BIT_RW("i2c_sw3_rstn", 0x09, 2),
	CPLD_BIT_RW("i2c_sw4_rstn", 0x09, 3),
	CPLD_BIT_RW("i2c_sw5_rstn", 0x09, 4),
	CPLD_BIT_RW("i2c_sw6_rstn", 0x09, 5),
	CPLD_BIT_RW("i2c_sw7_rstn", 0x09, 6),
	CPLD_PORT_RUN_BIT_RO("qsfp%u_mod_prsnt", 0x1f, hvk06_prs_runs),
	CPLD_BIT_RW("i2c_mux1_sel", 0x27, 0),
	CPLD_BIT_RW("i2c_mux2_sel", 0x27, 1),
	CPLD_BIT_RW("jtag_bus_sel", 0x27, 2),
	CPLD_BIT_RW("jtag_sw_sel", 0x27, 3),
	CPLD_BIT_RW("jtag_sw_oe", 0x27, 4),
	CPLD_BIT_RW("eeprom_wp", 0x27, 5),
	CPLD_BIT_RW("stv_spi_wp", 0x27, 6),
	CPLD_FIELD_RW("psu1_led", 0x59, 0, 0x3, "%d\n", 10, 3),
	CPLD_FIELD_RW("psu2_led", 0x59, 2, 0x3, "%d\n", 10, 3),
	/* the fan LED */
	CPLD_FIELD_RW("hvk24", 0x59, 4, 0x3, "%d\n", 10, 3),
	CPLD_FIELD_RW("sys_led", 0x60, 4, 0xf, "%d\n", 10, 15),
	{ .name = "qsfp%u_reset", .mode = 0644, .per_port = true,
	  .src = CPLD_SRC_CACHED, .fmt = "%d\n",
	  .cache_off = offsetof(struct hvk06_data, reset_list),
	  .store = CPLD_STORE_CACHED, .base = 10, .max = 0xff },
	{ .name = "bulk_qsfp_reset", .mode = 0644, .src = CPLD_SRC_BULK,
	  .reg = 0x04, .bulk = &hvk06_reset_bulk, .store = CPLD_STORE_REG,
	  .base = 10, .max = 1 },
	{ }
};

static const struct cpld_attr *const hvk06_tables[] = { hvk06_attrs, NULL };

static const struct cpld_desc hvk06_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q1 CPLD1 chip found.\n",
	.tag = "[CPLD1]",
	.alloc_msg = "CPLD1 PROBE ERROR: Can't allocate memory\n",
	.tables = hvk06_tables,
	.ports = hvk06_ports,
	.nports = ARRAY_SIZE(hvk06_ports),
	.priv_size = sizeof(struct hvk06_data),
};

static int hvk06_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk06_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld1_address_list[] = { 0x60, I2C_CLIENT_END };

static const struct i2c_device_id hvk06_ids[] = {
	{ "hvk06", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk06_ids);

static const struct of_device_id hvk06_of_ids[] = {
	{ .compatible = "halvo,hvk06" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk06_of_ids);

static struct i2c_driver hvk06_driver = {
	.driver = {
		.name = "hvk06",
		.of_match_table = hvk06_of_ids,
	},
	.probe_new = hvk06_probe,
	.id_table = hvk06_ids,
	.address_list = cpld1_address_list,
};

module_cpld_i2c_driver(hvk06_driver, hvk06_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q1 CPLD1 driver");
MODULE_LICENSE("GPL");
