/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Board CPLD access by I2C address of the outside module trevak_i2c_cpld.
 * Reads give the byte (0-255) or a negative errno; writes 0 or a negative
 * errno.
 */
#ifndef TREVAK_I2C_CPLD_H
#define TREVAK_I2C_CPLD_H

#include <linux/types.h>

int trevak_i2c_cpld_read(unsigned short cpld_addr, u8 reg);
int kp2150_56x_cpld_read(unsigned short cpld_addr, u8 reg);
int kp2150_56x_cpld_write(unsigned short cpld_addr, u8 reg, u8 value);

#endif
