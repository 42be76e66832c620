// SPDX-License-Identifier: GPL-2.0
/*
 * hvk09: switch-board CPLD of maker A's Q2 board: board identity kept from
 * probe, power supplies, power rails, alert and interrupt lines, front-panel
 * and fan LEDs, console select.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/stddef.h>

#include "q2_swpld.h"

/* only board id 6 is known */
static const char *const hvk09_swbd_id_str[] = {
	"Unkown", "Unkown", "Unkown", "Unkown", "Unkown", "Unkown", "TQRB517M",
};

// Id 6 is the last entry, so larger ids take the fallback. It is spelled like the table's own
// filler text, which makes all unknown ids read alike in user space.
static const struct cpld_names hvk09_swbd_ids = {
	.text = hvk09_swbd_id_str,
	.count = ARRAY_SIZE(hvk09_swbd_id_str),
	.fallback = "Unkown",
};

/* build stage by the upper nibble of the version */
static const char *const hvk09_stage_str[] = {
	"MP", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
	"Unknown", "Unknown", "Unknown", "EVT", "DVT",
};

// Nibble 0 is "MP", 0xa is "EVT" and 0xb is "DVT"; 0xc to 0xf lie past the table and take the
// fallback.
static const struct cpld_names hvk09_stages = {
	.text = hvk09_stage_str,
	.count = ARRAY_SIZE(hvk09_stage_str),
	.fallback = "Unknown",
};

// Both rows show bytes saved at probe and do not name a register. The id is printed before its
// text, as in "0x06: TQRB517M". The version is printed after its text, which is picked by the byte
// shifted right by 4: 0xa3 gives nibble 0xa and reads "EVT: 0xa3".
static const struct cpld_attr hvk09_ident[] = {
	{ .name = "swbd_id", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "0x%02x: %s\n",
	  .names = &hvk09_swbd_ids,
	  .cache_off = offsetof(struct q2_swpld_data, swbd_id) },
	{ .name = "swbd_version", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .fmt_kind = CPLD_FMT_NAME_FIRST, .fmt = "%s: 0x%02x\n",
	  .names = &hvk09_stages, .name_shift = 4,
	  .cache_off = offsetof(struct q2_swpld_data, swbd_version) },
	{ }
};

// The bit order differs between registers, so check each row before copying a pattern. In 0x11 the
// bits of supply 1 lie three above those of supply 2, but in 0x12 they lie four above. The fan
// LEDs run downwards: fan 4 has bits 0-1 of 0x46 and fan 1 has bits 6-7, while fans 6 and 5 follow
// in the upper half of 0x47. The system LED is three bits wide, bits 2-4 of 0x42, and so takes
// values up to 7.
static const struct cpld_attr hvk09_attrs[] = {
	CPLD_BIT_RO("psu2_alert", 0x11, 1),
	CPLD_BIT_RO("psu2_ok", 0x11, 2),
	CPLD_BIT_RO("psu2_pres", 0x11, 3),
	CPLD_BIT_RO("psu1_alert", 0x11, 4),
	CPLD_BIT_RO("psu1_ok", 0x11, 5),
	CPLD_BIT_RO("psu1_pres", 0x11, 6),
	CPLD_BIT_RW("psu2_eeprom_wp", 0x12, 2),
	CPLD_BIT_RW("psu2_pson", 0x12, 3),
	CPLD_BIT_RW("psu1_eeprom_wp", 0x12, 6),
	CPLD_BIT_RW("psu1_pson", 0x12, 7),
	CPLD_BIT_RO("vcc_mac_1v2", 0x21, 0),
	CPLD_BIT_RO("vcc_bmc_1v15", 0x21, 1),
	CPLD_BIT_RO("vcc_bmc_1v2", 0x21, 2),
	CPLD_BIT_RO("vcc_mac_1v8", 0x21, 3),
	CPLD_BIT_RO("vcc_2V5", 0x21, 4),
	CPLD_BIT_RO("vcc_3v3_ct", 0x21, 5),
	CPLD_BIT_RO("vcc_3v3", 0x21, 6),
	CPLD_BIT_RO("vcc_5v", 0x21, 7),
	CPLD_BIT_RO("vcc_mac_pll_0v8", 0x22, 4),
	CPLD_BIT_RO("vcc_mac_0v8", 0x22, 5),
	CPLD_BIT_RO("vcc_mac_avs_0v91", 0x22, 6),
	CPLD_BIT_RO("stv_avs0", 0x25, 0),
	CPLD_BIT_RO("stv_avs1", 0x25, 1),
	CPLD_BIT_RO("stv_avs2", 0x25, 2),
	CPLD_BIT_RO("stv_avs3", 0x25, 3),
	CPLD_BIT_RO("stv_avs4", 0x25, 4),
	CPLD_BIT_RO("stv_avs5", 0x25, 5),
	CPLD_BIT_RO("stv_avs6", 0x25, 6),
	CPLD_BIT_RO("stv_avs7", 0x25, 7),
	CPLD_BIT_RO("fan_alert_n", 0x26, 0),
	CPLD_BIT_RO("psu_int_n", 0x26, 1),
	CPLD_BIT_RO("hvk02_int_n", 0x27, 0),
	CPLD_BIT_RO("hvk03_int_n", 0x27, 1),
	CPLD_BIT_RO("cpld_misc_int_n", 0x28, 0),
	CPLD_BIT_RO("cpld_op_mod_int_n", 0x28, 1),
	CPLD_BIT_RO("cpld_psu_fan_int_n", 0x28, 2),
	CPLD_BIT_RO("synce_int_n", 0x29, 3),
	CPLD_BIT_RO("i210_smb_alrt_n", 0x29, 4),
	CPLD_BIT_RO("vr_3v3_alrt_n", 0x29, 5),
	CPLD_BIT_RO("vcore_alrt_n", 0x29, 6),
	CPLD_BIT_RO("vr_0v8_alrt_n", 0x29, 7),
	CPLD_BIT_RO("cpu_thrml_int_n", 0x2a, 0),
	CPLD_BIT_RO("vr_3v3_hot_n", 0x2a, 1),
	CPLD_BIT_RO("vcore_hot_n", 0x2a, 2),
	CPLD_BIT_RO("vr_0v8_hot_n", 0x2a, 3),
	CPLD_BIT_RO("vr_3v3_fault_n", 0x2a, 5),
	CPLD_BIT_RO("vcore_fault_n", 0x2a, 6),
	CPLD_BIT_RO("vr_0v8_fault_n", 0x2a, 7),
	CPLD_BIT_RO("mac_pcie_alrt_n", 0x2b, 2),
	CPLD_BIT_RO("synce_prs_n", 0x2b, 3),
	CPLD_BIT_RO("mac_pcie_wake_n", 0x2b, 4),
	CPLD_BIT_RO("i210_pcie_wake_n", 0x2b, 5),
	CPLD_FIELD_RW("led_psu2", 0x41, 0, 0x3, "%d\n", 10, 3),
	CPLD_FIELD_RW("led_psu1", 0x41, 2, 0x3, "%d\n", 10, 3),
	CPLD_FIELD_RW("led_fan", 0x42, 0, 0x3, "%d\n", 10, 3),
	CPLD_FIELD_RW("led_sys", 0x42, 2, 0x7, "%d\n", 10, 7),
	/* a fan LED shows its two bits but takes at most 2 */
	CPLD_FIELD_RW("fan4_led", 0x46, 0, 0x3, "%d\n", 10, 2),
	CPLD_FIELD_RW("fan3_led", 0x46, 2, 0x3, "%d\n", 10, 2),
	CPLD_FIELD_RW("fan2_led", 0x46, 4, 0x3, "%d\n", 10, 2),
	CPLD_FIELD_RW("fan1_led", 0x46, 6, 0x3, "%d\n", 10, 2),
	CPLD_FIELD_RW("fan6_led", 0x47, 4, 0x3, "%d\n", 10, 2),
	CPLD_FIELD_RW("fan5_led", 0x47, 6, 0x3, "%d\n", 10, 2),
	CPLD_BIT_RW("console_sel", 0x51, 1),
	{ }
};

// The board's own identity rows come first, then the identity rows shared through q2_swpld.h, then
// the live registers.
static const struct cpld_attr *const hvk09_tables[] = {
	hvk09_ident, q2_swpld_ident, hvk09_attrs, NULL
};

// These steps fill the fields that the cached identity rows show, so a row without its step would
// have nothing read from the chip. Register 0x03 is split in two: bit 7 is the type and bits 0-5
// are the version, while bit 6 is dropped. A value of 0x85 gives type 1 and version 5.
static const struct cpld_step hvk09_steps[] = {
	{ .kind = CPLD_STEP_SAVE, .reg = 0x01,
	  .off = offsetof(struct q2_swpld_data, swbd_id) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x02,
	  .off = offsetof(struct q2_swpld_data, swbd_version) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x03, .shift = 7, .mask = 0x1,
	  .off = offsetof(struct q2_swpld_data, cpld_type) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x03, .mask = 0x3f,
	  .off = offsetof(struct q2_swpld_data, cpld_version) },
	{ }
};

// The private size has to be that of struct q2_swpld_data, since the steps write and the cached
// rows read at offsets inside it. With a smaller size those offsets could fall outside the
// allocation.
static const struct cpld_desc hvk09_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q2 SWPLD1 chip found.\n",
	.tables = hvk09_tables,
	.priv_size = sizeof(struct q2_swpld_data),
	.steps = hvk09_steps,
};

static int hvk09_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk09_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x32, I2C_CLIENT_END };

// The string must stay equal to the name under which the board code creates the client, or the
// driver is not bound by name.
static const struct i2c_device_id hvk09_ids[] = {
	{ "hvk09", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk09_ids);

static const struct of_device_id hvk09_of_ids[] = {
	{ .compatible = "halvo,hvk09" },
	{ }
};
// Lets the module be loaded automatically from the compatible string of a device tree node.
MODULE_DEVICE_TABLE(of, hvk09_of_ids);

static struct i2c_driver hvk09_driver = {
	.driver = {
		.name = "hvk09",
		.of_match_table = hvk09_of_ids,
	},
	.probe_new = hvk09_probe,
	.id_table = hvk09_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk09_driver, hvk09_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q2 CPLD driver");
MODULE_LICENSE("GPL");
