// SPDX-License-Identifier: GPL-2.0
/*
 * hvk16: CPU CPLD of maker A's Q1 board: board revision, watchdogs, resets,
 * power rails, POST code and the reset cause kept from probe, after which
 * the probe clears the CPLD's reset log.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/stddef.h>

#include "cpld_frame.h"

/* only codes 10 and 11 name their own revision */
static const char *const hvk16_pcb_ver_str[] = {
	"R01", "R01", "R01", "R01", "R01", "R01", "R01", "R01", "R01", "R01",
	"R0A", "R0B",
};

static const struct cpld_names hvk16_pcb_vers = {
	.text = hvk16_pcb_ver_str,
	.count = ARRAY_SIZE(hvk16_pcb_ver_str),
	.fallback = "R01",
};

static const struct cpld_attr hvk16_attrs[] = {
	{ .name = "pcb_ver", .mode = 0444, .fmt_kind = CPLD_FMT_NAMED,
	  .reg = 0x00, .mask = 0xf, .fmt = "0x%x %s\n",
	  .names = &hvk16_pcb_vers },
	CPLD_BIT_RO("board_power_cat", 0x00, 0),
	CPLD_HEX_RO("cpld_ver", 0x01, 0xff),
	CPLD_BIT_RO("wd1_lt_spi_cs_sel", 0x02, 3),
	CPLD_BIT_RO("wd1_spi_cs_sel", 0x02, 4),
	CPLD_BIT_RW("wd1_rst_log_clr", 0x02, 6),
	CPLD_BIT_RW("wd1_os_done", 0x02, 7),
	CPLD_BIT_RW("wd2_test_mode", 0x03, 0),
	CPLD_BIT_RW("wd2_wdt", 0x03, 1),
	CPLD_BIT_RW("wd2_boot_dev_sel", 0x03, 2),
	CPLD_BIT_RW("wd2_upd_boot_dev_sel", 0x03, 3),
	CPLD_BIT_RW("wd2_enable", 0x03, 4),
	/* WARNING: the 0x04 controls reset the CPU and the board */
	CPLD_BIT_RW("soft_rst", 0x04, 0),
	CPLD_BIT_RW("cpu_jtag_rst", 0x04, 1),
	CPLD_BIT_RW("cold_rst", 0x04, 3),
	CPLD_BIT_RW("i210_rst_l_mask", 0x04, 5),
	CPLD_BIT_RO("pwr_rail1_p3v3_pg", 0x05, 0),
	CPLD_BIT_RO("pwr_rail1_p1v5_pg", 0x05, 1),
	CPLD_BIT_RO("pwr_rail1_p1v05_pg", 0x05, 2),
	CPLD_BIT_RO("pwr_rail1_p0v6_vtt_pg", 0x05, 3),
	CPLD_BIT_RO("pwr_rail1_ddr4_vpp_pg", 0x05, 4),
	CPLD_BIT_RO("pwr_rail1_slp_s3_n", 0x05, 5),
	CPLD_BIT_RO("pwr_rail1_xdp_syspwok", 0x05, 6),
	CPLD_BIT_RO("pwr_rail1_procpwrgd_pch", 0x05, 7),
	CPLD_BIT_RO("pwr_rail2_p1v2", 0x06, 0),
	CPLD_BIT_RO("pwr_rail2_pvccscfusesus", 0x06, 1),
	CPLD_BIT_RO("pwr_rail2_pvcckrhv", 0x06, 2),
	CPLD_BIT_RO("pwr_rail2_p1v8", 0x06, 3),
	CPLD_BIT_RO("pwr_rail2_p5v", 0x06, 4),
	CPLD_BIT_RW("jtag_sel", 0x07, 3),
	CPLD_FIELD_RO("lsb_post_code", 0x08, 0, 0xf, "0x%x\n"),
	CPLD_FIELD_RO("msb_post_code", 0x08, 4, 0xf, "0x%x\n"),
	CPLD_RESET_CAUSE,
	{ }
};

static const struct cpld_attr *const hvk16_tables[] = { hvk16_attrs, NULL };

/*
 * Keeps the reset cause (0x24), then pulses the reset-log clear bit (0x02
 * bit 6).  Without the saved cause the log is the only record of the last
 * reset, so it is left alone.
 */
static const struct cpld_step hvk16_steps[] = {
	{ .kind = CPLD_STEP_SAVE, .reg = 0x24,
	  .off = offsetof(struct cpld_cause_data, reset_cause) },
	{ .kind = CPLD_STEP_PULSE, .reg = 0x02, .val = 0x40, .n = 200,
	  .text = ": Clear RST reason\n", .done = ": Clear RST reason .. done\n",
	  .guard = true, .off = offsetof(struct cpld_cause_data, reset_cause) },
	{ }
};

static const struct cpld_desc hvk16_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q1 CPU CPLD chip found.\n",
	.tag = "[CPU CPLD]",
	.tables = hvk16_tables,
	.priv_size = sizeof(struct cpld_cause_data),
	.steps = hvk16_steps,
};

static int hvk16_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk16_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x65, I2C_CLIENT_END };

static const struct i2c_device_id hvk16_ids[] = {
	{ "hvk16", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk16_ids);

static const struct of_device_id hvk16_of_ids[] = {
	{ .compatible = "halvo,hvk16" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk16_of_ids);

static struct i2c_driver hvk16_driver = {
	.driver = {
		.name = "hvk16",
		.of_match_table = hvk16_of_ids,
	},
	.probe_new = hvk16_probe,
	.id_table = hvk16_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk16_driver, hvk16_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q1 CPLD driver");
MODULE_LICENSE("GPL");
