// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k10: channel select and release of the PZMF CPLD mux.  The routines
 * write the channel's select or release value into its CPLD register; with
 * the cache on, a select of the channel still selected makes no transfer.
 * The core's previous routines come back at unload.
 */
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/module.h>

#include "pzmf_core.h"

static PZMF_CPLDMUX_OPS pzmf_cpldmux_saved;

/*
 * The mux core holds the parent adapter across select and release, so the
 * write goes through the I2C core's unlocked SMBus transfer.
 */
static int pzmf_cpldmux_write(CPLDMUX_PRIV_DATA *pd, const char *op, u32 chan,
			      bool open)
{
	struct i2c_client *cpld = pd->data.cpld;
	CPLDMUX_CHAN_DATA *c;
	union i2c_smbus_data d;

	if (chan >= pd->data.num_chan) {
		pr_err("%s: wrong channel number %d, supported channels %d\n",
		       op, chan, pd->data.num_chan);
		return 0;
	}
	c = &pd->data.chan_data[chan];
	d.byte = open ? c->cpld_sel : c->cpld_desel;
	return __i2c_smbus_xfer(cpld->adapter, cpld->addr, cpld->flags,
				I2C_SMBUS_WRITE, c->cpld_offset,
				I2C_SMBUS_BYTE_DATA, &d);
}

static int pzmf_cpldmux_select(struct i2c_mux_core *muxc, u32 chan)
{
	CPLDMUX_PRIV_DATA *pd = i2c_mux_priv(muxc);
	int ret;

	if (chan < pd->data.num_chan && pd->data.chan_cache == 1 &&
	    chan == pd->last_chan)
		return 0;
	ret = pzmf_cpldmux_write(pd, __func__, chan, true);
	/* only a channel really selected may be skipped next time */
	if (!ret && chan < pd->data.num_chan)
		pd->last_chan = chan;
	return ret;
}

/* A release closes the channel: the next select must open it again. */
static int pzmf_cpldmux_deselect(struct i2c_mux_core *muxc, u32 chan)
{
	CPLDMUX_PRIV_DATA *pd = i2c_mux_priv(muxc);

	if (chan < pd->data.num_chan)
		pd->last_chan = U32_MAX;
	return pzmf_cpldmux_write(pd, __func__, chan, false);
}

static int __init pzmf_k10_init(void)
{
	pzmf_cpldmux_saved = pzmf_cpldmux_ops;
	pzmf_cpldmux_ops.select = pzmf_cpldmux_select;
	pzmf_cpldmux_ops.deselect = pzmf_cpldmux_deselect;
	return 0;
}

static void __exit pzmf_k10_exit(void)
{
	pzmf_cpldmux_ops = pzmf_cpldmux_saved;
}

module_init(pzmf_k10_init);
module_exit(pzmf_k10_exit);

MODULE_DESCRIPTION("PZMF CPLD mux channel select");
MODULE_LICENSE("GPL");
