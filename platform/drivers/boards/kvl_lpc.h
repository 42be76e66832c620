/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kelvaro CPLD registers reached as x86 I/O ports over LPC.
 *
 * Each module is one platform device and driver named after the module,
 * whose attribute groups are named subdirectories.  A file's sensor index
 * picks its row {reg, mask, data_type}; a field is (port & mask) >> the
 * lowest set bit of mask.  Every port access goes through the attribute
 * frame's I/O-port back-end under the record's lock, and is logged by the
 * register-access log.  The "bsp" service files, the mux reset and the
 * load, probe and remove steps are shared here.
 */
#ifndef KVL_LPC_H
#define KVL_LPC_H

#include <linux/bitops.h>
#include <linux/hwmon-sysfs.h>
#include <linux/platform_device.h>

#include "bsp_log.h"
#include "cpld_frame.h"

enum data_type {
	DATA_HEX,
	DATA_DEC,
	DATA_S_DEC,	/* decimal; a store also takes a signed byte */
	DATA_UNK,
};

typedef struct attr_reg_map {
	u16 reg;
	u8 mask;
	u8 data_type;
} attr_reg_map_t;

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

struct lpc_board {
	const char *name;
	const struct attribute_group *const *groups;	/* NULL-ended */
	unsigned int debug_len;	/* characters a "bsp_debug" store keeps */
	const char *gpio_max_fmt;
	bool log_mask;		/* read and write lines carry the mask */
};

extern const struct lpc_board *lpc_board;

static inline unsigned int lpc_shift(u8 mask)
{
	return mask ? __ffs(mask) : 0;
}

/* The row index of a file. */
static inline int lpc_index(struct device_attribute *da)
{
	return to_sensor_dev_attr(da)->index;
}

/* Byte at @port with the lock held: 0-255 or the negative errno. */
int lpc_inb_locked(u16 port);
/* Byte to @port with the lock held and its write logged. */
int lpc_outb_locked(u16 port, u8 val);

/* Field of @mask at @port (0-255) or the negative errno; logged. */
int _read_lpc_reg(u16 port, u8 mask);

/*
 * Parses a byte (base auto-detected; a DATA_S_DEC row also a signed byte)
 * and stores it in the field of @row by @rule under one hold of the lock,
 * with 5 ms of settling before the lock is released.  Returns 0 or a
 * negative errno; refused input touches no port.
 */
int lpc_parse_byte(const char *buf, u8 data_type, u8 *val);
int lpc_store_field(const attr_reg_map_t *row, enum lpc_store_rule rule,
		    u8 val);

/* The row's field by data type: "0x%02x" / "%u", with @nl a newline. */
ssize_t lpc_row_show(const attr_reg_map_t *row, char *buf, bool nl);

/* "%d.%02d.%03d" of version port bits 6-7, bits 0-5 and the build port. */
ssize_t lpc_version_show(u16 ver_port, u16 build_port, char *buf,
			 const char *fmt);

/* The port named by the text of "bsp_reg": 0 or -EINVAL. */
int lpc_bsp_reg_port(u16 *port);
/* The whole byte at that port (0-255), or -EINVAL or the read's errno. */
int lpc_bsp_reg_byte(void);

/*
 * Store of a field row: the byte (lpc_parse_byte), then with @mailbox the
 * mailbox set-up, then lpc_store_field.  The count or a negative errno.
 */
ssize_t lpc_field_store(const attr_reg_map_t *row, enum lpc_store_rule rule,
			bool mailbox, const char *buf, size_t count);

/* Mux-reset store: only 0 is accepted. */
ssize_t lpc_mux_reset_store(const struct lpc_mux_reset *r, const char *buf,
			    size_t count);

/*
 * Files of the "bsp" group that every module shares; each module lists
 * the ones it has.
 */
extern struct sensor_device_attribute sensor_dev_attr_bsp_version;
extern struct sensor_device_attribute sensor_dev_attr_bsp_debug;
extern struct sensor_device_attribute sensor_dev_attr_bsp_pr_info;
extern struct sensor_device_attribute sensor_dev_attr_bsp_pr_err;
extern struct sensor_device_attribute sensor_dev_attr_bsp_gpio_max;
/* Named group _g of the attribute list _g##_attrs. */
#define LPC_GROUP(_g)							\
	static const struct attribute_group _g##_group = {		\
		.name = #_g, .attrs = _g##_attrs }

/* "bsp_reg" showing its text, and its store */
extern struct sensor_device_attribute sensor_dev_attr_bsp_reg;
ssize_t lpc_bsp_reg_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count);

/* Text slot show and store under the lock, logged. */
ssize_t lpc_text_show(const char *text, char *buf);
ssize_t lpc_text_store(char *text, size_t keep, const char *buf,
		       size_t count);

/*
 * Sets the BMC mailbox up at 0x7c0 through the Super I/O configuration
 * ports, once per load: the index and data ports are claimed and the
 * access lock held for the whole sequence, so neither another Super I/O
 * user nor a second first store can interleave it.  0 or a negative errno.
 */
int lpc_mailbox_setup(void);

/*
 * Load: the driver, then the device; messages and unwinding of the frame.
 * Unload: the driver, then the device.
 */
int lpc_register(const struct lpc_board *board);
void lpc_unregister(void);

#endif /* KVL_LPC_H */
