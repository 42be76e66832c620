/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kelvaro CPLD attributes on the attribute frame.
 *
 * Each file is a row of the frame (register, field, mode and output format)
 * behind the Kelvaro show and store, which keep the board's messages and
 * log every access with the register-access log; the device index picks
 * the row sets a CPLD has.  Every access goes through the frame's record
 * (its update_lock is the device's access lock) and back-end.  Bound
 * clients are kept in a module-wide list.
 */
#ifndef KVL_CPLD_H
#define KVL_CPLD_H

#include <linux/i2c.h>

#include "bsp_log.h"
#include "cpld_clients.h"
#include "cpld_frame.h"
#include "cpld_rows.h"

/* Output forms of a field */
#define KVL_HEX "0x%02x"
#define KVL_DEC "%u"
#define KVL_HEX_NL "0x%02x\n"

/* Field rows (the frame's) of the short table lines */
#define KVL_RO CPLD_ROW_RO
#define KVL_RW CPLD_ROW_RW
/* a writable file on a row that refuses every store */
#define KVL_RO_FILE(_n, _reg, _mask, _fmt)				\
	{ .name = (_n), .mode = 0644, .reg = (_reg), CPLD_ROW_MASK(_mask), \
	  .fmt = (_fmt) }
/* "%d.%02d.%03d" of the version register 0x02 and the build register 0x04 */
#define KVL_VERSION_H(_n)						\
	{ .name = (_n), .mode = 0444, .src = CPLD_SRC_PAIR, .reg = 0x02,	\
	  .reg2 = 0x04 }

/* Row sets of the common show and store, of the version text, of bsp_debug */
#define KVL_ROWS(_rows)							\
	{ .rows = (_rows), .show = kvl_row_show, .store = kvl_row_store }
#define KVL_VERSION_SET(_rows) { .rows = (_rows), .show = kvl_version_show }
#define KVL_BSP_SET { .attrs = kvl_bsp_attrs }

/* "cpld_version_h" */
extern const struct cpld_attr kvl_version_rows[];

/* Messages and rows of one module. */
struct kvl_board {
	const struct cpld_row_set *const *sets;	/* by device index */
	/*
	 * Or the rows every CPLD has and those of each index, with the
	 * version text on each and bsp_debug on the first
	 */
	const struct cpld_attr *common;
	const struct cpld_attr *const *own;	/* by device index */
	const struct kvl_variant *variant;	/* NULL for a one-board module */
	const char *read_msg;		/* format (errno) of a failed show */
	bool read_msg_whole;		/* ... of a whole register only */
	const char *write_msg;		/* format (errno) of a failed store */
	bool quiet_einval;		/* a value too wide is not logged */
	u8 id_mask;			/* of the id register, at probe */
	int max_index;
};

/*
 * A module built for sister boards from one core: each module's board file
 * defines its variant, its id table and its own rows of the first and
 * second CPLD (the core lists the ones it uses).
 */
struct kvl_variant {
	const char *name;		/* driver name */
	const char *word;		/* board word of the row names */
};

extern const struct kvl_variant kvl_variant;
extern const struct i2c_device_id kvl_variant_ids[];
extern const struct cpld_attr kvl_variant_cpld1[];
extern const struct cpld_attr kvl_variant_cpld2[];

/* Per-device record; modules with more state embed it first. */
struct kvl_data {
	struct cpld_data cpld;
	int index;
	const struct kvl_board *board;
	struct i2c_client *client;
};

/* Module-wide list of bound clients. */
extern struct cpld_clients kvl_clients;

static inline struct kvl_data *kvl_of(struct device *dev)
{
	return dev_get_drvdata(dev);
}

/* Whole register (0-255) or the field of @mask; the negative errno. */
int kvl_read_reg(struct kvl_data *d, u8 reg);
int kvl_read_field(struct kvl_data *d, u8 reg, u8 mask);
/* Whole register: 0 or the negative errno. */
int kvl_write_reg(struct kvl_data *d, u8 reg, u8 val);
/*
 * The field of @mask set to @val: -EINVAL when @val has bits outside the
 * field; mask 0xff writes the register, any other reads it first, under
 * one hold of the lock so that stores to other fields are never lost.
 * A failed read writes nothing.
 */
int kvl_write_field(struct kvl_data *d, u8 reg, u8 mask, u8 val);

/* In-register mask of a row */
static inline u8 kvl_row_mask(const struct cpld_attr *r)
{
	return r->mask << r->shift;
}

/* Show and store of a field row, with the board's messages. */
ssize_t kvl_row_show(struct device *dev, struct device_attribute *da,
		     char *buf);
ssize_t kvl_row_store(struct device *dev, struct device_attribute *da,
		      const char *buf, size_t count);
/* The row's field set to @val: @count, or the error, logged. */
ssize_t kvl_row_write(struct device *dev, const struct cpld_attr *r, u8 val,
		      size_t count);
/* Version text of a KVL_VERSION_H row: three reads, no newline, -EIO. */
ssize_t kvl_version_show(struct device *dev, struct device_attribute *da,
			 char *buf);

/* The "bsp_debug" file, alone in a NULL-ended list. */
extern struct attribute *kvl_bsp_attrs[];

/*
 * Binds @client: checks for SMBus byte data (-EIO), allocates a record of
 * @size bytes (device managed) and sets it up on the frame's SMBus
 * back-end.  Returns the record or an ERR_PTR.
 */
struct kvl_data *kvl_bind(struct i2c_client *client, size_t size,
			  const struct kvl_board *board);

/* Publishes the row sets of the device's index (device managed). */
int kvl_add_rows(struct kvl_data *d);

/*
 * Probe of the CPLDs with an id register: bind, the id check, the rows of
 * the matched index (up to the board's max_index), "chip found" and the
 * client list.
 */
int kvl_probe(struct i2c_client *client, size_t size,
	      const struct kvl_board *board);
/* Remove: the client leaves the list; the rest is device managed. */
void kvl_remove(struct i2c_client *client);

/* Client list: add (an allocation failure only logs) and remove. */
void kvl_list_add(struct kvl_data *d);
void kvl_list_del(struct i2c_client *client);

#endif /* KVL_CPLD_H */
