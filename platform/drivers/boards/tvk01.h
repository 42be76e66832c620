/* SPDX-License-Identifier: GPL-2.0 */
/* CPLD register access of the KP3250-32D by I2C address (module tvk01). */
#ifndef TVK01_H
#define TVK01_H

#include <linux/types.h>

/* The byte, or -1 when no CPLD is bound at @cpld_addr, or the last error. */
int kp3250_32d_cpld_read(u16 cpld_addr, u8 reg);
/* 0, or -EIO when no CPLD is bound at @cpld_addr, or the last error. */
int kp3250_32d_cpld_write(u16 cpld_addr, u8 reg, u8 value);

#endif
