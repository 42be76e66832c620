/* SPDX-License-Identifier: GPL-2.0 */
/*
 * mrqk01: the switchboard FPGA's ten I2C masters and the bus map of the
 * channel switches behind them, shared by the register files and cages.
 */
#ifndef MRQK01_H
#define MRQK01_H

#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/sysfs.h>
#include <linux/types.h>

#include "cpld_frame.h"

#define FPGA_I2C_MASTERS 10
#define FPGA_I2C_BUSES 66
#define FPGA_I2C_CPLD_PORT 56
#define FPGA_I2C_NO_SWITCH 0xff

#define CPLD1_ADDR 0x30
#define CPLD2_ADDR 0x31
#define CPLD_REG_VERSION 0x00
#define CPLD_REG_SCRATCH 0x01
#define CPLD_REG_LED_MODE 0x09
#define CPLD_REG_LED_COLOR 0x0a

enum PORT_TYPE { NONE, QSFP, SFP };

struct i2c_switch {
	u8 master_bus;		/* 1..10 */
	u8 switch_addr;		/* FPGA_I2C_NO_SWITCH: on the master itself */
	u8 channel;
	enum PORT_TYPE port_type;
	char calling_name[20];
};

extern const struct i2c_switch fpga_i2c_bus_dev[FPGA_I2C_BUSES];

/* Locks and selection records of the masters, on @regs (BAR 0). */
void fpga_i2c_init(struct cpld_data *regs);

/*
 * The adapter of bus-map row @portid, numbered portid + 2, or NULL after
 * the row's message.
 */
struct i2c_adapter *fpga_i2c_adapter_add(struct device *parent, int portid);
void fpga_i2c_adapter_del(struct i2c_adapter *adap);

/* Sends 0 to every switch of the map, each under its master's lock. */
void fpga_i2c_close_all(void);

int fpga_i2c_access(struct i2c_adapter *adapter, u16 addr,
		    unsigned short flags, char read_write, u8 command,
		    int size, union i2c_smbus_data *data);

/*
 * The CPLDs on @adap (NULL: none), the files of CPLD1 being those in
 * @cpld1; every other CPLD directory is CPLD2's.
 */
void mrqk01_cpld_init(struct i2c_adapter *adap, struct kobject *cpld1);
/* Register @reg of the CPLD at @addr (0-255), or the transfer's error. */
int mrqk01_cpld_read(u8 addr, u8 reg);
extern const struct attribute_group mrqk01_cpld_group;
/* port_led_mode and port_led_color of the "sff_device" */
extern const struct attribute_group mrqk01_sff_led_group;

/*
 * Leading hexadecimal number of @buf, as sscanf reads it: an input without
 * a leading digit is refused.
 */
static inline int parse_hex(const char *buf, u32 *val)
{
	return sscanf(buf, "%x", val) == 1 ? 0 : -EINVAL;
}

#endif /* MRQK01_H */
