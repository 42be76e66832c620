// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 48 SFP + 6 QSFP board: two system CPLDs on I2C, one file per
 * register field (some writable files refuse every store), and the
 * exported PSU mux select, which steers the board's PSU I2C mux through a
 * CPLD register.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

// Publishes the register files of two CPLDs through the shared probe and offers other kernel code
// a function that steers the PSU mux. The values of this enum tie the tables together: the id
// table stores one per device name, own_rows is indexed by them, and the last one bounds the index
// in the board record. The exported function does not go through the sysfs files; it looks up a
// probed client by its address in the shared kvl_clients list, then reads, changes and writes one
// register while holding the list lock.
enum cpld_id {
	cpld1,
	cpld2,
};

// The export finds its CPLD by this bus address, not by the enum value. The register is the one
// cpld1_rows also shows as cpld_mux_ctrl, so both ways in reach the same bits.
#define PSU_CPLD_ADDR 0x30
#define PSU_MUX_REG 0x5c
// These bound how long a caller can be held up. A read that succeeds on its third try has slept
// twice, and a write that then fails three times sleeps three times more, which makes at least 5 *
// 60 = 300 ms with the list locked.
#define PSU_MUX_TRIES 3
#define PSU_MUX_PAUSE_MS 60

/*
 * The dbg_ port files of cpld2 are writable files on rows that only allow
 * reading, so their stores are refused.
 */
static const struct cpld_attr common_rows[] = {
	KVL_RO("cpld_id", 0x03, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_chip", 0x05, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_major_ver", 0x02, 0xc0, KVL_HEX_NL),
	KVL_RO("cpld_minor_ver", 0x02, 0x3f, KVL_HEX_NL),
	KVL_RO("cpld_build_ver", 0x04, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_evt_ctrl", 0x3f, 0xff, KVL_HEX_NL),
	{ }
};

// Interrupt sources keep their low address digit across the blocks: fan_psu is 0x16 for the state,
// 0x26 for the mask, 0x36 for the event and 0xe6 for the debug register. Not every source has a
// row in each block; system has no event row, for example. Register 0x80 is shared by two LED
// fields, so a byte of 0x52 holds 2 for psu_0 and 5 for psu_1.
static const struct cpld_attr cpld1_rows[] = {
	KVL_RO("cpld_board_id_0", 0x00, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_board_id_1", 0x01, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sku_ext", 0x06, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_mac_intr", 0x10, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_hwm_intr", 0x13, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpld2_intr", 0x14, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_ntm_intr", 0x15, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_fan_psu_intr", 0x16, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_ioexp_intr", 0x18, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpu_nmi_intr", 0x19, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_ptp_intr", 0x1b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_system_intr", 0x1c, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mac_mask", 0x20, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_hwm_mask", 0x23, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_cpld2_mask", 0x24, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_ntm_mask", 0x25, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_fan_psu_mask", 0x26, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_ioexp_mask", 0x28, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_cpu_nmi_mask", 0x29, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_ptp_mask", 0x2b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_system_mask", 0x2c, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_mac_evt", 0x30, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_hwm_evt", 0x33, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpld2_evt", 0x34, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_ntm_evt", 0x35, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_fan_psu_evt", 0x36, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_ioexp_evt", 0x38, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_cpu_nmi_evt", 0x39, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_ptp_evt", 0x3b, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_mac_intr", 0xe0, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_hwm_intr", 0xe3, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_cpld2_intr", 0xe4, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_ntm_intr", 0xe5, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_fan_psu_intr", 0xe6, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_sfp_ioexp_intr", 0xe8, 0xff, KVL_HEX_NL),
	KVL_RW("dbg_cpld_ptp_intr", 0xeb, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mac_reset", 0x40, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_system_reset", 0x41, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_bmc_ntm_reset", 0x43, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_usb_reset", 0x44, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_i2c_mux_reset", 0x46, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_i2c_mux_reset_2", 0x47, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_misc_reset", 0x48, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_psu_status", 0x51, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_mac_synce", 0x53, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_fan_present", 0x56, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_mux_ctrl", 0x5c, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_system_led_psu_0", 0x80, 0x0f, KVL_HEX_NL),
	KVL_RW("cpld_system_led_psu_1", 0x80, 0xf0, KVL_HEX_NL),
	KVL_RW("cpld_system_led_sys", 0x81, 0xf0, KVL_HEX_NL),
	KVL_RW("cpld_system_led_sync", 0x82, 0x0f, KVL_HEX_NL),
	KVL_RW("cpld_system_led_fan", 0x83, 0x0f, KVL_HEX_NL),
	KVL_RW("cpld_system_led_id", 0x84, 0x0f, KVL_HEX_NL),
	{ }
};

// Each SFP register covers eight ports, so its address is the base of the block plus the port
// divided by 8: port 29 gives 29 / 8 = 3, hence 0x13 for presence and 0x43 for rx_los. The
// tx_fault registers follow six later, which puts the same port at 0x49. The QSFP registers cover
// only the six ports 48 to 53. For rx_los and tx_fault, mask and event lie 0x10 and 0x20 above the
// state.
static const struct cpld_attr cpld2_rows[] = {
	KVL_RO("cpld_sfp_intr_present_0_7", 0x10, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_present_8_15", 0x11, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_present_16_23", 0x12, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_present_24_31", 0x13, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_present_32_39", 0x14, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_present_40_47", 0x15, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfp_intr_present_48_53", 0x16, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfp_intr_port_48_53", 0x17, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_0_7", 0x20, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_8_15", 0x21, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_16_23", 0x22, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_24_31", 0x23, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_32_39", 0x24, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_present_40_47", 0x25, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfp_mask_present_48_53", 0x26, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfp_mask_port_48_53", 0x27, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_0_7", 0x30, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_8_15", 0x31, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_16_23", 0x32, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_24_31", 0x33, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_32_39", 0x34, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_present_40_47", 0x35, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfp_evt_present_48_53", 0x36, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfp_evt_port_48_53", 0x37, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_0_7", 0x40, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_8_15", 0x41, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_16_23", 0x42, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_24_31", 0x43, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_32_39", 0x44, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_rx_los_40_47", 0x45, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_0_7", 0x46, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_8_15", 0x47, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_16_23", 0x48, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_24_31", 0x49, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_32_39", 0x4a, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_intr_tx_fault_40_47", 0x4b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_0_7", 0x50, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_8_15", 0x51, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_16_23", 0x52, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_24_31", 0x53, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_32_39", 0x54, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_rx_los_40_47", 0x55, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_0_7", 0x56, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_8_15", 0x57, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_16_23", 0x58, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_24_31", 0x59, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_32_39", 0x5a, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_mask_tx_fault_40_47", 0x5b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_0_7", 0x60, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_8_15", 0x61, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_16_23", 0x62, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_24_31", 0x63, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_32_39", 0x64, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_rx_los_40_47", 0x65, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_0_7", 0x66, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_8_15", 0x67, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_16_23", 0x68, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_24_31", 0x69, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_32_39", 0x6a, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_sfp_evt_tx_fault_40_47", 0x6b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_0_7", 0x70, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_8_15", 0x71, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_16_23", 0x72, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_24_31", 0x73, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_32_39", 0x74, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_sfp_tx_disable_40_47", 0x75, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfp_reset_48_53", 0x76, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfp_lpmode_48_53", 0x77, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_0_7", 0xd0, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_8_15", 0xd1, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_16_23", 0xd2, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_24_31", 0xd3, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_32_39", 0xd4, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_present_40_47", 0xd5, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_qsfp_intr_present_48_53", 0xd6, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_qsfp_intr_port_48_53", 0xd7, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_0_7", 0xe0, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_8_15", 0xe1, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_16_23", 0xe2, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_24_31", 0xe3, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_32_39", 0xe4, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_rx_los_40_47", 0xe5, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_0_7", 0xe6, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_8_15", 0xe7, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_16_23", 0xe8, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_24_31", 0xe9, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_32_39", 0xea, 0xff, KVL_HEX_NL),
	KVL_RO_FILE("dbg_cpld_sfp_intr_tx_fault_40_47", 0xeb, 0xff, KVL_HEX_NL),
	{ }
};
// Designated indexes keep each table with its enum value whatever the order of the lines. A new
// enum value without an entry here would leave a gap or fall past the end of the array.
static const struct cpld_attr *const own_rows[] = {
	[cpld1] = cpld1_rows,
	[cpld2] = cpld2_rows,
};

// Another CPLD needs its enum value, its own_rows entry, its name in the id table and a new
// max_index together. The write message takes a single integer, so its text must keep exactly one
// %d.
static const struct kvl_board kvl10_board = {
	.common = common_rows,
	.own = own_rows,
	.write_msg = "write_cpld_reg() error, return=%d\n",
	.quiet_einval = true,
	.id_mask = 0xff,
	.max_index = cpld2,
};

/*
 * Register access of the export: up to three tries with a pause after each
 * failure; a write when @val is not negative.
 */
static int psu_reg_retry(struct kvl_data *d, const char *name, u8 reg, int val)
{
	// The preset value matters only if the try count were ever set to zero; otherwise the first
	// access overwrites it.
	int i, ret = -EIO;

	for (i = 0; i < PSU_MUX_TRIES; i++) {
		// The sign of val picks the direction, which leaves 0 usable as a value to write. A
		// successful read hands the register byte back in ret, so any result from 0 upwards counts
		// as success.
		ret = val < 0 ? kvl_read_reg(d, reg) : kvl_write_reg(d, reg, val);
		if (ret >= 0)
			return ret;
		// The pause also follows the last failed try, so a complete failure costs three pauses, at
		// least 180 ms, before the message appears.
		msleep(PSU_MUX_PAUSE_MS);
	}
	pr_err("%s() retry %d times but still failed, reg=%x\n", name,
	       PSU_MUX_TRIES, reg);
	// This is the error of the last try; earlier ones are lost.
	return ret;
}

/*
 * Bits 2-1 of CPLD register 0x5c choose the PSU channel: 10 for 0, 01 for
 * 1, 11 for any other value.  The list stays locked throughout, so the
 * CPLD cannot go away while the mux is steered.
 */
static bool kvl10_is_psu_cpld(struct i2c_client *client, unsigned long addr)
{
	// This is the match callback for the list search, with the wanted address passed in as the
	// search argument.
	if (client->addr == addr)
		return true;
	// A mismatch is logged at error level for any client tested, so this line can appear even when
	// a later client matches and the select succeeds.
	pr_err("cpld_node->client->addr=%x, cpld_addr=%lx\n", client->addr,
	       addr);
	return false;
}

// Returns a negative value only as -EIO, whether the client is absent, the read failed or the
// write failed; on success it is the result of the register write. It takes a mutex and may sleep
// between tries, so it must not be called from atomic context.
int n1205_54xs_cpld_psu_mux_sel(u8 mux_sel)
{
	struct i2c_client *c;
	struct kvl_data *d;
	int ret;
	// Already shifted into bits 2-1: 0 gives 0x4, 1 gives 0x2, and 2 or more gives 0x6.
	u8 sel = mux_sel == 0 ? 0x4 : mux_sel == 1 ? 0x2 : 0x6;

	// Taken before the search and held until after the write, because both the client pointer and
	// its driver data are used in between.
	mutex_lock(&kvl_clients.lock);
	c = cpld_clients_find(&kvl_clients, kvl10_is_psu_cpld, PSU_CPLD_ADDR);
	// Set ahead of the check so that a search without a match leaves with an error.
	ret = -EIO;
	if (!c)
		goto exit;
	// Relies on the probe having stored a struct kvl_data as the driver data of each client in the
	// list.
	d = dev_get_drvdata(&c->dev);
	ret = psu_reg_retry(d, "read_cpld_reg", PSU_MUX_REG, -1);
	// On success ret now holds the register byte, which the write below still needs, so only
	// negative values are replaced.
	if (ret < 0) {
		ret = -EIO;
		goto exit;
	}
	// The mask 0xf9 clears bits 2-1 and keeps the other six as read. With 0xa3 in the register and
	// mux_sel 0, 0xa3 & 0xf9 is 0xa1, and adding 0x4 writes 0xa5.
	ret = psu_reg_retry(d, "write_cpld_reg", PSU_MUX_REG,
			    (ret & 0xf9) | sel);
	if (ret < 0)
		ret = -EIO;
// Every path taken after the lock ends here, so a new early exit has to jump here as well instead
// of returning.
exit:
	mutex_unlock(&kvl_clients.lock);
	return ret;
}
// Other modules link against this exact name, so renaming the function or changing its signature
// means changing its callers too.
EXPORT_SYMBOL(n1205_54xs_cpld_psu_mux_sel);

// The plain struct kvl_data size is passed because this board keeps no private state behind the
// shared structure.
static int kvl10_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl_data), &kvl10_board);
}

// The name selects the device and the number beside it selects the row table, so swapping the
// numbers would put one CPLD's files on the other's registers.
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

// Generates the module's init and exit functions, which do nothing but add and delete the driver.
module_i2c_driver(kvl10_driver);

MODULE_DESCRIPTION("Kelvaro 54-port board CPLD driver with the PSU mux select");
MODULE_LICENSE("GPL");
