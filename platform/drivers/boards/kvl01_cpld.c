// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 64-port boards: three system CPLDs and a small FPGA on I2C, one
 * file per register field, and with mux_en the second and third CPLD and
 * the FPGA as muxes whose channels lead to the 66 transceiver ports.
 *
 * Built twice: as kvl01 for the OSFP board and, with KVL_BOARD_64E, as
 * kvl02 for the QSFP-DD board (its port files say "qsfpdd" and it has no
 * ID LED field).
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/property.h>

#include "cpld_mux.h"
#include "kvl_cpld.h"

#ifdef KVL_BOARD_64E
#define DRV_NAME "kvl02"
#define ID_PREFIX "n1507_64e_"
#define PW "qsfpdd"
#else
#define DRV_NAME "kvl01"
#define ID_PREFIX "n1507_64eo_"
#define PW "osfp"
#endif

enum cpld_id {
	cpld1,
	cpld2,
	cpld3,
	fpga,
};

#define NUM_DEV 4
#define NUM_PORTS 66
#define MUX_CHANS 32
#define MUX_EN_REG 0xa0
#define MUX_EN_BIT 0x80
#define MUX_CODE_ON 0x80

static bool mux_en;
module_param(mux_en, bool, 0600);

struct kvl01_data {
	struct kvl_data kvl;
	struct cpld_mux *mux;
	bool mux_done;		/* mux set up at probe: clean it up at remove */
	bool idle_file;
};

static ssize_t cpld_show(struct device *dev, struct device_attribute *da,
			 char *buf);
static ssize_t cpld_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count);
static ssize_t led_speed_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count);
static ssize_t version_h_show(struct device *dev, struct device_attribute *da,
			      char *buf);
static ssize_t led_show(struct device *dev, struct device_attribute *da,
			char *buf);
static ssize_t led_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count);

#define G1 BIT(cpld1)
#define G23 (BIT(cpld2) | BIT(cpld3))
#define GF BIT(fpga)
#define GC (G1 | G23)

#define ROW(_n, _mode, _reg, _mask, _type, _g, _show, _store)		\
	{ .name = (_n), .mode = (_mode), .reg = (_reg), .mask = (_mask),	\
	  .data_type = (_type), .groups = (_g), .show = (_show),	\
	  .store = (_store) }
#define RO(_n, _reg, _mask, _type, _g)					\
	ROW(_n, 0444, _reg, _mask, _type, _g, cpld_show, NULL)
#define RW(_n, _reg, _mask, _type, _g)					\
	ROW(_n, 0644, _reg, _mask, _type, _g, cpld_show, cpld_store)
#define HRO(_n, _reg, _g) RO(_n, _reg, 0xff, DATA_HEX, _g)
#define HRW(_n, _reg, _g) RW(_n, _reg, 0xff, DATA_HEX, _g)
#define VERSION_H(_n, _g)						\
	ROW(_n, 0444, KVL_NO_REG, 0, DATA_UNK, _g, version_h_show, NULL)
#define LED(_n, _mask)							\
	ROW(_n, 0644, 0x83, _mask, DATA_DEC, G1, led_show, led_store)
#define LED_SPEED(_n, _mask)						\
	ROW(_n, 0644, 0x83, _mask, DATA_DEC, G1, cpld_show, led_speed_store)

/* cpld_sysfs_attributes: the position of a row is its attribute index. */
static const attr_reg_map_t attr_reg[] = {
	RO("cpld_minor_ver", 0x02, 0x3f, DATA_DEC, GC),
	RO("cpld_major_ver", 0x02, 0xc0, DATA_DEC, GC),
	RO("cpld_id", 0x03, 0xff, DATA_DEC, GC),
	RO("cpld_build_ver", 0x04, 0xff, DATA_DEC, GC),
	VERSION_H("cpld_version_h", GC),
	HRW("cpld_evt_ctrl", 0x3f, GC),

	HRO("cpld_board_id_0", 0x00, G1),
	HRO("cpld_board_id_1", 0x01, G1),
	HRO("cpld_mac_intr", 0x10, G1),
	HRO("cpld_phy_intr", 0x13, G1),
	HRO("cpld_cpldx_intr", 0x14, G1),
	HRO("cpld_mac_thermal_intr", 0x17, G1),
	HRO("cpld_misc_intr", 0x1b, G1),
	HRO("cpld_cpu_intr", 0x1c, G1),
	HRW("cpld_mac_mask", 0x20, G1),
	HRW("cpld_phy_mask", 0x23, G1),
	HRW("cpld_cpldx_mask", 0x24, G1),
	HRW("cpld_mac_thermal_mask", 0x27, G1),
	HRW("cpld_misc_mask", 0x2b, G1),
	HRW("cpld_cpu_mask", 0x2c, G1),
	HRO("cpld_mac_evt", 0x30, G1),
	HRO("cpld_phy_evt", 0x33, G1),
	HRO("cpld_cpldx_evt", 0x34, G1),
	HRO("cpld_mac_thermal_evt", 0x37, G1),
	HRO("cpld_misc_evt", 0x3b, G1),
	HRO("dbg_cpld_mac_intr", 0xe0, G1),
	HRO("dbg_cpld_cpldx_intr", 0xe4, G1),
	HRO("dbg_cpld_mac_thermal_intr", 0xe7, G1),
	HRO("dbg_cpld_misc_intr", 0xeb, G1),
	HRW("cpld_mac_reset", 0x40, G1),
	HRW("cpld_bmc_reset", 0x43, G1),
	HRW("cpld_usb_reset", 0x44, G1),
	HRW("cpld_misc_reset", 0x48, G1),
	HRO("cpld_brd_present", 0x50, G1),
	HRO("cpld_psu_status", 0x51, G1),
	HRO("cpld_system_pwr", 0x52, G1),
	HRO("cpld_mac_synce", 0x53, G1),
	HRO("cpld_mac_rov", 0x54, G1),
	HRW("cpld_mux_ctrl", 0x5c, G1),
	RW("cpld_system_led_sys", 0x80, 0x0f, DATA_HEX, G1),
	RW("cpld_system_led_fan", 0x80, 0xf0, DATA_HEX, G1),
	RW("cpld_system_led_psu_0", 0x81, 0x0f, DATA_HEX, G1),
	RW("cpld_system_led_psu_1", 0x81, 0xf0, DATA_HEX, G1),
	RW("cpld_system_led_sync", 0x82, 0x0f, DATA_HEX, G1),
#ifndef KVL_BOARD_64E
	RW("cpld_system_led_id", 0x82, 0xe0, DATA_HEX, G1),
#endif
	LED("cpld_mgmt_port_0_led_status", 0x0d),
	LED_SPEED("cpld_mgmt_port_0_led_speed", 0x02),
	LED("cpld_mgmt_port_1_led_status", 0xd0),
	LED_SPEED("cpld_mgmt_port_1_led_speed", 0x20),
	RW("cpld_port_led_clr", 0x85, 0x01, DATA_DEC, G1),
	HRO("cpld_misc_pwr", 0x92, G1),
	ROW("bsp_debug", 0644, KVL_NO_REG, 0, DATA_UNK, G1, kvl_bsp_show,
	    kvl_bsp_store),

	HRO("cpld_" PW "_intr_port_0", 0x10, G23),
	HRO("cpld_" PW "_intr_port_1", 0x11, G23),
	HRO("cpld_" PW "_intr_port_2", 0x12, G23),
	HRO("cpld_" PW "_intr_port_3", 0x13, G23),
	HRO("cpld_" PW "_intr_present_0", 0x14, G23),
	HRO("cpld_" PW "_intr_present_1", 0x15, G23),
	HRO("cpld_" PW "_intr_present_2", 0x16, G23),
	HRO("cpld_" PW "_intr_present_3", 0x17, G23),
	HRO("cpld_" PW "_intr_fuse_0", 0x18, G23),
	HRO("cpld_" PW "_intr_fuse_1", 0x19, G23),
	HRO("cpld_" PW "_stuck_0", 0x1a, G23),
	HRO("cpld_" PW "_stuck_1", 0x1b, G23),
	HRO("cpld_" PW "_stuck_2", 0x1c, G23),
	HRO("cpld_" PW "_stuck_3", 0x1d, G23),
	HRW("cpld_" PW "_mask_port_0", 0x20, G23),
	HRW("cpld_" PW "_mask_port_1", 0x21, G23),
	HRW("cpld_" PW "_mask_port_2", 0x22, G23),
	HRW("cpld_" PW "_mask_port_3", 0x23, G23),
	HRW("cpld_" PW "_mask_present_0", 0x24, G23),
	HRW("cpld_" PW "_mask_present_1", 0x25, G23),
	HRW("cpld_" PW "_mask_present_2", 0x26, G23),
	HRW("cpld_" PW "_mask_present_3", 0x27, G23),
	HRW("cpld_" PW "_mask_fuse_0", 0x28, G23),
	HRW("cpld_" PW "_mask_fuse_1", 0x29, G23),
	HRW("cpld_" PW "_mask_stuck_0", 0x2a, G23),
	HRW("cpld_" PW "_mask_stuck_1", 0x2b, G23),
	HRW("cpld_" PW "_mask_stuck_2", 0x2c, G23),
	HRW("cpld_" PW "_mask_stuck_3", 0x2d, G23),
	HRO("cpld_" PW "_evt_port_0", 0x30, G23),
	HRO("cpld_" PW "_evt_port_1", 0x31, G23),
	HRO("cpld_" PW "_evt_port_2", 0x32, G23),
	HRO("cpld_" PW "_evt_port_3", 0x33, G23),
	HRO("cpld_" PW "_evt_present_0", 0x34, G23),
	HRO("cpld_" PW "_evt_present_1", 0x35, G23),
	HRO("cpld_" PW "_evt_present_2", 0x36, G23),
	HRO("cpld_" PW "_evt_present_3", 0x37, G23),
	HRO("cpld_" PW "_evt_fuse_0", 0x38, G23),
	HRO("cpld_" PW "_evt_fuse_1", 0x39, G23),
	HRO("cpld_" PW "_evt_stuck_0", 0x3a, G23),
	HRO("cpld_" PW "_evt_stuck_1", 0x3b, G23),
	HRO("cpld_" PW "_evt_stuck_2", 0x3c, G23),
	HRO("cpld_" PW "_evt_stuck_3", 0x3d, G23),
	HRW("cpld_" PW "_reset_0", 0x40, G23),
	HRW("cpld_" PW "_reset_1", 0x41, G23),
	HRW("cpld_" PW "_reset_2", 0x42, G23),
	HRW("cpld_" PW "_reset_3", 0x43, G23),
	HRW("cpld_" PW "_lpmode_0", 0x44, G23),
	HRW("cpld_" PW "_lpmode_1", 0x45, G23),
	HRW("cpld_" PW "_lpmode_2", 0x46, G23),
	HRW("cpld_" PW "_lpmode_3", 0x47, G23),
	HRW("cpld_i2c_ctrl", 0xa0, G23),
	HRW("cpld_i2c_relay", 0xa5, G23),
	HRW("dbg_cpld_" PW "_intr_port_0", 0xe0, G23),
	HRW("dbg_cpld_" PW "_intr_port_1", 0xe1, G23),
	HRW("dbg_cpld_" PW "_intr_port_2", 0xe2, G23),
	HRW("dbg_cpld_" PW "_intr_port_3", 0xe3, G23),
	HRW("dbg_cpld_" PW "_intr_present_0", 0xe4, G23),
	HRW("dbg_cpld_" PW "_intr_present_1", 0xe5, G23),
	HRW("dbg_cpld_" PW "_intr_present_2", 0xe6, G23),
	HRW("dbg_cpld_" PW "_intr_present_3", 0xe7, G23),
	HRW("dbg_cpld_" PW "_intr_fuse_0", 0xe8, G23),
	HRW("dbg_cpld_" PW "_intr_fuse_1", 0xe9, G23),

	RO("fpga_minor_ver", 0x02, 0x3f, DATA_DEC, GF),
	RO("fpga_major_ver", 0x02, 0xc0, DATA_DEC, GF),
	RO("fpga_build_ver", 0x04, 0xff, DATA_DEC, GF),
	RO("fpga_id", 0x05, 0xff, DATA_DEC, GF),
	VERSION_H("fpga_version_h", GF),
	HRW("fpga_sfp28_tx_rate_cap", 0x0a, GF),
	HRW("fpga_sfp28_rx_rate_cap", 0x0b, GF),
	HRW("fpga_sfp28_tx_dis", 0x0c, GF),
	HRO("fpga_sfp28_tx_fault", 0x10, GF),
	HRO("fpga_sfp28_rx_los", 0x11, GF),
	HRO("fpga_sfp28_intr_present", 0x12, GF),
	HRO("fpga_sfp28_stuck", 0x13, GF),
	HRW("fpga_sfp28_mask_tx_fault", 0x20, GF),
	HRW("fpga_sfp28_mask_rx_los", 0x21, GF),
	HRW("fpga_sfp28_mask_present", 0x22, GF),
	HRW("fpga_sfp28_mask_stuck", 0x23, GF),
	HRO("fpga_sfp28_evt_tx_fault", 0x30, GF),
	HRO("fpga_sfp28_evt_rx_los", 0x31, GF),
	HRO("fpga_sfp28_evt_present", 0x32, GF),
	HRO("fpga_sfp28_evt_stuck", 0x33, GF),
	HRW("fpga_evt_ctrl", 0x3f, GF),
	HRO("fpga_lan_port_relay", 0x40, GF),
};

static ssize_t cpld_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	ssize_t ret = kvl_field_show(dev, da, buf);

	if (ret < 0 && ret != -EINVAL)
		dev_err(dev, "cpld_reg_read() error, reg_val=%zd\n", ret);
	return ret;
}

/* cpld_reg_write: the field of @r set to @val; count or the error */
static ssize_t cpld_reg_write(struct device *dev, const attr_reg_map_t *r,
			      u8 val, size_t count)
{
	int ret = kvl_write_field(kvl_of(dev), r->reg, r->mask, val);

	if (ret < 0) {
		dev_err(dev, "cpld_reg_write() error, return=%d\n", ret);
		return ret;
	}
	return count;
}

static ssize_t cpld_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	u8 val;

	if (r->reg >= KVL_NO_REG || !(r->mode & 0200) ||
	    kstrtou8(buf, 0, &val))
		return -EINVAL;
	return cpld_reg_write(dev, r, val, count);
}

static ssize_t led_speed_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	u8 val;

	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	if (val > 1) {
		dev_err(dev, "Input is out of range(%s)\n", "0 or 1");
		return -EINVAL;
	}
	return cpld_reg_write(dev, kvl_row(dev, da), val, count);
}

static ssize_t version_h_show(struct device *dev, struct device_attribute *da,
			      char *buf)
{
	return kvl_version_h(kvl_of(dev), buf, false);
}

/* Status LEDs of the management ports: field pattern to colour code */
enum led_color {
	LED_COLOR_DARK = 0,
	LED_COLOR_GREEN = 1,
	LED_COLOR_YELLOW = 2,
	LED_COLOR_RED = 3,
	LED_COLOR_BLUE = 4,
	LED_COLOR_GREEN_BLINK = 5,
	LED_COLOR_YELLOW_BLINK = 6,
	LED_COLOR_RED_BLINK = 7,
	LED_COLOR_BLUE_BLINK = 8,
	LED_COLOR_CYAN = 100,
	LED_COLOR_MAGENTA = 101,
	LED_COLOR_WHITE = 102,
	LED_COLOR_CYAN_BLINK = 103,
	LED_COLOR_MAGENTA_BLINK = 104,
	LED_COLOR_WHITE_BLINK = 105,
};

#define TYPE_LED_2_SETS 2
#define LED_COLOR_MASK 0x0d

typedef struct {
	short val;
	int status;
} color_obj_t;

/* first match wins both ways; ended by val -1 */
static const color_obj_t led_colors[16] = {
	{ 0, LED_COLOR_DARK },
	{ 1, LED_COLOR_DARK },
	{ 4, LED_COLOR_DARK },
	{ 5, LED_COLOR_DARK },
	{ 9, LED_COLOR_GREEN },
	{ 13, LED_COLOR_GREEN_BLINK },
	{ 8, LED_COLOR_YELLOW },
	{ 12, LED_COLOR_YELLOW_BLINK },
	{ -1, 0 },
};

static ssize_t led_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	const color_obj_t *c;
	int val;

	val = kvl_read_field(kvl_of(dev), r->reg, r->mask);
	if (val < 0)
		return val;
	for (c = led_colors; c->val != -1; c++)
		if ((val & LED_COLOR_MASK) == c->val)
			return kvl_emit(buf, r->data_type, c->status);
	dev_err(dev, "Led value not in definition!!\n");
	return -EINVAL;
}

static ssize_t led_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	const color_obj_t *c;
	int status;

	if (kstrtoint(buf, 0, &status))
		return -EINVAL;
	for (c = led_colors; c->val != -1; c++)
		if (c->status == status)
			return cpld_reg_write(dev, r, c->val, count);
	dev_err(dev, "Led value not in definition!!\n");
	return -EINVAL;
}

/*
 * Port muxes.  Channel c of cpld2, cpld3 and the FPGA is opened by the code
 * (c + 1) | 0x80; ports_map gives the front port behind each channel.
 */
struct chip_desc {
	u8 nchans;
};

static const struct chip_desc chips[NUM_DEV] = {
	[cpld1] = { .nchans = 0 },
	[cpld2] = { .nchans = MUX_CHANS },
	[cpld3] = { .nchans = MUX_CHANS },
	[fpga] = { .nchans = 2 },
};

static u8 chans_map(int index, u32 chan)
{
	return index == cpld1 ? 0 : chan + 1;
}

static int ports_map(int index, u32 chan)
{
	switch (index) {
	case cpld2:
		return chan < 16 ? chan : chan + 16;
	case cpld3:
		return chan < 16 ? chan + 16 : chan + 32;
	case fpga:
		return 64 + chan;
	default:
		return -1;
	}
}

typedef struct {
	u16 reg;
	u16 evt_reg;
	u8 mask;
	u8 block_status;
} port_block_map_t;

static port_block_map_t port_block_map[NUM_PORTS];

static void port_block_map_init(void)
{
	int p;

	for (p = 0; p < NUM_PORTS; p++) {
		port_block_map_t *b = &port_block_map[p];

		if (p < 64) {
			b->reg = 0x1a + (p / 8) % 2 + 2 * (p / 32);
			b->mask = BIT(p % 8);
		} else {
			b->reg = 0x13;
			b->mask = BIT(p - 64);
		}
		b->evt_reg = b->reg + 0x20;
	}
}

static u32 mux_code(const struct cpld_mux *mux, u32 chan)
{
	const struct kvl01_data *d = mux->priv;

	return chans_map(d->kvl.index, chan) | MUX_CODE_ON;
}

/* A port whose stuck bit reads 0 is held by the CPLD/FPGA. */
static void mux_check_stuck(struct cpld_mux *mux, int port)
{
	port_block_map_t *b = &port_block_map[port];
	u32 val;
	int ret;

	ret = cpld_mux_read(mux, b->reg, &val, NULL);
	if (ret >= 0 && !(val & b->mask)) {
		if (b->block_status != 1) {
			b->block_status = 1;
			dev_warn(mux->acc.dev, "port(%d) is blocked by CPLD/FPGA\n",
				 port);
		}
	} else if (b->block_status != 0) {
		b->block_status = 0;
		dev_warn(mux->acc.dev, "port(%d) is recovered by the CPLD/FPGA\n",
			 port);
	}
}

static void mux_selected(struct cpld_mux *mux, u32 chan, u32 code, int tries,
			 int ret)
{
	const struct kvl01_data *d = mux->priv;
	int port = ports_map(d->kvl.index, chan);

	if (ret < 0) {
		dev_info(mux->acc.dev,
			 "Fail to set cpld mux. port(%d) chan(%d) reg_val(0x%x) retry(%d)\n",
			 port, chan, code, tries - 1);
		return;
	}
	if (tries > 1)
		dev_info(mux->acc.dev,
			 "Success to set cpld mux. port(%d) chan(%d) reg_val(0x%x) retry(%d)\n",
			 port, chan, code, tries - 1);
	if (port >= 0 && port < NUM_PORTS)
		mux_check_stuck(mux, port);
}

static void mux_closed(struct cpld_mux *mux, u32 chan, int tries, int ret)
{
	const struct kvl01_data *d = mux->priv;
	int port = ports_map(d->kvl.index, chan);

	if (ret < 0)
		dev_info(mux->acc.dev,
			 "Fail to close cpld mux. port(%d) chan(%d) retry(%d)\n",
			 port, chan, tries - 1);
	else if (tries > 1)
		dev_info(mux->acc.dev,
			 "Success to close cpld mux. port(%d) chan(%d) retry(%d)\n",
			 port, chan, tries - 1);
}

#define MUX_DESC(_reg, _nchans)						\
	{ .nchans = (_nchans), .reg = (_reg), .close = 0,		\
	  .code = mux_code, .retry_jiffies = 350, .retry_ms = 200,	\
	  .selected = mux_selected, .closed = mux_closed }

static const struct cpld_mux_desc cpld_mux_desc = MUX_DESC(0xa5, MUX_CHANS);
static const struct cpld_mux_desc fpga_mux_desc = MUX_DESC(0x40, 2);

static u8 mux_reg(int index)
{
	return index == fpga ? 0x40 : 0xa5;
}

/* Closes the mux and turns the CPLD's mux function off; adapters go first. */
static void mux_cleanup(struct kvl01_data *d)
{
	struct kvl_data *k = &d->kvl;
	int val;

	if (d->mux)
		cpld_mux_del_adapters(d->mux);
	kvl_write_reg(k, mux_reg(k->index), 0);
	if (k->index == fpga)
		return;
	val = kvl_read_reg(k, MUX_EN_REG);
	/* a failed read leaves the register alone rather than zero it */
	if (val >= 0)
		kvl_write_reg(k, MUX_EN_REG, val & ~MUX_EN_BIT);
}

static int mux_init(struct kvl01_data *d)
{
	struct kvl_data *k = &d->kvl;
	struct device *dev = k->cpld.dev;
	struct i2c_adapter *parent = k->client->adapter;
	struct cpld_bus bus = {
		.ops = &cpld_access_smbus_unlocked,
		.client = k->client,
		.size = 256,
	};
	s32 idle = CPLD_MUX_IDLE_DISCONNECT;
	u32 prop;
	int ret;

	if (!device_property_read_u32(dev, "idle-state", &prop))
		idle = prop;
	else if (device_property_read_bool(dev, "i2c-mux-idle-disconnect"))
		idle = CPLD_MUX_IDLE_DISCONNECT;
	if (!chips[k->index].nchans)
		return 0;

	d->mux = cpld_mux_alloc(dev, parent, k->index == fpga ?
				&fpga_mux_desc : &cpld_mux_desc, &bus, d);
	if (!d->mux)
		return -ENOMEM;
	d->mux->idle_state = idle;

	if (k->index != fpga) {
		ret = kvl_read_reg(k, MUX_EN_REG);
		if (ret >= 0)
			ret = kvl_write_reg(k, MUX_EN_REG, ret | MUX_EN_BIT);
		if (ret < 0) {
			dev_err(dev, "Fail to enable mux functionality\n");
			goto fail;
		}
	}

	i2c_lock_bus(parent, I2C_LOCK_SEGMENT);
	if (idle < 0)
		ret = cpld_mux_close(d->mux, 0);
	else
		ret = cpld_mux_select(d->mux, idle);
	i2c_unlock_bus(parent, I2C_LOCK_SEGMENT);
	if (ret < 0)
		goto fail;

	ret = cpld_mux_add_adapters(d->mux);
	if (ret)
		goto fail;
	return 0;
fail:
	mux_cleanup(d);
	d->mux = NULL;
	return ret;
}

static ssize_t idle_state_show(struct device *dev,
			       struct device_attribute *da, char *buf)
{
	struct kvl01_data *d = dev_get_drvdata(dev);

	return cpld_mux_idle_show(d->mux, buf);
}

static ssize_t idle_state_store(struct device *dev,
				struct device_attribute *da, const char *buf,
				size_t count)
{
	struct kvl01_data *d = dev_get_drvdata(dev);

	return cpld_mux_idle_store(d->mux, buf, count);
}

static DEVICE_ATTR_RW(idle_state);

static int kvl01_probe(struct i2c_client *client)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct kvl01_data *d;
	struct kvl_data *k;
	int ret;

	k = kvl_bind(client, sizeof(struct kvl01_data), id->driver_data,
		     attr_reg);
	if (IS_ERR(k))
		return PTR_ERR(k);
	d = container_of(k, struct kvl01_data, kvl);
	dev_info(&client->dev, "probe cpld with index %d\n", k->index);
	if (k->index > fpga)
		return -EINVAL;

	if (mux_en) {
		ret = mux_init(d);
		if (ret) {
			dev_warn(&client->dev, "Mux init failed\n");
			return ret;
		}
		d->mux_done = true;
	}
	ret = kvl_add_group(k, ARRAY_SIZE(attr_reg));
	if (!ret && d->mux) {
		ret = device_create_file(&client->dev, &dev_attr_idle_state);
		d->idle_file = !ret;
	}
	if (ret) {
		if (d->mux_done)
			mux_cleanup(d);
		return ret;
	}
	dev_info(&client->dev, "chip found\n");
	kvl_list_add(k);
	return 0;
}

static void kvl01_remove(struct i2c_client *client)
{
	struct kvl01_data *d = dev_get_drvdata(&client->dev);

	if (d->idle_file)
		device_remove_file(&client->dev, &dev_attr_idle_state);
	if (d->mux_done)
		mux_cleanup(d);
	kvl_list_del(client);
}

static const struct i2c_device_id cpld_id[] = {
	{ ID_PREFIX "cpld1", cpld1 },
	{ ID_PREFIX "cpld2", cpld2 },
	{ ID_PREFIX "cpld3", cpld3 },
	{ ID_PREFIX "fpga", fpga },
	{ }
};
MODULE_DEVICE_TABLE(i2c, cpld_id);

static const unsigned short cpld_i2c_addr[] = {
	0x30, 0x31, 0x32, 0x37, I2C_CLIENT_END
};

static struct i2c_driver cpld_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = DRV_NAME,
	},
	.probe_new = kvl01_probe,
	.remove = kvl01_remove,
	.id_table = cpld_id,
	.address_list = cpld_i2c_addr,
};

static int __init cpld_init(void)
{
	port_block_map_init();
	return i2c_add_driver(&cpld_driver);
}

static void __exit cpld_exit(void)
{
	i2c_del_driver(&cpld_driver);
}

module_init(cpld_init);
module_exit(cpld_exit);

MODULE_DESCRIPTION("Kelvaro 64-port board CPLD and port-mux driver");
MODULE_VERSION("0.0.1");
MODULE_LICENSE("GPL");
