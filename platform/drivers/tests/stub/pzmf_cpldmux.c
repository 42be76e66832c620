// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_cpldmux_driver: test stand-in of the PZMF core's CPLD mux.  At load
 * it puts a parent-locked mux on adapter parent_bus whose channels are
 * opened by a CPLD at cpld_addr on that adapter, and calls the exported
 * routine record pzmf_cpldmux_ops for every select and release.  Its own
 * default routines write the channel's select or release value and log
 * "pzmf_cpldmux: default select|deselect <chan>".  Never part of a
 * deliverable.
 *
 * Parameters: parent_bus, cpld_addr, num_chan, chan_cache, offset (select
 * register), sel and desel (values per channel; default chan + 1 and 0).
 *
 * debugfs (pzmf_cpldmux/):
 *   call       "select <c>" or "deselect <c>" calls the routine with the
 *              parent adapter held; a read gives the last result
 *   last_chan  the private data's last channel
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "pzmf_core.h"

static int parent_bus = -1;
module_param(parent_bus, int, 0444);
static ushort cpld_addr = 0x64;
module_param(cpld_addr, ushort, 0444);
static int num_chan = 4;
module_param(num_chan, int, 0444);
static int chan_cache;
module_param(chan_cache, int, 0444);
static int offset = 0x10;
module_param(offset, int, 0444);
static int sel[CPLDMUX_MAX_CHAN];
static int nsel;
module_param_array(sel, int, &nsel, 0444);
static int desel[CPLDMUX_MAX_CHAN];
static int ndesel;
module_param_array(desel, int, &ndesel, 0444);

static struct platform_device *pzmux_pdev;
static struct i2c_mux_core *pzmux_core;
static struct i2c_client *pzmux_cpld;
static struct dentry *pzmux_dir;
static int pzmux_result;

static int pzmux_default_write(struct i2c_mux_core *muxc, u32 chan, bool open)
{
	CPLDMUX_PRIV_DATA *pd = i2c_mux_priv(muxc);
	CPLDMUX_CHAN_DATA *c;
	union i2c_smbus_data d;
	int ret;

	pr_info("pzmf_cpldmux: default %s %u\n", open ? "select" : "deselect",
		chan);
	if (chan >= pd->data.num_chan)
		return 0;
	c = &pd->data.chan_data[chan];
	d.byte = open ? c->cpld_sel : c->cpld_desel;
	ret = __i2c_smbus_xfer(pd->data.cpld->adapter, pd->data.cpld->addr, 0,
			       I2C_SMBUS_WRITE, c->cpld_offset,
			       I2C_SMBUS_BYTE_DATA, &d);
	if (!ret && open)
		pd->last_chan = chan;
	return ret < 0 ? ret : 0;
}

static int pzmux_default_select(struct i2c_mux_core *muxc, u32 chan)
{
	return pzmux_default_write(muxc, chan, true);
}

static int pzmux_default_deselect(struct i2c_mux_core *muxc, u32 chan)
{
	return pzmux_default_write(muxc, chan, false);
}

PZMF_CPLDMUX_OPS pzmf_cpldmux_ops = {
	.select = pzmux_default_select,
	.deselect = pzmux_default_deselect,
};
EXPORT_SYMBOL(pzmf_cpldmux_ops);

static int pzmux_select(struct i2c_mux_core *muxc, u32 chan)
{
	return pzmf_cpldmux_ops.select ? pzmf_cpldmux_ops.select(muxc, chan) : 0;
}

static int pzmux_deselect(struct i2c_mux_core *muxc, u32 chan)
{
	return pzmf_cpldmux_ops.deselect ?
		pzmf_cpldmux_ops.deselect(muxc, chan) : 0;
}

static ssize_t pzmux_call_write(struct file *f, const char __user *ubuf,
				size_t len, loff_t *ppos)
{
	char buf[32], op[12];
	u32 chan;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	if (sscanf(buf, "%11s %u", op, &chan) != 2)
		return -EINVAL;
	i2c_lock_bus(pzmux_core->parent, I2C_LOCK_ROOT_ADAPTER);
	if (!strcmp(op, "select"))
		pzmux_result = pzmux_select(pzmux_core, chan);
	else if (!strcmp(op, "deselect"))
		pzmux_result = pzmux_deselect(pzmux_core, chan);
	else
		len = -EINVAL;
	i2c_unlock_bus(pzmux_core->parent, I2C_LOCK_ROOT_ADAPTER);
	return len;
}

static ssize_t pzmux_call_read(struct file *f, char __user *ubuf, size_t len,
			       loff_t *ppos)
{
	char buf[16];
	int n = scnprintf(buf, sizeof(buf), "%d\n", pzmux_result);

	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations pzmux_call_fops = {
	.write = pzmux_call_write,
	.read = pzmux_call_read,
};

static int __init pzmux_init(void)
{
	struct i2c_adapter *parent;
	CPLDMUX_PRIV_DATA *pd;
	int i, ret;

	if (num_chan < 1 || num_chan > CPLDMUX_MAX_CHAN)
		return -EINVAL;
	parent = i2c_get_adapter(parent_bus);
	if (!parent)
		return -ENODEV;
	pzmux_pdev = platform_device_register_simple("pzmf_cpldmux", -1, NULL, 0);
	if (IS_ERR(pzmux_pdev)) {
		ret = PTR_ERR(pzmux_pdev);
		goto put;
	}
	pzmux_cpld = i2c_new_dummy_device(parent, cpld_addr);
	if (IS_ERR(pzmux_cpld)) {
		ret = PTR_ERR(pzmux_cpld);
		goto pdev;
	}
	pzmux_core = i2c_mux_alloc(parent, &pzmux_pdev->dev, num_chan,
				   sizeof(*pd), 0, pzmux_select, pzmux_deselect);
	if (!pzmux_core) {
		ret = -ENOMEM;
		goto cpld;
	}
	pd = i2c_mux_priv(pzmux_core);
	pd->parent = parent;
	pd->last_chan = U32_MAX;
	pd->data.parent_bus = parent_bus;
	pd->data.num_chan = num_chan;
	pd->data.chan_cache = chan_cache;
	pd->data.cpld = pzmux_cpld;
	for (i = 0; i < num_chan; i++) {
		CPLDMUX_CHAN_DATA *c = &pd->data.chan_data[i];

		c->chan_num = i;
		c->cpld_devaddr = cpld_addr;
		c->cpld_offset = offset;
		c->cpld_sel = i < nsel ? sel[i] : i + 1;
		c->cpld_desel = i < ndesel ? desel[i] : 0;
	}
	for (i = 0; i < num_chan; i++) {
		ret = i2c_mux_add_adapter(pzmux_core, 0, i, 0);
		if (ret)
			goto del;
	}
	pzmux_dir = debugfs_create_dir("pzmf_cpldmux", NULL);
	debugfs_create_file("call", 0600, pzmux_dir, NULL, &pzmux_call_fops);
	debugfs_create_u32("last_chan", 0400, pzmux_dir, &pd->last_chan);
	return 0;
del:
	i2c_mux_del_adapters(pzmux_core);
cpld:
	i2c_unregister_device(pzmux_cpld);
pdev:
	platform_device_unregister(pzmux_pdev);
put:
	i2c_put_adapter(parent);
	return ret;
}

static void __exit pzmux_exit(void)
{
	struct i2c_adapter *parent = pzmux_core->parent;

	debugfs_remove_recursive(pzmux_dir);
	i2c_mux_del_adapters(pzmux_core);
	i2c_unregister_device(pzmux_cpld);
	platform_device_unregister(pzmux_pdev);
	i2c_put_adapter(parent);
}

module_init(pzmux_init);
module_exit(pzmux_exit);

MODULE_DESCRIPTION("Test stand-in of the PZMF core CPLD mux");
MODULE_LICENSE("GPL");
