/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kelvaro CPLD attributes on the attribute frame.
 *
 * Each file is a row {reg, mask, data_type} with its show and store; the
 * file's sensor index is the row's position, so a handler finds its row
 * from the index.  A field is (register & mask) >> the lowest set bit of
 * mask.  Every access goes through the frame's record (its update_lock is
 * the device's access lock) and back-end, and is logged by the
 * register-access log.  Bound clients are kept in a module-wide list.
 */
#ifndef KVL_CPLD_H
#define KVL_CPLD_H

#include <linux/bitops.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/list.h>
#include <linux/mutex.h>

#include "bsp_log.h"
#include "cpld_clients.h"
#include "cpld_frame.h"

enum data_type {
	DATA_HEX,
	DATA_DEC,
	DATA_UNK,
};

typedef struct attr_reg_map {
	const char *name;
	umode_t mode;
	u16 reg;		/* 0x100: no plain field */
	u8 mask;
	u8 data_type;
	u8 groups;		/* bit n: in the group of device index n */
	u8 permission;		/* tables by permission: KVL_READ, KVL_WRITE */
	ssize_t (*show)(struct device *dev, struct device_attribute *da,
			char *buf);
	ssize_t (*store)(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count);
} attr_reg_map_t;

#define KVL_NO_REG 0x100
#define KVL_READ BIT(0)
#define KVL_WRITE BIT(1)

/* Per-device record; modules with more state embed it first. */
struct kvl_data {
	struct cpld_data cpld;
	int index;
	const attr_reg_map_t *rows;
	struct i2c_client *client;
};

/* Module-wide list of bound clients. */
extern struct cpld_clients kvl_clients;

static inline struct kvl_data *kvl_of(struct device *dev)
{
	return dev_get_drvdata(dev);
}

static inline const attr_reg_map_t *kvl_row(struct device *dev,
					     struct device_attribute *da)
{
	return &kvl_of(dev)->rows[to_sensor_dev_attr(da)->index];
}

static inline unsigned int kvl_shift(u8 mask)
{
	return mask ? __ffs(mask) : 0;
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

/* "0x%02x" or "%u" by data type, no newline; -1 for another type. */
ssize_t kvl_emit(char *buf, u8 data_type, unsigned int val);

/* Show of a plain row: its field by data type, or the read's error. */
ssize_t kvl_field_show(struct device *dev, struct device_attribute *da,
		       char *buf);

/* "%d.%02d.%03d" of major (0x02 bits 6-7), minor (bits 0-5), build (0x04). */
ssize_t kvl_version_h(struct kvl_data *d, char *buf, bool newline);

/* The "bsp_debug" file. */
ssize_t kvl_bsp_show(struct device *dev, struct device_attribute *da,
		     char *buf);
ssize_t kvl_bsp_store(struct device *dev, struct device_attribute *da,
		      const char *buf, size_t count);

/*
 * Binds @client: checks for SMBus byte data (-EIO), allocates a record of
 * @size bytes (device managed) and sets it up on the frame's SMBus
 * back-end.  Returns the record or an ERR_PTR.
 */
struct kvl_data *kvl_bind(struct i2c_client *client, size_t size, int index,
			  const attr_reg_map_t *rows);

/* Publishes the rows of group @index (device managed). */
int kvl_add_group(struct kvl_data *d, unsigned int nrows);

/*
 * Probe of the CPLDs with an id register: bind, the id check, the group of
 * the matched index (up to @max_index), "chip found" and the client list.
 */
int kvl_probe(struct i2c_client *client, size_t size,
	      const attr_reg_map_t *rows, unsigned int nrows, u8 id_mask,
	      int max_index);
/* Remove: the client leaves the list; the rest is device managed. */
void kvl_remove(struct i2c_client *client);

/* Client list: add (an allocation failure only logs) and remove. */
void kvl_list_add(struct kvl_data *d);
void kvl_list_del(struct i2c_client *client);

#endif /* KVL_CPLD_H */
