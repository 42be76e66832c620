// SPDX-License-Identifier: GPL-2.0
/*
 * kvl05: Kelvaro main-board CPLD over LPC, with the PSU reset through the
 * embedded controller.  Identity fields show in decimal, the others as
 * "0x%02x", each with a newline.
 */
#include <linux/delay.h>
#include <linux/module.h>

#include "kvl_lpc.h"

// Describes the board in tables of register rows, gathers them into sets and three named groups,
// and hands the resulting board record to the LPC core at module load. Two files have handlers
// here: one turns the SKU subtype into a port base, the other runs the PSU reset under the core's
// update lock.
enum sku_subtype_e {
	SKU_POE,
	SKU_NPOE_0BASE,
	SKU_NPOE_1BASE,
};

#define HEX LPC_HEX_NL
#define DEC LPC_DEC_NL

// Rows may overlap: board_id_1 covers all of 0x701 while the rows after it pick out single bit
// fields, and led_sys and led_id are the two halves of 0x781.
static const struct cpld_attr mb_rows[] = {
	LPC_RO("board_id_0", 0x700, 0xff, DEC),
	LPC_RO("board_sku_id", 0x700, 0xff, DEC),
	LPC_RO("board_id_1", 0x701, 0xff, DEC),
	LPC_RO("board_hw_id", 0x701, 0x03, DEC),
	LPC_RO("board_deph_id", 0x701, 0x04, DEC),
	LPC_RO("board_build_id", 0x701, 0x18, DEC),
	LPC_RO("board_id_type", 0x701, 0x80, DEC),
	LPC_RO("mb_cpld_1_version", 0x702, 0xff, DEC),
	LPC_VERSION("mb_cpld_1_version_h", 0x702, 0x704),
	LPC_RO("board_ext_id", 0x706, 0x07, DEC),
	LPC_RO("fan_status", 0x755, 0xff, HEX),
	LPC_RO("psu_status", 0x759, 0xff, HEX),
	LPC_RW("port_led_clear", 0x780, 0x01, HEX),
	LPC_RW("led_sys", 0x781, 0xf0, HEX),
	LPC_RW("led_id", 0x781, 0x0f, HEX),
	LPC_RO("led_poe", 0x782, 0xf0, HEX),
	LPC_RO("led_spd", 0x782, 0x0f, HEX),
	LPC_RO("led_fan", 0x783, 0xf0, HEX),
	LPC_RO("led_lnk", 0x783, 0x0f, HEX),
	LPC_RO("led_pwr0", 0x784, 0x0f, HEX),
	LPC_RO("led_pwr1", 0x784, 0xf0, HEX),
	LPC_RW("power_en", 0x795, 0xff, HEX),
	{ }
};

// Same register and bits as the mux_reset record below; change them together.
static const struct cpld_attr mux_reset_rows[] = {
	LPC_RW("mux_reset", 0x743, 0x07, HEX),
	{ }
};

static const struct cpld_attr port_base_rows[] = {
	LPC_RO("port_base_num", 0x706, 0x07, NULL),
	{ }
};

/* shows -EINVAL */
static const struct cpld_attr psu_reset_rows[] = {
	LPC_RW("psu_reset", 0xe394, 0xff, NULL),
	{ }
};

static const struct cpld_attr bsp_reg_rows[] = {
	LPC_RO("bsp_reg_value", 0, 0xff, DEC),
	{ }
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x743,
	.bits = 0x07,
	.sys_msgs = true,
	.hold_ms = 100,
	.after_ms = 500,
};

// Written with update_lock held, but read without it so that a second store can notice a running
// reset.
static bool psu_resetting;

/* 1 on a board whose ports count from 1, from the SKU subtype. */
static ssize_t port_base_num_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	const struct cpld_attr *r = cpld_row_of(da);
	int v = _read_lpc_reg(r->reg, r->mask << r->shift);

	// The enum counts from 0, so a field value of 2 shows 1 and 0 or 1 shows 0; a negative read
	// result is returned as the error.
	return v < 0 ? v : sysfs_emit(buf, "%d\n", v == SKU_NPOE_1BASE);
}

/* The embedded controller restarts the PSUs on 0x01 to 0xe394, 0x21 to 0xe392. */
static ssize_t psu_reset_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	struct mutex *lock = &lpc_data->cpld.update_lock;
	int ret;
	u8 v;

	// Only zero starts a reset: "0" and "0x0" pass, while "1", text and the out-of-range "256" all
	// give -EINVAL.
	if (kstrtou8(buf, 0, &v) || v)
		return -EINVAL;
	if (READ_ONCE(psu_resetting)) {
		pr_info("PSU is resetting... (ignore)\n");
		// Taking and dropping the lock just waits for the running reset to end; this store then
		// reports success without starting another.
		mutex_lock(lock);
		mutex_unlock(lock);
		return count;
	}
	mutex_lock(lock);
	WRITE_ONCE(psu_resetting, true);
	ret = cpld_write_locked(&lpc_data->cpld, 0xe394, 1, 0x01);
	if (!ret) {
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%04x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, 0xe394, 0x01);
		// Sent only if the first write succeeded, and under the same lock hold, so no other holder
		// of the lock gets in between.
		ret = cpld_write_locked(&lpc_data->cpld, 0xe392, 1, 0x21);
	}
	if (!ret)
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%04x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, 0xe392, 0x21);
	// Cleared on failure too, or every later store would be ignored.
	WRITE_ONCE(psu_resetting, false);
	mutex_unlock(lock);
	return ret ? ret : count;
}

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_rows), LPC_MUX_RESET(mux_reset_rows),
	{ .rows = port_base_rows, .show = port_base_num_show }, { }
};

static const struct cpld_row_set ec_sets[] = {
	{ .rows = psu_reset_rows, .show = lpc_attr_show,
	  .store = psu_reset_store },
	{ }
};

static const struct cpld_row_set bsp_sets[] = {
	LPC_BSP_SET, LPC_BSP_TEXT_SET, LPC_BSP_REG(bsp_reg_rows), { }
};

static const struct lpc_group kvl05_groups[] = {
	{ "mb_cpld", mb_cpld_sets }, { "ec", ec_sets }, { "bsp", bsp_sets },
	{ }
};

static const struct lpc_board kvl05_board = {
	.name = "kvl05",
	.groups = kvl05_groups,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.nl = true,
	.debug_len = LPC_TEXT_LEN - 1,
	.gpio_max_fmt = "%d\n",
	.log_mask = true,
};

module_driver(kvl05_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC");
MODULE_LICENSE("GPL");
