// SPDX-License-Identifier: GPL-2.0
/*
 * hvk11: fabric-bus (QFB) access device of maker A's chassis.
 *
 * User space reaches the switch chips of the fabric modules through a
 * character device whose ioctls enumerate the fabric devices and run QFB
 * reads and writes over a window of the control FPGA that it names at run
 * time.  The window's registers are reached through the attribute frame's
 * MMIO back-end (32-bit, big-endian); this module's own bus and slot locks
 * serialise the accesses in its place of the frame's update lock.
 */
#include <linux/atomic.h>
#include <linux/capability.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/swab.h>
#include <linux/uaccess.h>

#include <asm/unaligned.h>

#include "cpld_frame.h"

// Carries register reads and writes from ioctls to switch chips in numbered slots through a mapped
// FPGA window. HALVO_QFB_INIT must map the window before a transaction can succeed, and
// HALVO_DEV_SETUP records the slot and base addresses that the LUHDE register commands use. A raw
// transaction checks the slot, flushes an old acknowledge, writes the control word, touches the
// data window and, where needed, polls for the acknowledge. In parallel mode each slot has a lock
// and the bus lock is dropped during the wait; otherwise the bus lock covers a read entirely.
// Transaction failures are returned in rc, not as an errno.
#define HVK11_NAME "hvk11"
#define HVK11_MAJOR 119
#define HALVO_NDEV 18
// A slot number is five bits wide in both the control word and the status word, so 32 is the limit
// of the format.
#define QFB_SLOTS 32
#define QFB_MSG_BUDGET 100
#define QFB_FAIL_LOGS 20

/* FPGA window */
#define QFB_CTRL 0x2700000
#define QFB_SIGNAL 0x2700010
#define QFB_RESULT 0x2700020
// An 8-byte result takes two words from QFB_RESULT, so the mapping must reach at least 0x2700028.
#define QFB_REGS_END (QFB_RESULT + 8)
#define QFB_DATA 0x10000000u
// An address is split: the low 27 bits choose the place in the data window and the top five bits
// go into the control word. Address 0x18013000 gives window offset 0x10013000 and upper part 3.
#define QFB_DATA_MASK 0x7FFFFFFu

#define QFB_ACK BIT(25)
// Either bit makes an acknowledged transaction count as failed.
#define QFB_ERR (BIT(26) | BIT(6))
#define QFB_ACK_SLOT 0x1F
// In bytes. A write waits until its own size fits, so a 4-byte write goes out only at a depth
// below 44.
#define QFB_FIFO_SIZE 48
#define QFB_POLL_NS 320
#define QFB_BUDGET_NS (25 * NSEC_PER_MSEC)
// Measured from the same start as QFB_BUDGET_NS, so a flush grants 25 ms more, not 50.
#define QFB_FLUSH_BUDGET_NS (50 * NSEC_PER_MSEC)
#define QFB_SAC_ADDR 0x800500

/* iCore sub-window */
#define ICORE_WIN_REG 0x2C1C
#define ICORE_FIXED 0x6000
#define ICORE_MOVABLE 0x7000
#define ICORE_FIXED_WIN1 0x10231000
#define ICORE_FIXED_WIN2 0x18013000

// One layout serves all commands in both directions, and the meaning of the fields depends on the
// command. For HALVO_QFB_READ, dev is the slot, d0 the address, d1 the width and dx.buf the data;
// for LUHDE_READ_REG, dev is an index into halvo_dev, d0 an offset and d1 the value read.
struct luhde_ioctl {
	u32 dev;
	u32 rc;
	u32 d0;
	u32 d1;
	u32 d2;
	u32 d3;
	// Physical address of the FPGA window for HALVO_QFB_INIT.
	u64 p0;
	union {
		u32 dw[16];
		u8 buf[64];
	} dx;
};
// User space relies on this size. With fixed-width fields and p0 at offset 24, 32-bit callers have
// the same layout, so the compat path needs no conversion.
static_assert(sizeof(struct luhde_ioctl) == 96);

enum {
	LUHDE_GET_VERSION = 0x4C00,
	LUHDE_GET_NUM_DEVICES = 0x4C01,
	LUHDE_GET_DEVICE_INFO = 0x4C02,
	LUHDE_GET_0x05 = 0x4C05,
	LUHDE_GET_0x0C = 0x4C0C,
	LUHDE_READ_REG = 0x4C13,
	LUHDE_WRITE_REG = 0x4C14,
	LUHDE_GET_0x15 = 0x4C15,
	LUHDE_CPU_WRITE_REG = 0x4C17,
	LUHDE_CPU_READ_REG = 0x4C18,
	LUHDE_CPU_PCI_REGISTER = 0x4C19,
	LUHDE_ICORE_READ = 0x4C1B,
	LUHDE_ICORE_WRITE = 0x4C1C,
	LUHDE_NOP_0x1D = 0x4C1D,
	LUHDE_GET_0x1E = 0x4C1E,
	LUHDE_NOP_0x1F = 0x4C1F,
	HALVO_DEV_SETUP = 0x4C64,
	HALVO_QFB_INIT = 0x4C65,
	HALVO_QFB_READ = 0x4C66,
	HALVO_QFB_WRITE = 0x4C67,
};

// Entry filled by HALVO_DEV_SETUP. The two base addresses are added to the offsets user space
// passes, and hw_slot picks the slot of the transaction.
struct halvo_dev {
	int is_valid;
	u32 unit;
	u32 device_id;
	u32 device_rev;
	u32 sfm_num;
	u32 hw_slot;
	u32 hw_main_baseaddr;
	u32 hw_icore_baseaddr;
	// Page the movable iCore window now shows, or ~0 when unknown. Change it only with icore_lock
	// held, together with the window register.
	u32 last_subwin_base;
	struct mutex icore_lock;	/* taken before the slot and bus locks */
};

// Statistics for the proc entry. Only the two fail counters steer anything: they stop the failure
// messages after QFB_FAIL_LOGS.
struct qfb_counters {
	u32 hde_read, hde_write, hvo_read, hvo_write;
	u32 icore_read_reg, icore_write_reg, icore_cache_hit;
	u32 qfb_spurious_ack, qfb_read_fail, qfb_write_fail;
	u32 qfb_read_flushes, qfb_write_flushes, qfb_sac_write_fail;
	u32 qfb_fifo_depth_wait;
	u32 qfb_write_retries, qfb_write_retry_failures;
	u32 qfb_read_retries, qfb_read_retry_failures;
	// In nanoseconds; the proc entry divides it down to microseconds.
	u64 max_wait_time;
};

static int halvo_debug;
module_param(halvo_debug, int, 0444);
MODULE_PARM_DESC(halvo_debug, "Set debug level (default 0)");

static struct halvo_dev halvo_dev[HALVO_NDEV];

/*
 * Bus state.  The window changes only under setup_lock, every slot lock and
 * qfb_lock, so a transaction holding its slot lock or qfb_lock sees one
 * window throughout.
 */
static struct cpld_data qfb_regs;
static void __iomem *_qzctl_base_addr;
static u32 qfb_size;
static void *qfb_devres;	/* devres group of the frame's window */
static u32 qfb_ctrl_shadow;	/* last word written to the control register */
static bool qfb_parallel;
static atomic_t parallel_ops = ATOMIC_INIT(0);
static int max_parallel;
static DEFINE_MUTEX(qfb_setup_lock);
static DEFINE_MUTEX(qfb_lock);
static struct mutex qfb_slot_lock[QFB_SLOTS];
static atomic_t use_count = ATOMIC_INIT(0);
// Debug messages still allowed; reading the proc entry refills it.
static int msgCount = QFB_MSG_BUDGET;
static struct qfb_counters cnt;
static struct platform_device *hvk11_pdev;
static struct device *hvk11_dev;
static struct proc_dir_entry *hvk11_proc;

static const struct cpld_desc hvk11_desc = {
	.tag = HVK11_NAME ": ",
	.priv_size = sizeof(struct cpld_data),
};

// The value starts at 0, so it is defined even if the frame's read fails. A 0 carries no
// acknowledge and no slot presence, so callers take it as "nothing there".
static u32 qfb_rd(u32 off, unsigned int width)
{
	u32 v = 0;

	cpld_window_read(&qfb_regs, off, width, &v);
	return v;
}

static void qfb_wr(u32 off, unsigned int width, u32 v)
{
	cpld_window_write(&qfb_regs, off, width, v);
}

/* Bytes a transaction of @width moves: 1, 2 or 4, else 8. */
static unsigned int qfb_bytes(u32 width)
{
	return width == 1 || width == 2 || width == 4 ? width : 8;
}

/* The registers and the data-window access of @addr lie in the mapping. */
static bool qfb_fits(u32 addr, unsigned int bytes)
{
	u64 end = (u64)QFB_DATA + (addr & QFB_DATA_MASK) + bytes;

	return _qzctl_base_addr && qfb_size >= QFB_REGS_END && end <= qfb_size;
}

static u32 qfbSignalReg(void)
{
	return qfb_rd(QFB_SIGNAL, 4);
}

// In parallel mode the slot must first be selected in bits 27-31 of the control register. The
// other bits come from the shadow, because reading that register yields status instead of the word
// last written. The depth is the low byte of the signal register.
static u32 qfbFifoDepth(u32 slot, bool par)
{
	if (par) {
		qfb_ctrl_shadow = (qfb_ctrl_shadow & ~0xF8000000u) | slot << 27;
		qfb_wr(QFB_CTRL, 4, qfb_ctrl_shadow);
	}
	return qfbSignalReg() & 0xFF;
}

/*
 * The steps of a transaction (request check and locks, flush, wait) are
 * inlined into the read and write routines: between its six register
 * accesses a transaction does little, so calls are much of its own cost.
 */
static __always_inline void qfbFlushRead(u32 slot, bool par, const char *what)
{
	u32 st = qfb_rd(QFB_CTRL, 4);

	if (!(st & QFB_ACK))
		return;
	if (par) {
		// An acknowledge for another slot belongs to a transaction still being waited for, so it
		// must stay.
		if ((st & QFB_ACK_SLOT) != slot)
			return;
		pr_warn(HVK11_NAME ": Clearing spurious ACK from slot %d for %s\n",
			slot, what);
		cnt.qfb_spurious_ack++;
	}
	// Reading the result register takes the acknowledge away. Left in place, it would be mistaken
	// for the answer to the transaction about to start.
	qfb_rd(QFB_RESULT, 4);
}

/* Writes the transaction word of @slot and @addr and returns it. */
static u32 qfb_start(u32 slot, u32 addr)
{
	// Slot 3 and address 0x18013000 give 0x19 in the top byte, 0xE3 in the next and the word
	// 0x19E3FF00. The caller must hold qfb_lock until its data-window access is done, since that
	// access depends on this word.
	u32 word = ((0x01 | slot << 3) << 24) | ((0xE0 | addr >> 27) << 16) |
		   0xFF00;

	qfb_ctrl_shadow = word;
	qfb_wr(QFB_CTRL, 4, word);
	return word;
}

/*
 * Busy wait for the acknowledge of @slot; 0, or -1 on time-out or error.
 * The clock starts at the first poll that finds nothing: an acknowledge
 * already there costs no clock read.
 */
static __always_inline int qfbWaitForResult(u32 slot, bool par, u32 *flushes)
{
	u64 start = 0, budget = QFB_BUDGET_NS, elapsed = 0;
	bool flushed = false;
	u32 st;

	for (;;) {
		st = qfb_rd(QFB_CTRL, 4);
		if ((st & QFB_ACK) &&
		    (!par || (st & QFB_ACK_SLOT) == slot))
			break;
		if (!start)
			start = ktime_get_raw_ns();
		elapsed = ktime_get_raw_ns() - start;
		if (elapsed > budget) {
			// Only parallel mode gets past this test: in serial mode the loop has already ended on
			// any acknowledge.
			if (!(st & QFB_ACK))
				return -1;
			/* another slot's acknowledge nobody took */
			(*flushes)++;
			flushed = true;
			// Drops the foreign acknowledge so that the one waited for can show up.
			qfb_rd(QFB_RESULT, 4);
			budget = QFB_FLUSH_BUDGET_NS;
			continue;
		}
		ndelay(QFB_POLL_NS);
	}
	if (start)
		elapsed = ktime_get_raw_ns() - start;
	// Waits that needed a flush would distort the maximum and are left out; time-outs have
	// returned before this point.
	if (!flushed && elapsed > cnt.max_wait_time)
		cnt.max_wait_time = elapsed;
	return st & QFB_ERR ? -1 : 0;
}

static void qfb_ops_done(void)
{
	// Sampled before the decrement, so the caller itself is counted and a single transaction gives
	// a maximum of 1.
	int n = atomic_read(&parallel_ops);

	if (n > max_parallel)
		max_parallel = n;
	atomic_dec(&parallel_ops);
}

/*
 * Checks the request and takes the locks of @slot (its own in parallel
 * mode, then the bus).  False, with nothing held or touched beyond the
 * signal register, for a bad slot or width, an absent slot or an access
 * outside the mapping.
 */
static __always_inline bool qfb_begin(u32 slot, u32 addr, u32 width, bool *par)
{
	if (slot >= QFB_SLOTS || !width || width > 8)
		return false;
	*par = READ_ONCE(qfb_parallel);
	// The mode is read once and handed to the caller, so locks taken and released match even if
	// the mode changes meanwhile. The slot lock comes before the bus lock everywhere.
	if (*par)
		mutex_lock(&qfb_slot_lock[slot]);
	mutex_lock(&qfb_lock);
	// The presence bits are byte-swapped against the register value: slot 0 is tested in bit 24
	// and slot 9 in bit 17. The size check comes first, so the signal register is not read without
	// a mapping.
	if (qfb_fits(addr, qfb_bytes(width)) &&
	    (swab32(qfbSignalReg()) & BIT(slot)))
		return true;
	mutex_unlock(&qfb_lock);
	if (*par)
		mutex_unlock(&qfb_slot_lock[slot]);
	return false;
}

// One attempt at a read; returns 0 or -1 and writes @out only on success. The buffer needs room
// for 8 bytes with widths 3 and 5 to 7, which are moved as 8.
static int qfbReadWordRaw(u32 slot, u32 addr, u32 width, u8 *out)
{
	unsigned int bytes = qfb_bytes(width);
	u32 flushes = 0, sig = 0, word, r = QFB_RESULT + (addr & 3);
	u32 d = QFB_DATA + (addr & QFB_DATA_MASK);
	bool par;
	int ret;

	if (!qfb_begin(slot, addr, width, &par))
		return -1;
	qfbFlushRead(slot, par, "read");
	word = qfb_start(slot, addr);
	if (bytes == 8) {
		// The values of these reads are thrown away: the accesses only launch the transaction, and
		// the data is fetched from the result register after the acknowledge.
		qfb_rd(d, 4);
		qfb_rd(d + 4, 4);
	} else {
		qfb_rd(d, bytes);
	}
	// Other slots may start transactions during the wait; the slot lock, still held, keeps this
	// slot to one transaction at a time.
	if (par)
		mutex_unlock(&qfb_lock);

	atomic_inc(&parallel_ops);
	ret = qfbWaitForResult(slot, par, &flushes);
	if (!ret) {
		u32 hi, lo;

		switch (bytes) {
		case 1:
			*out = qfb_rd(r, 1);
			break;
		case 2:
			put_unaligned((u16)qfb_rd(r, 2), (u16 *)out);
			break;
		case 4:
			put_unaligned(qfb_rd(r, 4), (u32 *)out);
			break;
		default:
			// The word at the lower address is the upper half of the value, which is then stored
			// in host byte order.
			hi = qfb_rd(r, 4);
			lo = qfb_rd(r + 4, 4);
			put_unaligned((u64)hi << 32 | lo, (u64 *)out);
			break;
		}
	} else {
		sig = qfbSignalReg();
	}
	if (!par)
		mutex_unlock(&qfb_lock);
	qfb_ops_done();
	cnt.qfb_read_flushes += flushes;
	if (ret) {
		// Only the first 20 failures are logged, while the counter goes on, so a dead slot does
		// not flood the log.
		if (cnt.qfb_read_fail < QFB_FAIL_LOGS)
			pr_warn(HVK11_NAME ": Slot %d QFB read timeout from %x (stat=%x) sig=%x flushes=%d\n",
				slot, addr, word, sig, flushes);
		cnt.qfb_read_fail++;
	}
	if (par)
		mutex_unlock(&qfb_slot_lock[slot]);
	return ret;
}

// One attempt at a write. In serial mode it returns 0 once the data is posted, without waiting for
// the acknowledge, which the next transaction's qfbFlushRead clears if it has arrived. In parallel
// mode it waits and reports the outcome.
static int qfbWriteWordRaw(u32 slot, u32 addr, u32 width, const u8 *in)
{
	unsigned int bytes = qfb_bytes(width);
	u32 flushes = 0, word, d = QFB_DATA + (addr & QFB_DATA_MASK);
	u64 start;
	bool par;
	int ret = 0;

	if (!qfb_begin(slot, addr, width, &par))
		return -1;
	qfbFlushRead(slot, par, "write");

	/* A FIFO that never drains fails the write instead of spinning on. */
	start = 0;
	// The limit leaves room for the whole datum: 8 bytes wait while the depth is 40 or more, 1
	// byte while it is 47 or more.
	while (qfbFifoDepth(slot, par) >= QFB_FIFO_SIZE - bytes) {
		if (!start)
			start = ktime_get_raw_ns();
		if (ktime_get_raw_ns() - start > QFB_BUDGET_NS) {
			mutex_unlock(&qfb_lock);
			cnt.qfb_write_fail++;
			if (par)
				mutex_unlock(&qfb_slot_lock[slot]);
			return -1;
		}
		// Releasing the bus lets other slots work while this FIFO drains. They may rewrite the
		// control register, which is why qfbFifoDepth selects the slot anew on each pass.
		if (par) {
			cnt.qfb_fifo_depth_wait++;
			mutex_unlock(&qfb_lock);
			ndelay(QFB_POLL_NS);
			mutex_lock(&qfb_lock);
		}
	}

	word = qfb_start(slot, addr);
	switch (bytes) {
	case 1:
		qfb_wr(d, 1, *in);
		break;
	case 2:
		qfb_wr(d, 2, get_unaligned((const u16 *)in));
		break;
	case 4:
		qfb_wr(d, 4, get_unaligned((const u32 *)in));
		break;
	default: {
		u64 v = get_unaligned((const u64 *)in);

		// Upper half first, at the lower address, to match the order in which reads put the value
		// together.
		qfb_wr(d, 4, v >> 32);
		qfb_wr(d + 4, 4, (u32)v);
		break;
	}
	}
	mutex_unlock(&qfb_lock);
	atomic_inc(&parallel_ops);
	if (par) {
		ret = qfbWaitForResult(slot, par, &flushes);
		// Read for its side effect of taking the acknowledge, after a failure too, so that it does
		// not linger for the next transaction.
		qfb_rd(QFB_RESULT, 4);
		cnt.qfb_write_flushes += flushes;
		// A failed acknowledge for this one address is counted but reported as success, so
		// qfbWriteWord does not repeat the write.
		if (ret && addr == QFB_SAC_ADDR) {
			cnt.qfb_sac_write_fail++;
			ret = 0;
		} else if (ret) {
			if (cnt.qfb_write_fail < QFB_FAIL_LOGS)
				pr_warn(HVK11_NAME ": Slot %d QFB write ack timeout from %x (stat=%x) sig=%x flushes=%d\n",
					slot, addr, word, qfbSignalReg(),
					flushes);
			cnt.qfb_write_fail++;
		}
	}
	qfb_ops_done();
	if (par)
		mutex_unlock(&qfb_slot_lock[slot]);
	return ret;
}

// Makes up to three attempts. Rejected requests, such as an absent slot, are repeated as well.
static int qfbReadWord(u32 slot, u32 addr, u32 width, u8 *out)
{
	int i, ret = -1;

	for (i = 1; i <= 3; i++) {
		ret = qfbReadWordRaw(slot, addr, width, out);
		if (!ret) {
			if (i > 1)
				pr_warn(HVK11_NAME ": Slot %d QFB read#%d retry SUCCESS addr %x data = %x\n",
					slot, i, addr, get_unaligned((u32 *)out));
			return 0;
		}
		// Counts failed attempts, the last one included: a read that fails for good adds 3 here
		// and 1 to the retry failures.
		cnt.qfb_read_retries++;
	}
	cnt.qfb_read_retry_failures++;
	return ret;
}

// Same three attempts as for reads. As a serial write does not wait for its acknowledge, only a
// rejected request or a full FIFO leads to a repeat there.
static int qfbWriteWord(u32 slot, u32 addr, u32 width, const u8 *in)
{
	int i, ret = -1;

	for (i = 1; i <= 3; i++) {
		ret = qfbWriteWordRaw(slot, addr, width, in);
		if (!ret)
			return 0;
		cnt.qfb_write_retries++;
	}
	cnt.qfb_write_retry_failures++;
	return ret;
}

// On failure *out keeps its old value, so callers must look at the return code first.
static int qfbRead32(struct halvo_dev *hd, u32 addr, u32 *out)
{
	u8 buf[8];
	int ret = qfbReadWord(hd->hw_slot, addr, 4, buf);

	if (!ret)
		*out = get_unaligned((u32 *)buf);
	return ret;
}

static int qfbWrite32(struct halvo_dev *hd, u32 addr, u32 val)
{
	return qfbWriteWord(hd->hw_slot, addr, 4, (u8 *)&val);
}

/*
 * QFB address of iCore register @addr of @hd in *@qaddr, moving the
 * sub-window when needed; -1 when the window could not be moved.  Called
 * with icore_lock held.  A window that could not be set is forgotten, so
 * the next access tries again.
 */
static int icore_map_addr(struct halvo_dev *hd, u32 addr, u32 *qaddr)
{
	u32 low = addr & 0xFFF, win = addr & ~0xFFFu, reg, val, rb;
	int i, ret = -1;

	// Two pages are reached through a fixed window and leave the movable one alone: 0x18013044
	// becomes the iCore base + 0x6044.
	if (win == ICORE_FIXED_WIN1 || win == ICORE_FIXED_WIN2) {
		*qaddr = hd->hw_icore_baseaddr + ICORE_FIXED + low;
		return 0;
	}
	if (win == hd->last_subwin_base) {
		cnt.icore_cache_hit++;
	} else {
		reg = hd->hw_icore_baseaddr + ICORE_WIN_REG;
		// The register takes the page address with bit 0 set. For address 0x03200124 it is written
		// with 0x03200001, and the access then goes to the iCore base + 0x7124.
		val = win + 1;
		for (i = 0; i < 3 && ret; i++) {
			ret = qfbWriteWordRaw(hd->hw_slot, reg, 4, (u8 *)&val);
			if (ret)
				cnt.qfb_write_retries++;
		}
		qfbReadWordRaw(hd->hw_slot, reg, 4, (u8 *)&rb);
		// A page address has its low 12 bits clear, so ~0 can never match and forces the window to
		// be set again.
		hd->last_subwin_base = ret ? ~0u : win;
		if (ret)
			return -1;
	}
	*qaddr = hd->hw_icore_baseaddr + ICORE_MOVABLE + low;
	return 0;
}

/* Replaces the window; called with setup_lock, every slot lock and qfb_lock. */
static int qfb_map(u64 phys, u32 size, bool par)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_mmio,
		.phys = phys,
		.big_endian = true,
		.size = size,
	};
	void __iomem *mmio;
	int ret;

	if (qfb_devres) {
		// The frame's resources refer to the mapping, so they are released before it is unmapped.
		devres_release_group(hvk11_dev, qfb_devres);
		qfb_devres = NULL;
	}
	if (_qzctl_base_addr) {
		iounmap(_qzctl_base_addr);
		_qzctl_base_addr = NULL;
		qfb_size = 0;
	}
	// Set even when no new window follows. A size of 0 therefore just removes the window and
	// returns -1, and later transactions fail in qfb_fits.
	WRITE_ONCE(qfb_parallel, par);
	if (!size)
		return -1;
	mmio = ioremap(phys, size);
	if (!mmio)
		return -1;
	// The group collects what cpld_bus_init allocates on the device, so that a later remap can
	// free exactly that. The mapping itself is not device-managed and is unmapped by hand on each
	// error path.
	qfb_devres = devres_open_group(hvk11_dev, NULL, GFP_KERNEL);
	if (!qfb_devres) {
		iounmap(mmio);
		return -1;
	}
	bus.mmio = mmio;
	ret = cpld_bus_init(hvk11_dev, &qfb_regs, &hvk11_desc, &bus);
	devres_close_group(hvk11_dev, qfb_devres);
	if (ret) {
		devres_release_group(hvk11_dev, qfb_devres);
		qfb_devres = NULL;
		iounmap(mmio);
		return -1;
	}
	// Published only after the frame accepted the bus, as qfb_fits takes a non-NULL base to mean a
	// usable window.
	_qzctl_base_addr = mmio;
	qfb_size = size;
	return 0;
}

static int halvo_qfb_init(struct luhde_ioctl *io)
{
	int i, ret;

	if (!capable(CAP_SYS_RAWIO))
		return -EPERM;
	pr_info(HVK11_NAME ": QFB (new) init @ %llx sz %x parallel %x\n",
		io->p0, io->d0, io->d1);
	mutex_lock(&qfb_setup_lock);
	// Holding all slot locks waits for running parallel transactions, which do not hold qfb_lock
	// while they poll. The nest annotation tells lockdep that setup_lock orders these locks of one
	// class.
	for (i = 0; i < QFB_SLOTS; i++)
		mutex_lock_nest_lock(&qfb_slot_lock[i], &qfb_setup_lock);
	mutex_lock(&qfb_lock);
	ret = qfb_map(io->p0, io->d0, io->d1 != 0);
	mutex_unlock(&qfb_lock);
	for (i = QFB_SLOTS - 1; i >= 0; i--)
		mutex_unlock(&qfb_slot_lock[i]);
	mutex_unlock(&qfb_setup_lock);
	// A failed mapping shows up only in rc; the ioctl itself still succeeds.
	io->rc = ret;
	return 0;
}

// Creates or replaces an entry when d0 is non-zero and disables it when d0 is 0. As d0 is also the
// module number, a valid entry never has module 0.
static int halvo_dev_setup(struct luhde_ioctl *io)
{
	struct halvo_dev *hd;

	if (io->dev >= HALVO_NDEV)
		return -EINVAL;
	hd = &halvo_dev[io->dev];
	mutex_lock(&hd->icore_lock);
	if (io->d0) {
		hd->is_valid = 1;
		hd->sfm_num = io->d0;
		hd->unit = io->d1;
		hd->device_id = io->d2;
		hd->device_rev = io->d3;
		hd->hw_main_baseaddr = io->dx.dw[0];
		hd->hw_icore_baseaddr = io->dx.dw[1];
		hd->hw_slot = io->dx.dw[2];
		// A new base or slot makes the remembered page meaningless, so the first access sets the
		// window again.
		hd->last_subwin_base = ~0u;
	} else {
		// Only the flag is cleared; the old values stay for the message below and for
		// LUHDE_GET_DEVICE_INFO.
		hd->is_valid = 0;
	}
	mutex_unlock(&hd->icore_lock);
	pr_info(HVK11_NAME ": %s Halvo dev %d rev=%x sfmnum=%d hwslot=%d base1=%x base2=%x\n",
		io->d0 ? "Create" : "Disable", io->dev, hd->device_rev,
		hd->sfm_num, hd->hw_slot, hd->hw_main_baseaddr,
		hd->hw_icore_baseaddr);
	return 0;
}

// Holds icore_lock from moving the window to the end of the access; otherwise another caller could
// move the window in between and the access would hit the wrong page.
static int halvo_icore(struct luhde_ioctl *io, bool write)
{
	struct halvo_dev *hd;
	u32 a;

	if (io->dev >= HALVO_NDEV || !halvo_dev[io->dev].is_valid)
		return -EINVAL;
	hd = &halvo_dev[io->dev];
	mutex_lock(&hd->icore_lock);
	if (icore_map_addr(hd, io->d0, &a)) {
		io->rc = -1;
	} else if (write) {
		io->rc = qfbWrite32(hd, a, io->d1);
		cnt.icore_write_reg++;
	} else {
		u8 buf[8];

		// Goes to the raw routine and so gets one attempt, while the write above gets up to three.
		io->rc = qfbReadWordRaw(hd->hw_slot, a, 4, buf);
		if (!io->rc)
			io->d1 = get_unaligned((u32 *)buf);
		cnt.icore_read_reg++;
	}
	mutex_unlock(&hd->icore_lock);
	return 0;
}

// Prints only with halvo_debug set and while the message budget lasts. The first letter of @fmt
// also picks the sign: "=" for a read, ":" for a write.
static void halvo_debug_msg(const char *fmt, struct luhde_ioctl *io)
{
	if (!halvo_debug || READ_ONCE(msgCount) <= 0)
		return;
	msgCount--;
	pr_info(HVK11_NAME ": QFB %s slot %d addr %x size %d %s %x (%d)\n", fmt,
		io->dev, io->d0, io->d1, fmt[0] == 'r' ? "=" : ":",
		io->dx.dw[0], (int)io->rc);
}

// A non-zero return becomes the ioctl's errno and the structure is not copied back. Transaction
// failures leave the return at 0 and set rc, which user space sees as 0xFFFFFFFF because the field
// is unsigned.
static int halvo_do(unsigned int cmd, struct luhde_ioctl *io)
{
	io->rc = 0;
	switch (cmd) {
	case LUHDE_GET_VERSION:
		io->d0 = 2;
		break;
	case LUHDE_GET_NUM_DEVICES:
		io->d0 = HALVO_NDEV;
		break;
	case LUHDE_GET_DEVICE_INFO:
		if (io->dev >= HALVO_NDEV)
			return -EINVAL;
		io->d0 = halvo_dev[io->dev].device_id;
		io->d1 = halvo_dev[io->dev].device_rev;
		io->d2 = 0;
		io->d3 = 0;
		io->dx.dw[0] = io->dev;
		break;
	case LUHDE_GET_0x05:
		io->d0 = 0;
		io->d1 = 0;
		break;
	case LUHDE_GET_0x0C:
		io->d0 = 0x40100;
		break;
	case LUHDE_READ_REG:
		if (io->dev >= HALVO_NDEV)
			return -EINVAL;
		// The offset is relative to the main base address recorded for this device.
		io->rc = qfbRead32(&halvo_dev[io->dev],
				   halvo_dev[io->dev].hw_main_baseaddr + io->d0,
				   &io->d1);
		cnt.hde_read++;
		break;
	case LUHDE_WRITE_REG:
		if (io->dev >= HALVO_NDEV)
			return -EINVAL;
		io->rc = qfbWrite32(&halvo_dev[io->dev],
				    halvo_dev[io->dev].hw_main_baseaddr + io->d0,
				    io->d1);
		cnt.hde_write++;
		break;
	case LUHDE_GET_0x15:
		io->d0 = 0;
		io->d1 = 0;
		io->d2 = 0;
		break;
	case LUHDE_CPU_WRITE_REG:
		pr_warn(HVK11_NAME ": %d: LUHDE_CPU_WRITE_REG %x\n", io->dev,
			io->d0);
		io->rc = -1;
		break;
	case LUHDE_CPU_READ_REG:
		pr_warn(HVK11_NAME ": %d: LUHDE_CPU_READ_REG %x\n", io->dev,
			io->d0);
		io->rc = -1;
		break;
	case LUHDE_CPU_PCI_REGISTER:
		pr_warn(HVK11_NAME ": %d: LUHDE_CPU_PCI_REGISTER\n", io->dev);
		io->rc = -1;
		break;
	case LUHDE_ICORE_READ:
		return halvo_icore(io, false);
	case LUHDE_ICORE_WRITE:
		return halvo_icore(io, true);
	case LUHDE_NOP_0x1D:
	case LUHDE_NOP_0x1F:
		break;
	case LUHDE_GET_0x1E:
		io->d0 = 0;
		break;
	case HALVO_DEV_SETUP:
		return halvo_dev_setup(io);
	case HALVO_QFB_INIT:
		return halvo_qfb_init(io);
	case HALVO_QFB_READ:
		// Here dev is the slot itself and not a device index; qfb_begin checks its range, and the
		// width in d1 too.
		io->rc = qfbReadWord(io->dev, io->d0, io->d1, io->dx.buf);
		cnt.hvo_read++;
		halvo_debug_msg("read", io);
		break;
	case HALVO_QFB_WRITE:
		io->rc = qfbWriteWord(io->dev, io->d0, io->d1, io->dx.buf);
		cnt.hvo_write++;
		halvo_debug_msg("write", io);
		break;
	default:
		// Unknown commands are reported through rc as well, so the ioctl call returns 0 for them.
		io->rc = -1;
		break;
	}
	return 0;
}

static long halvo_ioctl(struct file *file, unsigned int cmd,
			unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct luhde_ioctl io;
	int ret;

	// The whole structure is copied both ways for each command, even those that use no argument.
	if (copy_from_user(&io, uarg, sizeof(io)))
		return -EFAULT;
	ret = halvo_do(cmd, &io);
	if (ret)
		return ret;
	if (copy_to_user(uarg, &io, sizeof(io)))
		return -EFAULT;
	return 0;
}

static int halvo_open(struct inode *inode, struct file *file)
{
	atomic_inc(&use_count);
	pr_info(HVK11_NAME ": _open %p %p\n", inode, file);
	return 0;
}

static int halvo_release(struct inode *inode, struct file *file)
{
	atomic_dec(&use_count);
	pr_info(HVK11_NAME ": _release %p %p\n", inode, file);
	return 0;
}

static const struct file_operations halvo_fops = {
	.owner = THIS_MODULE,
	.open = halvo_open,
	.release = halvo_release,
	.unlocked_ioctl = halvo_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
};

static int halvo_dump(struct seq_file *m, void *v)
{
	int i;

	seq_printf(m, "Halvo-qfb v3 units (qfb base %p, use_count %d parallel %d (max %d) debug %d):\n",
		   _qzctl_base_addr, atomic_read(&use_count),
		   READ_ONCE(qfb_parallel), max_parallel, halvo_debug);
	seq_printf(m, " hde_read:    %10u  hde_write:   %10u\n", cnt.hde_read,
		   cnt.hde_write);
	seq_printf(m, " hvo_read:    %10u  hvo_write:   %10u\n", cnt.hvo_read,
		   cnt.hvo_write);
	seq_printf(m, " icore_read:  %10u  icore_write: %10u  cache_hit: %u\n",
		   cnt.icore_read_reg, cnt.icore_write_reg, cnt.icore_cache_hit);
	seq_printf(m, " fifo_wait:  %6u  ack flush:   %6u  sac_write:  %6u  max_wait:   %u us\n",
		   cnt.qfb_fifo_depth_wait, cnt.qfb_spurious_ack,
		   cnt.qfb_sac_write_fail,
		   (u32)div_u64(cnt.max_wait_time, 1000));
	seq_printf(m, " read_fail:  %6u  read_flush:  %6u  read_retry: %4u  retry_fail: %u\n",
		   cnt.qfb_read_fail, cnt.qfb_read_flushes,
		   cnt.qfb_read_retries, cnt.qfb_read_retry_failures);
	seq_printf(m, " write_fail: %6u  write_flush: %6u  write_retry:%4u  retry_fail: %u\n",
		   cnt.qfb_write_fail, cnt.qfb_write_flushes,
		   cnt.qfb_write_retries, cnt.qfb_write_retry_failures);
	for (i = 0; i < HALVO_NDEV; i++)
		if (halvo_dev[i].is_valid)
			seq_printf(m, "\t%d (swi) : PCI device %s:%d:%d on Halvo SFM module hwslot %d\n",
				   i, "halvo-qfb", halvo_dev[i].sfm_num,
				   halvo_dev[i].unit, halvo_dev[i].hw_slot);
	// Each read of the proc entry allows another 100 debug messages.
	WRITE_ONCE(msgCount, QFB_MSG_BUDGET);
	return 0;
}

static int halvo_proc_open(struct inode *inode, struct file *file)
{
	return single_open(file, halvo_dump, NULL);
}

static ssize_t halvo_proc_write(struct file *file, const char __user *buf,
				size_t count, loff_t *ppos)
{
	// Input is ignored, but the full count is returned so that the writer does not see a short
	// write and try again.
	return count;
}

static const struct proc_ops halvo_proc_ops = {
	.proc_open = halvo_proc_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = halvo_proc_write,
};

// The locks and the platform device must exist before the character device is registered, because
// an ioctl may arrive as soon as it is.
static int __init halvo_init(void)
{
	int i, ret;

	for (i = 0; i < QFB_SLOTS; i++)
		mutex_init(&qfb_slot_lock[i]);
	for (i = 0; i < HALVO_NDEV; i++) {
		mutex_init(&halvo_dev[i].icore_lock);
		// No page is known yet, so the first movable access has to write the window register.
		halvo_dev[i].last_subwin_base = ~0u;
	}
	/*
	 * Holder of the window's device-managed resources; a bus device, so
	 * that whatever stands behind the window can give it a register map.
	 */
	hvk11_pdev = platform_device_register_simple(HVK11_NAME,
						     PLATFORM_DEVID_NONE,
						     NULL, 0);
	if (IS_ERR(hvk11_pdev))
		return PTR_ERR(hvk11_pdev);
	hvk11_dev = &hvk11_pdev->dev;
	ret = register_chrdev(HVK11_MAJOR, HVK11_NAME, &halvo_fops);
	if (ret < 0) {
		pr_warn(HVK11_NAME ": can't get major %d\n", HVK11_MAJOR);
		pr_warn(HVK11_NAME ": error %d\n", ret);
		platform_device_unregister(hvk11_pdev);
		return ret;
	}
	// The result is not needed for the module to work: without the proc entry only the statistics
	// are missing, and proc_remove accepts NULL.
	hvk11_proc = proc_create(HVK11_NAME, 0666, NULL, &halvo_proc_ops);
	pr_info(HVK11_NAME ": proc_create 2 = %p, kern_major=%d\n", hvk11_proc,
		HVK11_MAJOR);
	return 0;
}

// The entry points go first. Open files hold a reference on the module through the owner field, so
// no ioctl is running when the window is torn down.
static void __exit halvo_exit(void)
{
	proc_remove(hvk11_proc);
	unregister_chrdev(HVK11_MAJOR, HVK11_NAME);
	// The group belongs to the platform device and refers to the mapping, so it goes before both.
	if (qfb_devres)
		devres_release_group(hvk11_dev, qfb_devres);
	if (_qzctl_base_addr)
		iounmap(_qzctl_base_addr);
	platform_device_unregister(hvk11_pdev);
	pr_info(HVK11_NAME ": exit\n");
}

module_init(halvo_init);
module_exit(halvo_exit);
MODULE_DESCRIPTION("HDE-QFB Helper Module");
MODULE_LICENSE("GPL");
