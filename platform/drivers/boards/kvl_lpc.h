/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kelvaro CPLD registers reached as x86 I/O ports over LPC.
 *
 * Each module is one platform device and driver named after the module,
 * whose attribute groups are named subdirectories.  A file's sensor index
 * picks its row of the module's table; a field is (port & mask) >> the
 * lowest set bit of mask.  The row says what the file's show and store do,
 * the module how a field store places its value and how its mux resets.
 * Every port access goes through the attribute frame's I/O-port back-end
 * under the record's lock, and is logged by the register-access log.  The
 * board-identity and "bsp" service files, the mux reset and the load,
 * probe and remove steps are shared here.
 */
#ifndef KVL_LPC_H
#define KVL_LPC_H

#include <linux/bitops.h>
#include <linux/hwmon-sysfs.h>
#include <linux/platform_device.h>

#include "bsp_log.h"
#include "cpld_frame.h"

enum data_type {
	DATA_HEX,	/* "0x%02x" */
	DATA_DEC,	/* "%u" */
	DATA_S_DEC,	/* decimal; a store also takes a signed byte */
	DATA_HEX_MIN,	/* "0x%x" */
	DATA_UNK,	/* no field to show: -EINVAL */
};

/* What a file's show gives. */
enum lpc_show_kind {
	LPC_SHOW_FIELD,		/* the row's field by its data type */
	LPC_SHOW_VERSION,	/* version of the row's port and build port */
	LPC_SHOW_BSP_REG,	/* the byte at the port "bsp_reg" names */
};

/* What a file's store does. */
enum lpc_store_kind {
	LPC_SET_NONE,		/* -EINVAL */
	LPC_SET_FIELD,		/* the field, placed by the module's rule */
	LPC_SET_MAILBOX,	/* the same after the BMC mailbox set-up */
	LPC_SET_MUX_RESET,	/* the module's mux reset */
	LPC_SET_BSP_REG,	/* the port text of "bsp_reg" */
};

typedef struct attr_reg_map {
	u16 reg;
	u8 mask;
	u8 data_type;
	u8 show;		/* enum lpc_show_kind */
	u8 store;		/* enum lpc_store_kind */
	u16 build;		/* LPC_SHOW_VERSION: the build port */
} attr_reg_map_t;

#define LPC_ROW(_reg, _mask, _t)					\
	{ .reg = (_reg), .mask = (_mask), .data_type = (_t) }
#define LPC_SET(_reg, _mask, _t, _store)				\
	{ .reg = (_reg), .mask = (_mask), .data_type = (_t),		\
	  .store = (_store) }
#define LPC_VERSION(_reg, _build)					\
	{ .reg = (_reg), .build = (_build), .data_type = DATA_UNK,	\
	  .show = LPC_SHOW_VERSION }
#define LPC_BSP_REG(_t, _store)						\
	{ .data_type = (_t), .show = LPC_SHOW_BSP_REG, .store = (_store) }

/*
 * Rows of the board-identity files every module has, first in its table;
 * the module's own rows follow from LPC_ATT_BOARD_ROWS.
 */
enum lpc_board_rows {
	ATT_BOARD_ID_0,
	ATT_BOARD_SKU_ID,
	ATT_BOARD_ID_1,
	ATT_BOARD_HW_ID,
	ATT_BOARD_DEPH_ID,
	ATT_BOARD_BUILD_ID,
	LPC_ATT_BOARD_ROWS
};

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
	const attr_reg_map_t *rows;	/* by sensor index */
	enum lpc_store_rule rule;	/* of LPC_SET_FIELD and _MAILBOX */
	const struct lpc_mux_reset *mux_reset;
	bool nl;		/* shows end in a newline */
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

/* Show and store of a row's file, as the row and the module say. */
ssize_t lpc_attr_show(struct device *dev, struct device_attribute *da,
		      char *buf);
ssize_t lpc_attr_store(struct device *dev, struct device_attribute *da,
		       const char *buf, size_t count);

#define LPC_RO(_n, _i) SENSOR_DEVICE_ATTR(_n, 0444, lpc_attr_show, NULL, _i)
#define LPC_RW(_n, _i)							\
	SENSOR_DEVICE_ATTR(_n, 0644, lpc_attr_show, lpc_attr_store, _i)
#define LPC_WO(_n, _i) SENSOR_DEVICE_ATTR(_n, 0200, NULL, lpc_attr_store, _i)

/* The board-identity files, on rows ATT_BOARD_ID_0 to ATT_BOARD_BUILD_ID. */
extern struct sensor_device_attribute sensor_dev_attr_board_id_0;
extern struct sensor_device_attribute sensor_dev_attr_board_sku_id;
extern struct sensor_device_attribute sensor_dev_attr_board_id_1;
extern struct sensor_device_attribute sensor_dev_attr_board_hw_id;
extern struct sensor_device_attribute sensor_dev_attr_board_deph_id;
extern struct sensor_device_attribute sensor_dev_attr_board_build_id;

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

/* "bsp_reg" showing its text */
extern struct sensor_device_attribute sensor_dev_attr_bsp_reg;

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
