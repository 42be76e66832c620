// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel-loop floors of the register benchmarks (bench/kmod_*): the register
 * sequence a driver's transfer issues, run from a bare loop in the kernel
 * on the same window the driver uses, through the same accessor, with no
 * lock, no transfer logic beyond the sequence's own checks and no system
 * call per access.  A write to debugfs bench_floor/run runs one loop; a read
 * gives "<N> reads <us> us <rate>/s" of the loop alone (the window is set up
 * before the clock starts), as kmodtool prints its rates, or "error <errno>".
 *
 *   mrqk MASTER PORT SWITCH CH ADDR N
 *	the switchboard FPGA's byte-wise master MASTER in BAR 0 of the first
 *	10ee:7021 device: channel CH of the switch at SWITCH (hex) selected
 *	once, then N times eight 32-byte I2C-block reads of ADDR (hex) for
 *	port id PORT
 *   fpga PATH BASE N
 *	the FPGA I2C master at BASE (hex) of the register device PATH through the
 *	pcie-mode accessor: N 256-byte reads from a 2-byte address 0 at 0x50,
 *	each a busy check and two 128-byte bus reads
 *   qfb PHYS SIZE SLOT ADDR N
 *	N 4-byte reads of ADDR on SLOT of the fabric-bus window of SIZE bytes
 *	at PHYS (PHYS, SIZE and ADDR hex): signal, flush check, start, data
 *	access, acknowledge, result
 *
 * Test-only; never part of a deliverable.
 */
#include <linux/debugfs.h>
#include <linux/io.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "cpld_frame.h"
#include "regmodel.h"

#define BF_POLLS 100000		/* status polls before a sequence gives up */

static struct platform_device *bf_pdev;

/*
 * The floor's device carries the model's map of the MMIO window at @phys,
 * as a driver's device does, so the loop reaches the model the same way;
 * dropped with the run's resources.
 */
static int bf_give_map(resource_size_t phys)
{
	char name[32];

	snprintf(name, sizeof(name), "mmio@0x%llx", (unsigned long long)phys);
	return regmodel_attach_map(&bf_pdev->dev, name, CPLD_SPACE_MMIO, phys);
}
static struct dentry *bf_dir;
static DEFINE_MUTEX(bf_lock);	/* one loop at a time, and its result */
static char bf_result[64] = "none\n";

static const struct cpld_desc bf_desc = {
	.tag = "bench_floor: ",
	.priv_size = sizeof(struct cpld_data),
};

/* --- switchboard master (CR, SR, DR at base + 4, 8, 12) ----------------- */

#define MQ_PORT 0x10
#define MQ_CR 0x04
#define MQ_SR 0x08
#define MQ_DR 0x0c
#define MQ_SR_RXAK 0x01
#define MQ_SR_MIF 0x02
#define MQ_SR_MAL 0x10
#define MQ_SR_MCF 0x80

struct mq {
	struct cpld_data *regs;
	u32 base;
	u32 cr;
};

static int mq_rd(struct mq *m, u32 reg, u32 *v)
{
	return cpld_window_read(m->regs, m->base + reg, 4, v);
}

static int mq_wr(struct mq *m, u32 reg, u32 v)
{
	return cpld_window_write(m->regs, m->base + reg, 4, v);
}

static int mq_cr(struct mq *m, u32 cr)
{
	m->cr = cr;
	return mq_wr(m, MQ_CR, cr);
}

/* The byte wait: SR polled, read again and cleared, then judged. */
static int mq_wait(struct mq *m, bool writing)
{
	int polls = BF_POLLS;
	u32 sr;

	do {
		if (mq_rd(m, MQ_SR, &sr))
			return -EIO;
		if (!--polls)
			return -ETIMEDOUT;
	} while (!(sr & MQ_SR_MIF) && (writing || !(sr & MQ_SR_MCF)));
	if (mq_rd(m, MQ_SR, &sr) || mq_wr(m, MQ_SR, 0))
		return -EIO;
	if (!(sr & MQ_SR_MCF) || (sr & MQ_SR_MAL) ||
	    (writing && (sr & MQ_SR_RXAK)))
		return -EIO;
	return 0;
}

static int mq_send(struct mq *m, u32 byte)
{
	return mq_wr(m, MQ_DR, byte) || mq_wait(m, true) ? -EIO : 0;
}

static int mq_start(struct mq *m, u32 port, u32 addr)
{
	if (mq_wr(m, MQ_PORT, port) || mq_wr(m, MQ_SR, 0) ||
	    mq_cr(m, 0x70) || mq_cr(m, m->cr | 0x80))
		return -EIO;
	return mq_send(m, addr);
}

static int mq_block_read(struct mq *m, u32 port, u32 addr, u32 cmd, u8 *buf,
			 int len)
{
	u32 v;
	int i;

	if (mq_start(m, port, addr << 1) || mq_send(m, cmd) ||
	    mq_cr(m, m->cr & ~0x80u) || mq_cr(m, 0x74) ||
	    mq_cr(m, m->cr | 0x80) || mq_send(m, addr << 1 | 1) ||
	    mq_cr(m, 0xe0) || mq_rd(m, MQ_DR, &v))
		return -EIO;
	for (i = 0; i < len; i++) {
		if (mq_wait(m, false) ||
		    (i == len - 2 && mq_cr(m, m->cr | 0x08)) ||
		    (i == len - 1 && mq_cr(m, m->cr & ~0x20u)) ||
		    mq_rd(m, MQ_DR, &v))
			return -EIO;
		buf[i] = v;
	}
	return mq_wr(m, MQ_CR, 0x80);
}

static int bf_mrqk(const char *args, long *n, u64 *ns)
{
	unsigned int master, port, sw, ch, addr, off;
	struct cpld_bus bus = { .ops = &cpld_access_mmio };
	struct pci_dev *pdev;
	struct cpld_data regs;
	struct mq m = { .regs = &regs };
	u8 buf[32];
	u64 t0;
	long k;
	int ret;

	if (sscanf(args, "%u %u %x %u %x %ld", &master, &port, &sw, &ch, &addr,
		   n) != 6 || *n <= 0 || ch > 7)
		return -EINVAL;
	pdev = pci_get_device(0x10ee, 0x7021, NULL);
	if (!pdev)
		return -ENODEV;
	bus.phys = pci_resource_start(pdev, 0);
	bus.size = pci_resource_len(pdev, 0);
	bus.mmio = pci_iomap(pdev, 0, 0);
	ret = -ENOMEM;
	if (!bus.mmio)
		goto put;
	ret = bf_give_map(bus.phys) ?:
	      cpld_bus_init(&bf_pdev->dev, &regs, &bf_desc, &bus);
	if (ret)
		goto unmap;
	m.base = master * 0x100;
	ret = -EINVAL;
	if (m.base + MQ_PORT + 4 > bus.size)
		goto unmap;
	/* the channel, as a send-byte transaction to the switch */
	t0 = ktime_get_ns();
	ret = mq_start(&m, port, sw << 1) ?: mq_send(&m, 1u << ch) ?:
	      mq_cr(&m, m.cr & ~0x20u) ?: mq_wr(&m, MQ_CR, 0x80);
	for (k = 0; !ret && k < *n; k++)
		for (off = 0; !ret && off < 256; off += 32)
			ret = mq_block_read(&m, port, addr, off, buf, 32);
	*ns = ktime_get_ns() - t0;
unmap:
	pci_iounmap(pdev, bus.mmio);
put:
	pci_dev_put(pdev);
	return ret;
}

/* --- FPGA I2C master on a register device -------------------------------- */

typedef int (*bf_path_fn)(const char *path, u32 offset, u8 *buf, size_t count);

struct fm {
	bf_path_fn rd, wr;
	const char *path;
	u32 base;
};

static int fm_put(struct fm *f, u32 reg, u32 v, int len)
{
	u8 b[4] = { v, v >> 8, v >> 16, v >> 24 };

	return f->wr(f->path, f->base + reg, b, len) == len ? 0 : -EIO;
}

static int fm_status(struct fm *f, u8 *st)
{
	return f->rd(f->path, f->base + 0x3c, st, 1) == 1 ? 0 : -EIO;
}

static int fm_read256(struct fm *f, u8 *buf)
{
	int half, polls;
	u8 st;

	/* the busy check opens the transfer, then two bus reads */
	if (fm_status(f, &st) || (st & 2))
		return -EIO;
	for (half = 0; half < 2; half++) {
		if (fm_put(f, 0x1c, 0x50, 1) || fm_put(f, 0x20, half * 0x80, 2) ||
		    fm_put(f, 0x34, 128, 4) || fm_put(f, 0x30, 2, 1) ||
		    fm_put(f, 0x38, 3, 1))
			return -EIO;
		polls = BF_POLLS;
		do {
			if (fm_status(f, &st))
				return -EIO;
			if (!--polls)
				return -ETIMEDOUT;
		} while (st & 2);
		if (fm_status(f, &st) || (st & 1))
			return -EIO;
		if (f->rd(f->path, f->base + 0x80, buf + half * 0x80, 128) != 128)
			return -EIO;
	}
	return 0;
}

static int bf_fpga(const char *args, long *n, u64 *ns)
{
	char path[64];
	struct fm f = { .path = path };
	u8 *buf;
	u64 t0;
	long k;
	int ret = 0;

	if (sscanf(args, "%63s %x %ld", path, &f.base, n) != 3 || *n <= 0)
		return -EINVAL;
	f.rd = (bf_path_fn)__symbol_get("pcie_device_func_read");
	f.wr = (bf_path_fn)__symbol_get("pcie_device_func_write");
	buf = kmalloc(256, GFP_KERNEL);
	if (!f.rd || !f.wr || !buf)
		ret = f.rd && f.wr ? -ENOMEM : -ENODEV;
	t0 = ktime_get_ns();
	for (k = 0; !ret && k < *n; k++)
		ret = fm_read256(&f, buf);
	*ns = ktime_get_ns() - t0;
	kfree(buf);
	if (f.rd)
		symbol_put(pcie_device_func_read);
	if (f.wr)
		symbol_put(pcie_device_func_write);
	return ret;
}

/* --- fabric-bus window ---------------------------------------------------- */

#define QB_CTRL 0x2700000
#define QB_SIGNAL 0x2700010
#define QB_RESULT 0x2700020
#define QB_DATA 0x10000000u
#define QB_DATA_MASK 0x7FFFFFFu
#define QB_ACK BIT(25)
#define QB_ERR (BIT(26) | BIT(6))

static int qb_read4(struct cpld_data *r, u32 slot, u32 addr, u32 *out)
{
	u32 word = ((0x01 | slot << 3) << 24) | ((0xE0 | addr >> 27) << 16) |
		   0xFF00;
	int polls = BF_POLLS;
	u32 st, v;

	/* slot present, no acknowledge left over, start, data, wait, result */
	if (cpld_window_read(r, QB_SIGNAL, 4, &v) || !(swab32(v) & BIT(slot)))
		return -ENODEV;
	if (cpld_window_read(r, QB_CTRL, 4, &st))
		return -EIO;
	if ((st & QB_ACK) && cpld_window_read(r, QB_RESULT, 4, &v))
		return -EIO;
	if (cpld_window_write(r, QB_CTRL, 4, word) ||
	    cpld_window_read(r, QB_DATA + (addr & QB_DATA_MASK), 4, &v))
		return -EIO;
	do {
		if (cpld_window_read(r, QB_CTRL, 4, &st))
			return -EIO;
		if (!--polls)
			return -ETIMEDOUT;
	} while (!(st & QB_ACK));
	if (st & QB_ERR)
		return -EIO;
	return cpld_window_read(r, QB_RESULT + (addr & 3), 4, out);
}

static int bf_qfb(const char *args, long *n, u64 *ns)
{
	struct cpld_bus bus = { .ops = &cpld_access_mmio, .big_endian = true };
	unsigned long long phys;
	struct cpld_data regs;
	u32 size, slot, addr, v;
	u64 t0;
	long k;
	int ret;

	if (sscanf(args, "%llx %x %u %x %ld", &phys, &size, &slot, &addr,
		   n) != 5 || *n <= 0 || slot >= 32 ||
	    QB_RESULT + 8 > size ||
	    (u64)QB_DATA + (addr & QB_DATA_MASK) + 4 > size)
		return -EINVAL;
	bus.phys = phys;
	bus.size = size;
	bus.mmio = ioremap(phys, size);
	if (!bus.mmio)
		return -ENOMEM;
	ret = bf_give_map(phys) ?:
	      cpld_bus_init(&bf_pdev->dev, &regs, &bf_desc, &bus);
	t0 = ktime_get_ns();
	for (k = 0; !ret && k < *n; k++)
		ret = qb_read4(&regs, slot, addr, &v);
	*ns = ktime_get_ns() - t0;
	iounmap(bus.mmio);
	return ret;
}

/* --- debugfs --------------------------------------------------------------- */

static ssize_t bf_run_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	static const struct {
		const char *name;
		int (*run)(const char *args, long *n, u64 *ns);
	} loops[] = { { "mrqk", bf_mrqk }, { "fpga", bf_fpga }, { "qfb", bf_qfb } };
	char cmd[128], *args;
	void *group;
	u64 ns = 0;
	long n = 0;
	int i, ret = -EINVAL;

	if (count >= sizeof(cmd))
		return -EINVAL;
	if (copy_from_user(cmd, ubuf, count))
		return -EFAULT;
	cmd[count] = 0;
	args = strchr(cmd, ' ');
	if (!args)
		return -EINVAL;
	*args++ = 0;
	mutex_lock(&bf_lock);
	for (i = 0; i < ARRAY_SIZE(loops); i++) {
		if (strcmp(cmd, loops[i].name))
			continue;
		/* what the frame's window sets up is dropped after the run */
		group = devres_open_group(&bf_pdev->dev, NULL, GFP_KERNEL);
		if (!group) {
			ret = -ENOMEM;
			break;
		}
		ret = loops[i].run(args, &n, &ns);
		devres_release_group(&bf_pdev->dev, group);
		break;
	}
	if (ret)
		snprintf(bf_result, sizeof(bf_result), "error %d\n", ret);
	else
		snprintf(bf_result, sizeof(bf_result), "%ld reads %llu us %llu/s\n",
			 n, div_u64(ns, 1000), ns ? div64_u64(n * NSEC_PER_SEC, ns) : 0);
	mutex_unlock(&bf_lock);
	return ret ? ret : count;
}

static ssize_t bf_run_read(struct file *file, char __user *ubuf, size_t count,
			   loff_t *ppos)
{
	ssize_t ret;

	mutex_lock(&bf_lock);
	ret = simple_read_from_buffer(ubuf, count, ppos, bf_result,
				      strlen(bf_result));
	mutex_unlock(&bf_lock);
	return ret;
}

static const struct file_operations bf_run_fops = {
	.owner = THIS_MODULE,
	.read = bf_run_read,
	.write = bf_run_write,
	.llseek = default_llseek,
};

static int __init bf_init(void)
{
	bf_pdev = platform_device_register_simple("bench_floor", -1, NULL, 0);
	if (IS_ERR(bf_pdev))
		return PTR_ERR(bf_pdev);
	bf_dir = debugfs_create_dir("bench_floor", NULL);
	debugfs_create_file("run", 0600, bf_dir, NULL, &bf_run_fops);
	return 0;
}

static void __exit bf_exit(void)
{
	debugfs_remove_recursive(bf_dir);
	platform_device_unregister(bf_pdev);
}

module_init(bf_init);
module_exit(bf_exit);
MODULE_DESCRIPTION("Kernel-loop floors of the register benchmarks (test only)");
MODULE_LICENSE("GPL");
