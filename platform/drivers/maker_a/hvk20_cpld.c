// SPDX-License-Identifier: GPL-2.0
/*
 * hvk20: fan CPLD of maker A's Q3-64D board.  Four fan trays with
 * presence, power and a two-colour LED, eight PWM outputs, eight
 * tachometers.
 */
#include "halvo_cpld.h"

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

/* "base" is shown but cannot be written. */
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

#define FAN_LED(n) \
	CPLD_RW(fan##n##_led, 2 * ((n) - 1), .show = CPLD_SHOW_MODE, \
		.store = CPLD_STORE_MODE, .reg = 0x09, .shift = 2 * ((n) - 1), \
		.mask = 0x3, .names = &hvk24_modes)
/* Presence and power lines are active low; the files read 1 for present and
 * powered.
 */
#define FAN_PRESENT(n) CPLD_RO(fan##n##_present, (n) - 1, F_NBIT(0x10, (n) - 1))
#define FAN_POWER(n) CPLD_RW(fan##n##_power, (n) - 1, F_NBIT_RW(0x1a, (n) - 1))
/* Two outputs share each duty register. */
#define PWM(n) \
	CPLD_RW(pwm##n, n, F_DEC(0x30 + ((n) - 1) / 2), \
		.store = CPLD_STORE_BYTE, .base = 0, .max = 0xff)
/* Tachometer count to RPM: count * 60000 / 1048. */
#define FAN_SPEED(n, _reg) \
	CPLD_RO(fan##n##_speed, n, .show = CPLD_SHOW_SCALED, .reg = (_reg), \
		.mask = 0xff, .mul = 60000, .div = 1048)

CPLD_RO(code_ver, 0, F_PAIR(0x01, 0x00));
CPLD_RO(board_ver, 0, .show = CPLD_SHOW_NAMED,
	F_FIELD(0x02, 0, 0xf, "0x%x %s\n"), .names = &hvk20_board_vers);
CPLD_RW(scratch, 0, F_SCRATCH(0x04));
FAN_LED(1);
FAN_LED(2);
FAN_LED(3);
FAN_LED(4);
FAN_PRESENT(1);
FAN_PRESENT(2);
FAN_PRESENT(3);
FAN_PRESENT(4);
FAN_POWER(1);
FAN_POWER(2);
FAN_POWER(3);
FAN_POWER(4);
PWM(1);
PWM(2);
PWM(3);
PWM(4);
PWM(5);
PWM(6);
PWM(7);
PWM(8);
FAN_SPEED(1, 0x40);
FAN_SPEED(2, 0x50);
FAN_SPEED(3, 0x41);
FAN_SPEED(4, 0x51);
FAN_SPEED(5, 0x42);
FAN_SPEED(6, 0x52);
FAN_SPEED(7, 0x43);
FAN_SPEED(8, 0x53);

static struct attribute *hvk20_attributes[] = {
	CPLD_REF(code_ver),
	CPLD_REF(board_ver),
	CPLD_REF(scratch),
	CPLD_REF(fan1_led),
	CPLD_REF(fan2_led),
	CPLD_REF(fan3_led),
	CPLD_REF(fan4_led),
	CPLD_REF(fan1_present),
	CPLD_REF(fan2_present),
	CPLD_REF(fan3_present),
	CPLD_REF(fan4_present),
	CPLD_REF(fan1_power),
	CPLD_REF(fan2_power),
	CPLD_REF(fan3_power),
	CPLD_REF(fan4_power),
	CPLD_REF(pwm1),
	CPLD_REF(pwm2),
	CPLD_REF(pwm3),
	CPLD_REF(pwm4),
	CPLD_REF(pwm5),
	CPLD_REF(pwm6),
	CPLD_REF(pwm7),
	CPLD_REF(pwm8),
	CPLD_REF(fan1_speed),
	CPLD_REF(fan2_speed),
	CPLD_REF(fan3_speed),
	CPLD_REF(fan4_speed),
	CPLD_REF(fan5_speed),
	CPLD_REF(fan6_speed),
	CPLD_REF(fan7_speed),
	CPLD_REF(fan8_speed),
	NULL
};

static const struct attribute_group hvk20_group = {
	.attrs = hvk20_attributes,
};

static const struct cpld_desc hvk20_desc = {
	.found_msg = "Halvo FAN CPLD chip found.\n",
	.group = &hvk20_group,
	.priv_size = sizeof(struct cpld_data),
};

HALVO_CPLD_MODULE(hvk20, 0x33, hvk20_desc, "HALVO FAN CPLD driver");
