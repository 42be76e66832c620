// SPDX-License-Identifier: GPL-2.0
/*
 * Kelvaro 32 QSFP + 2 SFP board: two system CPLDs on I2C, one file per
 * register field, printed by its data type without a newline.  Every store
 * replaces the whole register.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

// Describes two CPLDs to the shared I2C driver code and adds no register handling of its own. The
// probe passes the board record on to kvl_probe; that record combines the rows common to both
// devices with a table for each, picked by the values of this enum. The same values sit beside the
// device names in the id table and bound the index through max_index, so enum, tables and ids have
// to change together.
enum cpld_id {
	cpld1,
	cpld2,
};

// Register 0x02 carries two fields that together fill the byte: 0x85 has 2 in its upper two bits
// and 5 in its lower six. Since a store replaces the whole register, the writable rows here and in
// the two tables below all use mask 0xff; a narrower writable row would put the neighbouring bits
// at risk.
static const struct cpld_attr common_rows[] = {
	KVL_RO("cpld_major_ver", 0x02, 0xc0, KVL_DEC),
	KVL_RO("cpld_minor_ver", 0x02, 0x3f, KVL_DEC),
	KVL_RO("cpld_id", 0x03, 0x07, KVL_DEC),
	KVL_RO("cpld_build", 0x04, 0xff, KVL_DEC),
	KVL_RO("cpld_chip", 0x05, 0xff, KVL_HEX),
	KVL_RW("cpld_evt_ctrl", 0x3f, 0xff, KVL_HEX),
	{ }
};

// The sources mac, hwm and cpld2 keep their low address digit in each block: hwm is 0x13 for the
// state, 0x23 for the mask, 0x33 for the event and 0xe3 for the debug register. The ptp and system
// sources have a state and a mask but no event row. Of the LED registers, psu and fan can only be
// read, while sys and id can be written.
static const struct cpld_attr cpld1_rows[] = {
	KVL_RO("cpld_board_id_0", 0x00, 0xff, KVL_HEX),
	KVL_RO("cpld_board_id_1", 0x01, 0xff, KVL_HEX),
	KVL_RO("cpld_sku_ext", 0x06, 0xff, KVL_DEC),
	KVL_RO("cpld_mac_intr", 0x10, 0xff, KVL_HEX),
	KVL_RO("cpld_hwm_intr", 0x13, 0xff, KVL_HEX),
	KVL_RO("cpld_cpld2_intr", 0x14, 0xff, KVL_HEX),
	KVL_RO("cpld_ptp_intr", 0x1b, 0xff, KVL_HEX),
	KVL_RO("cpld_system_intr", 0x1c, 0xff, KVL_HEX),
	KVL_RW("cpld_mac_mask", 0x20, 0xff, KVL_HEX),
	KVL_RW("cpld_hwm_mask", 0x23, 0xff, KVL_HEX),
	KVL_RW("cpld_cpld2_mask", 0x24, 0xff, KVL_HEX),
	KVL_RW("cpld_ptp_mask", 0x2b, 0xff, KVL_HEX),
	KVL_RW("cpld_system_mask", 0x2c, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_evt", 0x30, 0xff, KVL_HEX),
	KVL_RO("cpld_hwm_evt", 0x33, 0xff, KVL_HEX),
	KVL_RO("cpld_cpld2_evt", 0x34, 0xff, KVL_HEX),
	KVL_RW("cpld_mac_reset", 0x40, 0xff, KVL_HEX),
	KVL_RW("cpld_system_reset", 0x41, 0xff, KVL_HEX),
	KVL_RW("cpld_bmc_ntm_reset", 0x43, 0xff, KVL_HEX),
	KVL_RW("cpld_usb_reset", 0x44, 0xff, KVL_HEX),
	KVL_RW("cpld_i2c_mux_reset", 0x46, 0xff, KVL_HEX),
	KVL_RW("cpld_misc_reset", 0x48, 0xff, KVL_HEX),
	KVL_RO("cpld_brd_present", 0x50, 0xff, KVL_HEX),
	KVL_RO("cpld_psu_status", 0x51, 0xff, KVL_HEX),
	KVL_RO("cpld_system_pwr", 0x52, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_synce", 0x53, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_avs", 0x54, 0xff, KVL_HEX),
	KVL_RO("cpld_system_status", 0x55, 0xff, KVL_HEX),
	KVL_RO("cpld_watchdog", 0x5a, 0xff, KVL_HEX),
	KVL_RW("cpld_boot_select", 0x5b, 0xff, KVL_HEX),
	KVL_RW("cpld_mux_ctrl", 0x5c, 0xff, KVL_HEX),
	KVL_RW("cpld_misc_ctrl_1", 0x5d, 0xff, KVL_HEX),
	KVL_RW("cpld_misc_ctrl_2", 0x5e, 0xff, KVL_HEX),
	KVL_RO("cpld_mac_temp", 0x61, 0xff, KVL_HEX),
	KVL_RO("cpld_system_led_psu", 0x80, 0xff, KVL_HEX),
	KVL_RO("cpld_system_led_fan", 0x83, 0xff, KVL_HEX),
	KVL_RW("cpld_system_led_sys", 0x81, 0xff, KVL_HEX),
	KVL_RW("cpld_system_led_id", 0x84, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_mac_intr", 0xe0, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_hwm_intr", 0xe3, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_cpld2_intr", 0xe4, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_ptp_intr", 0xeb, 0xff, KVL_HEX),
	{ }
};

// A QSFP register covers eight ports, so its address is the base of the block plus the port
// divided by 8. Port 21 gives 2, hence 0x12 for abs, 0x16 for intr, 0x42 for reset and 0x46 for
// lpmode. The two SFP ports share one register per signal. For abs, intr, rxlos and txflt, the
// mask lies 0x10 above the state, the event 0x20 and the debug register 0xc0, so 0x12 pairs with
// 0x22, 0x32 and 0xd2.
static const struct cpld_attr cpld2_rows[] = {
	KVL_RO("cpld_qsfp_abs_0_7", 0x10, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_abs_8_15", 0x11, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_abs_16_23", 0x12, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_abs_24_31", 0x13, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_intr_0_7", 0x14, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_intr_8_15", 0x15, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_intr_16_23", 0x16, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_intr_24_31", 0x17, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_abs_0_1", 0x18, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_rxlos_0_1", 0x19, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_txflt_0_1", 0x1a, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_abs_0_7", 0x20, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_abs_8_15", 0x21, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_abs_16_23", 0x22, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_abs_24_31", 0x23, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_intr_0_7", 0x24, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_intr_8_15", 0x25, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_intr_16_23", 0x26, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_mask_intr_24_31", 0x27, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_mask_abs_0_1", 0x28, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_mask_rxlos_0_1", 0x29, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_mask_txflt_0_1", 0x2a, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_abs_0_7", 0x30, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_abs_8_15", 0x31, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_abs_16_23", 0x32, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_abs_24_31", 0x33, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_intr_0_7", 0x34, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_intr_8_15", 0x35, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_intr_16_23", 0x36, 0xff, KVL_HEX),
	KVL_RO("cpld_qsfp_evt_intr_24_31", 0x37, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_evt_abs_0_1", 0x38, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_evt_rxlos_0_1", 0x39, 0xff, KVL_HEX),
	KVL_RO("cpld_sfp_evt_txflt_0_1", 0x3a, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_reset_0_7", 0x40, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_reset_8_15", 0x41, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_reset_16_23", 0x42, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_reset_24_31", 0x43, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_lpmode_0_7", 0x44, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_lpmode_8_15", 0x45, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_lpmode_16_23", 0x46, 0xff, KVL_HEX),
	KVL_RW("cpld_qsfp_lpmode_24_31", 0x47, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_txdis_0_1", 0x48, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_ts_0_1", 0x49, 0xff, KVL_HEX),
	KVL_RW("cpld_sfp_rs_0_1", 0x4a, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_abs_0_7", 0xd0, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_abs_8_15", 0xd1, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_abs_16_23", 0xd2, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_abs_24_31", 0xd3, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_intr_0_7", 0xd4, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_intr_8_15", 0xd5, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_intr_16_23", 0xd6, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_qsfp_intr_24_31", 0xd7, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_sfp_abs_0_1", 0xd8, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_sfp_rxlos_0_1", 0xd9, 0xff, KVL_HEX),
	KVL_RO("dbg_cpld_sfp_txflt_0_1", 0xda, 0xff, KVL_HEX),
	{ }
};
// Indexed by enum value, so the entries must cover 0 up to max_index without a gap.
static const struct cpld_attr *const own_rows[] = {
	[cpld1] = cpld1_rows,
	[cpld2] = cpld2_rows,
};

// Has static storage because the probe passes on its address, not a copy. The write message must
// keep its single %d for the error code.
static const struct kvl_board kvl11_board = {
	.common = common_rows,
	.own = own_rows,
	.write_msg = "cpld_reg_write() error, return=%d\n",
	.id_mask = 0xff,
	.max_index = cpld2,
};

// No extra room is asked for beyond struct kvl_data, as the board has no state of its own.
static int kvl11_probe(struct i2c_client *client)
{
	return kvl_probe(client, sizeof(struct kvl_data), &kvl11_board);
}

// The number beside each name becomes the index into own_rows; the empty entry ends the list for
// the I2C core.
static const struct i2c_device_id kvl11_id[] = {
	{ "n1405_32x_cpld1", cpld1 },
	{ "n1405_32x_cpld2", cpld2 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl11_id);

static const unsigned short kvl11_addr[] = { 0x30, 0x31, I2C_CLIENT_END };

// Removal goes straight to the shared function, since the probe here sets up nothing that would
// need undoing separately.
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
