// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 32-port boards: three system CPLDs on I2C, one file per register
 * (or per field of the version and revision registers), a raw register
 * window per CPLD, and exported register access by CPLD index for other
 * kernel modules.  Every store replaces the whole register.
 *
 * The core of kvl03 and of kvl04, the sister board with three QSFP56
 * groups, one QSFP-DD group and the 10G mux select: each module's board
 * file gives its names and own rows.  Both export the same names, so only
 * one of them is loaded.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

// These values serve as the device index: kvl_bind copies the matching id entry's driver_data into
// d->index, and kvl_add_rows uses that to pick an entry of kvl03_sets. The id table in the board
// file must therefore use the same numbering.
enum cpld_id {
	cpld1,
	cpld2,
	cpld3,
};

/* Device record: the raw window's register besides the common part. */
struct kvl03_data {
	// Must stay the first member: kvl_bind allocates the whole record but fills it through a
	// struct kvl_data pointer to its start.
	struct kvl_data kvl;
	// Register number used by cpld_register_value. It starts at 0 because the record is
	// zero-allocated, and it is one value per device, shared by all processes, so a user who sets
	// it and then reads or writes the value must keep others out in between.
	u8 access_reg;
};

/* Port groups 0-2 are named by the board's word; group 3 by the board. */
static const struct cpld_attr common_rows[] = {
	KVL_RO("cpld_major_ver", 0x02, 0xc0, KVL_HEX_NL),
	KVL_RO("cpld_minor_ver", 0x02, 0x3f, KVL_HEX_NL),
	KVL_RO("cpld_build_ver", 0x04, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_id", 0x03, 0xff, KVL_HEX_NL),
	{ }
};

// Several files can share a register, each showing its own mask shifted down to bit 0. If 0x01
// reads 0xaa, hw_rev shows 0x2, deph_rev 0x0, build_rev 0x5 (0x28 >> 3) and id_type 0x1. An
// interrupt at 0x1n has its mask at 0x2n and its event at 0x3n; 0x1d has neither here.
static const struct cpld_attr cpld1_rows[] = {
	KVL_RO("cpld_sku_id", 0x00, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_hw_rev", 0x01, 0x03, KVL_HEX_NL),
	KVL_RO("cpld_deph_rev", 0x01, 0x04, KVL_HEX_NL),
	KVL_RO("cpld_build_rev", 0x01, 0x38, KVL_HEX_NL),
	KVL_RO("cpld_id_type", 0x01, 0x80, KVL_HEX_NL),
	KVL_RO("cpld_mac_intr", 0x10, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_10g_phy_intr", 0x13, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpld_fru_intr", 0x14, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_thermal_alert_intr", 0x16, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_misc_intr", 0x1b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_system_intr", 0x1d, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mac_intr_mask", 0x20, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_10g_phy_intr_mask", 0x23, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_cpld_fru_intr_mask", 0x24, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_thermal_alert_intr_mask", 0x26, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_misc_intr_mask", 0x2b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_mac_intr_event", 0x30, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_10g_phy_intr_event", 0x33, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpld_fru_intr_event", 0x34, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_thermal_alert_intr_event", 0x36, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_misc_intr_event", 0x3b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mac_rst", 0x40, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_10g_phy_rst", 0x42, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_bmc_rst", 0x43, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_usb_rst", 0x44, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mux_rst", 0x46, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_misc_rst", 0x48, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_bmc_watchdog", 0x4d, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_dau_bd_pres", 0x50, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_psu_status", 0x51, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sys_pw_status", 0x52, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_misc", 0x5b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mux_ctrl", 0x5c, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_event_detect_ctrl", 0x5d, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mac_qsfp_sel_ctrl", 0x5f, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sys_led_ctrl_1", 0x80, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sys_led_ctrl_2", 0x81, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_beacon_led_ctrl", 0x84, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_port_led_clr_ctrl", 0x85, 0xff, KVL_HEX_NL),
	{ }
};

// The %s is filled with the board variant's word, which kvl_add_rows hands to cpld_rows_add.
// Status, mask and event registers run in parallel: pres_g1 is 0x15, its mask 0x25 and its event
// 0x35. Rows added by the board file land in the same directory, so their names must differ from
// these.
static const struct cpld_attr cpld2_rows[] = {
	KVL_RO("cpld_%s_mod_int_g0", 0x10, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_mod_int_g1", 0x11, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_mod_int_g2", 0x12, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_g0", 0x14, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_g1", 0x15, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_g2", 0x16, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_g0", 0x18, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_g1", 0x19, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_g2", 0x1a, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_txfault", 0x1d, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_abs", 0x1e, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_rxlos", 0x1f, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_mod_int_mask_g0", 0x20, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_mod_int_mask_g1", 0x21, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_mod_int_mask_g2", 0x22, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_pres_mask_g0", 0x24, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_pres_mask_g1", 0x25, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_pres_mask_g2", 0x26, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_fuse_int_mask_g0", 0x28, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_fuse_int_mask_g1", 0x29, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_fuse_int_mask_g2", 0x2a, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_txfault_mask", 0x2d, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_abs_mask", 0x2e, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_rxlos_mask", 0x2f, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_mod_int_event_g0", 0x30, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_mod_int_event_g1", 0x31, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_mod_int_event_g2", 0x32, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_event_g0", 0x34, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_event_g1", 0x35, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_pres_event_g2", 0x36, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_event_g0", 0x38, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_event_g1", 0x39, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_%s_fuse_int_event_g2", 0x3a, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_txfault_event", 0x3d, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_abs_event", 0x3e, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_rxlos_event", 0x3f, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_reset_ctrl_g0", 0x40, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_reset_ctrl_g1", 0x41, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_reset_ctrl_g2", 0x42, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_lp_mode_g0", 0x44, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_lp_mode_g1", 0x45, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_%s_lp_mode_g2", 0x46, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_dis", 0x55, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_rs", 0x56, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_ts", 0x57, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_port_int_status", 0x58, 0xff, KVL_HEX_NL),
	{ }
};

// Passes the raw version register on, major in the top two bits and minor in the low six, together
// with the build register. The two reads take the lock separately, and a failed one returns the
// bus error itself, where kvl_version_show turns it into -EIO.
static ssize_t cpld_version_h_show(struct device *dev,
				   struct device_attribute *da, char *buf)
{
	struct kvl_data *d = kvl_of(dev);
	int version = kvl_read_reg(d, 0x02);
	int build;

	if (version < 0)
		return version;
	build = kvl_read_reg(d, 0x04);
	if (build < 0)
		return build;
	return cpld_version_emit(buf, version, build, true);
}

// Valid only for devices bound by kvl03_probe, which asks kvl_bind for room for the full
// kvl03_data.
static struct kvl03_data *kvl03_of(struct device *dev)
{
	return container_of(kvl_of(dev), struct kvl03_data, kvl);
}

static ssize_t cpld_access_register_show(struct device *dev,
					 struct device_attribute *da,
					 char *buf)
{
	// No bus access: this shows which register is selected, not what it holds. READ_ONCE pairs
	// with the WRITE_ONCE in the store, as no lock guards this byte.
	return sysfs_emit(buf, "0x%x\n", READ_ONCE(kvl03_of(dev)->access_reg));
}

static ssize_t cpld_access_register_store(struct device *dev,
					  struct device_attribute *da,
					  const char *buf, size_t count)
{
	u8 reg;

	// Base 0 accepts 0x10, 16 and 020 for the same register. Input above 255 fails here and leaves
	// the earlier selection in place.
	if (kstrtou8(buf, 0, &reg))
		return -EINVAL;
	WRITE_ONCE(kvl03_of(dev)->access_reg, reg);
	return count;
}

static ssize_t cpld_register_value_show(struct device *dev,
					struct device_attribute *da,
					char *buf)
{
	struct kvl03_data *d = kvl03_of(dev);
	// The selection is sampled once, so a store that arrives during the transfer affects the next
	// read and not this one.
	int val = kvl_read_reg(&d->kvl, READ_ONCE(d->access_reg));

	if (val < 0)
		return val;
	return sysfs_emit(buf, "0x%x\n", val);
}

static ssize_t cpld_register_value_store(struct device *dev,
					 struct device_attribute *da,
					 const char *buf, size_t count)
{
	// A temporary row lets the raw window share kvl_row_write with the named files. With mask 0xff
	// the write goes out without a read first. The check for read-only rows sits in kvl_row_store,
	// so it does not apply to this path.
	struct cpld_attr r = {
		.reg = READ_ONCE(kvl03_of(dev)->access_reg),
		.mask = 0xff,
	};
	u8 val;

	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	return kvl_row_write(dev, &r, val, count);
}

// These macros bind to functions named after the file with _show and _store appended, so renaming
// a file means renaming its functions too.
static DEVICE_ATTR_RO(cpld_version_h);
static DEVICE_ATTR_RW(cpld_access_register);
static DEVICE_ATTR_RW(cpld_register_value);

static struct attribute *common_attrs[] = {
	&dev_attr_cpld_access_register.attr,
	&dev_attr_cpld_register_value.attr,
	&dev_attr_cpld_version_h.attr,
	NULL
};

// The empty entry ends the list. KVL_BSP_SET appears for this CPLD alone because bsp_debug does
// not depend on the device, so one file per driver is enough.
static const struct cpld_row_set cpld1_sets[] = {
	KVL_ROWS(common_rows), { .attrs = common_attrs }, KVL_ROWS(cpld1_rows),
	KVL_ROWS(kvl_variant_cpld1), KVL_BSP_SET, { }
};

static const struct cpld_row_set cpld2_sets[] = {
	KVL_ROWS(common_rows), { .attrs = common_attrs }, KVL_ROWS(cpld2_rows),
	KVL_ROWS(kvl_variant_cpld2), { }
};

static const struct cpld_row_set cpld3_sets[] = {
	KVL_ROWS(common_rows), { .attrs = common_attrs }, { }
};

// Indexed by d->index without a check in kvl_add_rows; kvl_probe has by then refused an index
// above max_index.
static const struct cpld_row_set *const kvl03_sets[] = {
	[cpld1] = cpld1_sets,
	[cpld2] = cpld2_sets,
	[cpld3] = cpld3_sets,
};

// With id_mask 0x07 an id of 0x0a counts as 2 and passes, while 0x03 is logged as not valid but
// still binds. read_msg_whole limits the read error message to full-register rows, so a failed
// read of cpld_major_ver (mask 0xc0) returns its error without a log line.
static const struct kvl_board kvl03_board = {
	.sets = kvl03_sets,
	.variant = &kvl_variant,
	.read_msg = "read_cpld_reg_raw_int() error, return=%d\n",
	.read_msg_whole = true,
	.write_msg = "I2C_WRITE_BYTE_DATA error, return=%d\n",
	.id_mask = 0x07,
	.max_index = cpld3,
};

// Clients join the list at the end of a successful probe, so their driver data is already set when
// this runs.
static bool kvl03_has_index(struct i2c_client *client, unsigned long idx)
{
	struct kvl_data *d = dev_get_drvdata(&client->dev);

	return d->index == idx;
}

// Going through kvl_read_reg takes update_lock, which serialises calls from other modules with the
// sysfs files.
static int kvl03_read(const struct i2c_client *client, u8 reg)
{
	return kvl_read_reg(dev_get_drvdata(&client->dev), reg);
}

static int kvl03_write(const struct i2c_client *client, u8 reg, u8 val)
{
	return kvl_write_reg(dev_get_drvdata(&client->dev), reg, val);
}

// Takes a mutex and waits for an I2C transfer, so callers must be in a context that may sleep.
int n1506_cpld_read(u8 cpld_idx, u8 reg)
{
	return cpld_clients_read(&kvl_clients, kvl03_has_index, cpld_idx,
				 kvl03_read, reg);
}
EXPORT_SYMBOL(n1506_cpld_read);

// Writes the full byte. A caller that wants to change one bit has to read and merge it first, and
// the lock is not held between those two calls.
int n1506_cpld_write(u8 cpld_idx, u8 reg, u8 value)
{
	return cpld_clients_write(&kvl_clients, kvl03_has_index, cpld_idx,
				  kvl03_write, reg, value);
}
EXPORT_SYMBOL(n1506_cpld_write);

static int kvl03_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl03_data), &kvl03_board);
}

static const unsigned short kvl03_addr[] = { 0x30, 0x31, 0x32, I2C_CLIENT_END };

static struct i2c_driver kvl03_driver = {
	.probe_new = kvl03_probe,
	.remove = kvl_remove,
	.id_table = kvl_variant_ids,
	.address_list = kvl03_addr,
};

static int __init kvl03_init(void)
{
	// Set before registration because the driver core uses the name at once. The name lives in the
	// board file's variant, so it cannot be a constant initialiser here.
	kvl03_driver.driver.name = kvl_variant.name;
	return i2c_add_driver(&kvl03_driver);
}
module_init(kvl03_init);

static void __exit kvl03_exit(void)
{
	// Unbinds the devices still bound, which runs kvl_remove for each before the module's code
	// goes away.
	i2c_del_driver(&kvl03_driver);
}
module_exit(kvl03_exit);

MODULE_DESCRIPTION("Kelvaro 32-port board CPLD driver with exported register access");
MODULE_LICENSE("GPL");
