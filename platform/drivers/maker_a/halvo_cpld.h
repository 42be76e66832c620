/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared frame of maker A's I2C CPLD drivers.
 *
 * A board module is a static table of attribute descriptors plus an identity
 * block; this frame does the probe, the register access under the per-device
 * lock, and every show/store kind.  The frame is linked into each module on
 * its own: the modules export nothing and know nothing of one another.
 */
#ifndef HALVO_CPLD_H
#define HALVO_CPLD_H

#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mod_devicetable.h>
#include <linux/mutex.h>
#include <linux/stddef.h>
#include <linux/sysfs.h>

struct cpld_desc;

/* Per-device record.  Modules with cached members embed it first. */
struct cpld_data {
	struct i2c_client *client;
	struct mutex update_lock;	/* serialises every transfer of this device */
	const struct cpld_desc *desc;
};

/* Record of a module that keeps its reset-cause register as it was at probe. */
struct cpld_cause_data {
	struct cpld_data cpld;
	int reset_cause;	/* the register at probe, or the read's errno */
};

enum cpld_show_kind {
	CPLD_SHOW_FIELD,	/* (reg >> shift) & mask, printed with fmt */
	CPLD_SHOW_PAIR,		/* reg then reg2, "%d.%d\n" */
	CPLD_SHOW_WORD,		/* reg low byte, reg2 high byte, "0x%02x%02x\n" */
	CPLD_SHOW_NAMED,	/* field code and its text from names */
	CPLD_SHOW_MODE,		/* text of the field from names */
	CPLD_SHOW_LOOKUP,	/* field code and table[code], fmt */
	CPLD_SHOW_SCALED,	/* field * mul / div, "%d\n" */
	CPLD_SHOW_CACHED,	/* int kept in the device record, fmt */
};

enum cpld_store_kind {
	CPLD_STORE_NONE,
	CPLD_STORE_FIELD,	/* read-modify-write of the field only */
	CPLD_STORE_BYTE,	/* whole register, no read */
	CPLD_STORE_WORD,	/* kstrtou16 base 16, low byte to reg, high to reg2 */
	CPLD_STORE_MODE,	/* writable name of names, field set to its position */
	CPLD_STORE_CACHED,	/* value kept in the device record, no transfer */
};

struct cpld_names {
	const char *const *text;
	u8 count;		/* entries of text */
	u8 writable;		/* leading entries a MODE store accepts */
	const char *fallback;	/* NAMED text for a code beyond count */
};

struct cpld_attr {
	struct sensor_device_attribute sda;
	u8 show;
	u8 store;
	u8 reg;
	u8 reg2;
	u8 shift;		/* lowest bit of the field */
	u8 mask;		/* field mask, right-aligned */
	u8 base;		/* kstrtou8 base of a store */
	u8 max;			/* highest value a store accepts */
	bool invert;		/* one-bit field of an active-low line */
	const char *fmt;
	const struct cpld_names *names;
	const int *table;	/* LOOKUP: one entry per code of the field */
	unsigned int mul, div;	/* SCALED */
	size_t cache_off;	/* CACHED: offset of an int in the record */
};

#define to_cpld_attr(a) \
	container_of(to_sensor_dev_attr(a), struct cpld_attr, sda)

ssize_t cpld_attr_show(struct device *dev, struct device_attribute *da,
		       char *buf);
ssize_t cpld_attr_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count);

/*
 * Attribute definitions.  The object is named after the file
 * (sensor_dev_attr_<file>); the extra designated initialisers fill the
 * descriptor.
 */
#define CPLD_ATTR(_name, _mode, _store_fn, _index, ...)			\
	static struct cpld_attr sensor_dev_attr_##_name = {		\
		.sda = SENSOR_ATTR(_name, _mode, cpld_attr_show,	\
				   _store_fn, _index),			\
		__VA_ARGS__						\
	}
#define CPLD_RO(_name, _index, ...) \
	CPLD_ATTR(_name, 0444, NULL, _index, __VA_ARGS__)
#define CPLD_RW(_name, _index, ...) \
	CPLD_ATTR(_name, 0644, cpld_attr_store, _index, __VA_ARGS__)
#define CPLD_RO_BIT(_name, _reg, _bit) CPLD_RO(_name, _bit, F_BIT(_reg, _bit))
#define CPLD_RW_BIT(_name, _reg, _bit) CPLD_RW(_name, _bit, F_BIT_RW(_reg, _bit))
#define CPLD_REF(_name) (&sensor_dev_attr_##_name.sda.dev_attr.attr)

/* Descriptor shorthands for the common kinds. */
#define F_BIT(_reg, _bit) \
	.reg = (_reg), .shift = (_bit), .mask = 1, .fmt = "%d\n"
#define F_BIT_RW(_reg, _bit) \
	F_BIT(_reg, _bit), .store = CPLD_STORE_FIELD, .base = 10, .max = 1
#define F_NBIT(_reg, _bit) F_BIT(_reg, _bit), .invert = true
#define F_NBIT_RW(_reg, _bit) F_BIT_RW(_reg, _bit), .invert = true
#define F_FIELD(_reg, _shift, _mask, _fmt) \
	.reg = (_reg), .shift = (_shift), .mask = (_mask), .fmt = (_fmt)
#define F_FIELD_RW(_reg, _shift, _mask, _fmt, _base, _max) \
	F_FIELD(_reg, _shift, _mask, _fmt), .store = CPLD_STORE_FIELD, \
	.base = (_base), .max = (_max)
#define F_HEX(_reg, _mask) F_FIELD(_reg, 0, _mask, "0x%02x\n")
#define F_DEC(_reg) F_FIELD(_reg, 0, 0xff, "%d\n")
#define F_SCRATCH(_reg) \
	F_FIELD(_reg, 0, 0xff, "%02x\n"), .store = CPLD_STORE_BYTE, \
	.base = 16, .max = 0xff
#define F_PAIR(_major, _minor) \
	.show = CPLD_SHOW_PAIR, .reg = (_major), .reg2 = (_minor)
#define F_CACHED(_type, _member, _fmt) \
	.show = CPLD_SHOW_CACHED, .fmt = (_fmt), \
	.cache_off = offsetof(_type, _member)
#define F_RESET_CAUSE \
	F_CACHED(struct cpld_cause_data, reset_cause, "%02x\n")
#define F_CACHED_RW(_type, _member, _fmt) \
	F_CACHED(_type, _member, _fmt), .store = CPLD_STORE_CACHED, \
	.base = 10, .max = 0xff

/* Identity and probe hooks of one module. */
struct cpld_desc {
	const char *found_msg;		/* logged at probe, ends in "chip found.\n" */
	const struct attribute_group *group;
	size_t priv_size;		/* record size, at least sizeof(cpld_data) */
	void (*probe_actions)(struct cpld_data *data);
};

/*
 * Register access under update_lock.  Both log a failed transfer on the
 * client's device and return the negative errno; the read returns 0-255 on
 * success, the write 0.
 */
int cpld_i2c_read(struct cpld_data *data, u8 reg);
int cpld_i2c_write(struct cpld_data *data, u8 reg, u8 value);

/* Logs "<tag><label>: 0x%02x, ..." for @n consecutive registers from @first. */
void cpld_dump_group(struct cpld_data *data, const char *tag,
		     const char *label, u8 first, unsigned int n);

/*
 * Probe step of a cpld_cause_data module: saves register @reg as the reset
 * cause, then writes @value to @next_reg.
 */
void cpld_save_reset_cause(struct cpld_data *cpld, u8 reg, u8 next_reg,
			   u8 value);

/*
 * Checks every descriptor of @desc's group for a field that does not fit its
 * register or a store range beyond its field; -EINVAL on the first bad one.
 */
int cpld_check_desc(const struct cpld_desc *desc);

int cpld_probe(struct i2c_client *client, const struct cpld_desc *desc);
void cpld_remove(struct i2c_client *client);

/*
 * The driver, id tables and module entry points of one CPLD module.  The
 * address list is informational: without detect or class it never causes a
 * probe by itself.
 */
#define HALVO_CPLD_MODULE(_mod, _addr, _desc, _description)		\
	static const unsigned short cpld_address_list[] = {		\
		(_addr), I2C_CLIENT_END					\
	};								\
	static int _mod##_probe(struct i2c_client *client,		\
				const struct i2c_device_id *id)		\
	{								\
		return cpld_probe(client, &(_desc));			\
	}								\
	static void _mod##_remove(struct i2c_client *client)		\
	{								\
		cpld_remove(client);					\
	}								\
	static const struct i2c_device_id _mod##_ids[] = {		\
		{ #_mod, 0 },						\
		{ }							\
	};								\
	MODULE_DEVICE_TABLE(i2c, _mod##_ids);				\
	static const struct of_device_id _mod##_of_ids[] = {		\
		{ .compatible = "halvo," #_mod },			\
		{ }							\
	};								\
	MODULE_DEVICE_TABLE(of, _mod##_of_ids);				\
	static struct i2c_driver _mod##_driver = {			\
		.driver = {						\
			.name = #_mod,					\
			.of_match_table = _mod##_of_ids,		\
		},							\
		.probe = _mod##_probe,					\
		.remove = _mod##_remove,				\
		.id_table = _mod##_ids,					\
		.address_list = cpld_address_list,			\
	};								\
	static int __init _mod##_init(void)				\
	{								\
		int ret = cpld_check_desc(&(_desc));		\
									\
		if (ret)						\
			return ret;					\
		return i2c_add_driver(&_mod##_driver);			\
	}								\
	static void __exit _mod##_exit(void)				\
	{								\
		i2c_del_driver(&_mod##_driver);				\
	}								\
	module_init(_mod##_init);					\
	module_exit(_mod##_exit);					\
	MODULE_DESCRIPTION(_description);				\
	MODULE_LICENSE("GPL")

#endif /* HALVO_CPLD_H */
