/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Attribute frame of the register-field drivers.
 *
 * A driver is a table of attribute rows, an optional port list, probe steps
 * and an identity block; the frame checks the tables at load, publishes one
 * sysfs file per row at probe and does every register access under the
 * device's one lock, through a register-access table chosen at probe (SMBus,
 * I/O ports, MMIO or a register device named by path).  The frame is linked
 * into each module on its own: it exports nothing and adds no module
 * dependency.
 */
#ifndef CPLD_FRAME_H
#define CPLD_FRAME_H

#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/stddef.h>
#include <linux/sysfs.h>
#include <linux/types.h>

struct cpld_data;
struct regmap;

/*
 * Register access of one back-end.  Called with update_lock held; @width is
 * 1, 2 or 4 bytes at byte address @addr.  An address outside the device's
 * window answers -EINVAL before anything is touched.  Returns 0 or a
 * negative errno; a failed read leaves *@val alone.
 */
struct cpld_access {
	const char *name;
	int (*read)(struct cpld_data *data, u32 addr, unsigned int width,
		    u32 *val);
	int (*write)(struct cpld_data *data, u32 addr, unsigned int width,
		     u32 val);
};

extern const struct cpld_access cpld_access_smbus;
extern const struct cpld_access cpld_access_ioport;
extern const struct cpld_access cpld_access_mmio;
extern const struct cpld_access cpld_access_path;

/*
 * The I/O-port and MMIO entries, for a caller that knows its back-end and
 * runs many accesses per request: a direct call, not one through the table.
 */
int cpld_window_read(struct cpld_data *data, u32 addr, unsigned int width,
		     u32 *val);
int cpld_window_write(struct cpld_data *data, u32 addr, unsigned int width,
		      u32 val);

/*
 * Where the registers of one device live.  The prober fills the members of
 * its back-end; the frame copies the record into the device record.
 */
struct cpld_bus {
	const struct cpld_access *ops;
	struct i2c_client *client;	/* SMBus */
	unsigned long port;		/* I/O ports: first port of the window */
	void __iomem *mmio;		/* MMIO: mapped window */
	resource_size_t phys;		/* MMIO: bus address of the window */
	bool big_endian;		/* MMIO: registers wider than a byte */
	u32 size;			/* window length in bytes */
	const char *path;		/* register device named by path */
	int (*path_read)(const char *path, u32 offset, u8 *buf, size_t count);
	int (*path_write)(const char *path, u32 offset, u8 *buf, size_t count);
	struct regmap *map;		/* set by the frame: see cpld_bus_init */
};

/* Per-device record.  Modules with cached members embed it first. */
struct cpld_data {
	struct device *dev;
	struct mutex update_lock;	/* serialises every access of this device */
	const struct cpld_desc *desc;
	struct cpld_bus bus;
};

/* Record of a module that keeps its reset-cause register as it was at probe. */
struct cpld_cause_data {
	struct cpld_data cpld;
	int reset_cause;	/* the register at probe, or the read's errno */
};

/* Where the value of an attribute comes from. */
enum cpld_src {
	CPLD_SRC_FIELD,		/* (value >> shift) & mask of nregs registers */
	CPLD_SRC_PAIR,		/* reg and reg2 read apart, fmt takes both */
	CPLD_SRC_CACHED,	/* int in the record: probe-time value or its errno */
	CPLD_SRC_BULK,		/* a run of whole registers driven together */
};

/* How a value is shown. */
enum cpld_fmt {
	CPLD_FMT_VALUE,		/* fmt with the value */
	CPLD_FMT_NAMED,		/* fmt with the code and its name */
	CPLD_FMT_NAME,		/* the code's name and a newline */
	CPLD_FMT_LOOKUP,	/* fmt with the code and table[code] */
	CPLD_FMT_SCALED,	/* value * mul / div, "%u\n" */
	CPLD_FMT_NAME_FIRST,	/* fmt with the name of code >> name_shift, then code */
};

enum cpld_store {
	CPLD_STORE_NONE,
	CPLD_STORE_FIELD,	/* read-modify-write of the field, one lock hold */
	CPLD_STORE_REG,		/* whole register(s), no read */
	CPLD_STORE_NAME,	/* writable name, field set to its position */
	CPLD_STORE_CACHED,	/* value kept in the record, no transfer */
};

struct cpld_names {
	const char *const *text;
	u8 count;		/* entries of text */
	u8 writable;		/* leading entries a NAME store accepts */
	const char *fallback;	/* text of a code beyond count */
	int miss_err;		/* store of no writable name; 0: -EINVAL */
};

/*
 * Irregular port layout: a run of count ports in the register at the row's
 * reg + reg, the first at field position pos, going up (or down) by one
 * field per port.  A layout is a list of runs ended by a zero count.
 */
struct cpld_port_run {
	u8 reg;
	u8 pos;
	u8 count;
	bool down;
};

/* Port numbers of a row whose ports are not the descriptor's. */
struct cpld_port_list {
	const u8 *num;
	unsigned int count;
};

/*
 * Run of whole registers from the row's reg that one file shows and drives
 * together.  The show prints each register in decimal, space separated.
 * A store of 0 or 1 clears or sets the drive bits of every register and
 * keeps the others, which are read first, all under one lock hold: a failed
 * read writes nothing.  Every write is tried; the first failure is
 * returned.  Afterwards dump_n registers from dump_reg are logged with the
 * descriptor's tag and the format dump, and a store of 1 that reached the
 * hardware zeroes clear_len bytes of the record at clear_off.
 */
struct cpld_bulk {
	u8 nregs;
	const u8 *drive;	/* per register; NULL drives all bits */
	const char *dump;
	u32 dump_reg;
	u8 dump_n;
	size_t clear_off;
	size_t clear_len;
};

/*
 * One attribute row.  A field may span nregs registers at reg, reg + width,
 * ... (byte addresses; an SMBus command counts as one byte), the first
 * holding the lowest bits.  A per-port row is expanded over the descriptor's
 * port list (or its own): its name is a format of the port number, and
 * slot s of the list uses register reg + (s / per_reg) * stride * width,
 * the field at (s % per_reg) * (bits of mask) counted from bit 0 (from the
 * top with msb_first), unless the row has runs, and the int at cache_off +
 * s * sizeof(int).
 */
struct cpld_attr {
	const char *name;
	umode_t mode;
	u8 src;
	u8 fmt_kind;
	u8 store;
	u8 width;		/* bytes per register: 1 (when 0), 2 or 4 */
	u8 nregs;		/* registers of a field from reg, lowest first */
	u8 shift;		/* lowest bit of the field */
	u8 base;		/* parse base of a store */
	bool sign;		/* field and stores in two's complement */
	bool invert;		/* one-bit field of an active-low line */
	bool per_port;
	bool once;		/* read with one try, whatever the retry policy */
	bool truth;		/* store: signed decimal, any non-zero is 1 */
	bool msb_first;		/* per-port: slot 0 is the top field */
	u8 per_reg;		/* per-port: slots per register (0 means 1) */
	u8 stride;		/* per-port: registers per step (0 means 1) */
	u32 reg;
	u32 reg2;		/* CPLD_SRC_PAIR */
	u32 mask;		/* field mask, right-aligned */
	u32 max;		/* highest value a store accepts */
	const char *fmt;
	const struct cpld_names *names;
	const int *table;	/* CPLD_FMT_LOOKUP, table_len entries */
	unsigned int table_len;
	unsigned int mul, div;	/* CPLD_FMT_SCALED */
	size_t cache_off;	/* CPLD_SRC_CACHED: offset of an int in the record */
	u8 name_shift;		/* CPLD_FMT_NAME_FIRST */
	const struct cpld_port_run *runs;	/* per-port: irregular layout */
	const struct cpld_port_list *ports;	/* per-port: own port numbers */
	const struct cpld_bulk *bulk;		/* CPLD_SRC_BULK */
};

/* Row shorthands.  Each is one designated initialiser list. */
#define CPLD_FIELD_RO(_name, _reg, _shift, _mask, _fmt)			\
	{ .name = (_name), .mode = 0444, .reg = (_reg), .shift = (_shift), \
	  .mask = (_mask), .fmt = (_fmt) }
#define CPLD_FIELD_RW(_name, _reg, _shift, _mask, _fmt, _base, _max)	\
	{ .name = (_name), .mode = 0644, .store = CPLD_STORE_FIELD,	\
	  .reg = (_reg), .shift = (_shift), .mask = (_mask), .fmt = (_fmt), \
	  .base = (_base), .max = (_max) }
#define CPLD_BIT_RO(_name, _reg, _bit)					\
	CPLD_FIELD_RO(_name, _reg, _bit, 1, "%d\n")
#define CPLD_BIT_RW(_name, _reg, _bit)					\
	CPLD_FIELD_RW(_name, _reg, _bit, 1, "%d\n", 10, 1)
#define CPLD_HEX_RO(_name, _reg, _mask)					\
	CPLD_FIELD_RO(_name, _reg, 0, _mask, "0x%02x\n")
#define CPLD_DEC_RO(_name, _reg)					\
	CPLD_FIELD_RO(_name, _reg, 0, 0xff, "%d\n")
#define CPLD_SCRATCH(_name, _reg)					\
	{ .name = (_name), .mode = 0644, .store = CPLD_STORE_REG,	\
	  .reg = (_reg), .mask = 0xff, .fmt = "%02x\n", .base = 16,	\
	  .max = 0xff }
#define CPLD_VERSION(_name, _major, _minor)				\
	{ .name = (_name), .mode = 0444, .src = CPLD_SRC_PAIR,		\
	  .reg = (_major), .reg2 = (_minor), .fmt = "%d.%d\n" }
#define CPLD_CACHED_RO(_name, _off, _fmt)				\
	{ .name = (_name), .mode = 0444, .src = CPLD_SRC_CACHED,	\
	  .cache_off = (_off), .fmt = (_fmt) }
#define CPLD_RESET_CAUSE						\
	CPLD_CACHED_RO("reset_cause",					\
		       offsetof(struct cpld_cause_data, reset_cause), "%02x\n")

/*
 * Per-port bits: eight slots a register from _reg, slot 0 at bit 0, or at
 * bit 7 with _msb.  _fmt is the file name as a format of the port number.
 */
#define CPLD_PORT_BIT_RO(_fmt, _reg, _msb)				\
	{ .name = (_fmt), .mode = 0444, .per_port = true, .per_reg = 8,	\
	  .msb_first = (_msb), .reg = (_reg), .mask = 1, .fmt = "%d\n" }
#define CPLD_PORT_BIT_RW(_fmt, _reg, _msb)				\
	{ .name = (_fmt), .mode = 0644, .per_port = true, .per_reg = 8,	\
	  .msb_first = (_msb), .reg = (_reg), .mask = 1, .fmt = "%d\n",	\
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 1 }

/* Per-port bits placed by a run layout (struct cpld_port_run). */
#define CPLD_PORT_RUN_BIT_RO(_fmt, _reg, _runs)				\
	{ .name = (_fmt), .mode = 0444, .per_port = true, .runs = (_runs), \
	  .reg = (_reg), .mask = 1, .fmt = "%d\n" }
#define CPLD_PORT_RUN_BIT_RW(_fmt, _reg, _runs)				\
	{ .name = (_fmt), .mode = 0644, .per_port = true, .runs = (_runs), \
	  .reg = (_reg), .mask = 1, .fmt = "%d\n",			\
	  .store = CPLD_STORE_FIELD, .base = 10, .max = 1 }

/* Probe steps, run in order after the files exist. */
enum cpld_step_kind {
	CPLD_STEP_END,
	CPLD_STEP_RUN,		/* the steps of sub */
	CPLD_STEP_DUMP,		/* log "<tag><text>: 0x%02x, ..." of n registers */
	CPLD_STEP_LOG,		/* log "<tag><text>" at info level */
	CPLD_STEP_FILL,		/* write val to n registers from reg */
	CPLD_STEP_SLEEP,	/* msleep(n) */
	CPLD_STEP_SAVE,		/* int at off = reg (0-255), or the read's errno */
	CPLD_STEP_SAVE_CLEAR,	/* as SAVE; then reg2 = val if the read worked */
	CPLD_STEP_ZERO,		/* len bytes of the record at off, under the lock */
	CPLD_STEP_PULSE,	/* sets and clears the val bits of reg, n ms each */
};

struct cpld_step {
	u8 kind;
	u32 reg;
	u32 reg2;
	u32 val;
	unsigned int n;
	const char *text;
	size_t off;
	size_t len;
	const struct cpld_step *sub;
	u8 shift;		/* SAVE: the int is (reg >> shift) & mask */
	u8 mask;		/* 0 means 0xff */
	const char *done;	/* PULSE: logged after the clear */
	bool guard;		/* PULSE: skipped when the int at off is an errno */
};

/* Identity, tables and probe steps of one driver. */
struct cpld_desc {
	const char *found_msg;		/* logged at probe, ends in "chip found.\n" */
	const char *tag;		/* prefix of the probe-step log lines */
	const char *read_msg;		/* format (reg, err) of a failed read */
	const char *write_msg;		/* format (reg, err) of a failed write */
	u32 i2c_func;			/* SMBus functions the probe requires */
	const struct cpld_attr *const *tables;	/* NULL-ended, rows end at name NULL */
	const u8 *ports;		/* port number per slot */
	unsigned int nports;
	size_t priv_size;		/* record size, at least sizeof(cpld_data) */
	const struct cpld_step *steps;
	/* probe failures of modules that spell them otherwise; NULL: default */
	const char *func_msg;		/* format (address) */
	const char *alloc_msg;
	const char *sysfs_msg;
	/*
	 * Retry policy of every register access: tries (0 means 1), retry_ms
	 * apart; only the last failure is logged and returned.
	 */
	u8 tries;
	unsigned int retry_ms;
};

/*
 * Byte register access under update_lock through whichever back-end the
 * device has (the names are those of the SMBus drivers they began with),
 * logged on failure with the descriptor's texts.  cpld_i2c_read returns
 * 0-255 or the negative errno; cpld_i2c_write returns 0 or the negative
 * errno.
 */
int cpld_i2c_read(struct cpld_data *data, u32 reg);
int cpld_i2c_write(struct cpld_data *data, u32 reg, u8 value);

/* The same with update_lock already held and any width. */
int cpld_read_locked(struct cpld_data *data, u32 reg, unsigned int width,
		     u32 *val);
int cpld_write_locked(struct cpld_data *data, u32 reg, unsigned int width,
		      u32 val);

/*
 * Field of one row (reg, width, shift and mask; no ports, names or bulk
 * runs) read or replaced by read-modify-write under update_lock, for
 * drivers that publish their own files.
 */
int cpld_field_read(struct cpld_data *data, const struct cpld_attr *a,
		    u32 *val);
int cpld_field_update(struct cpld_data *data, const struct cpld_attr *a,
		      u32 val);

/*
 * Show and store of one row (per-port rows resolved by the caller) on
 * @data, for drivers that publish their own files: the text, errors and
 * transfers of the frame's own files, the store returning @count on
 * success.
 */
ssize_t cpld_row_show(struct cpld_data *data, const struct cpld_attr *a,
		      char *buf);
ssize_t cpld_row_store(struct cpld_data *data, const struct cpld_attr *a,
		       const char *buf, size_t count);

/*
 * Checks every row of @desc for a field outside its register, a store range
 * beyond its field, a name table without fallback and the like; -EINVAL on
 * the first bad one, which is logged.  Modules call it at load.
 */
int cpld_check_desc(const struct cpld_desc *desc);

/* The same for one row of a driver's own files, checked against @desc. */
int cpld_check_row(const struct cpld_desc *desc, const struct cpld_attr *row);

/*
 * Binds @dev: allocates the record, sets up @bus (which the record copies),
 * publishes the files and runs the probe steps.  Everything is device
 * managed.  Returns 0 or a negative errno, with nothing left behind.
 */
int cpld_probe_bus(struct device *dev, const struct cpld_desc *desc,
		   const struct cpld_bus *bus);

/*
 * Sets @data up on @bus for a driver that publishes its own files: the
 * device, @desc (its messages) and the lock.  An I/O-port or MMIO window
 * that @dev carries a register map for is reached through that map rather
 * than with port or memory instructions: a window behind another
 * controller, or one the test bench emulates.  The map is named after the
 * window's bus address, "ioport@0x<port>" or "mmio@0x<phys>", or "mmio"
 * for a window mapped by another module, whose bus address is not known
 * here.  It moves the bytes of each access as the bus carries them, one
 * call per access, addressed by the offset in the window.
 */
int cpld_bus_init(struct device *dev, struct cpld_data *data,
		  const struct cpld_desc *desc, const struct cpld_bus *bus);

/*
 * cpld_probe_bus on an I2C client through the SMBus back-end, after checking
 * that the adapter offers the descriptor's SMBus functions (-EIO if not).
 */
int cpld_probe(struct i2c_client *client, const struct cpld_desc *desc);

/*
 * Version text "major.minor.build" of a version register (major in bits
 * 6-7, minor in bits 0-5) and a build register: "%d.%02d.%03d", with a
 * newline or without.
 */
ssize_t cpld_version_emit(char *buf, u8 ver, u8 build, bool newline);

/* Module init of an I2C driver: cpld_check_desc, then i2c_add_driver. */
int cpld_i2c_register(struct i2c_driver *driver, const struct cpld_desc *desc);

/*
 * Module init and exit of a module that is one I2C driver over @desc:
 * cpld_i2c_register at load, i2c_del_driver at unload.
 */
#define module_cpld_i2c_driver(_driver, _desc)				\
	__module_cpld_i2c(_driver, cpld_i2c_register(&(_driver), &(_desc)))

/*
 * The same for a driver whose ids choose among the @n descriptors of
 * @descs (by driver_data): every one is checked before the driver is
 * added.
 */
int cpld_i2c_register_descs(struct i2c_driver *driver,
			    const struct cpld_desc *descs, unsigned int n);

#define module_cpld_i2c_driver_descs(_driver, _descs)			\
	__module_cpld_i2c(_driver, cpld_i2c_register_descs(&(_driver),	\
				   _descs, ARRAY_SIZE(_descs)))

/* Module init @_register and exit of a module that is one I2C driver. */
#define __module_cpld_i2c(_driver, _register)				\
static int __init _driver##_init(void)					\
{									\
	return _register;						\
}									\
module_init(_driver##_init);						\
static void __exit _driver##_exit(void)					\
{									\
	i2c_del_driver(&(_driver));					\
}									\
module_exit(_driver##_exit)

#endif /* CPLD_FRAME_H */
