/* SPDX-License-Identifier: GPL-2.0 */
/*
 * LED codes: the field pattern that lights an LED in one state and the
 * number and name a file shows for that state.  A table is searched from
 * its first entry both ways, so a state lit by several patterns is written
 * with the first and each pattern reads as the first state it lights.
 */
#ifndef CPLD_LED_H
#define CPLD_LED_H

#include <linux/types.h>

struct cpld_led_code {
	u32 pattern;
	int code;
	const char *name;	/* NULL for a table of numbers */
};

struct cpld_led_table {
	const struct cpld_led_code *codes;
	unsigned int count;
	u32 mask;		/* bits of a field that tell its pattern */
};

/* The first entry of @pattern (masked) or of @code; NULL if none. */
const struct cpld_led_code *cpld_led_by_pattern(const struct cpld_led_table *t,
						u32 pattern);
const struct cpld_led_code *cpld_led_by_code(const struct cpld_led_table *t,
					     int code);

#endif /* CPLD_LED_H */
