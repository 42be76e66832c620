// SPDX-License-Identifier: GPL-2.0
/*
 * kvl09: Kelvaro CPU and main-board CPLDs over LPC.  Ports, masks and
 * output types come from the table; shows carry no newline.  The FPGA's
 * PCI enable is a choice made once per load.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

// Builds the board from constant tables handed to lpc_register, plus one sysfs file with handlers
// of its own. That file, bsp_fpga_pci_enable, is backed by a short string in memory, not by a port
// row; the first valid store replaces its "-1" and later ones fail until the module is loaded
// again. It joins the table-driven files through the bsp row set, and its store takes the update
// lock in lpc_data.
#define HEX LPC_HEX
#define DEC LPC_DEC

static const struct cpld_attr mb_cpld_rows[] = {
	LPC_RO("board_id_0", 0xe00, 0xff, HEX),
	LPC_RO("board_sku_id", 0xe00, 0xff, DEC),
	LPC_RO("board_id_1", 0xe01, 0xff, HEX),
	LPC_RO("board_hw_id", 0xe01, 0x03, DEC),
	LPC_RO("board_deph_id", 0xe01, 0x04, DEC),
	LPC_RO("board_build_id", 0xe01, 0x38, DEC),
	LPC_RO("board_id_type", 0xe01, 0x80, DEC),
	LPC_RO("mb_cpld_1_minor_ver", 0xe02, 0x3f, DEC),
	LPC_RO("mb_cpld_1_major_ver", 0xe02, 0xc0, DEC),
	LPC_RO("mb_cpld_1_build_ver", 0xe04, 0xff, DEC),
	LPC_VERSION("mb_cpld_1_version_h", 0xe02, 0xe04),
	LPC_RW("mux_ctrl", 0xe5c, 0xff, HEX),
	{ }
};

static const struct cpld_attr mux_reset_rows[] = {
	LPC_WO("mux_reset_all", 0xe46, 0xff),
	{ }
};

static const struct cpld_attr cpu_cpld_rows[] = {
	LPC_RO("cpu_cpld_version", 0x600, 0xff, HEX),
	LPC_RO("cpu_cpld_minor_ver", 0x600, 0x3f, DEC),
	LPC_RO("cpu_cpld_major_ver", 0x600, 0xc0, DEC),
	LPC_RO("cpu_cpld_build_ver", 0x6e0, 0xff, DEC),
	LPC_VERSION("cpu_cpld_version_h", 0x600, 0x6e0),
	{ }
};

static const struct cpld_attr bios_rows[] = {
	LPC_RO("boot_rom", 0x602, 0x80, DEC),
	LPC_RO("boot_cfg", 0x604, 0x80, DEC),
	{ }
};

static const struct cpld_attr i2c_alert_rows[] = {
	LPC_RO("alert_status", 0x780, 0x20, DEC),
	{ }
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0xe46,
	.whole = true,
	.hold_ms = 100,
	.after_ms = 500,
};

/* "-1" until the one choice of the load */
static char bsp_fpga_pci_enable[3] = "-1";

// Hands out the stored text as it is, so a reader gets "-1" or what the writer sent, including a
// newline if there was one.
static ssize_t bsp_fpga_pci_enable_show(struct device *dev,
					struct device_attribute *da, char *buf)
{
	return lpc_text_show(bsp_fpga_pci_enable, buf);
}

static ssize_t bsp_fpga_pci_enable_store(struct device *dev,
					 struct device_attribute *da,
					 const char *buf, size_t count)
{
	// Preset to the error, so a store that finds the choice already made falls through the locked
	// block and reports -EINVAL.
	ssize_t ret = -EINVAL;
	u16 v;

	// The number serves only to check the input, with base 0 letting the prefix pick the radix;
	// the text itself is what gets stored.
	if (kstrtou16(buf, 0, &v) || v > 1)
		return -EINVAL;
	mutex_lock(&lpc_data->cpld.update_lock);
	// Test and replacement happen under one lock, so two writers racing each other cannot both
	// find "-1".
	if (!strcmp(bsp_fpga_pci_enable, "-1")) {
		// The size given to strscpy counts the terminator: "1\n" has count 2, so size 3 keeps both
		// characters and the NUL. The array size caps it.
		strscpy(bsp_fpga_pci_enable, buf,
			min(count + 1, sizeof(bsp_fpga_pci_enable)));
		ret = count;
	}
	mutex_unlock(&lpc_data->cpld.update_lock);
	return ret;
}

static SENSOR_DEVICE_ATTR_RW(bsp_fpga_pci_enable, bsp_fpga_pci_enable, 0);

static struct attribute *fpga_attrs[] = {
	&sensor_dev_attr_bsp_fpga_pci_enable.dev_attr.attr,
	NULL
};

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_cpld_rows), LPC_MUX_RESET(mux_reset_rows), { }
};

static const struct cpld_row_set cpu_cpld_sets[] = {
	LPC_FIELDS(cpu_cpld_rows), { }
};

static const struct cpld_row_set bios_sets[] = {
	LPC_FIELDS(bios_rows), { }
};

static const struct cpld_row_set i2c_alert_sets[] = {
	LPC_FIELDS(i2c_alert_rows), { }
};

// The FPGA file enters as a plain attribute array because its handlers live here and it has no row
// to describe it.
static const struct cpld_row_set bsp_sets[] = {
	LPC_BSP_SET, { .attrs = fpga_attrs }, { }
};

static const struct lpc_group kvl09_groups[] = {
	{ "mb_cpld", mb_cpld_sets }, { "cpu_cpld", cpu_cpld_sets },
	{ "bios", bios_sets }, { "i2c_alert", i2c_alert_sets },
	{ "bsp", bsp_sets }, { }
};

static const struct lpc_board kvl09_board = {
	.name = "kvl09",
	.groups = kvl09_groups,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%u",
};

module_driver(kvl09_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
