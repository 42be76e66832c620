// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 32 QSFP + 2 SFP board: two system CPLDs on I2C, one file per
 * register field, printed by its data type without a newline.  Every store
 * replaces the whole register.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

enum cpld_id {
	cpld1,
	cpld2,
};

static ssize_t cpld_show(struct device *dev, struct device_attribute *da,
			 char *buf);
static ssize_t cpld_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count);
static ssize_t cpld_version_h_show(struct device *dev,
				   struct device_attribute *da, char *buf);

#define G1 BIT(cpld1)
#define G2 BIT(cpld2)
#define G12 (G1 | G2)

#define RO(_n, _reg, _mask, _type, _g)					\
	{ .name = (_n), .mode = 0444, .reg = (_reg), .mask = (_mask),	\
	  .data_type = (_type), .groups = (_g), .show = cpld_show }
#define RW(_n, _reg, _mask, _type, _g)					\
	{ .name = (_n), .mode = 0644, .reg = (_reg), .mask = (_mask),	\
	  .data_type = (_type), .groups = (_g), .show = cpld_show,	\
	  .store = cpld_store }
#define VERSION_H(_n, _g)						\
	{ .name = (_n), .mode = 0444, .reg = KVL_NO_REG,		\
	  .data_type = DATA_UNK, .groups = (_g),			\
	  .show = cpld_version_h_show }
#define BSP_DEBUG(_n, _g)						\
	{ .name = (_n), .mode = 0644, .reg = KVL_NO_REG,		\
	  .data_type = DATA_UNK, .groups = (_g), .show = kvl_bsp_show,	\
	  .store = kvl_bsp_store }

/* cpld_sysfs_attributes: the position of a row is its attribute index. */
static const attr_reg_map_t attr_reg[] = {
	RO("cpld_board_id_0", 0x00, 0xff, DATA_HEX, G1),
	RO("cpld_board_id_1", 0x01, 0xff, DATA_HEX, G1),
	RO("cpld_sku_ext", 0x06, 0xff, DATA_DEC, G1),
	RO("cpld_major_ver", 0x02, 0xc0, DATA_DEC, G12),
	RO("cpld_minor_ver", 0x02, 0x3f, DATA_DEC, G12),
	RO("cpld_id", 0x03, 0x07, DATA_DEC, G12),
	RO("cpld_build", 0x04, 0xff, DATA_DEC, G12),
	VERSION_H("cpld_version_h", G12),
	RO("cpld_chip", 0x05, 0xff, DATA_HEX, G12),
	RO("cpld_mac_intr", 0x10, 0xff, DATA_HEX, G1),
	RO("cpld_hwm_intr", 0x13, 0xff, DATA_HEX, G1),
	RO("cpld_cpld2_intr", 0x14, 0xff, DATA_HEX, G1),
	RO("cpld_ptp_intr", 0x1b, 0xff, DATA_HEX, G1),
	RO("cpld_system_intr", 0x1c, 0xff, DATA_HEX, G1),
	RW("cpld_mac_mask", 0x20, 0xff, DATA_HEX, G1),
	RW("cpld_hwm_mask", 0x23, 0xff, DATA_HEX, G1),
	RW("cpld_cpld2_mask", 0x24, 0xff, DATA_HEX, G1),
	RW("cpld_ptp_mask", 0x2b, 0xff, DATA_HEX, G1),
	RW("cpld_system_mask", 0x2c, 0xff, DATA_HEX, G1),
	RO("cpld_mac_evt", 0x30, 0xff, DATA_HEX, G1),
	RO("cpld_hwm_evt", 0x33, 0xff, DATA_HEX, G1),
	RO("cpld_cpld2_evt", 0x34, 0xff, DATA_HEX, G1),
	RW("cpld_evt_ctrl", 0x3f, 0xff, DATA_HEX, G12),
	RW("cpld_mac_reset", 0x40, 0xff, DATA_HEX, G1),
	RW("cpld_system_reset", 0x41, 0xff, DATA_HEX, G1),
	RW("cpld_bmc_ntm_reset", 0x43, 0xff, DATA_HEX, G1),
	RW("cpld_usb_reset", 0x44, 0xff, DATA_HEX, G1),
	RW("cpld_i2c_mux_reset", 0x46, 0xff, DATA_HEX, G1),
	RW("cpld_misc_reset", 0x48, 0xff, DATA_HEX, G1),
	RO("cpld_brd_present", 0x50, 0xff, DATA_HEX, G1),
	RO("cpld_psu_status", 0x51, 0xff, DATA_HEX, G1),
	RO("cpld_system_pwr", 0x52, 0xff, DATA_HEX, G1),
	RO("cpld_mac_synce", 0x53, 0xff, DATA_HEX, G1),
	RO("cpld_mac_avs", 0x54, 0xff, DATA_HEX, G1),
	RO("cpld_system_status", 0x55, 0xff, DATA_HEX, G1),
	RO("cpld_watchdog", 0x5a, 0xff, DATA_HEX, G1),
	RW("cpld_boot_select", 0x5b, 0xff, DATA_HEX, G1),
	RW("cpld_mux_ctrl", 0x5c, 0xff, DATA_HEX, G1),
	RW("cpld_misc_ctrl_1", 0x5d, 0xff, DATA_HEX, G1),
	RW("cpld_misc_ctrl_2", 0x5e, 0xff, DATA_HEX, G1),
	RO("cpld_mac_temp", 0x61, 0xff, DATA_HEX, G1),
	RO("cpld_system_led_psu", 0x80, 0xff, DATA_HEX, G1),
	RO("cpld_system_led_fan", 0x83, 0xff, DATA_HEX, G1),
	RW("cpld_system_led_sys", 0x81, 0xff, DATA_HEX, G1),
	RW("cpld_system_led_id", 0x84, 0xff, DATA_HEX, G1),
	RO("dbg_cpld_mac_intr", 0xe0, 0xff, DATA_HEX, G1),
	RO("dbg_cpld_hwm_intr", 0xe3, 0xff, DATA_HEX, G1),
	RO("dbg_cpld_cpld2_intr", 0xe4, 0xff, DATA_HEX, G1),
	RO("dbg_cpld_ptp_intr", 0xeb, 0xff, DATA_HEX, G1),
	BSP_DEBUG("bsp_debug", G1),
	RO("cpld_qsfp_abs_0_7", 0x10, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_abs_8_15", 0x11, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_abs_16_23", 0x12, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_abs_24_31", 0x13, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_intr_0_7", 0x14, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_intr_8_15", 0x15, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_intr_16_23", 0x16, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_intr_24_31", 0x17, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_abs_0_1", 0x18, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_rxlos_0_1", 0x19, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_txflt_0_1", 0x1a, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_abs_0_7", 0x20, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_abs_8_15", 0x21, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_abs_16_23", 0x22, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_abs_24_31", 0x23, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_intr_0_7", 0x24, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_intr_8_15", 0x25, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_intr_16_23", 0x26, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_mask_intr_24_31", 0x27, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_mask_abs_0_1", 0x28, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_mask_rxlos_0_1", 0x29, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_mask_txflt_0_1", 0x2a, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_abs_0_7", 0x30, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_abs_8_15", 0x31, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_abs_16_23", 0x32, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_abs_24_31", 0x33, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_intr_0_7", 0x34, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_intr_8_15", 0x35, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_intr_16_23", 0x36, 0xff, DATA_HEX, G2),
	RO("cpld_qsfp_evt_intr_24_31", 0x37, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_evt_abs_0_1", 0x38, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_evt_rxlos_0_1", 0x39, 0xff, DATA_HEX, G2),
	RO("cpld_sfp_evt_txflt_0_1", 0x3a, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_reset_0_7", 0x40, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_reset_8_15", 0x41, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_reset_16_23", 0x42, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_reset_24_31", 0x43, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_lpmode_0_7", 0x44, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_lpmode_8_15", 0x45, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_lpmode_16_23", 0x46, 0xff, DATA_HEX, G2),
	RW("cpld_qsfp_lpmode_24_31", 0x47, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_txdis_0_1", 0x48, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_ts_0_1", 0x49, 0xff, DATA_HEX, G2),
	RW("cpld_sfp_rs_0_1", 0x4a, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_abs_0_7", 0xd0, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_abs_8_15", 0xd1, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_abs_16_23", 0xd2, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_abs_24_31", 0xd3, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_intr_0_7", 0xd4, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_intr_8_15", 0xd5, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_intr_16_23", 0xd6, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_qsfp_intr_24_31", 0xd7, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_sfp_abs_0_1", 0xd8, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_sfp_rxlos_0_1", 0xd9, 0xff, DATA_HEX, G2),
	RO("dbg_cpld_sfp_txflt_0_1", 0xda, 0xff, DATA_HEX, G2),
};

static ssize_t cpld_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	return kvl_field_show(dev, da, buf);
}

static ssize_t cpld_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	u8 val;
	int ret;

	if (r->reg >= KVL_NO_REG || !(r->mode & 0200) ||
	    kstrtou8(buf, 0, &val))
		return -EINVAL;
	ret = kvl_write_reg(kvl_of(dev), r->reg, val);
	if (ret < 0) {
		dev_err(dev, "cpld_reg_write() error, return=%d\n", ret);
		return ret;
	}
	return count;
}

static ssize_t cpld_version_h_show(struct device *dev,
				   struct device_attribute *da, char *buf)
{
	return kvl_version_h(kvl_of(dev), buf, false);
}

static int kvl11_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl_data), attr_reg, ARRAY_SIZE(attr_reg),
			 0xff, cpld2);
}

static const struct i2c_device_id kvl11_id[] = {
	{ "n1405_32x_cpld1", cpld1 },
	{ "n1405_32x_cpld2", cpld2 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl11_id);

static const unsigned short kvl11_addr[] = { 0x30, 0x31, I2C_CLIENT_END };

static struct i2c_driver kvl11_driver = {
	.driver = {
		.name = "kvl11",
	},
	.probe_new = kvl11_probe,
	.remove = kvl_remove,
	.id_table = kvl11_id,
	.address_list = kvl11_addr,
};

module_i2c_driver(kvl11_driver);

MODULE_DESCRIPTION("Kelvaro 34-port board CPLD driver");
MODULE_LICENSE("GPL");
