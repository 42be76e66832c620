// SPDX-License-Identifier: GPL-2.0
/*
 * hvk20: fan CPLD of maker A's Q3-64D board.  Four fan trays with
 * presence, power and a two-colour LED, eight PWM outputs, eight
 * tachometers.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_frame.h"

enum hvk24_mode {
	HVK24_OFF = 0,
	HVK24_GREEN = 1,
	HVK24_RED = 2,
	HVK24_BASE = 3,
};

static const char *const hvk24_mode_str[] = {
	[HVK24_OFF] = "off",
	[HVK24_GREEN] = "green",
	[HVK24_RED] = "red",
	[HVK24_BASE] = "base",
};

/*
 * "base" is shown but cannot be written.  A name that matches none of the
 * writable ones is refused with -EINVAL by the frame's name store.
 */
static const struct cpld_names hvk24_modes = {
	.text = hvk24_mode_str,
	.count = ARRAY_SIZE(hvk24_mode_str),
	.writable = HVK24_RED + 1,
	.fallback = "base",
};

static const char *const hvk20_board_ver_str[] = {
	"R0A", "R0B", "R0C", "Unknown", "R0D", "R01",
};

static const struct cpld_names hvk20_board_vers = {
	.text = hvk20_board_ver_str,
	.count = ARRAY_SIZE(hvk20_board_ver_str),
	.fallback = "Unknown",
};

/* The fan trays are the "ports" of this CPLD. */
static const u8 hvk20_trays[] = { 1, 2, 3, 4 };

static const struct cpld_attr hvk20_attrs[] = {
	CPLD_VERSION("code_ver", 0x01, 0x00),
	{ .name = "board_ver", .mode = 0444, .fmt_kind = CPLD_FMT_NAMED,
	  .reg = 0x02, .mask = 0xf, .fmt = "0x%x %s\n",
	  .names = &hvk20_board_vers },
	CPLD_SCRATCH("scratch", 0x04),
	/* two bits per tray in 0x09 */
	{ .name = "fan%u_led", .mode = 0644, .per_port = true, .per_reg = 4,
	  .reg = 0x09, .mask = 0x3, .fmt_kind = CPLD_FMT_NAME,
	  .names = &hvk24_modes, .store = CPLD_STORE_NAME },
	/* presence and power lines are active low: 1 reads present, powered */
	{ .name = "fan%u_present", .mode = 0444, .per_port = true,
	  .per_reg = 8, .reg = 0x10, .mask = 1, .invert = true, .fmt = "%d\n" },
	{ .name = "fan%u_power", .mode = 0644, .per_port = true,
	  .per_reg = 8, .reg = 0x1a, .mask = 1, .invert = true, .fmt = "%d\n",
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 1 },
	/* two outputs share each duty register */
	{ .name = "pwm1", .mode = 0644, .reg = 0x30, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm2", .mode = 0644, .reg = 0x30, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm3", .mode = 0644, .reg = 0x31, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm4", .mode = 0644, .reg = 0x31, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm5", .mode = 0644, .reg = 0x32, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm6", .mode = 0644, .reg = 0x32, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm7", .mode = 0644, .reg = 0x33, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	{ .name = "pwm8", .mode = 0644, .reg = 0x33, .mask = 0xff, .fmt = "%d\n",
	  .store = CPLD_STORE_REG, .max = 0xff },
	/* tachometer count to RPM: count * 60000 / 1048 */
	{ .name = "fan1_speed", .mode = 0444, .reg = 0x40, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan2_speed", .mode = 0444, .reg = 0x50, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan3_speed", .mode = 0444, .reg = 0x41, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan4_speed", .mode = 0444, .reg = 0x51, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan5_speed", .mode = 0444, .reg = 0x42, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan6_speed", .mode = 0444, .reg = 0x52, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan7_speed", .mode = 0444, .reg = 0x43, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ .name = "fan8_speed", .mode = 0444, .reg = 0x53, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	{ }
};

static const struct cpld_attr *const hvk20_tables[] = { hvk20_attrs, NULL };

static const struct cpld_desc hvk20_desc = {
	.found_msg = "Halvo FAN CPLD chip found.\n",
	.tables = hvk20_tables,
	.ports = hvk20_trays,
	.nports = ARRAY_SIZE(hvk20_trays),
	.priv_size = sizeof(struct cpld_data),
};

static int hvk20_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk20_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x33, I2C_CLIENT_END };

static const struct i2c_device_id hvk20_ids[] = {
	{ "hvk20", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk20_ids);

static const struct of_device_id hvk20_of_ids[] = {
	{ .compatible = "halvo,hvk20" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk20_of_ids);

static struct i2c_driver hvk20_driver = {
	.driver = {
		.name = "hvk20",
		.of_match_table = hvk20_of_ids,
	},
	.probe_new = hvk20_probe,
	.id_table = hvk20_ids,
	.address_list = cpld_address_list,
};

module_cpld_i2c_driver(hvk20_driver, hvk20_desc);
MODULE_DESCRIPTION("HALVO FAN CPLD driver");
MODULE_LICENSE("GPL");
