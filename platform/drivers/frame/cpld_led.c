// SPDX-License-Identifier: GPL-2.0
/* LED codes: a state's pattern, number and name, first match both ways. */
#include <linux/kernel.h>

#include "cpld_led.h"

const struct cpld_led_code *cpld_led_by_pattern(const struct cpld_led_table *t,
						u32 pattern)
{
	unsigned int i;

	for (i = 0; i < t->count; i++)
		if ((pattern & t->mask) == t->codes[i].pattern)
			return &t->codes[i];
	return NULL;
}

const struct cpld_led_code *cpld_led_by_code(const struct cpld_led_table *t,
					     int code)
{
	unsigned int i;

	for (i = 0; i < t->count; i++)
		if (t->codes[i].code == code)
			return &t->codes[i];
	return NULL;
}
