/* SPDX-License-Identifier: GPL-2.0 */
/*
 * CPLD-register mux on the kernel's i2c-mux core.
 *
 * A channel is opened by writing its code into one register of a device on
 * the parent adapter.  The mux core holds the parent adapter across select,
 * transfer and deselect, so the register is reached through the frame's
 * register access over an unlocked back-end.  The code last written is
 * cached, so a repeated select makes no transfer (unless the descriptor
 * says uncached, for a register that others may change); after a failed
 * write the cache is forgotten, since the mux may then sit on any channel.
 * Writes (and reads of the same register space) may be retried with a
 * pause for a bounded time.  Modules linking this need the i2c-mux module.
 */
#ifndef CPLD_MUX_H
#define CPLD_MUX_H

#include <linux/device.h>
#include <linux/i2c-mux.h>
#include <linux/types.h>

#include "cpld_frame.h"

/* idle_state values besides a channel number */
#define CPLD_MUX_IDLE_AS_IS	(-1)
#define CPLD_MUX_IDLE_DISCONNECT (-2)

struct cpld_mux;

struct cpld_mux_desc {
	unsigned int nchans;
	u32 reg;			/* select register */
	u32 close;			/* code that closes every channel */
	u32 (*code)(const struct cpld_mux *mux, u32 chan);
	int base_nr;			/* child buses base_nr + channel; 0: dynamic */
	bool uncached;			/* every select writes its code */
	unsigned long retry_jiffies;	/* retry for this long; 0: one try */
	unsigned int retry_ms;		/* pause between tries (sleeps) */
	/*
	 * Called after every select that wrote (@ret its result, @tries the
	 * tries made) and after every close (@chan: the channel left); both
	 * optional.  Logging and checks of the board go here.
	 */
	void (*selected)(struct cpld_mux *mux, u32 chan, u32 code, int tries,
			 int ret);
	void (*closed)(struct cpld_mux *mux, u32 chan, int tries, int ret);
	/*
	 * A mux whose select or close takes more than one register write:
	 * these do it in place of the code write, and nothing is cached, so
	 * every select writes.  Both or neither.
	 */
	int (*open)(struct cpld_mux *mux, u32 chan);
	int (*shut)(struct cpld_mux *mux, u32 chan);
};

struct cpld_mux {
	struct i2c_mux_core *muxc;
	const struct cpld_mux_desc *desc;
	struct cpld_data acc;		/* register access on the parent */
	u32 last_chan;			/* code last written; see below */
	s32 idle_state;
	void *priv;			/* the module's */
};

/* last_chan after a failed write: matches no code */
#define CPLD_MUX_UNKNOWN U32_MAX

/* SMBus back-end without the adapter lock, for a parent the core holds. */
extern const struct cpld_access cpld_access_smbus_unlocked;

/*
 * Allocates the mux of @dev on @parent (device managed) with the register
 * access @bus (for a CPLD client: cpld_access_smbus_unlocked).  idle_state
 * starts as disconnect.  Adapters are added by cpld_mux_add_adapters.
 */
struct cpld_mux *cpld_mux_alloc(struct device *dev, struct i2c_adapter *parent,
				const struct cpld_mux_desc *desc,
				const struct cpld_bus *bus, void *priv);

/*
 * Register access with the retry rule of @mux's descriptor; the parent
 * must be held (or unused by others).  *@tries gets the tries made.
 */
int cpld_mux_read(struct cpld_mux *mux, u32 reg, u32 *val, int *tries);
int cpld_mux_write(struct cpld_mux *mux, u32 reg, u32 val, int *tries);

/*
 * Opens @chan, or closes all after @chan; the idle step sets the idle state
 * after a transfer on @chan.  What the core's select and deselect do.
 */
int cpld_mux_select(struct cpld_mux *mux, u32 chan);
int cpld_mux_close(struct cpld_mux *mux, u32 chan);
/* Sets the mux to its idle state now: a channel, as it is, or closed. */
int cpld_mux_idle(struct cpld_mux *mux, u32 chan);

/*
 * One child adapter per channel, numbered from the descriptor's base_nr or
 * dynamically; on failure none stay (a fixed number that is taken is
 * logged).
 */
int cpld_mux_add_adapters(struct cpld_mux *mux);
void cpld_mux_del_adapters(struct cpld_mux *mux);

/*
 * The "idle_state" file: shows "%d\n"; a store takes -2, -1 or a channel,
 * holding the parent's segment lock while it sets the mux to it.
 */
ssize_t cpld_mux_idle_show(struct cpld_mux *mux, char *buf);
ssize_t cpld_mux_idle_store(struct cpld_mux *mux, const char *buf,
			    size_t count);

#endif /* CPLD_MUX_H */
