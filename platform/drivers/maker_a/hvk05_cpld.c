// SPDX-License-Identifier: GPL-2.0
/*
 * hvk05: CPU CPLD of maker A's Q3-32D board: board identity, BIOS control,
 * power rails, host watchdog, boot timer, interrupt status and masks, reset
 * controls, the reset cause saved at probe and the hitless-restart flag.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

// Presents one CPLD to user space as a set of attribute files, nearly all of it as data. The probe
// passes hvk05_desc to the shared frame, which takes from it the attribute table, the probe steps
// and the size of the private data. The rows in hvk05_attrs name a register, a bit position and,
// where the value needs words or seconds, a lookup table. The one probe step copies the reset
// cause into the private data and zeroes the register, so after probe the saved copy is what
// remains of it.
static const char *const hvk05_board_type_str[] = {
	"Q2 BROADWELL-DE CPU",
	"Q2 Denverton CPU Platform",
	"Q3 Denverton C3758R",
};

// The low nibble of register 0x02 indexes the texts. Codes 0 to 2 have names, and codes 3 to 15
// lie past the count, where the fallback stands in.
static const struct cpld_names hvk05_board_types = {
	.text = hvk05_board_type_str,
	.count = ARRAY_SIZE(hvk05_board_type_str),
	.fallback = "RESERVED",
};

// Indexed by the upper nibble of the same register 0x02: a value of 0x12 means version code 1,
// "X01 (DVT)", on board type 2, "Q3 Denverton C3758R".
static const char *const hvk05_board_ver_str[] = {
	"X00 (EVT)", "X01 (DVT)", "X02 (PVT)",
};

// The fallback is spelled differently from the one for board types, and user space sees that text,
// so keep both spellings as they are.
static const struct cpld_names hvk05_board_vers = {
	.text = hvk05_board_ver_str,
	.count = ARRAY_SIZE(hvk05_board_ver_str),
	.fallback = "Reserved",
};

/* Seconds per code of the watchdog (0x06) and boot timer (0x10) fields. */
static const int hvk05_wd_seconds[8] = { 15, 20, 30, 40, 50, 60, 65, 70 };
// Boot codes step evenly, 180 + 60 * code, so code 3 is 360 seconds. The watchdog codes are not
// evenly spaced and need their table.
static const int hvk05_boot_seconds[8] = { 180, 240, 300, 360, 420, 480, 540, 600 };

// Several files share one register, so a store must leave the neighbouring bits alone: 0x06 holds
// the punch bit 0, the enable bit 3 and the timer code in bits 4-6. The two timer files show code
// and seconds but accept the code: writing 3 to wd_timer selects 40 seconds. In 0x15 to 0x17 the
// mask of an interrupt sits four bits above its status, for example int_mcerr in bit 1 and
// int_mcerr_msk in bit 5. The empty entry ends the table.
static const struct cpld_attr hvk05_attrs[] = {
	CPLD_HEX_RO("code_ver", 0x00, 0xff),
	{ .name = "board_type", .mode = 0444, .fmt_kind = CPLD_FMT_NAMED,
	  .reg = 0x02, .shift = 0, .mask = 0xf, .fmt = "0x%x %s\n",
	  .names = &hvk05_board_types },
	{ .name = "board_ver", .mode = 0444, .fmt_kind = CPLD_FMT_NAMED,
	  .reg = 0x02, .shift = 4, .mask = 0xf, .fmt = "0x%x %s\n",
	  .names = &hvk05_board_vers },
	CPLD_SCRATCH("scratch", 0x01),
	/* WARNING: 0x03 bit 1 resets the whole board */
	CPLD_BIT_RW("globe_rst", 0x03, 1),
	CPLD_BIT_RW("rst_bios_bak", 0x03, 4),
	CPLD_BIT_RW("bios_sel", 0x03, 5),
	CPLD_BIT_RW("bios_wp", 0x04, 2),
	/* Shows the 2-bit field but only 0 or 1 may be stored; bit 1 ends up 0. */
	CPLD_FIELD_RW("margin_ctrl", 0x05, 0, 0x3, "%d\n", 10, 1),
	CPLD_BIT_RW("wd_punch", 0x06, 0),
	CPLD_BIT_RW("wd_enable", 0x06, 3),
	{ .name = "wd_timer", .mode = 0644, .fmt_kind = CPLD_FMT_LOOKUP,
	  .reg = 0x06, .shift = 4, .mask = 0x7, .fmt = "0x%x: %d seconds\n",
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 7,
	  .table = hvk05_wd_seconds, .table_len = ARRAY_SIZE(hvk05_wd_seconds) },
	CPLD_RESET_CAUSE,
	/* WARNING: the 0x09 and 0x0c enables switch power rails of the CPU module */
	CPLD_BIT_RW("pwr_1v24_en", 0x09, 0),
	CPLD_BIT_RW("pwr_1v8_en", 0x09, 1),
	CPLD_BIT_RW("pwr_3v3_en", 0x09, 2),
	CPLD_BIT_RW("pwr_1v15_cpld_en", 0x09, 3),
	CPLD_BIT_RW("pwr_1v15_ram_en", 0x09, 4),
	CPLD_BIT_RW("pwr_1v05_en", 0x09, 5),
	CPLD_BIT_RW("pwr_1v05_vnn_en", 0x09, 6),
	CPLD_BIT_RW("pwr_1v2_vddq_en", 0x09, 7),
	CPLD_BIT_RO("pwr_status_1v24", 0x0a, 0),
	CPLD_BIT_RO("pwr_status_1v8", 0x0a, 1),
	CPLD_BIT_RO("pwr_status_3v3", 0x0a, 2),
	CPLD_BIT_RO("pwr_status_1v15", 0x0a, 3),
	CPLD_BIT_RO("pwr_status_1v15_ram", 0x0a, 4),
	CPLD_BIT_RO("pwr_status_1v05", 0x0a, 5),
	CPLD_BIT_RO("pwr_status_1v05_vnn", 0x0a, 6),
	CPLD_BIT_RO("pwr_status_1v2_vddq", 0x0a, 7),
	CPLD_BIT_RW("pwr_2v5_vpp_en", 0x0c, 0),
	CPLD_BIT_RW("pwr_0v6_vtt_en", 0x0c, 1),
	CPLD_BIT_RO("pwr_status_2v5_vpp", 0x0d, 0),
	CPLD_BIT_RO("pwr_status_0v6_vtt", 0x0d, 1),
	CPLD_BIT_RO("pwr_status_mb_pwr", 0x0d, 6),
	CPLD_BIT_RO("pwr_status_hw_en_pwr", 0x0d, 7),
	CPLD_BIT_RO("brd_boot_success", 0x10, 0),
	CPLD_BIT_RW("brd_bios_wd_en", 0x10, 3),
	{ .name = "brd_boot_timer", .mode = 0644, .fmt_kind = CPLD_FMT_LOOKUP,
	  .reg = 0x10, .shift = 4, .mask = 0x7, .fmt = "0x%x: %d seconds\n",
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 7,
	  .table = hvk05_boot_seconds, .table_len = ARRAY_SIZE(hvk05_boot_seconds) },
	CPLD_BIT_RO("brd_boot_bios_rec", 0x10, 7),
	CPLD_BIT_RO("brd_rmt_access", 0x11, 3),
	CPLD_BIT_RO("brd_usb_oc", 0x11, 4),
	CPLD_BIT_RO("brd_thermal_in", 0x11, 5),
	CPLD_BIT_RO("brd_thermal_out", 0x11, 6),
	CPLD_BIT_RO("brd_tpm_pirq", 0x11, 7),
	CPLD_BIT_RO("int_thermtrip", 0x15, 1),
	CPLD_BIT_RO("int_hot_cpld", 0x15, 2),
	CPLD_BIT_RW("int_thermtrip_msk", 0x15, 5),
	CPLD_BIT_RW("int_hot_cpld_msk", 0x15, 6),
	CPLD_BIT_RO("int_tmp75", 0x16, 0),
	CPLD_BIT_RO("int_mcerr", 0x16, 1),
	CPLD_BIT_RO("int_ierr", 0x16, 2),
	CPLD_BIT_RO("int_fatal_err", 0x16, 3),
	CPLD_BIT_RW("int_tmp75_msk", 0x16, 4),
	CPLD_BIT_RW("int_mcerr_msk", 0x16, 5),
	CPLD_BIT_RW("int_ierr_msk", 0x16, 6),
	CPLD_BIT_RW("int_fatal_err_msk", 0x16, 7),
	CPLD_BIT_RO("int_mb", 0x17, 0),
	CPLD_BIT_RO("int_op_mod", 0x17, 1),
	CPLD_BIT_RO("int_psu_fan", 0x17, 2),
	CPLD_BIT_RO("int_psu_pwr", 0x17, 3),
	CPLD_BIT_RW("int_mb_msk", 0x17, 4),
	CPLD_BIT_RW("int_op_mod_msk", 0x17, 5),
	CPLD_BIT_RW("int_psu_fan_msk", 0x17, 6),
	CPLD_BIT_RW("int_psu_pwr_msk", 0x17, 7),
	/* WARNING: the 0x20-0x22 controls reset the CPLD, the CPU and its parts */
	CPLD_BIT_RW("rst_pld_soft", 0x20, 0),
	CPLD_BIT_RW("rst_pwr_down", 0x20, 1),
	CPLD_BIT_RW("rst_cpu_btn", 0x20, 2),
	CPLD_BIT_RW("rst_rstic", 0x20, 3),
	CPLD_BIT_RW("rst_cpu_rtc", 0x21, 1),
	CPLD_BIT_RW("rst_cpu_rtest", 0x21, 2),
	CPLD_BIT_RW("rst_async", 0x21, 3),
	CPLD_BIT_RW("rst_mr", 0x21, 4),
	CPLD_BIT_RW("rst_tpm", 0x22, 0),
	CPLD_BIT_RO("hitless_en", 0x39, 0),
	CPLD_DEC_RO("code_day", 0xf0),
	CPLD_DEC_RO("code_month", 0xf1),
	CPLD_DEC_RO("code_year", 0xf2),
	{ }
};

// The NULL ends the list of tables; further rows can be added as a table of their own in front of
// it.
static const struct cpld_attr *const hvk05_tables[] = { hvk05_attrs, NULL };

/* Saves the reset cause (0x08), then clears it for the next reset. */
static const struct cpld_step hvk05_steps[] = {
	{ .kind = CPLD_STEP_SAVE_CLEAR, .reg = 0x08, .reg2 = 0x08, .val = 0x00,
	  .off = offsetof(struct cpld_cause_data, reset_cause) },
	{ }
};

// The private data must be a struct cpld_cause_data, because the probe step stores at an offset
// inside that structure. No port list is given, as no row here is per port.
static const struct cpld_desc hvk05_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D CPUCPLD chip found.\n",
	.tables = hvk05_tables,
	.priv_size = sizeof(struct cpld_cause_data),
	.steps = hvk05_steps,
};

static int hvk05_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk05_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x31, I2C_CLIENT_END };

// Matches clients created by name; the table below matches device tree nodes by their compatible
// string. Each ends with an empty entry.
static const struct i2c_device_id hvk05_ids[] = {
	{ "hvk05", 0 },
	{ }
};
// Exports the names as module aliases, so that the module can be loaded automatically when such a
// device appears.
MODULE_DEVICE_TABLE(i2c, hvk05_ids);

static const struct of_device_id hvk05_of_ids[] = {
	{ .compatible = "halvo,hvk05" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk05_of_ids);

static struct i2c_driver hvk05_driver = {
	.driver = {
		.name = "hvk05",
		.of_match_table = hvk05_of_ids,
	},
	.probe_new = hvk05_probe,
	.id_table = hvk05_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk05_driver, hvk05_desc);
MODULE_DESCRIPTION("HALVO-4180-YVRK-Q3-32D CPLD driver");
MODULE_LICENSE("GPL");
