// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 64-port boards: three system CPLDs and a small FPGA on I2C, one
 * file per register field, and with mux_en the second and third CPLD and
 * the FPGA as muxes whose channels lead to the 66 transceiver ports.
 *
 * The core of kvl01 for the OSFP board and kvl02 for the QSFP-DD board:
 * each module's board file gives its names (its port files say "osfp" or
 * "qsfpdd") and its own rows (kvl02 has no ID LED field).
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/property.h>

#include "cpld_led.h"
#include "cpld_mux.h"
#include "kvl_cpld.h"

// Index of chips and kvl01_sets, taken from the id table's driver_data. fpga must stay the highest
// value, since the probe refuses anything above it.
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
// Same value as MUX_EN_BIT but for another register: this bit goes into the channel code, while
// MUX_EN_BIT switches the CPLD's mux function on in 0xa0.
#define MUX_CODE_ON 0x80

// Root can change it at run time, but it is read only in the probe, so a change reaches devices
// bound afterwards. Removal goes by mux_done, not by this flag.
static bool mux_en;
module_param(mux_en, bool, 0600);

struct kvl01_data {
	// Must stay first: kvl_bind stores a pointer to it as driver data, and the remove and
	// idle_state functions read that pointer back as a kvl01_data.
	struct kvl_data kvl;
	// NULL without mux_en and on cpld1, which has no channels; the probe then creates no
	// idle_state file.
	struct cpld_mux *mux;
	bool mux_done;		/* mux set up at probe: clean it up at remove */
	// Set once idle_state was really created, so that remove does not take away a file that never
	// existed.
	bool idle_file;
};

// Both version files read 0x02: a value of 0x45 gives major 1 and minor 5.
static const struct cpld_attr common_rows[] = {
	KVL_RO("cpld_minor_ver", 0x02, 0x3f, KVL_DEC),
	KVL_RO("cpld_major_ver", 0x02, 0xc0, KVL_DEC),
	KVL_RO("cpld_id", 0x03, 0xff, KVL_DEC),
	KVL_RO("cpld_build_ver", 0x04, 0xff, KVL_DEC),
	KVL_RW("cpld_evt_ctrl", 0x3f, 0xff, KVL_HEX),
	{ }
};

// Two LEDs share a register, one per nibble, and kvl_write_field keeps the other half. With 0x80
// at 0x5a, storing 3 in system_led_sys gives 0x53, and storing 3 in system_led_fan instead gives
// 0x3a. Register 0x83 is left to led_rows and led_speed_rows, which need checks of their own.
static const struct cpld_attr cpld1_rows[] = {
	KVL_RO("cpld_board_id_0", 0x00, 0xff, KVL_HEX),
	KVL_RO("cpld_board_id_1", 0x01, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_intr", 0x10, 0xff, KVL_HEX),
	KVL_RO("cpld_phy_intr", 0x13, 0xff, KVL_HEX),
	KVL_RO("cpld_cpldx_intr", 0x14, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_thermal_intr", 0x17, 0xff, KVL_HEX),
	KVL_RO("cpld_misc_intr", 0x1b, 0xff, KVL_HEX),
	KVL_RO("cpld_cpu_intr", 0x1c, 0xff, KVL_HEX),
	KVL_RW("cpld_mac_mask", 0x20, 0xff, KVL_HEX),
	KVL_RW("cpld_phy_mask", 0x23, 0xff, KVL_HEX),
	KVL_RW("cpld_cpldx_mask", 0x24, 0xff, KVL_HEX),
	KVL_RW("cpld_mac_thermal_mask", 0x27, 0xff, KVL_HEX),
	KVL_RW("cpld_misc_mask", 0x2b, 0xff, KVL_HEX),
	KVL_RW("cpld_cpu_mask", 0x2c, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_evt", 0x30, 0xff, KVL_HEX),
	KVL_RO("cpld_phy_evt", 0x33, 0xff, KVL_HEX),
	KVL_RO("cpld_cpldx_evt", 0x34, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_thermal_evt", 0x37, 0xff, KVL_HEX),
	KVL_RO("cpld_misc_evt", 0x3b, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_mac_intr", 0xe0, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_cpldx_intr", 0xe4, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_mac_thermal_intr", 0xe7, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_misc_intr", 0xeb, 0xff, KVL_HEX),
	KVL_RW("cpld_mac_reset", 0x40, 0xff, KVL_HEX),
	KVL_RW("cpld_bmc_reset", 0x43, 0xff, KVL_HEX),
	KVL_RW("cpld_usb_reset", 0x44, 0xff, KVL_HEX),
	KVL_RW("cpld_misc_reset", 0x48, 0xff, KVL_HEX),
	KVL_RO("cpld_brd_present", 0x50, 0xff, KVL_HEX),
	KVL_RO("cpld_psu_status", 0x51, 0xff, KVL_HEX),
	KVL_RO("cpld_system_pwr", 0x52, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_synce", 0x53, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_rov", 0x54, 0xff, KVL_HEX),
	KVL_RW("cpld_mux_ctrl", 0x5c, 0xff, KVL_HEX),
	KVL_RW("cpld_system_led_sys", 0x80, 0x0f, KVL_HEX),
	KVL_RW("cpld_system_led_fan", 0x80, 0xf0, KVL_HEX),
	KVL_RW("cpld_system_led_psu_0", 0x81, 0x0f, KVL_HEX),
	KVL_RW("cpld_system_led_psu_1", 0x81, 0xf0, KVL_HEX),
	KVL_RW("cpld_system_led_sync", 0x82, 0x0f, KVL_HEX),
	KVL_RW("cpld_port_led_clr", 0x85, 0x01, KVL_DEC),
	KVL_RO("cpld_misc_pwr", 0x92, 0xff, KVL_HEX),
	{ }
};

// Used for both cpld2 and cpld3, so the same file name covers different front ports on each:
// stuck_0 holds ports 0-7 on cpld2 and 16-23 on cpld3, as port_block_map_init and ports_map show.
// cpld_i2c_ctrl and cpld_i2c_relay are the registers the mux code drives, so with mux_en a store
// there changes the mux behind the driver's back.
static const struct cpld_attr port_rows[] = {
	KVL_RO("cpld_%s_intr_port_0", 0x10, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_port_1", 0x11, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_port_2", 0x12, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_port_3", 0x13, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_present_0", 0x14, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_present_1", 0x15, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_present_2", 0x16, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_present_3", 0x17, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_fuse_0", 0x18, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_intr_fuse_1", 0x19, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_stuck_0", 0x1a, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_stuck_1", 0x1b, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_stuck_2", 0x1c, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_stuck_3", 0x1d, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_port_0", 0x20, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_port_1", 0x21, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_port_2", 0x22, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_port_3", 0x23, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_present_0", 0x24, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_present_1", 0x25, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_present_2", 0x26, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_present_3", 0x27, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_fuse_0", 0x28, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_fuse_1", 0x29, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_stuck_0", 0x2a, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_stuck_1", 0x2b, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_stuck_2", 0x2c, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_mask_stuck_3", 0x2d, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_port_0", 0x30, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_port_1", 0x31, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_port_2", 0x32, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_port_3", 0x33, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_present_0", 0x34, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_present_1", 0x35, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_present_2", 0x36, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_present_3", 0x37, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_fuse_0", 0x38, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_fuse_1", 0x39, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_stuck_0", 0x3a, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_stuck_1", 0x3b, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_stuck_2", 0x3c, 0xff, KVL_HEX),
	KVL_RO("cpld_%s_evt_stuck_3", 0x3d, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_reset_0", 0x40, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_reset_1", 0x41, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_reset_2", 0x42, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_reset_3", 0x43, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_lpmode_0", 0x44, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_lpmode_1", 0x45, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_lpmode_2", 0x46, 0xff, KVL_HEX),
	KVL_RW("cpld_%s_lpmode_3", 0x47, 0xff, KVL_HEX),
	KVL_RW("cpld_i2c_ctrl", 0xa0, 0xff, KVL_HEX),
	KVL_RW("cpld_i2c_relay", 0xa5, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_port_0", 0xe0, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_port_1", 0xe1, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_port_2", 0xe2, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_port_3", 0xe3, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_present_0", 0xe4, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_present_1", 0xe5, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_present_2", 0xe6, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_present_3", 0xe7, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_fuse_0", 0xe8, 0xff, KVL_HEX),
	KVL_RW("dbg_cpld_%s_intr_fuse_1", 0xe9, 0xff, KVL_HEX),
	{ }
};

// The id sits at 0x05 here, not at 0x03 as on the CPLDs, which is one reason fpga_sets leaves out
// common_rows. fpga_lan_port_relay at 0x40 is the FPGA's mux register and is read-only for users.
static const struct cpld_attr fpga_rows[] = {
	KVL_RO("fpga_minor_ver", 0x02, 0x3f, KVL_DEC),
	KVL_RO("fpga_major_ver", 0x02, 0xc0, KVL_DEC),
	KVL_RO("fpga_build_ver", 0x04, 0xff, KVL_DEC),
	KVL_RO("fpga_id", 0x05, 0xff, KVL_DEC),
	KVL_RW("fpga_sfp28_tx_rate_cap", 0x0a, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_rx_rate_cap", 0x0b, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_tx_dis", 0x0c, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_tx_fault", 0x10, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_rx_los", 0x11, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_intr_present", 0x12, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_stuck", 0x13, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_mask_tx_fault", 0x20, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_mask_rx_los", 0x21, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_mask_present", 0x22, 0xff, KVL_HEX),
	KVL_RW("fpga_sfp28_mask_stuck", 0x23, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_evt_tx_fault", 0x30, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_evt_rx_los", 0x31, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_evt_present", 0x32, 0xff, KVL_HEX),
	KVL_RO("fpga_sfp28_evt_stuck", 0x33, 0xff, KVL_HEX),
	KVL_RW("fpga_evt_ctrl", 0x3f, 0xff, KVL_HEX),
	KVL_RO("fpga_lan_port_relay", 0x40, 0xff, KVL_HEX),
	{ }
};

/* Management-port status LEDs: colour codes, not fields */
static const struct cpld_attr led_rows[] = {
	KVL_RW("cpld_mgmt_port_0_led_status", 0x83, 0x0d, KVL_DEC),
	KVL_RW("cpld_mgmt_port_1_led_status", 0x83, 0xd0, KVL_DEC),
	{ }
};

/* Management-port speed LEDs: one bit, a store beyond it is reported */
static const struct cpld_attr led_speed_rows[] = {
	KVL_RW("cpld_mgmt_port_0_led_speed", 0x83, 0x02, KVL_DEC),
	KVL_RW("cpld_mgmt_port_1_led_speed", 0x83, 0x20, KVL_DEC),
	{ }
};

static const struct cpld_attr fpga_version_rows[] = {
	KVL_VERSION_H("fpga_version_h"),
	{ }
};

static ssize_t led_speed_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	// For port 1 a stored 1 becomes 0x20 in register 0x83; the status bits and port 0's half keep
	// their values.
	u8 val;

	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	if (val > 1) {
		dev_err(dev, "Input is out of range(%s)\n", "0 or 1");
		return -EINVAL;
	}
	return kvl_row_write(dev, cpld_row_of(da), val, count);
}

/* Status LEDs of the management ports: field pattern to colour code */
enum led_color {
	LED_COLOR_DARK = 0,
	LED_COLOR_GREEN = 1,
	LED_COLOR_YELLOW = 2,
	LED_COLOR_GREEN_BLINK = 5,
	LED_COLOR_YELLOW_BLINK = 6,
};

// Bit 3 lights the LED, bit 0 picks green over yellow and bit 2 makes it blink: 9 is 1001, steady
// green, and 12 is 1100, blinking yellow. With bit 3 clear the LED is dark whatever the other bits
// say. The table covers all eight patterns that mask 0x0d allows.
static const struct cpld_led_code led_codes[] = {
	{ .code = 0, .num = LED_COLOR_DARK },
	{ .code = 1, .num = LED_COLOR_DARK },
	{ .code = 4, .num = LED_COLOR_DARK },
	{ .code = 5, .num = LED_COLOR_DARK },
	{ .code = 9, .num = LED_COLOR_GREEN },
	{ .code = 13, .num = LED_COLOR_GREEN_BLINK },
	{ .code = 8, .num = LED_COLOR_YELLOW },
	{ .code = 12, .num = LED_COLOR_YELLOW_BLINK },
};

// Bit 1 is left out because it belongs to the speed LED.
static const struct cpld_led_table led_table = {
	.codes = led_codes,
	.count = ARRAY_SIZE(led_codes),
	.mask = 0x0d,
};

static ssize_t led_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	const struct cpld_attr *r = cpld_row_of(da);
	const struct cpld_led_code *c;
	int val;

	// The field is shifted down first, so one table serves both ports. With 0x83 at 0xd9, port 0
	// gives 9 and shows 1, and port 1 gives 13 and shows 5.
	val = kvl_read_field(kvl_of(dev), r->reg, kvl_row_mask(r));
	if (val < 0)
		return val;
	c = cpld_led_by_value(&led_table, val);
	if (c)
		return sysfs_emit(buf, r->fmt, c->num);
	dev_err(dev, "Led value not in definition!!\n");
	return -EINVAL;
}

static ssize_t led_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count)
{
	const struct cpld_led_code *c;
	int status;

	if (kstrtoint(buf, 0, &status))
		return -EINVAL;
	// The user writes a colour number, not the register pattern. Storing 5 for port 1 finds code
	// 13, which kvl_write_field places as 0xd0. Numbers without an entry, such as 3 or -1, are
	// refused before any bus access.
	c = cpld_led_by_num(&led_table, status);
	if (c)
		return kvl_row_write(dev, cpld_row_of(da), c->code, count);
	dev_err(dev, "Led value not in definition!!\n");
	return -EINVAL;
}

/*
 * Port muxes.  Channel c of cpld2, cpld3 and the FPGA is opened by the code
 * (c + 1) | 0x80; ports_map gives the front port behind each channel.
 */
struct chip_desc {
	// Zero means the chip has no mux, and mux_init then returns early.
	u8 nchans;
};

static const struct chip_desc chips[NUM_DEV] = {
	[cpld1] = { .nchans = 0 },
	[cpld2] = { .nchans = MUX_CHANS },
	[cpld3] = { .nchans = MUX_CHANS },
	[fpga] = { .nchans = 2 },
};

// Numbering channels from 1 gives code 0x81 for channel 0 and 0xa0 for channel 31.
static u8 chans_map(int index, u32 chan)
{
	return index == cpld1 ? 0 : chan + 1;
}

// Ports alternate between the two CPLDs in blocks of 16: cpld2 has 0-15 and 32-47, cpld3 has 16-31
// and 48-63, and the FPGA has 64 and 65. So channel 20 is port 36 on cpld2 and port 52 on cpld3.
// The -1 for other chips must be caught before it is used as an array index.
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
	// State last reported for the port, 1 for blocked. It starts at 0, so a port found free the
	// first time logs nothing.
	u8 block_status;
} port_block_map_t;

// Indexed by front port and shared by all devices of the driver. Each port lies behind one channel
// of one chip, so two chips do not use the same entry.
static port_block_map_t port_block_map[NUM_PORTS];

static void port_block_map_init(void)
{
	int p;

	for (p = 0; p < NUM_PORTS; p++) {
		port_block_map_t *b = &port_block_map[p];

		if (p < 64) {
			// Each chip sees its own 32 ports in four registers. Port 45 gives 0x1a + 1 + 2 = 0x1d
			// with bit 5, which matches its channel 29 on cpld2, the sixth in the last group of
			// eight.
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

	// priv is the kvl01_data that mux_init passed to cpld_mux_alloc; its index tells which chip's
	// numbering applies.
	return chans_map(d->kvl.index, chan) | MUX_CODE_ON;
}

/* A port whose stuck bit reads 0 is held by the CPLD/FPGA. */
static void mux_check_stuck(struct cpld_mux *mux, int port)
{
	port_block_map_t *b = &port_block_map[port];
	u32 val;
	int ret;

	// Read through the mux's own bus access and not kvl_read_reg, because this runs inside a
	// channel selection, with the parent segment already locked.
	ret = cpld_mux_read(mux, b->reg, &val, NULL);
	if (ret >= 0 && !(val & b->mask)) {
		// Logs on a change of state only; otherwise a port that stays blocked would add a line at
		// each selection.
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
	// tries counts the first attempt too, hence the retry number tries - 1 in the messages.
	const struct kvl01_data *d = mux->priv;
	int port = ports_map(d->kvl.index, chan);

	if (ret < 0) {
		dev_info(mux->acc.dev,
			 "Fail to set cpld mux. port(%d) chan(%d) reg_val(0x%x) retry(%d)\n",
			 port, chan, code, tries - 1);
		// The channel did not open, so the stuck bit is not looked at and the port's recorded
		// state stays as it was.
		return;
	}
	// A success at the first attempt is the normal case and stays silent.
	if (tries > 1)
		dev_info(mux->acc.dev,
			 "Success to set cpld mux. port(%d) chan(%d) reg_val(0x%x) retry(%d)\n",
			 port, chan, code, tries - 1);
	if (port >= 0 && port < NUM_PORTS)
		mux_check_stuck(mux, port);
}

// Reports only: failures, and closes that needed more than one attempt. The stuck state is checked
// on selection, not here.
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

// The close value 0 cannot clash with a channel, since mux_code sets 0x80 in each code. The
// variants differ only in register and channel count.
#define MUX_DESC(_reg, _nchans)						\
	{ .nchans = (_nchans), .reg = (_reg), .close = 0,		\
	  .code = mux_code, .retry_jiffies = 350, .retry_ms = 200,	\
	  .selected = mux_selected, .closed = mux_closed }

static const struct cpld_mux_desc cpld_mux_desc = MUX_DESC(0xa5, MUX_CHANS);
static const struct cpld_mux_desc fpga_mux_desc = MUX_DESC(0x40, 2);

// Must agree with the registers in cpld_mux_desc and fpga_mux_desc, as mux_cleanup writes the
// register directly rather than through the mux.
static u8 mux_reg(int index)
{
	return index == fpga ? 0x40 : 0xa5;
}

/* Closes the mux and turns the CPLD's mux function off; adapters go first. */
static void mux_cleanup(struct kvl01_data *d)
{
	struct kvl_data *k = &d->kvl;
	int val;

	// With the adapters gone, no transfer behind the mux can open a channel again after the close
	// below.
	if (d->mux)
		cpld_mux_del_adapters(d->mux);
	// Uses the normal locked bus access, so mux_cleanup must be called without the parent segment
	// lock; mux_init drops it before any jump to fail.
	kvl_write_reg(k, mux_reg(k->index), 0);
	// The FPGA's mux has no enable bit to clear.
	if (k->index == fpga)
		return;
	val = kvl_read_reg(k, MUX_EN_REG);
	/* a failed read leaves the register alone rather than zero it */
	if (val >= 0)
		kvl_write_reg(k, MUX_EN_REG, val & ~MUX_EN_BIT);
}

// Brings the mux up in a fixed order: allocate, enable the function, put the channel register in
// its idle state, add the adapters. The adapters come last because devices behind them may start
// transfers as soon as they exist.
static int mux_init(struct kvl01_data *d)
{
	struct kvl_data *k = &d->kvl;
	struct device *dev = k->cpld.dev;
	struct i2c_adapter *parent = k->client->adapter;
	// Channels are switched while the I2C core already holds the parent segment, so the mux needs
	// the unlocked access; one that took the lock again would deadlock.
	struct cpld_bus bus = {
		.ops = &cpld_access_smbus_unlocked,
		.client = k->client,
		.size = 256,
	};
	s32 idle = CPLD_MUX_IDLE_DISCONNECT;
	u32 prop;
	int ret;

	// idle-state wins over the older boolean property, and without either the mux is closed
	// between transfers. The u32 goes into a signed value, so 0xfffffffe becomes -2 and counts as
	// negative below.
	if (!device_property_read_u32(dev, "idle-state", &prop))
		idle = prop;
	else if (device_property_read_bool(dev, "i2c-mux-idle-disconnect"))
		idle = CPLD_MUX_IDLE_DISCONNECT;
	// A success, with d->mux left NULL for the probe to test.
	if (!chips[k->index].nchans)
		return 0;

	d->mux = cpld_mux_alloc(dev, parent, k->index == fpga ?
				&fpga_mux_desc : &cpld_mux_desc, &bus, d);
	// Nothing has been written to the chip yet, so there is nothing to undo.
	if (!d->mux)
		return -ENOMEM;
	d->mux->idle_state = idle;

	if (k->index != fpga) {
		ret = kvl_read_reg(k, MUX_EN_REG);
		// ret carries either the register value or an error. Merging the bit in keeps the rest of
		// 0xa0, and a failed read skips the write.
		if (ret >= 0)
			ret = kvl_write_reg(k, MUX_EN_REG, ret | MUX_EN_BIT);
		if (ret < 0) {
			dev_err(dev, "Fail to enable mux functionality\n");
			goto fail;
		}
	}

	// The mux functions use the unlocked access, so the caller has to hold the segment lock around
	// them.
	i2c_lock_bus(parent, I2C_LOCK_SEGMENT);
	// A negative idle state closes the mux; any other is a channel to keep open, so 3 selects code
	// 0x84.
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
	// Cleared after the cleanup, which needs the pointer to remove adapters already added.
	d->mux = NULL;
	return ret;
}

// The probe creates this file only when d->mux is set, so neither idle_state function checks for
// NULL.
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

// The management LEDs need functions of their own: status files translate between patterns and
// colour numbers, while speed files read like any row and differ only in the store.
static const struct cpld_row_set cpld1_sets[] = {
	KVL_ROWS(common_rows),
	KVL_VERSION_SET(kvl_version_rows),
	KVL_ROWS(cpld1_rows), KVL_ROWS(kvl_variant_cpld1),
	{ .rows = led_rows, .show = led_show, .store = led_store },
	{ .rows = led_speed_rows, .show = kvl_row_show,
	  .store = led_speed_store },
	KVL_BSP_SET, { }
};

static const struct cpld_row_set port_sets[] = {
	KVL_ROWS(port_rows), KVL_ROWS(common_rows),
	KVL_VERSION_SET(kvl_version_rows), { }
};

static const struct cpld_row_set fpga_sets[] = {
	KVL_ROWS(fpga_rows),
	KVL_VERSION_SET(fpga_version_rows), { }
};

static const struct cpld_row_set *const kvl01_sets[] = {
	[cpld1] = cpld1_sets,
	[cpld2] = port_sets,
	[cpld3] = port_sets,
	[fpga] = fpga_sets,
};

// Has no id_mask or max_index because kvl01_probe calls kvl_bind itself and checks the index on
// its own. With read_msg_whole unset, failed reads of partial fields are logged as well.
static const struct kvl_board kvl01_board = {
	.sets = kvl01_sets,
	.variant = &kvl_variant,
	.read_msg = "cpld_reg_read() error, reg_val=%d\n",
	.write_msg = "cpld_reg_write() error, return=%d\n",
};

// Sets up the mux before the files, since idle_state depends on d->mux, and adds the client to the
// list last, so the list holds only devices whose probe succeeded.
static int kvl01_probe(struct i2c_client *client)
{
	struct kvl01_data *d;
	struct kvl_data *k;
	int ret;

	k = kvl_bind(client, sizeof(struct kvl01_data), &kvl01_board);
	if (IS_ERR(k))
		return PTR_ERR(k);
	d = container_of(k, struct kvl01_data, kvl);
	dev_info(&client->dev, "probe cpld with index %d\n", k->index);
	// Must come before mux_init and kvl_add_rows, which both index arrays of four entries with it.
	if (k->index > fpga)
		return -EINVAL;

	if (mux_en) {
		ret = mux_init(d);
		if (ret) {
			dev_warn(&client->dev, "Mux init failed\n");
			// mux_init has already undone its own steps, and mux_done is still false.
			return ret;
		}
		d->mux_done = true;
	}
	ret = kvl_add_rows(k);
	if (!ret && d->mux) {
		ret = device_create_file(&client->dev, &dev_attr_idle_state);
		d->idle_file = !ret;
	}
	if (ret) {
		// From here on the mux is live, so a failure to create files has to close it and remove
		// its adapters.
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

	// Goes first: removing the file waits for a running show or store, so none can reach the mux
	// while it is taken down.
	if (d->idle_file)
		device_remove_file(&client->dev, &dev_attr_idle_state);
	if (d->mux_done)
		mux_cleanup(d);
	kvl_list_del(client);
}

static const unsigned short cpld_i2c_addr[] = {
	0x30, 0x31, 0x32, 0x37, I2C_CLIENT_END
};

static struct i2c_driver cpld_driver = {
	.class = I2C_CLASS_HWMON,
	.probe_new = kvl01_probe,
	.remove = kvl01_remove,
	.id_table = kvl_variant_ids,
	.address_list = cpld_i2c_addr,
};

static int __init cpld_init(void)
{
	// The port table must be ready before registration, which can probe devices at once; their
	// mux_init may select a channel and look up a port.
	port_block_map_init();
	cpld_driver.driver.name = kvl_variant.name;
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
