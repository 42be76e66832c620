// SPDX-License-Identifier: GPL-2.0
/*
 * spi_oc_model: test-only model of an FPGA SPI master block (eight data
 * bytes per command) in a register-model window, with an SPI FPGA slave
 * on chip select 0 that speaks 0x03/0x02, a 2-byte address and data.
 * Never part of a deliverable.
 *
 * The block's register n is the 32-bit word at base + 4n: 0 control, 1
 * status (bit 1 busy), 2 counts (bits 3-0 bytes to send, 7-4 bytes
 * clocked), 3 command (bits 7-5 chip select, bit 1 start, bit 0 select
 * active), 4-11 data.  A start clocks the bytes at once: the sent ones
 * first, then zeros, whose answers land in the data registers from 4 on.
 * A command write without start selects or releases the chip, which
 * begins or ends the slave's frame.
 *
 * debugfs (spi_oc_model/):
 *   attach  "<window> <base hex>"
 *   mem     the slave's 64 KiB of registers
 *   stuck   nonzero: the status shows busy
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include "regmodel.h"

#define SOM_MEM 0x10000

static char som_window[16];
static u32 som_base, som_stuck;
static u8 *som_mem;
static unsigned int som_frame_pos;	/* bytes of the frame so far */
static u8 som_cmd;
static u32 som_addr;
static bool som_selected;
static struct dentry *som_dir;

static u32 *som_reg(struct regmodel_window *w, int n)
{
	return (u32 *)&w->regs[som_base + 4 * n];
}

/* One byte clocked on the slave: what it answers. */
static u8 som_clock(u8 mosi)
{
	unsigned int pos = som_frame_pos++;
	u8 miso = 0;

	if (pos == 0)
		som_cmd = mosi;
	else if (pos <= 2)
		som_addr = (som_addr << 8 | mosi) & 0xffff;
	else if (som_cmd == 0x02)
		som_mem[som_addr++ % SOM_MEM] = mosi;
	else if (som_cmd == 0x03)
		miso = som_mem[som_addr++ % SOM_MEM];
	return miso;
}

static void som_read(struct regmodel_window *w, u32 off, unsigned int width)
{
	if (off == som_base + 4)
		*som_reg(w, 1) = READ_ONCE(som_stuck) ? 2 : 0;
}

static void som_write(struct regmodel_window *w, u32 off, unsigned int width,
		      u32 val)
{
	u32 count, send, total, k;
	u8 miso;

	if (off != som_base + 12)
		return;
	if (!(val & 2)) {
		/* chip select 0 alone has a slave */
		som_selected = (val & 1) && !(val >> 5 & 7);
		som_frame_pos = 0;
		som_addr = 0;
		return;
	}
	count = *som_reg(w, 2);
	send = count & 0xf;
	total = count >> 4 & 0xf;
	for (k = 0; k < total && k < 16; k++) {
		miso = som_selected ? som_clock(k < send ? *som_reg(w, 4 + k) : 0) :
				      0xff;
		if (k >= send && k - send < 8)
			*som_reg(w, 4 + k - send) = miso;
	}
	*som_reg(w, 3) = val & ~2u;
}

static const struct regmodel_hooks som_hooks = {
	.read = som_read,
	.write = som_write,
};

static ssize_t som_attach_write(struct file *file, const char __user *ubuf,
				size_t count, loff_t *ppos)
{
	struct regmodel_window *w;
	char buf[40], name[16];
	u32 base;

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = '\0';
	if (sscanf(buf, "%15s %x", name, &base) != 2 || som_window[0])
		return -EINVAL;
	w = regmodel_by_name(name);
	if (!w || w->hooks || base + 48 > w->size)
		return -ENODEV;
	mutex_lock(&w->lock);
	som_base = base;
	w->hooks = &som_hooks;
	mutex_unlock(&w->lock);
	strscpy(som_window, name, sizeof(som_window));
	return count;
}

static const struct file_operations som_attach_fops = {
	.owner = THIS_MODULE,
	.write = som_attach_write,
};

static ssize_t som_mem_read(struct file *f, char __user *u, size_t c,
			    loff_t *p)
{
	return simple_read_from_buffer(u, c, p, som_mem, SOM_MEM);
}

static ssize_t som_mem_write(struct file *f, const char __user *u, size_t c,
			     loff_t *p)
{
	return simple_write_to_buffer(som_mem, SOM_MEM, p, u, c);
}

static const struct file_operations som_mem_fops = {
	.owner = THIS_MODULE,
	.read = som_mem_read,
	.write = som_mem_write,
	.llseek = default_llseek,
};

static int __init som_init(void)
{
	som_mem = vzalloc(SOM_MEM);
	if (!som_mem)
		return -ENOMEM;
	som_dir = debugfs_create_dir("spi_oc_model", NULL);
	debugfs_create_file("attach", 0200, som_dir, NULL, &som_attach_fops);
	debugfs_create_file("mem", 0600, som_dir, NULL, &som_mem_fops);
	debugfs_create_u32("stuck", 0600, som_dir, &som_stuck);
	return 0;
}

static void __exit som_exit(void)
{
	struct regmodel_window *w = som_window[0] ? regmodel_by_name(som_window) : NULL;

	if (w) {
		mutex_lock(&w->lock);
		w->hooks = NULL;
		mutex_unlock(&w->lock);
	}
	debugfs_remove_recursive(som_dir);
	vfree(som_mem);
}

module_init(som_init);
module_exit(som_exit);
MODULE_DESCRIPTION("test model of an FPGA SPI master block");
MODULE_LICENSE("GPL");
