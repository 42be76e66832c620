/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register-access log of the Kelvaro drivers and its "bsp_debug" switch.
 *
 * Reads and writes are logged only while their flag is on; the switch
 * turns the flags on and off.  The flags and the text are module-wide: the
 * frame is linked into each module, so every module has its own.
 */
#ifndef BSP_LOG_H
#define BSP_LOG_H

#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/types.h>

enum bsp_log_types {
	LOG_NONE,
	LOG_RW,
	LOG_READ,
	LOG_WRITE,
	LOG_SYS,	/* service lines of the LPC drivers */
};

enum bsp_log_ctrl {
	LOG_DISABLE,
	LOG_ENABLE,
};

extern u8 enable_log_read;
extern u8 enable_log_write;
extern u8 enable_log_sys;	/* 1 at load */
/* last character stored through the switch, shown back as it is */
extern char bsp_debug[2];

/*
 * A LOG_READ line while reads are logged, a LOG_SYS line while service
 * lines are, any other while writes are.
 */
#define _bsp_log(type, fmt, ...)					\
	do {								\
		if ((type) == LOG_READ ? READ_ONCE(enable_log_read) :	\
		    (type) == LOG_SYS ? READ_ONCE(enable_log_sys) :	\
					READ_ONCE(enable_log_write))	\
			printk(fmt, ##__VA_ARGS__);			\
	} while (0)

/* The standard line of one register access of CPLD @idx. */
#define bsp_log_reg(type, idx, reg, val)				\
	_bsp_log(type, KERN_INFO "%s:%s[%d]: cpld[%d], reg=0x%03x, reg_val=0x%02x\r\n", \
		 kbasename(__FILE__), __func__, __LINE__, (int)(idx),	\
		 (unsigned int)(reg), (unsigned int)(val))

/*
 * Sets the read and write flags from a switch value (0 both off, 1 both
 * on, 2 reads only, 3 writes only); -EINVAL for any other.
 */
int bsp_log_mode(u8 mode);

/* Show of "bsp_debug": the text, logged as a read. */
ssize_t bsp_debug_show(char *buf);

/*
 * Store of "bsp_debug": keeps the first character, then sets the flags from
 * a u8 (0 both off, 1 both on, 2 reads only, 3 writes only).  Anything else
 * is -EINVAL, though the text already holds the new character.
 */
ssize_t bsp_debug_store(const char *buf, size_t count);

#endif /* BSP_LOG_H */
