/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Hardware-monitoring client frame: PMBus value conversions in 64-bit
 * arithmetic, a per-register telemetry cache that keeps each register's
 * read status beside its value, bounded retries of SMBus accesses, and
 * save/select/restore of a page register.
 */
#ifndef HWMON_CLIENT_H
#define HWMON_CLIENT_H

#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/sysfs.h>
#include <linux/types.h>

#include "hwc_text.h"

/* LINEAR11 word (signed 11-bit mantissa, signed 5-bit exponent) × mult. */
s64 pmbus_linear11(u16 word, s64 mult);
/* The same with a negative exponent applied as an arithmetic shift. */
s64 pmbus_linear11_shift(u16 word, s64 mult);
/* LINEAR16 raw value × mult with the exponent field of VOUT_MODE. */
s64 pmbus_linear16(u16 raw, u8 vout_mode, s64 mult);

/* Counts per volt of a linear VOUT mode 0x14-0x18, or -EINVAL. */
int pmbus_vout_precision(u8 vout_mode);
/* Microvolts of a VOUT command word at @precision counts per volt. */
long pmbus_vout_uv(u16 cmd, int precision);
/* VOUT command of @uv microvolts; -EINVAL when it does not fit a word. */
int pmbus_vout_cmd(long uv, int precision, u16 *cmd);

enum hwc_kind { HWC_BYTE, HWC_WORD };

/* One cached register: its last value and the status of its last read. */
struct hwc_reg {
	u8 reg;
	u8 kind;		/* enum hwc_kind */
	u16 value;
	int status;		/* 0, or the error of the last refresh */
	bool fresh;		/* read at least once */
	unsigned long updated;	/* jiffies of the last refresh */
};

struct hwc_cache {
	struct mutex lock;	/* the registers and every refresh */
	struct i2c_client *client;
	struct hwc_reg *regs;
	unsigned int nregs;
	unsigned long updated;	/* jiffies of the last refresh of all */
	bool fresh;
};

/* @regs starts as a copy of @table (register and kind of each entry). */
void hwc_cache_init(struct hwc_cache *c, struct i2c_client *client,
		    struct hwc_reg *regs, const struct hwc_reg *table,
		    unsigned int nregs);
/* Index of @reg in the cache, or -ENOENT. */
int hwc_find(struct hwc_cache *c, u8 reg);
/* Refreshes every register once a jiffy has passed; caller holds the lock. */
void hwc_refresh_all_locked(struct hwc_cache *c);
/* Refreshes register @i when its own last refresh is a jiffy old. */
void hwc_refresh_one_locked(struct hwc_cache *c, unsigned int i);
/*
 * Value of register @reg after the refresh above (all or one): 0 and the
 * value, or -EIO when its last read failed.
 */
int hwc_get_all(struct hwc_cache *c, u8 reg, u16 *value);
int hwc_get_one(struct hwc_cache *c, u8 reg, u16 *value);

/* Bounded retries: @tries attempts, @sleep_us between them. */
struct hwc_retry {
	unsigned int tries;
	unsigned int sleep_us;
};

int hwc_read_byte(struct i2c_client *client, const struct hwc_retry *r,
		  u8 reg);
int hwc_read_word(struct i2c_client *client, const struct hwc_retry *r,
		  u8 reg);
int hwc_write_byte(struct i2c_client *client, const struct hwc_retry *r,
		   u8 reg, u8 value);
int hwc_write_word(struct i2c_client *client, const struct hwc_retry *r,
		   u8 reg, u16 value);

/*
 * Creates the attribute group on the client and registers a hwmon device
 * named @name without groups.  On failure nothing stays; *hwmon_dev is
 * NULL when the group failed and an error pointer when the hwmon device did.
 */
int hwc_register(struct i2c_client *client,
		 const struct attribute_group *group, const char *name,
		 struct device **hwmon_dev);
void hwc_unregister(struct i2c_client *client,
		    const struct attribute_group *group, struct device *hwmon_dev);

/*
 * hwc_register told in the log: "chip found" before, "<hwmon>: <kind>
 * '<client>'" after; with @why set, a failure names the step that failed.
 */
int hwc_register_told(struct i2c_client *client,
		      const struct attribute_group *group, const char *name,
		      const char *kind, bool why, struct device **hwmon_dev);

/* What a cached-register client is: its files, registers and checks. */
struct hwc_client_desc {
	const char *name;		/* of the hwmon device */
	u32 func;			/* adapter functions required */
	const char *func_fail;		/* logged when they are missing */
	unsigned short flags;		/* client flags set at probe */
	const struct hwc_reg *regs;	/* refresh order */
	unsigned int nregs;
	const struct attribute_group *group;
	const char *kind;		/* NULL: a silent probe, else told */
	bool refresh_one;		/* a show refreshes its register alone */
};

/* The record of such a client, its client data. */
struct hwc_client {
	const struct hwc_client_desc *desc;
	struct device *hwmon_dev;
	struct hwc_cache cache;		/* its lock is the update lock */
	struct hwc_reg regs[];
};

/* Binds @client with @desc, which outlives the device. */
int hwc_client_probe(struct i2c_client *client,
		     const struct hwc_client_desc *desc);
void hwc_client_remove(struct i2c_client *client);

/*
 * Shows of such a client's files, each after the refresh its descriptor
 * names; a failed read is -EIO.  LINEAR11 of @reg × @mult; VOUT of @reg
 * in thousandths by the mode in @mode_reg, @pause_us after the mode's
 * read; bit 7 of @reg.
 */
ssize_t hwc_client_show_linear(struct device *dev, u8 reg, s64 mult,
			       char *buf);
ssize_t hwc_client_show_vout(struct device *dev, u8 mode_reg, u8 reg,
			     unsigned int pause_us, char *buf);
ssize_t hwc_client_show_bit7(struct device *dev, u8 reg, char *buf);

/* A page register: saved on entry, put back on every way out. */
struct hwc_page {
	struct i2c_client *client;
	const struct hwc_retry *retry;
	u8 page_reg;
	u8 saved;
};

/* Reads the current page into @p; 0 or the read's error. */
int hwc_page_save(struct hwc_page *p, struct i2c_client *client,
		  const struct hwc_retry *retry, u8 page_reg);
int hwc_page_select(struct hwc_page *p, u8 page);
/* Writes the saved page back; its error is the caller's to ignore. */
int hwc_page_restore(struct hwc_page *p);

/*
 * The I2C driver of a module that is one hardware-monitoring client:
 * class HWMON, driver name @_name, its probe and remove, id table and
 * address list (NULL for none), added at load and deleted at unload.
 */
#define module_hwc_i2c_driver(_drv, _name, _probe, _remove, _ids, _addrs) \
static struct i2c_driver _drv = {					\
	.class = I2C_CLASS_HWMON,					\
	.driver = {							\
		.name = (_name),					\
	},								\
	.probe_new = (_probe),						\
	.remove = (_remove),						\
	.id_table = (_ids),						\
	.address_list = (_addrs),					\
};									\
module_i2c_driver(_drv)

/*
 * The I2C driver of a one-client module without a class, bound by the id
 * @_name (also the driver's name) or the compatible @_compat: its id and
 * OF tables, probe and remove, added at load and deleted at unload.
 */
#define module_hwc_of_i2c_driver(_drv, _name, _compat, _probe, _remove) \
static const struct i2c_device_id _drv##_id[] = {			\
	{ _name, 0 },							\
	{}								\
};									\
MODULE_DEVICE_TABLE(i2c, _drv##_id);					\
static const struct of_device_id _drv##_of_match[] = {			\
	{ .compatible = _compat },					\
	{}								\
};									\
MODULE_DEVICE_TABLE(of, _drv##_of_match);				\
static struct i2c_driver _drv = {					\
	.driver = {							\
		.name = (_name),					\
		.of_match_table = of_match_ptr(_drv##_of_match),	\
	},								\
	.probe_new = (_probe),						\
	.remove = (_remove),						\
	.id_table = _drv##_id,						\
};									\
module_i2c_driver(_drv)

#endif
