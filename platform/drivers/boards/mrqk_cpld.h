/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Morvant base-board CPLD at I/O ports 0xa100-0xa1ff, shared by mrqk03 and
 * mrqk04: a module is its board record (number parsing, dump length, its
 * version, register and LED files) handed to mrqk_cpld_register.  Both
 * register the same "sys_cpld" device, so only one of them loads on a
 * system.
 */
#ifndef MRQK_CPLD_H
#define MRQK_CPLD_H

#include <linux/device.h>
#include <linux/module.h>
#include <linux/types.h>

#include "cpld_led.h"

#define MRQK_CPLD_BASE 0xa100
#define MRQK_CPLD_SIZE 0x100

struct mrqk_board {
	/* any text that starts with a hexadecimal number, not kstrtoul's */
	bool hex_parse;
	/* setreg answers -EINVAL for any number it cannot parse */
	bool setreg_einval;
	/* a failed sysfs group leaves the device bound */
	bool keep_on_sysfs_error;
	int no_resource_err;	/* probe's answer without its port resource */
	unsigned int dump_len;
	struct mrqk_reg *const *regs;		/* register files, NULL-ended */
	struct attribute *const *attrs;		/* its other files, NULL-ended */
};

/*
 * A register file: its frame row on the core's record.  The row is the
 * show; a file that takes stores names the board's own store.
 */
struct mrqk_reg {
	struct device_attribute attr;
	struct cpld_attr row;
};

ssize_t mrqk_reg_show(struct device *dev, struct device_attribute *da,
		      char *buf);

/* Register @_reg of the window shown as "0x%2.2x\n". */
#define MRQK_REG(_var, _name, _mode, _store, _reg)			\
	struct mrqk_reg _var = {					\
		.attr = __ATTR(_name, _mode, mrqk_reg_show, _store),	\
		.row = CPLD_FIELD_RO(#_name, _reg, 0, 0xff, "0x%2.2x\n"), \
	}

/* A front-panel LED file of the board (cpld_led.h). */
struct mrqk_led {
	struct device_attribute attr;
	struct cpld_led led;
};

ssize_t mrqk_led_show(struct device *dev, struct device_attribute *da,
		      char *buf);
ssize_t mrqk_led_store(struct device *dev, struct device_attribute *da,
		       const char *buf, size_t count);

/* Codes beyond the first _nshow are shown as "off". */
#define MRQK_LED(_var, _name, _reg, _shift, _mask, _keep, _auto, _codes, \
		 _nshow)						\
	struct mrqk_led _var = {					\
		.attr = __ATTR(_name, 0644, mrqk_led_show, mrqk_led_store), \
		.led = { .reg = (_reg), .shift = (_shift), .mask = (_mask), \
			 .keep = (_keep), .auto_bit = (_auto),		\
			 .codes = (_codes), .nshow = (_nshow),		\
			 .n = ARRAY_SIZE(_codes), .other = "off" },	\
	}

/* Byte read by port (0xa1xx) under the device's lock. */
int mrqk_port_read(u16 port);

int mrqk_cpld_register(const struct mrqk_board *board);
void mrqk_cpld_unregister(void);

/* Module init and exit of a board's module. */
#define module_mrqk_board(_board)					\
static int __init _board##_init(void)					\
{									\
	return mrqk_cpld_register(&(_board));				\
}									\
module_init(_board##_init);						\
static void __exit _board##_exit(void)					\
{									\
	mrqk_cpld_unregister();						\
}									\
module_exit(_board##_exit)

#endif /* MRQK_CPLD_H */
