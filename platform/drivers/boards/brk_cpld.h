/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Brek (maker D) switch boards: one core for the CPLD files, the PCA9548
 * and the CPLD-register muxes, and a board record per module (brk01 pk110,
 * brk02 pk120, brk03 pk130) with the board's rows.
 */
#ifndef BRK_CPLD_H
#define BRK_CPLD_H

#include <linux/device.h>
#include <linux/module.h>

#include "cpld_frame.h"

enum brk_cpld {
	BRK_CPU,
	BRK_SYS,
	BRK_PORT,	/* pk110 only, behind the PCA9548's first channel */
};

struct brk_row;

/*
 * Hooks of a file the frame's row does not describe: a show returns the
 * length or a negative errno, a store 0 or a negative errno.
 */
typedef ssize_t (*brk_show_fn)(const struct brk_row *r, struct cpld_data *d,
			       char *buf);
typedef int (*brk_store_fn)(const struct brk_row *r, struct cpld_data *d,
			    const char *buf);

/*
 * One file: the frame's row on one of the board's CPLDs, and what is the
 * board's own.  A show that fails reads "read error".
 */
struct brk_row {
	struct cpld_attr a;
	u8 cpld;
	brk_show_fn show;		/* NULL: the frame's */
	brk_store_fn store;		/* NULL: the frame's */
	const struct cpld_attr *store_as;	/* a name store elsewhere */
	const char *trace;		/* brk_show_traced's log name */
};

/* One module: its device names, CPLDs and rows. */
struct brk_board {
	const char *module;
	const char *cpld_name;		/* platform device and driver names */
	const char *mux_name;
	unsigned int ncpld;		/* BRK_PORT + 1 with the port CPLD */
	unsigned int mux0_chans;	/* channels of the first mux */
	bool set_0b;			/* the load also sets bit 0 of 0x0b */
	const struct brk_row *const *tables;	/* NULL-ended */
};

extern const struct brk_row brk_common_rows[];
extern const struct brk_row brk_sys_sfp_rows[];

/* The board's own hooks. */
ssize_t brk_show_traced(const struct brk_row *r, struct cpld_data *d,
			char *buf);
ssize_t brk_show_port_mjr(const struct brk_row *r, struct cpld_data *d,
			  char *buf);
int brk_store_nibble(const struct brk_row *r, struct cpld_data *d,
		     const char *buf);
int brk_store_txdis(const struct brk_row *r, struct cpld_data *d,
		    const char *buf);
int brk_store_reboot(const struct brk_row *r, struct cpld_data *d,
		     const char *buf);
int brk_store_watchdog(const struct brk_row *r, struct cpld_data *d,
		       const char *buf);
int brk_store_parsed(const struct brk_row *r, struct cpld_data *d,
		     const char *buf);

/* Row shorthands. */
#define BRK_HEX(_name, _cpld, _reg)					\
	{ .a = CPLD_FIELD_RO(_name, _reg, 0, 0xff, "0x%x\n"), .cpld = (_cpld) }
/* the whole register shown, stored by @_store */
#define BRK_OWN(_name, _mode, _cpld, _reg, _store)			\
	{ .a = { .name = (_name), .mode = (_mode), .reg = (_reg),	\
		 .mask = 0xff, .fmt = "0x%x\n" },			\
	  .cpld = (_cpld), .store = (_store) }
/* the CPU CPLD's watchdog register in "%x", stored by @_store */
#define BRK_WATCHDOG(_store)						\
	{ .a = { .name = "watchdog", .mode = 0644, .reg = 0x07,	\
		 .mask = 0xff, .fmt = "%x\n" },			\
	  .cpld = BRK_CPU, .store = (_store) }
/* three registers from @_reg, lowest first */
#define BRK_WORD3(_name, _reg, ...)					\
	{ .a = { .name = (_name), .mode = 0444, .reg = (_reg), .nregs = 3, \
		 .mask = 0xffffff, .fmt = "0x%x\n" },			\
	  .cpld = BRK_PORT, ##__VA_ARGS__ }
#define BRK_LED(_name, _mode, _reg, _shift, _mask, _names)		\
	{ .a = { .name = (_name), .mode = (_mode), .reg = (_reg),	\
		 .shift = (_shift), .mask = (_mask),			\
		 .fmt_kind = CPLD_FMT_NAME, .names = (_names),		\
		 .store = (_mode) & 0222 ? CPLD_STORE_NAME : CPLD_STORE_NONE }, \
	  .cpld = BRK_SYS }

/* A name no LED takes is refused with -EPERM. */
#define BRK_NAMES(_text, _writable, _fallback)				\
	{ .text = (_text), .count = ARRAY_SIZE(_text),			\
	  .writable = (_writable), .fallback = (_fallback),		\
	  .miss_err = -EPERM }

extern const struct cpld_names brk_primary_names;
extern const struct cpld_names brk_system_names;

int brk_register(const struct brk_board *board);
void brk_unregister(const struct brk_board *board);

/* Module init and exit of a board's module. */
#define module_brk_board(_board)					\
	module_driver(_board, brk_register, brk_unregister)

#endif /* BRK_CPLD_H */
