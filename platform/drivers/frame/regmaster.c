// SPDX-License-Identifier: GPL-2.0
/*
 * Register-master adapter frame: register access and status polling with a
 * time budget, for FPGA master engines.
 */
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/lockdep.h>

#include "regmaster.h"

// Accesses registers relative to a master's base and polls one until a masked condition holds,
// with the caller keeping the master's lock throughout.
int regmaster_read(const struct regmaster *m, u32 reg, u32 *val)
{
	lockdep_assert_held(m->lock);
	return cpld_read_locked(m->regs, m->base + reg, 4, val);
}

int regmaster_write(const struct regmaster *m, u32 reg, u32 val)
{
	lockdep_assert_held(m->lock);
	return cpld_write_locked(m->regs, m->base + reg, 4, val);
}

int regmaster_poll(const struct regmaster *m, const struct regmaster_wait *w,
		   u32 *status)
{
	unsigned int i;
	u32 v = 0;
	int ret;

	for (i = 0; i < w->tries; i++) {
		if (i) {
			if (w->atomic)
				udelay(w->step_us);
			else
				usleep_range(w->step_us, 2 * w->step_us);
		}
		ret = regmaster_read(m, w->reg, &v);
		if (ret)
			return ret;
		// With until_set, one masked bit is enough (status 0x4, mask 0x6); otherwise all masked
		// bits must be clear.
		if (!!(v & w->mask) == w->until_set) {
			*status = v;
			if (w->settle_us)
				fsleep(w->settle_us);
			return 0;
		}
	}
	*status = v;
	// *status holds the last value read, or 0 if tries was 0.
	return -ETIMEDOUT;
}
