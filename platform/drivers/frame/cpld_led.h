/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Front-panel LED codes of the register drivers: a board's LED states as a
 * table of name (or number) and the field code that lights it, looked up
 * from its first entry both ways, and an LED file over a field of one
 * register.  Linked into each module that lists $(cpld-led-objs), like the
 * rest of the frame.
 */
#ifndef CPLD_LED_H
#define CPLD_LED_H

#include <linux/types.h>

#include "cpld_frame.h"

struct cpld_led_code {
	const char *name;	/* NULL in a table of numbers */
	u32 code;		/* the field's value */
	int num;		/* the state's number, in a table of numbers */
};

/* Code of the first of @n entries whose name is @buf (sysfs_streq), or -EINVAL. */
int cpld_led_code(const struct cpld_led_code *codes, unsigned int n,
		  const char *buf);

/* Name of @code among the first @n entries, or @other. */
const char *cpld_led_name(const struct cpld_led_code *codes, unsigned int n,
			  unsigned int code, const char *other);

/*
 * An LED over register reg: shown "auto" whenever the auto bit is set,
 * else by the name of the field (value >> shift) & mask among the first
 * nshow codes, other for any code beyond them.  A store of any of the n
 * names puts its code at shift and keeps the keep bits, reading and
 * writing under one lock hold since LEDs share their register.
 */
struct cpld_led {
	u32 reg;
	u8 shift;
	u8 mask;
	u8 keep;
	u8 auto_bit;
	const struct cpld_led_code *codes;
	u8 nshow;
	u8 n;
	const char *other;
};

ssize_t cpld_led_show(struct cpld_data *data, const struct cpld_led *led,
		      char *buf);
/* 0, -EINVAL for a name that is not the LED's, or the transfer's errno. */
int cpld_led_store(struct cpld_data *data, const struct cpld_led *led,
		   const char *buf);

/*
 * A table of numbers whose field codes tell a state by the bits of @mask:
 * a state lit by several codes is written with the first and each code
 * reads as the first state it lights.
 */
struct cpld_led_table {
	const struct cpld_led_code *codes;
	unsigned int count;
	u32 mask;
};

/* The first entry of field value @val (masked) or of number @num; NULL if none. */
const struct cpld_led_code *cpld_led_by_value(const struct cpld_led_table *t,
					      u32 val);
const struct cpld_led_code *cpld_led_by_num(const struct cpld_led_table *t,
					    int num);

#endif /* CPLD_LED_H */
