// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 48 SFP + 6 QSFP board: two system CPLDs on I2C, one file per
 * register field, allowed by each row's permission, and the exported PSU
 * mux select, which steers the board's PSU I2C mux through a CPLD register.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

enum cpld_id {
	cpld1,
	cpld2,
};

#define PSU_CPLD_ADDR 0x30
#define PSU_MUX_REG 0x5c
#define PSU_MUX_TRIES 3
#define PSU_MUX_PAUSE_MS 60

static ssize_t read_cpld_callback(struct device *dev,
				  struct device_attribute *da, char *buf);
static ssize_t write_cpld_callback(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count);
static ssize_t read_cpld_version_h(struct device *dev,
				   struct device_attribute *da, char *buf);

#define G1 BIT(cpld1)
#define G2 BIT(cpld2)
#define G12 (G1 | G2)
#define P_RO KVL_READ
#define P_RW (KVL_READ | KVL_WRITE)

#define ROW(_n, _mode, _reg, _mask, _perm, _g)				\
	{ .name = (_n), .mode = (_mode), .reg = (_reg), .mask = (_mask),	\
	  .permission = (_perm), .groups = (_g),			\
	  .show = read_cpld_callback,					\
	  .store = (_mode) & 0200 ? write_cpld_callback : NULL }
#define VERSION_H(_n, _g)						\
	{ .name = (_n), .mode = 0444, .reg = KVL_NO_REG,		\
	  .permission = P_RO, .groups = (_g), .show = read_cpld_version_h }
#define BSP_DEBUG(_n, _g)						\
	{ .name = (_n), .mode = 0644, .reg = KVL_NO_REG,		\
	  .permission = P_RW, .groups = (_g), .show = kvl_bsp_show,	\
	  .store = kvl_bsp_store }

/*
 * sysfs_info.  The dbg_ port files of cpld2 are writable files on rows
 * that only allow reading, so their stores are refused.
 */
static const attr_reg_map_t sysfs_info[] = {
	ROW("cpld_board_id_0", 0444, 0x00, 0xff, P_RO, G1),
	ROW("cpld_board_id_1", 0444, 0x01, 0xff, P_RO, G1),
	ROW("cpld_id", 0444, 0x03, 0xff, P_RO, G12),
	ROW("cpld_chip", 0444, 0x05, 0xff, P_RO, G12),
	ROW("cpld_sku_ext", 0444, 0x06, 0xff, P_RO, G1),
	ROW("cpld_major_ver", 0444, 0x02, 0xc0, P_RO, G12),
	ROW("cpld_minor_ver", 0444, 0x02, 0x3f, P_RO, G12),
	ROW("cpld_build_ver", 0444, 0x04, 0xff, P_RO, G12),
	VERSION_H("cpld_version_h", G12),
	ROW("cpld_evt_ctrl", 0644, 0x3f, 0xff, P_RW, G12),
	ROW("cpld_mac_intr", 0444, 0x10, 0xff, P_RO, G1),
	ROW("cpld_hwm_intr", 0444, 0x13, 0xff, P_RO, G1),
	ROW("cpld_cpld2_intr", 0444, 0x14, 0xff, P_RO, G1),
	ROW("cpld_ntm_intr", 0444, 0x15, 0xff, P_RO, G1),
	ROW("cpld_fan_psu_intr", 0444, 0x16, 0xff, P_RO, G1),
	ROW("cpld_sfp_ioexp_intr", 0444, 0x18, 0xff, P_RO, G1),
	ROW("cpld_cpu_nmi_intr", 0444, 0x19, 0xff, P_RO, G1),
	ROW("cpld_ptp_intr", 0444, 0x1b, 0xff, P_RO, G1),
	ROW("cpld_system_intr", 0444, 0x1c, 0xff, P_RO, G1),
	ROW("cpld_mac_mask", 0644, 0x20, 0xff, P_RW, G1),
	ROW("cpld_hwm_mask", 0644, 0x23, 0xff, P_RW, G1),
	ROW("cpld_cpld2_mask", 0644, 0x24, 0xff, P_RW, G1),
	ROW("cpld_ntm_mask", 0644, 0x25, 0xff, P_RW, G1),
	ROW("cpld_fan_psu_mask", 0644, 0x26, 0xff, P_RW, G1),
	ROW("cpld_sfp_ioexp_mask", 0644, 0x28, 0xff, P_RW, G1),
	ROW("cpld_cpu_nmi_mask", 0644, 0x29, 0xff, P_RW, G1),
	ROW("cpld_ptp_mask", 0644, 0x2b, 0xff, P_RW, G1),
	ROW("cpld_system_mask", 0644, 0x2c, 0xff, P_RW, G1),
	ROW("cpld_mac_evt", 0444, 0x30, 0xff, P_RO, G1),
	ROW("cpld_hwm_evt", 0444, 0x33, 0xff, P_RO, G1),
	ROW("cpld_cpld2_evt", 0444, 0x34, 0xff, P_RO, G1),
	ROW("cpld_ntm_evt", 0444, 0x35, 0xff, P_RO, G1),
	ROW("cpld_fan_psu_evt", 0444, 0x36, 0xff, P_RO, G1),
	ROW("cpld_sfp_ioexp_evt", 0444, 0x38, 0xff, P_RO, G1),
	ROW("cpld_cpu_nmi_evt", 0444, 0x39, 0xff, P_RO, G1),
	ROW("cpld_ptp_evt", 0444, 0x3b, 0xff, P_RO, G1),
	ROW("dbg_cpld_mac_intr", 0644, 0xe0, 0xff, P_RW, G1),
	ROW("dbg_cpld_hwm_intr", 0644, 0xe3, 0xff, P_RW, G1),
	ROW("dbg_cpld_cpld2_intr", 0644, 0xe4, 0xff, P_RW, G1),
	ROW("dbg_cpld_ntm_intr", 0644, 0xe5, 0xff, P_RW, G1),
	ROW("dbg_cpld_fan_psu_intr", 0644, 0xe6, 0xff, P_RW, G1),
	ROW("dbg_cpld_sfp_ioexp_intr", 0644, 0xe8, 0xff, P_RW, G1),
	ROW("dbg_cpld_ptp_intr", 0644, 0xeb, 0xff, P_RW, G1),
	ROW("cpld_mac_reset", 0644, 0x40, 0xff, P_RW, G1),
	ROW("cpld_system_reset", 0644, 0x41, 0xff, P_RW, G1),
	ROW("cpld_bmc_ntm_reset", 0644, 0x43, 0xff, P_RW, G1),
	ROW("cpld_usb_reset", 0644, 0x44, 0xff, P_RW, G1),
	ROW("cpld_i2c_mux_reset", 0644, 0x46, 0xff, P_RW, G1),
	ROW("cpld_i2c_mux_reset_2", 0644, 0x47, 0xff, P_RW, G1),
	ROW("cpld_misc_reset", 0644, 0x48, 0xff, P_RW, G1),
	ROW("cpld_psu_status", 0444, 0x51, 0xff, P_RO, G1),
	ROW("cpld_mac_synce", 0444, 0x53, 0xff, P_RO, G1),
	ROW("cpld_fan_present", 0444, 0x56, 0xff, P_RO, G1),
	ROW("cpld_mux_ctrl", 0644, 0x5c, 0xff, P_RW, G1),
	ROW("cpld_system_led_psu_0", 0644, 0x80, 0x0f, P_RW, G1),
	ROW("cpld_system_led_psu_1", 0644, 0x80, 0xf0, P_RW, G1),
	ROW("cpld_system_led_sys", 0644, 0x81, 0xf0, P_RW, G1),
	ROW("cpld_system_led_sync", 0644, 0x82, 0x0f, P_RW, G1),
	ROW("cpld_system_led_fan", 0644, 0x83, 0x0f, P_RW, G1),
	ROW("cpld_system_led_id", 0644, 0x84, 0x0f, P_RW, G1),
	BSP_DEBUG("bsp_debug", G1),
	ROW("cpld_sfp_intr_present_0_7", 0444, 0x10, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_present_8_15", 0444, 0x11, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_present_16_23", 0444, 0x12, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_present_24_31", 0444, 0x13, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_present_32_39", 0444, 0x14, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_present_40_47", 0444, 0x15, 0xff, P_RO, G2),
	ROW("cpld_qsfp_intr_present_48_53", 0444, 0x16, 0xff, P_RO, G2),
	ROW("cpld_qsfp_intr_port_48_53", 0444, 0x17, 0xff, P_RO, G2),
	ROW("cpld_sfp_mask_present_0_7", 0644, 0x20, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_present_8_15", 0644, 0x21, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_present_16_23", 0644, 0x22, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_present_24_31", 0644, 0x23, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_present_32_39", 0644, 0x24, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_present_40_47", 0644, 0x25, 0xff, P_RW, G2),
	ROW("cpld_qsfp_mask_present_48_53", 0644, 0x26, 0xff, P_RW, G2),
	ROW("cpld_qsfp_mask_port_48_53", 0644, 0x27, 0xff, P_RW, G2),
	ROW("cpld_sfp_evt_present_0_7", 0444, 0x30, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_present_8_15", 0444, 0x31, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_present_16_23", 0444, 0x32, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_present_24_31", 0444, 0x33, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_present_32_39", 0444, 0x34, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_present_40_47", 0444, 0x35, 0xff, P_RO, G2),
	ROW("cpld_qsfp_evt_present_48_53", 0444, 0x36, 0xff, P_RO, G2),
	ROW("cpld_qsfp_evt_port_48_53", 0444, 0x37, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_0_7", 0444, 0x40, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_8_15", 0444, 0x41, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_16_23", 0444, 0x42, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_24_31", 0444, 0x43, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_32_39", 0444, 0x44, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_rx_los_40_47", 0444, 0x45, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_0_7", 0444, 0x46, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_8_15", 0444, 0x47, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_16_23", 0444, 0x48, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_24_31", 0444, 0x49, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_32_39", 0444, 0x4a, 0xff, P_RO, G2),
	ROW("cpld_sfp_intr_tx_fault_40_47", 0444, 0x4b, 0xff, P_RO, G2),
	ROW("cpld_sfp_mask_rx_los_0_7", 0644, 0x50, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_rx_los_8_15", 0644, 0x51, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_rx_los_16_23", 0644, 0x52, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_rx_los_24_31", 0644, 0x53, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_rx_los_32_39", 0644, 0x54, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_rx_los_40_47", 0644, 0x55, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_0_7", 0644, 0x56, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_8_15", 0644, 0x57, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_16_23", 0644, 0x58, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_24_31", 0644, 0x59, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_32_39", 0644, 0x5a, 0xff, P_RW, G2),
	ROW("cpld_sfp_mask_tx_fault_40_47", 0644, 0x5b, 0xff, P_RW, G2),
	ROW("cpld_sfp_evt_rx_los_0_7", 0444, 0x60, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_rx_los_8_15", 0444, 0x61, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_rx_los_16_23", 0444, 0x62, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_rx_los_24_31", 0444, 0x63, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_rx_los_32_39", 0444, 0x64, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_rx_los_40_47", 0444, 0x65, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_0_7", 0444, 0x66, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_8_15", 0444, 0x67, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_16_23", 0444, 0x68, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_24_31", 0444, 0x69, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_32_39", 0444, 0x6a, 0xff, P_RO, G2),
	ROW("cpld_sfp_evt_tx_fault_40_47", 0444, 0x6b, 0xff, P_RO, G2),
	ROW("cpld_sfp_tx_disable_0_7", 0644, 0x70, 0xff, P_RW, G2),
	ROW("cpld_sfp_tx_disable_8_15", 0644, 0x71, 0xff, P_RW, G2),
	ROW("cpld_sfp_tx_disable_16_23", 0644, 0x72, 0xff, P_RW, G2),
	ROW("cpld_sfp_tx_disable_24_31", 0644, 0x73, 0xff, P_RW, G2),
	ROW("cpld_sfp_tx_disable_32_39", 0644, 0x74, 0xff, P_RW, G2),
	ROW("cpld_sfp_tx_disable_40_47", 0644, 0x75, 0xff, P_RW, G2),
	ROW("cpld_qsfp_reset_48_53", 0644, 0x76, 0xff, P_RW, G2),
	ROW("cpld_qsfp_lpmode_48_53", 0644, 0x77, 0xff, P_RW, G2),
	ROW("dbg_cpld_sfp_intr_present_0_7", 0644, 0xd0, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_present_8_15", 0644, 0xd1, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_present_16_23", 0644, 0xd2, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_present_24_31", 0644, 0xd3, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_present_32_39", 0644, 0xd4, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_present_40_47", 0644, 0xd5, 0xff, P_RO, G2),
	ROW("dbg_cpld_qsfp_intr_present_48_53", 0644, 0xd6, 0xff, P_RO, G2),
	ROW("dbg_cpld_qsfp_intr_port_48_53", 0644, 0xd7, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_0_7", 0644, 0xe0, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_8_15", 0644, 0xe1, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_16_23", 0644, 0xe2, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_24_31", 0644, 0xe3, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_32_39", 0644, 0xe4, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_rx_los_40_47", 0644, 0xe5, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_0_7", 0644, 0xe6, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_8_15", 0644, 0xe7, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_16_23", 0644, 0xe8, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_24_31", 0644, 0xe9, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_32_39", 0644, 0xea, 0xff, P_RO, G2),
	ROW("dbg_cpld_sfp_intr_tx_fault_40_47", 0644, 0xeb, 0xff, P_RO, G2),
};

static ssize_t read_cpld_callback(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	int val;

	if (!(r->permission & KVL_READ) || r->reg >= KVL_NO_REG) {
		dev_err(dev, "%s() error, attr->index=%d\n", __func__,
			to_sensor_dev_attr(da)->index);
		return -EINVAL;
	}
	val = kvl_read_field(kvl_of(dev), r->reg, r->mask);
	if (val < 0)
		return val;
	return sysfs_emit(buf, "0x%02x\n", val);
}

static ssize_t write_cpld_callback(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	u8 val;
	int ret;

	if (!(r->permission & KVL_WRITE) || r->reg >= KVL_NO_REG) {
		dev_err(dev, "%s() error, attr->index=%d\n", __func__,
			to_sensor_dev_attr(da)->index);
		return -EINVAL;
	}
	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	ret = kvl_write_field(kvl_of(dev), r->reg, r->mask, val);
	if (ret == -EINVAL)
		return ret;
	if (ret < 0) {
		dev_err(dev, "write_cpld_reg() error, return=%d\n", ret);
		return ret;
	}
	return count;
}

static ssize_t read_cpld_version_h(struct device *dev,
				   struct device_attribute *da, char *buf)
{
	return kvl_version_h(kvl_of(dev), buf, false);
}

/*
 * Register access of the export: up to three tries with a pause after each
 * failure; a write when @val is not negative.
 */
static int psu_reg_retry(struct kvl_data *d, const char *name, u8 reg, int val)
{
	int i, ret = -EIO;

	for (i = 0; i < PSU_MUX_TRIES; i++) {
		ret = val < 0 ? kvl_read_reg(d, reg) : kvl_write_reg(d, reg, val);
		if (ret >= 0)
			return ret;
		msleep(PSU_MUX_PAUSE_MS);
	}
	pr_err("%s() retry %d times but still failed, reg=%x\n", name,
	       PSU_MUX_TRIES, reg);
	return ret;
}

/*
 * Bits 2-1 of CPLD register 0x5c choose the PSU channel: 10 for 0, 01 for
 * 1, 11 for any other value.  The list stays locked throughout, so the
 * CPLD cannot go away while the mux is steered.
 */
static bool kvl10_is_psu_cpld(struct i2c_client *client, unsigned long addr)
{
	if (client->addr == addr)
		return true;
	pr_err("cpld_node->client->addr=%x, cpld_addr=%lx\n", client->addr,
	       addr);
	return false;
}

int n1205_54xs_cpld_psu_mux_sel(u8 mux_sel)
{
	struct i2c_client *c;
	struct kvl_data *d;
	int ret;
	u8 sel = mux_sel == 0 ? 0x4 : mux_sel == 1 ? 0x2 : 0x6;

	mutex_lock(&kvl_clients.lock);
	c = cpld_clients_find(&kvl_clients, kvl10_is_psu_cpld, PSU_CPLD_ADDR);
	ret = -EIO;
	if (!c)
		goto exit;
	d = dev_get_drvdata(&c->dev);
	ret = psu_reg_retry(d, "read_cpld_reg", PSU_MUX_REG, -1);
	if (ret < 0) {
		ret = -EIO;
		goto exit;
	}
	ret = psu_reg_retry(d, "write_cpld_reg", PSU_MUX_REG,
			    (ret & 0xf9) | sel);
	if (ret < 0)
		ret = -EIO;
exit:
	mutex_unlock(&kvl_clients.lock);
	return ret;
}
EXPORT_SYMBOL(n1205_54xs_cpld_psu_mux_sel);

static int kvl10_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl_data), sysfs_info, ARRAY_SIZE(sysfs_info),
			 0xff, cpld2);
}

static const struct i2c_device_id kvl10_id[] = {
	{ "n1205_54xs_cpld1", cpld1 },
	{ "n1205_54xs_cpld2", cpld2 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl10_id);

static const unsigned short kvl10_addr[] = { 0x30, 0x31, I2C_CLIENT_END };

static struct i2c_driver kvl10_driver = {
	.driver = {
		.name = "kvl10",
	},
	.probe_new = kvl10_probe,
	.remove = kvl_remove,
	.id_table = kvl10_id,
	.address_list = kvl10_addr,
};

module_i2c_driver(kvl10_driver);

MODULE_DESCRIPTION("Kelvaro 54-port board CPLD driver with the PSU mux select");
MODULE_LICENSE("GPL");
