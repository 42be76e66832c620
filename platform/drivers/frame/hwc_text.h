/* SPDX-License-Identifier: GPL-2.0 */
/*
 * A reading as the "%lld\n" text of a sysfs show, written without
 * vsnprintf: the format never varies, telemetry files are polled in tight
 * loops, and parsing the format costs about as much as an SMBus word read
 * on a fast adapter.  Kept free of other kernel code so that it can be
 * checked against printf outside the kernel.
 */
#ifndef HWC_TEXT_H
#define HWC_TEXT_H

#ifdef __KERNEL__
#include <asm/div64.h>
#include <linux/types.h>
#endif

/* Writes @value, a newline and a NUL to @buf; returns the text's length. */
static inline int hwc_show_s64(char *buf, s64 value)
{
	u64 v = value < 0 ? -(u64)value : (u64)value;
	char digits[20];
	int n = 0, len = 0;

	do {
		digits[n++] = '0' + do_div(v, 10);
	} while (v);
	if (value < 0)
		buf[len++] = '-';
	while (n)
		buf[len++] = digits[--n];
	buf[len++] = '\n';
	buf[len] = '\0';
	return len;
}

#endif
