// SPDX-License-Identifier: GPL-2.0
/* Front-panel LED codes: state tables and the LED field files. */
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "cpld_led.h"

// Translates between LED state names or numbers and register field codes by linear searches in
// which the first match wins. Showing a file reads the register, lets the auto bit override the
// field, and otherwise looks the field up among the first nshow codes. Storing looks the name up
// among all n codes before touching the register, then merges the code in under update_lock.
int cpld_led_code(const struct cpld_led_code *codes, unsigned int n,
		  const char *buf)
{
	unsigned int i;

	for (i = 0; i < n; i++)
		if (sysfs_streq(buf, codes[i].name))
			return codes[i].code;
	return -EINVAL;
}

const char *cpld_led_name(const struct cpld_led_code *codes, unsigned int n,
			  unsigned int code, const char *other)
{
	unsigned int i;

	for (i = 0; i < n; i++)
		if (codes[i].code == code)
			return codes[i].name;
	return other;
}

ssize_t cpld_led_show(struct cpld_data *data, const struct cpld_led *led,
		      char *buf)
{
	int v = cpld_i2c_read(data, led->reg);
	const char *name;

	if (v < 0)
		return v;
	if (v & led->auto_bit)
		name = "auto";
	else
		name = cpld_led_name(led->codes, led->nshow,
				     (v >> led->shift) & led->mask, led->other);
	return sysfs_emit(buf, "%s\n", name);
}

int cpld_led_store(struct cpld_data *data, const struct cpld_led *led,
		   const char *buf)
{
	int code = cpld_led_code(led->codes, led->n, buf);
	u32 v;
	int ret;

	if (code < 0)
		return code;
	mutex_lock(&data->update_lock);
	ret = cpld_read_locked(data, led->reg, 1, &v);
	// With keep 0x0f, shift 4 and code 2, a register reading 0x93 becomes 0x03 | 0x20 = 0x23; bits
	// outside keep survive only if the code sets them.
	if (!ret)
		ret = cpld_write_locked(data, led->reg, 1,
					((v & led->keep) | (code << led->shift)) &
					0xff);
	mutex_unlock(&data->update_lock);
	return ret;
}

const struct cpld_led_code *cpld_led_by_value(const struct cpld_led_table *t,
					      u32 val)
{
	unsigned int i;

	for (i = 0; i < t->count; i++)
		if ((val & t->mask) == t->codes[i].code)
			return &t->codes[i];
	return NULL;
}

const struct cpld_led_code *cpld_led_by_num(const struct cpld_led_table *t,
					    int num)
{
	unsigned int i;

	for (i = 0; i < t->count; i++)
		if (t->codes[i].num == num)
			return &t->codes[i];
	return NULL;
}
