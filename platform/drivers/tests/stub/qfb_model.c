// SPDX-License-Identifier: GPL-2.0
/*
 * qfb_model: test-only model of the control FPGA's fabric-bus (QFB) window,
 * attached to the register-model registry at a physical range, so a driver
 * that maps that range through the frame's MMIO back-end is served by it.
 *
 * Registers (bus byte order, 32-bit big-endian as the driver sees them):
 * the control register at 0x2700000 starts a transaction in the slot of its
 * top byte and shows the first ready acknowledge (bit 25, bits 4-0 the slot,
 * bit 26 on error); the signal register at 0x2700010 shows slot presence
 * byte-swapped with the selected slot's write-FIFO depth in its low byte;
 * reading the result register at 0x2700020 takes the first ready
 * acknowledge and shows its data; the data window at 0x10000000 carries
 * the transaction.  Every slot has 64 KiB of memory by QFB address.
 *
 * debugfs (qfb_model/):
 *   ctl   "present MASK", "ack SLOT now|never|late N|other S|error",
 *         "fail SLOT N" (the next N transactions get no acknowledge),
 *         "fifo SLOT DEPTH", "set SLOT ADDR VALUE" (a 32-bit word,
 *         big-endian), "log on|off" (default on), "clear" (log and
 *         counters)
 *   log   "R|W slot addr bytes [value]" per data-window access
 *   mem   slot memory, slot * 0x10000 + (address & 0xffff), read-only
 *   busy  accesses other than signal-register reads
 *   txns, max_inflight
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/swab.h>
#include <linux/vmalloc.h>

#include <asm/unaligned.h>

#include "cpld_frame.h"
#include "regmodel.h"

#define QM_CTRL 0x2700000
#define QM_SIGNAL 0x2700010
#define QM_RESULT 0x2700020
#define QM_DATA 0x10000000u
#define QM_SLOTS 32
#define QM_MEM 0x10000
#define QM_QUEUE 64
#define QM_LOG 4096

static unsigned long start = 0x8000000000UL;
module_param(start, ulong, 0444);
MODULE_PARM_DESC(start, "Physical start of the modelled window");
static uint size = 0x18000000;
module_param(size, uint, 0444);
MODULE_PARM_DESC(size, "Length of the modelled window");

enum { QM_NOW, QM_NEVER, QM_LATE, QM_OTHER, QM_ERROR };

struct qm_ack {
	u32 slot;
	int countdown;	/* control reads before it shows */
	u32 status;
	u8 data[8];
};

static struct {
	struct cpld_model model;
	/*
	 * Everything below; never taken in interrupts.  Reads of the signal
	 * register see present, fifo and cur_slot without it.
	 */
	spinlock_t lock;
	u32 present;
	u8 mode[QM_SLOTS];
	u32 arg[QM_SLOTS];
	u32 fail[QM_SLOTS];
	u8 fifo[QM_SLOTS];
	u32 cur_slot, cur_hi;
	bool txn_open;
	struct qm_ack queue[QM_QUEUE];
	unsigned int queued;
	u8 result[12];
	u8 *mem;
	u32 busy, txns, max_inflight;
	bool log_off;
	char *log;
	size_t log_len;
	struct dentry *dir;
} qm;

static __printf(1, 2) void qm_log_add(const char *fmt, ...)
{
	va_list ap;

	if (qm.log_len >= QM_LOG * 32 - 64)
		return;
	va_start(ap, fmt);
	qm.log_len += vscnprintf(qm.log + qm.log_len, QM_LOG * 32 - qm.log_len,
				 fmt, ap);
	va_end(ap);
}

/* A log that is off costs an access no call. */
#define qm_log(...)						\
	do {							\
		if (!qm.log_off)				\
			qm_log_add(__VA_ARGS__);		\
	} while (0)

static u8 *qm_mem(u32 slot, u32 addr)
{
	return qm.mem + slot * QM_MEM + (addr & (QM_MEM - 1));
}

static void qm_queue(u32 slot, int countdown, u32 status, u32 addr)
{
	struct qm_ack *a;
	unsigned int i;

	if (qm.queued == QM_QUEUE) {	/* the oldest falls off */
		qm.queued--;
		memmove(qm.queue, qm.queue + 1, sizeof(qm.queue[0]) * qm.queued);
	}
	a = &qm.queue[qm.queued++];
	a->slot = slot;
	a->countdown = countdown;
	a->status = status | BIT(25) | slot;
	/* the result register holds the aligned word, bytes in their lanes */
	if ((addr & (QM_MEM - 1) & ~3u) <= QM_MEM - sizeof(a->data))
		memcpy(a->data, qm_mem(slot, addr & ~3u), sizeof(a->data));
	else	/* the second word wraps to the start of the slot's memory */
		for (i = 0; i < sizeof(a->data); i++)
			a->data[i] = *qm_mem(slot, (addr & ~3u) + i);
	if (qm.queued > qm.max_inflight)
		qm.max_inflight = qm.queued;
}

/* The first data access after a start is the transaction. */
static void qm_transaction(u32 addr)
{
	u32 s = qm.cur_slot;

	qm.txn_open = false;
	qm.txns++;
	if (qm.fail[s]) {
		qm.fail[s]--;
		return;
	}
	switch (qm.mode[s]) {
	case QM_NEVER:
		break;
	case QM_LATE:
		qm_queue(s, qm.arg[s], 0, addr);
		break;
	case QM_OTHER:
		qm_queue(qm.arg[s] % QM_SLOTS, 0, 0, addr);
		qm_queue(s, 0, 0, addr);
		break;
	case QM_ERROR:
		qm_queue(s, 0, BIT(26), addr);
		break;
	default:
		qm_queue(s, 0, 0, addr);
		break;
	}
}

static int qm_ready(void)
{
	unsigned int i;

	for (i = 0; i < qm.queued; i++)
		if (qm.queue[i].countdown <= 0)
			return i;
	return -1;
}

static u32 qm_bytes(const u8 *p, unsigned int width)
{
	u32 v = 0;
	unsigned int i;

	if (width == 4)
		return get_unaligned_le32(p);
	if (width == 2)
		return get_unaligned_le16(p);
	for (i = 0; i < width; i++)
		v |= (u32)p[i] << (8 * i);
	return v;
}

/* Driver-view value of a bus-order access of @width. */
static u32 qm_view(u32 val, unsigned int width)
{
	return width == 4 ? swab32(val) : width == 2 ? swab16(val) : val;
}

static int qm_read(struct cpld_model *m, u32 off, unsigned int width,
		   u32 *val)
{
	unsigned int i;
	int r = -1;

	/*
	 * The signal register's parts change one at a time, so any moment's
	 * view of them is one the bus could show: no lock.
	 */
	if (off == QM_SIGNAL) {
		*val = swab32((swab32(READ_ONCE(qm.present)) & ~0xFFu) |
			      READ_ONCE(qm.fifo[READ_ONCE(qm.cur_slot)]));
		return 0;
	}
	spin_lock(&qm.lock);
	qm.busy++;
	if (off == QM_CTRL) {
		/* every queued acknowledge comes one read nearer */
		for (i = 0; i < qm.queued; i++)
			if (--qm.queue[i].countdown <= 0 && r < 0)
				r = i;
		*val = swab32(r < 0 ? 0 : qm.queue[r].status);
	} else if (off >= QM_RESULT && off + width <= QM_RESULT + 12) {
		if (off < QM_RESULT + 4) {
			r = qm_ready();
			if (r >= 0) {
				memcpy(qm.result, qm.queue[r].data, 8);
				qm.queued--;
				if (r < qm.queued)
					memmove(qm.queue + r, qm.queue + r + 1,
						sizeof(qm.queue[0]) *
						(qm.queued - r));
			}
		}
		*val = qm_bytes(qm.result + off - QM_RESULT, width);
	} else if (off >= QM_DATA) {
		u32 addr = qm.cur_hi << 27 | (off - QM_DATA);

		qm_log("R %u %x %u\n", qm.cur_slot, addr, width);
		if (qm.txn_open)
			qm_transaction(addr);
		*val = 0;
	} else {
		*val = 0;
	}
	spin_unlock(&qm.lock);
	return 0;
}

static int qm_write(struct cpld_model *m, u32 off, unsigned int width,
		    u32 val)
{
	unsigned int i;

	spin_lock(&qm.lock);
	qm.busy++;
	if (off == QM_CTRL && width == 4) {
		u32 word = swab32(val);

		WRITE_ONCE(qm.cur_slot, word >> 27);
		qm.cur_hi = (word >> 16) & 0x1F;
		qm.txn_open = true;
	} else if (off >= QM_DATA) {
		u32 addr = qm.cur_hi << 27 | (off - QM_DATA);

		qm_log("W %u %x %u %x\n", qm.cur_slot, addr, width,
		       qm_view(val, width));
		for (i = 0; i < width; i++)
			*qm_mem(qm.cur_slot, addr + i) = val >> (8 * i);
		if (qm.txn_open)
			qm_transaction(addr);
	}
	spin_unlock(&qm.lock);
	return 0;
}

static const struct cpld_model_ops qm_ops = {
	.read = qm_read,
	.write = qm_write,
};

static ssize_t qm_ctl_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char buf[64], what[8] = "";
	u32 a = 0, b = 0, c = 0;
	int n, ret = count;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	spin_lock(&qm.lock);
	if (sscanf(buf, "present %x", &a) == 1) {
		WRITE_ONCE(qm.present, a);
	} else if (!strncmp(buf, "ack ", 4) &&
		   sscanf(buf, "ack %u %7s %u", &a, what, &b) >= 2 &&
		   a < QM_SLOTS) {
		n = sscanf(buf, "ack %u %7s %u", &a, what, &b);
		if (!strcmp(what, "now"))
			qm.mode[a] = QM_NOW;
		else if (!strcmp(what, "never"))
			qm.mode[a] = QM_NEVER;
		else if (!strcmp(what, "late") && n == 3)
			qm.mode[a] = QM_LATE;
		else if (!strcmp(what, "other") && n == 3)
			qm.mode[a] = QM_OTHER;
		else if (!strcmp(what, "error"))
			qm.mode[a] = QM_ERROR;
		else
			ret = -EINVAL;
		qm.arg[a] = b;
	} else if (sscanf(buf, "fail %u %u", &a, &b) == 2 && a < QM_SLOTS) {
		qm.fail[a] = b;
	} else if (sscanf(buf, "set %u %x %x", &a, &b, &c) == 3 &&
		   a < QM_SLOTS) {
		for (n = 0; n < 4; n++)
			*qm_mem(a, b + n) = c >> (24 - 8 * n);
	} else if (sscanf(buf, "fifo %u %u", &a, &b) == 2 && a < QM_SLOTS) {
		WRITE_ONCE(qm.fifo[a], b);
	} else if (!strncmp(buf, "log ", 4)) {
		qm.log_off = !strncmp(buf + 4, "off", 3);
	} else if (!strncmp(buf, "clear", 5)) {
		qm.log_len = 0;
		qm.busy = 0;
		qm.txns = 0;
		qm.max_inflight = 0;
		qm.queued = 0;
	} else {
		ret = -EINVAL;
	}
	spin_unlock(&qm.lock);
	return ret;
}

static const struct file_operations qm_ctl_fops = {
	.owner = THIS_MODULE,
	.write = qm_ctl_write,
};

static int qm_log_show(struct seq_file *m, void *v)
{

	spin_lock(&qm.lock);
	seq_write(m, qm.log, qm.log_len);
	spin_unlock(&qm.lock);
	return 0;
}

static int qm_log_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, qm_log_show, NULL, QM_LOG * 32 + PAGE_SIZE);
}

static const struct file_operations qm_log_fops = {
	.owner = THIS_MODULE,
	.open = qm_log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
};

static struct debugfs_blob_wrapper qm_mem_blob;

static int __init qm_init(void)
{
	int ret;

	spin_lock_init(&qm.lock);
	qm.model.ops = &qm_ops;
	qm.mem = vzalloc(QM_SLOTS * QM_MEM);
	qm.log = vzalloc(QM_LOG * 32);
	if (!qm.mem || !qm.log) {
		ret = -ENOMEM;
		goto out;
	}
	ret = regmodel_attach(&qm.model, CPLD_SPACE_MMIO, start, size);
	if (ret)
		goto out;
	/* the fabric-bus module's device that holds the window */
	ret = regmodel_add_holder("hvk11");
	if (ret) {
		regmodel_detach(&qm.model);
		goto out;
	}
	qm.dir = debugfs_create_dir("qfb_model", NULL);
	debugfs_create_file("ctl", 0200, qm.dir, NULL, &qm_ctl_fops);
	debugfs_create_file("log", 0400, qm.dir, NULL, &qm_log_fops);
	qm_mem_blob.data = qm.mem;
	qm_mem_blob.size = QM_SLOTS * QM_MEM;
	debugfs_create_blob("mem", 0400, qm.dir, &qm_mem_blob);
	debugfs_create_u32("busy", 0400, qm.dir, &qm.busy);
	debugfs_create_u32("txns", 0400, qm.dir, &qm.txns);
	debugfs_create_u32("max_inflight", 0400, qm.dir, &qm.max_inflight);
	return 0;
out:
	vfree(qm.mem);
	vfree(qm.log);
	return ret;
}

static void __exit qm_exit(void)
{
	debugfs_remove_recursive(qm.dir);
	regmodel_remove_holder("hvk11");
	regmodel_detach(&qm.model);
	vfree(qm.mem);
	vfree(qm.log);
}

module_init(qm_init);
module_exit(qm_exit);
MODULE_DESCRIPTION("Test-only model of the fabric-bus window of a control FPGA");
MODULE_LICENSE("GPL");
