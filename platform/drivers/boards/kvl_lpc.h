/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kelvaro CPLD registers reached as x86 I/O ports over LPC.
 *
 * Each module is one platform device and driver named after the module,
 * whose attribute groups are named subdirectories, each a list of row sets
 * of the frame: a row gives a file's port, field (in-register mask), mode
 * and output format, its set the show and store (a field, the mux reset,
 * the port that "bsp_reg" names).  The module says how a field store
 * places its value and how its mux resets.  Every port access goes
 * through the attribute frame's I/O-port back-end under the record's lock,
 * and is logged by the register-access log.  The "bsp" service files, the
 * BMC mailbox, the mux reset and the load, probe and remove steps are
 * shared here.
 */
#ifndef KVL_LPC_H
#define KVL_LPC_H

#include <linux/hwmon-sysfs.h>
#include <linux/platform_device.h>

#include "bsp_log.h"
#include "cpld_frame.h"
#include "cpld_rows.h"

/* Output forms of a field; a row without one shows -EINVAL */
#define LPC_HEX "0x%02x"
#define LPC_HEX_NL "0x%02x\n"
#define LPC_HEX_MIN_NL "0x%x\n"
#define LPC_DEC "%u"
#define LPC_DEC_NL "%u\n"

/* Field rows (the frame's) of the short table lines */
#define LPC_RO CPLD_ROW_RO
#define LPC_RW CPLD_ROW_RW
#define LPC_WO CPLD_ROW_WO
/* version text of a version port and a build port */
#define LPC_VERSION(_n, _port, _build)					\
	{ .name = (_n), .mode = 0444, .src = CPLD_SRC_PAIR,		\
	  .reg = (_port), .reg2 = (_build) }

/* Row sets of the common shows and stores */
#define LPC_FIELDS(_rows)						\
	{ .rows = (_rows), .show = lpc_attr_show, .store = lpc_field_store }
#define LPC_MUX_RESET(_rows)						\
	{ .rows = (_rows), .show = lpc_attr_show,			\
	  .store = lpc_mux_reset_attr_store }
/* the byte at the port of the "bsp_reg" text, and a store of that text */
#define LPC_BSP_REG(_rows)						\
	{ .rows = (_rows), .show = lpc_bsp_reg_show,			\
	  .store = lpc_bsp_reg_store }

/* The frame's record; its update_lock is the access lock of every port. */
struct lpc_data_s {
	struct cpld_data cpld;
};

extern struct lpc_data_s *lpc_data;

#define LPC_TEXT_LEN 32

/* Text slots of the "bsp" group. */
extern char bsp_version[16];
extern char bsp_debug_text[LPC_TEXT_LEN];
extern char bsp_reg[8];

/* How a field store places its value (mask 0xff always writes it whole). */
enum lpc_store_rule {
	LPC_STORE_PLACE,	/* one bit: set by non-zero; wider: shifted, cut */
	LPC_STORE_SWITCH,	/* mask cleared, its lowest bit set by non-zero */
	LPC_STORE_EXACT,	/* shifted; wider than the field is -EINVAL */
};

/* I2C-mux reset of one module. */
struct lpc_mux_reset {
	u16 port;
	u8 bits;		/* reset bits, cleared then set in the old value */
	bool whole;		/* writes 0x00 then 0xff instead */
	bool sys_msgs;		/* messages always at info level, no prefix */
	unsigned int settle_ms;	/* busy wait after each write */
	unsigned int hold_ms;	/* reset held */
	unsigned int after_ms;	/* wait after the release */
};

/* A named attribute group: a subdirectory of the device. */
struct lpc_group {
	const char *name;
	const struct cpld_row_set *sets;
};

struct lpc_board {
	const char *name;
	const struct lpc_group *groups;	/* ended by name NULL */
	enum lpc_store_rule rule;	/* of field and mailbox stores */
	const struct lpc_mux_reset *mux_reset;
	bool nl;		/* version texts end in a newline */
	unsigned int debug_len;	/* characters a "bsp_debug" store keeps */
	const char *gpio_max_fmt;
	bool log_mask;		/* read and write lines carry the mask */
};

extern const struct lpc_board *lpc_board;

/* Byte at @port with the lock held: 0-255 or the negative errno. */
int lpc_inb_locked(u16 port);
/* Byte to @port with the lock held and its write logged. */
int lpc_outb_locked(u16 port, u8 val);

/* Field of @mask at @port (0-255) or the negative errno; logged. */
int _read_lpc_reg(u16 port, u8 mask);

/* Show and stores of the row sets above. */
ssize_t lpc_attr_show(struct device *dev, struct device_attribute *da,
		      char *buf);
ssize_t lpc_field_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count);
ssize_t lpc_mux_reset_attr_store(struct device *dev,
				 struct device_attribute *da, const char *buf,
				 size_t count);
ssize_t lpc_bsp_reg_show(struct device *dev, struct device_attribute *da,
			 char *buf);
ssize_t lpc_bsp_reg_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count);

/* The "bmc_mailbox" group: the MAC temperature through the BMC mailbox */
extern const struct cpld_row_set lpc_mailbox_sets[];

/*
 * Files of the "bsp" group: those every module has, and "bsp_reg" showing
 * its text.
 */
extern struct attribute *lpc_bsp_attrs[];
extern struct attribute *lpc_bsp_reg_attrs[];
#define LPC_BSP_SET { .attrs = lpc_bsp_attrs }
#define LPC_BSP_TEXT_SET { .attrs = lpc_bsp_reg_attrs }

/* Text slot show and store under the lock, logged. */
ssize_t lpc_text_show(const char *text, char *buf);
ssize_t lpc_text_store(char *text, size_t keep, const char *buf,
		       size_t count);

/*
 * Load: the driver, then the device; messages and unwinding of the frame.
 * Unload: the driver, then the device.  A module loads with
 * module_driver(<board>, lpc_register, lpc_unregister).
 */
int lpc_register(const struct lpc_board *board);
void lpc_unregister(const struct lpc_board *board);

#endif /* KVL_LPC_H */
