// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 32-port boards: three system CPLDs on I2C, one file per register
 * (or per field of the version and revision registers), a raw register
 * window per CPLD, and exported register access by CPLD index for other
 * kernel modules.  Every store replaces the whole register.
 *
 * Built twice: as kvl03 and, with KVL_BOARD_32DB, as kvl04 for the sister
 * board with three QSFP56 groups, one QSFP-DD group and the 10G mux select.
 * Both export the same names, so only one of them is loaded.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

#ifdef KVL_BOARD_32DB
#define DRV_NAME "kvl04"
#define ID_PREFIX "n1506_32db_"
#else
#define DRV_NAME "kvl03"
#define ID_PREFIX "n1506_32d_"
#endif

enum cpld_id {
	cpld1,
	cpld2,
	cpld3,
};

/* Device record: the raw window's register besides the common part. */
struct kvl03_data {
	struct kvl_data kvl;
	u8 access_reg;
};

static ssize_t read_cpld_callback(struct device *dev,
				  struct device_attribute *da, char *buf);
static ssize_t write_cpld_callback(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count);
static ssize_t read_cpld_version_cb(struct device *dev,
				    struct device_attribute *da, char *buf);
static ssize_t read_cpld_version_h_cb(struct device *dev,
				      struct device_attribute *da, char *buf);
static ssize_t read_hw_rev_cb(struct device *dev, struct device_attribute *da,
			      char *buf);
static ssize_t read_access_register(struct device *dev,
				    struct device_attribute *da, char *buf);
static ssize_t write_access_register(struct device *dev,
				     struct device_attribute *da,
				     const char *buf, size_t count);
static ssize_t read_register_value(struct device *dev,
				   struct device_attribute *da, char *buf);
static ssize_t write_register_value(struct device *dev,
				    struct device_attribute *da,
				    const char *buf, size_t count);
static ssize_t read_bsp_callback(struct device *dev,
				 struct device_attribute *da, char *buf);
static ssize_t write_bsp_callback(struct device *dev,
				  struct device_attribute *da,
				  const char *buf, size_t count);

#define G1 BIT(cpld1)
#define G2 BIT(cpld2)
#define GA (BIT(cpld1) | BIT(cpld2) | BIT(cpld3))

#define ROW(_n, _mode, _reg, _mask, _g, _show, _store)			\
	{ .name = (_n), .mode = (_mode), .reg = (_reg), .mask = (_mask),	\
	  .data_type = DATA_HEX, .groups = (_g), .show = (_show),	\
	  .store = (_store) }
#define RO(_n, _reg, _g) ROW(_n, 0444, _reg, 0xff, _g, read_cpld_callback, NULL)
#define RW(_n, _reg, _g)						\
	ROW(_n, 0644, _reg, 0xff, _g, read_cpld_callback, write_cpld_callback)
#define FIELD(_n, _reg, _mask, _g, _show) ROW(_n, 0444, _reg, _mask, _g, _show, NULL)

/* Port group _g of a family: QSFP56 groups 0-2 and one QSFP-DD group on kvl04 */
#ifdef KVL_BOARD_32DB
#define QG(_fam, _g) ((_g) < 3 ? "cpld_qsfp56_" _fam "_g" #_g : "cpld_qsfpdd_" _fam)
#else
#define QG(_fam, _g) ("cpld_qsfpdd_" _fam "_g" #_g)
#endif

/* n1506_cpld_sysfs_attributes: the position of a row is its index. */
static const attr_reg_map_t attr_reg[] = {
	ROW("cpld_access_register", 0644, KVL_NO_REG, 0x00, GA,
	    read_access_register, write_access_register),
	ROW("cpld_register_value", 0644, KVL_NO_REG, 0x00, GA,
	    read_register_value, write_register_value),
	FIELD("cpld_major_ver", 0x02, 0xc0, GA, read_cpld_version_cb),
	FIELD("cpld_minor_ver", 0x02, 0x3f, GA, read_cpld_version_cb),
	RO("cpld_build_ver", 0x04, GA),
	ROW("cpld_version_h", 0444, KVL_NO_REG, 0x00, GA,
	    read_cpld_version_h_cb, NULL),
	RO("cpld_id", 0x03, GA),
	RO("cpld_sku_id", 0x00, G1),
	FIELD("cpld_hw_rev", 0x01, 0x03, G1, read_hw_rev_cb),
	FIELD("cpld_deph_rev", 0x01, 0x04, G1, read_hw_rev_cb),
	FIELD("cpld_build_rev", 0x01, 0x38, G1, read_hw_rev_cb),
	FIELD("cpld_id_type", 0x01, 0x80, G1, read_hw_rev_cb),
	RO("cpld_mac_intr", 0x10, G1),
	RO("cpld_10g_phy_intr", 0x13, G1),
	RO("cpld_cpld_fru_intr", 0x14, G1),
	RO("cpld_thermal_alert_intr", 0x16, G1),
	RO("cpld_misc_intr", 0x1b, G1),
	RO("cpld_system_intr", 0x1d, G1),
	RW("cpld_mac_intr_mask", 0x20, G1),
	RW("cpld_10g_phy_intr_mask", 0x23, G1),
	RW("cpld_cpld_fru_intr_mask", 0x24, G1),
	RW("cpld_thermal_alert_intr_mask", 0x26, G1),
	RW("cpld_misc_intr_mask", 0x2b, G1),
	RO("cpld_mac_intr_event", 0x30, G1),
	RO("cpld_10g_phy_intr_event", 0x33, G1),
	RO("cpld_cpld_fru_intr_event", 0x34, G1),
	RO("cpld_thermal_alert_intr_event", 0x36, G1),
	RO("cpld_misc_intr_event", 0x3b, G1),
	RW("cpld_mac_rst", 0x40, G1),
	RW("cpld_10g_phy_rst", 0x42, G1),
	RW("cpld_bmc_rst", 0x43, G1),
	RW("cpld_usb_rst", 0x44, G1),
	RW("cpld_mux_rst", 0x46, G1),
	RW("cpld_misc_rst", 0x48, G1),
	RW("cpld_bmc_watchdog", 0x4d, G1),
	RO("cpld_dau_bd_pres", 0x50, G1),
	RO("cpld_psu_status", 0x51, G1),
	RO("cpld_sys_pw_status", 0x52, G1),
	RO("cpld_misc", 0x5b, G1),
	RW("cpld_mux_ctrl", 0x5c, G1),
#ifdef KVL_BOARD_32DB
	RW("cpld_10gmux_sel", 0x5e, G1),
#endif
	RW("cpld_event_detect_ctrl", 0x5d, G1),
	RW("cpld_mac_qsfp_sel_ctrl", 0x5f, G1),
	RO("cpld_sys_led_ctrl_1", 0x80, G1),
	RO("cpld_sys_led_ctrl_2", 0x81, G1),
	RW("cpld_beacon_led_ctrl", 0x84, G1),
	RW("cpld_port_led_clr_ctrl", 0x85, G1),
	ROW("bsp_debug", 0644, KVL_NO_REG, 0x00, G1,
	    read_bsp_callback, write_bsp_callback),
	RO(QG("mod_int", 0), 0x10, G2),
	RO(QG("mod_int", 1), 0x11, G2),
	RO(QG("mod_int", 2), 0x12, G2),
	RO(QG("mod_int", 3), 0x13, G2),
	RO(QG("pres", 0), 0x14, G2),
	RO(QG("pres", 1), 0x15, G2),
	RO(QG("pres", 2), 0x16, G2),
	RO(QG("pres", 3), 0x17, G2),
	RO(QG("fuse_int", 0), 0x18, G2),
	RO(QG("fuse_int", 1), 0x19, G2),
	RO(QG("fuse_int", 2), 0x1a, G2),
	RO(QG("fuse_int", 3), 0x1b, G2),
	RO("cpld_sfp_txfault", 0x1d, G2),
	RO("cpld_sfp_abs", 0x1e, G2),
	RO("cpld_sfp_rxlos", 0x1f, G2),
	RW(QG("mod_int_mask", 0), 0x20, G2),
	RW(QG("mod_int_mask", 1), 0x21, G2),
	RW(QG("mod_int_mask", 2), 0x22, G2),
	RW(QG("mod_int_mask", 3), 0x23, G2),
	RW(QG("pres_mask", 0), 0x24, G2),
	RW(QG("pres_mask", 1), 0x25, G2),
	RW(QG("pres_mask", 2), 0x26, G2),
	RW(QG("pres_mask", 3), 0x27, G2),
	RW(QG("fuse_int_mask", 0), 0x28, G2),
	RW(QG("fuse_int_mask", 1), 0x29, G2),
	RW(QG("fuse_int_mask", 2), 0x2a, G2),
	RW(QG("fuse_int_mask", 3), 0x2b, G2),
	RW("cpld_sfp_txfault_mask", 0x2d, G2),
	RW("cpld_sfp_abs_mask", 0x2e, G2),
	RW("cpld_sfp_rxlos_mask", 0x2f, G2),
	RO(QG("mod_int_event", 0), 0x30, G2),
	RO(QG("mod_int_event", 1), 0x31, G2),
	RO(QG("mod_int_event", 2), 0x32, G2),
	RO(QG("mod_int_event", 3), 0x33, G2),
	RO(QG("pres_event", 0), 0x34, G2),
	RO(QG("pres_event", 1), 0x35, G2),
	RO(QG("pres_event", 2), 0x36, G2),
	RO(QG("pres_event", 3), 0x37, G2),
	RO(QG("fuse_int_event", 0), 0x38, G2),
	RO(QG("fuse_int_event", 1), 0x39, G2),
	RO(QG("fuse_int_event", 2), 0x3a, G2),
	RO(QG("fuse_int_event", 3), 0x3b, G2),
	RO("cpld_sfp_txfault_event", 0x3d, G2),
	RO("cpld_sfp_abs_event", 0x3e, G2),
	RO("cpld_sfp_rxlos_event", 0x3f, G2),
	RW(QG("reset_ctrl", 0), 0x40, G2),
	RW(QG("reset_ctrl", 1), 0x41, G2),
	RW(QG("reset_ctrl", 2), 0x42, G2),
	RW(QG("reset_ctrl", 3), 0x43, G2),
	RW(QG("lp_mode", 0), 0x44, G2),
	RW(QG("lp_mode", 1), 0x45, G2),
	RW(QG("lp_mode", 2), 0x46, G2),
	RW(QG("lp_mode", 3), 0x47, G2),
	RW("cpld_sfp_tx_dis", 0x55, G2),
	RW("cpld_sfp_rs", 0x56, G2),
	RW("cpld_sfp_ts", 0x57, G2),
	RO("cpld_port_int_status", 0x58, G2),
};

/* Show of a whole register: "0x%02x\n" */
static ssize_t read_cpld_callback(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	int val;

	if (r->reg >= KVL_NO_REG)
		return -EINVAL;
	val = kvl_read_reg(kvl_of(dev), r->reg);
	if (val < 0) {
		dev_err(dev, "read_cpld_reg_raw_int() error, return=%d\n", val);
		return val;
	}
	return sysfs_emit(buf, "0x%02x\n", val);
}

/* A u8 written over register @reg; the count or the write's error. */
static ssize_t write_reg(struct device *dev, u8 reg, const char *buf,
			 size_t count)
{
	u8 val;
	int ret;

	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	ret = kvl_write_reg(kvl_of(dev), reg, val);
	if (ret < 0) {
		dev_err(dev, "I2C_WRITE_BYTE_DATA error, return=%d\n", ret);
		return ret;
	}
	return count;
}

static ssize_t write_cpld_callback(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count)
{
	const attr_reg_map_t *r = kvl_row(dev, da);

	if (r->reg >= KVL_NO_REG || !(r->mode & 0200))
		return -EINVAL;
	return write_reg(dev, r->reg, buf, count);
}

/* Fields of the version and hardware-revision registers */
static ssize_t read_field(struct device *dev, struct device_attribute *da,
			  char *buf)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	int val = kvl_read_field(kvl_of(dev), r->reg, r->mask);

	if (val < 0)
		return val;
	return sysfs_emit(buf, "0x%02x\n", val);
}

static ssize_t read_cpld_version_cb(struct device *dev,
				    struct device_attribute *da, char *buf)
{
	return read_field(dev, da, buf);
}

static ssize_t read_hw_rev_cb(struct device *dev, struct device_attribute *da,
			      char *buf)
{
	return read_field(dev, da, buf);
}

static ssize_t read_cpld_version_h_cb(struct device *dev,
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

static struct kvl03_data *kvl03_of(struct device *dev)
{
	return container_of(kvl_of(dev), struct kvl03_data, kvl);
}

static ssize_t read_access_register(struct device *dev,
				    struct device_attribute *da, char *buf)
{
	return sysfs_emit(buf, "0x%x\n", READ_ONCE(kvl03_of(dev)->access_reg));
}

static ssize_t write_access_register(struct device *dev,
				     struct device_attribute *da,
				     const char *buf, size_t count)
{
	u8 reg;

	if (kstrtou8(buf, 0, &reg))
		return -EINVAL;
	WRITE_ONCE(kvl03_of(dev)->access_reg, reg);
	return count;
}

static ssize_t read_register_value(struct device *dev,
				   struct device_attribute *da, char *buf)
{
	struct kvl03_data *d = kvl03_of(dev);
	int val = kvl_read_reg(&d->kvl, READ_ONCE(d->access_reg));

	if (val < 0)
		return val;
	return sysfs_emit(buf, "0x%x\n", val);
}

static ssize_t write_register_value(struct device *dev,
				    struct device_attribute *da,
				    const char *buf, size_t count)
{
	return write_reg(dev, READ_ONCE(kvl03_of(dev)->access_reg), buf, count);
}

static ssize_t read_bsp_callback(struct device *dev,
				 struct device_attribute *da, char *buf)
{
	return kvl_bsp_show(dev, da, buf);
}

static ssize_t write_bsp_callback(struct device *dev,
				  struct device_attribute *da,
				  const char *buf, size_t count)
{
	return kvl_bsp_store(dev, da, buf, count);
}

static bool kvl03_has_index(struct i2c_client *client, unsigned long idx)
{
	struct kvl_data *d = dev_get_drvdata(&client->dev);

	return d->index == idx;
}

/* The bound CPLD of index @cpld_idx; the list's lock held. */
static struct kvl_data *find_cpld(u8 cpld_idx)
{
	struct i2c_client *c = cpld_clients_find(&kvl_clients, kvl03_has_index,
						 cpld_idx);

	return c ? dev_get_drvdata(&c->dev) : NULL;
}

int n1506_cpld_read(u8 cpld_idx, u8 reg)
{
	struct kvl_data *d;
	int ret = -1;

	mutex_lock(&kvl_clients.lock);
	d = find_cpld(cpld_idx);
	if (d)
		ret = kvl_read_reg(d, reg);
	mutex_unlock(&kvl_clients.lock);
	return ret;
}
EXPORT_SYMBOL(n1506_cpld_read);

int n1506_cpld_write(u8 cpld_idx, u8 reg, u8 value)
{
	struct kvl_data *d;
	int ret = -EIO;

	mutex_lock(&kvl_clients.lock);
	d = find_cpld(cpld_idx);
	if (d)
		ret = kvl_write_reg(d, reg, value);
	mutex_unlock(&kvl_clients.lock);
	return ret;
}
EXPORT_SYMBOL(n1506_cpld_write);

static int kvl03_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl03_data), attr_reg, ARRAY_SIZE(attr_reg),
			 0x07, cpld3);
}

static const struct i2c_device_id kvl03_id[] = {
	{ ID_PREFIX "cpld1", cpld1 },
	{ ID_PREFIX "cpld2", cpld2 },
	{ ID_PREFIX "cpld3", cpld3 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl03_id);

static const unsigned short kvl03_addr[] = { 0x30, 0x31, 0x32, I2C_CLIENT_END };

static struct i2c_driver kvl03_driver = {
	.driver = {
		.name = DRV_NAME,
	},
	.probe_new = kvl03_probe,
	.remove = kvl_remove,
	.id_table = kvl03_id,
	.address_list = kvl03_addr,
};

module_i2c_driver(kvl03_driver);

MODULE_DESCRIPTION("Kelvaro 32-port board CPLD driver with exported register access");
MODULE_LICENSE("GPL");
