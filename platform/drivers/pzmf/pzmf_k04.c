// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k04: I2C bus algorithm of a PCIe FPGA's AXI IIC channels, driven by
 * polling.  It plugs the routine that adds a channel's adapter and the
 * FPGA's 32-bit register access into the PZMF FPGA PCI core.  Every
 * register access of a channel is made under its lock, which is released
 * between the passes of a transfer and between the reads of a wait.  The
 * core's adapters keep the algorithm, so the unload waits until they are
 * gone.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/sched.h>

#include "pzmf_core.h"
#include "pzmf_fpga_regs.h"
#include "pzmf_hold.h"
#include "regmaster.h"

#define TAG "PZMF_FPGAPCI"
// Size of the static channel table. A device announcing more channels than this gets none of them
// set up.
#define FPGALOGIC_MAX_CH 16

#define XIIC_ISR 0x020
#define XIIC_SOFTR 0x040
#define XIIC_CR 0x100
#define XIIC_SR 0x104
#define XIIC_TX_FIFO 0x108
#define XIIC_RX_FIFO 0x10c
#define XIIC_RX_FIFO_PIRQ 0x120

#define XIIC_ISR_ARB_LOST BIT(0)
#define XIIC_ISR_TX_ERROR BIT(1)
#define XIIC_CR_MSMS BIT(2)
#define XIIC_SR_AAS BIT(1)
#define XIIC_SR_BUS_BUSY BIT(2)
#define XIIC_SR_TX_FULL BIT(4)
#define XIIC_SR_RX_EMPTY BIT(6)
#define XIIC_SR_TX_EMPTY BIT(7)
// Flags above the data byte in a TX FIFO word. They ask for a start before the byte or a stop
// after it.
#define XIIC_TX_START 0x100
#define XIIC_TX_STOP 0x200
#define XIIC_RESET 0xa
#define XIIC_ATTEMPTS 5
#define XIIC_WAIT_MS 50

enum {
	STATE_DONE, STATE_INIT, STATE_ADDR, STATE_ADDR10, STATE_START,
	STATE_WRITE, STATE_READ, STATE_STOP, STATE_ERROR,
};

// State of one channel's transfer. It is kept here and not on the stack because each pass of
// xiic_attempt drops the lock and resumes from these fields.
struct fpgalogic_i2c {
	struct regmaster base;	/* channel registers in the FPGA window */
	// Message being transferred. It points into the caller's array and moves forward as messages
	// complete.
	struct i2c_msg *msg;
	// Index of the next byte in the current message's buffer.
	int pos;
	// Messages left, the current one included, so 1 marks the last message.
	int nmsgs;
	int state;
	struct mutex lock;	/* every register access of the channel */
};

// Adapters point into this table, so an entry has to stay valid for as long as its adapter exists.
static struct fpgalogic_i2c fpgalogic_i2c[FPGALOGIC_MAX_CH];

/* The FPGA's register window, set up on the core's PCI device. */
static struct cpld_data fpga_regs;
// The device fpga_regs was set up for, or null while there is no usable window. The accessors
// below then fall back to the core's raw mapping.
static struct pci_dev *fpga_regs_dev;
static DEFINE_MUTEX(fpga_regs_lock);	/* the window's setup */

static const struct cpld_desc pzmf_k04_desc = {
	.read_msg = "FPGA read of 0x%04x failed (%d)\n",
	.write_msg = "FPGA write of 0x%04x failed (%d)\n",
	.priv_size = sizeof(struct cpld_data),
};

// A failed read, or no mapping at all, yields all ones, as a PCI read from an absent device does.
static u32 board_i2c_fpgapci_read(u32 offset)
{
	u32 v = ~0u;

	if (fpga_regs_dev) {
		if (cpld_read_locked(&fpga_regs, offset, 4, &v))
			v = ~0u;
	} else if (fpga_ctl_addr) {
		v = ioread32(fpga_ctl_addr + offset);
	}
	return v;
}

// Returns 0 in every case: a failed write is not passed on to the caller.
static int board_i2c_fpgapci_write(u32 offset, u32 value)
{
	if (fpga_regs_dev)
		cpld_write_locked(&fpga_regs, offset, 4, value);
	else if (fpga_ctl_addr)
		iowrite32(value, fpga_ctl_addr + offset);
	return 0;
}

/* Channel register access; the channel's lock is held. */
static u32 xiic_rd(struct fpgalogic_i2c *ch, u32 reg)
{
	// All ones on failure also steers the callers: the FIFO drain sees "empty" and stops, and the
	// status check sees a lost arbitration and fails the attempt.
	u32 v = ~0u;

	if (regmaster_read(&ch->base, reg, &v))
		v = ~0u;
	return v;
}

static void xiic_wr(struct fpgalogic_i2c *ch, u32 reg, u32 val)
{
	regmaster_write(&ch->base, reg, val);
}

// For callers outside a locked section. It takes the channel lock for a single read.
static u32 xiic_rd_unlocked(struct fpgalogic_i2c *ch, u32 reg)
{
	u32 v;

	mutex_lock(&ch->lock);
	v = xiic_rd(ch, reg);
	mutex_unlock(&ch->lock);
	return v;
}

/* Lock held. */
static int xiic_clear_rx_fifo(struct fpgalogic_i2c *ch)
{
	unsigned long timeout = jiffies + HZ;

	// Each pass discards one byte. The one-second limit stops a FIFO that never reports empty from
	// holding the channel lock for good.
	while (!(xiic_rd(ch, XIIC_SR) & XIIC_SR_RX_EMPTY)) {
		xiic_rd(ch, XIIC_RX_FIFO);
		if (time_after(jiffies, timeout)) {
			pzmf_err(TAG, "Failed to clear rx fifo\n");
			return -ETIMEDOUT;
		}
	}
	return 0;
}

/* Lock held. */
static int xiic_reinit(struct fpgalogic_i2c *ch)
{
	xiic_wr(ch, XIIC_SOFTR, XIIC_RESET);
	xiic_wr(ch, XIIC_RX_FIFO_PIRQ, 0xf);
	xiic_wr(ch, XIIC_CR, 0x02);
	xiic_wr(ch, XIIC_CR, 0x09);
	// The drain comes last, so the result tells whether the channel was left with an empty receive
	// FIFO.
	return xiic_clear_rx_fifo(ch);
}

/* Until (reg & mask) == value in the low byte, for at most 50 ms. */
static int poll_wait(struct fpgalogic_i2c *ch, u32 reg, u32 mask, u32 value)
{
	unsigned long timeout = jiffies + msecs_to_jiffies(XIIC_WAIT_MS);

	for (;;) {
		// The register is read before the clock is checked, so a condition that already holds
		// succeeds at once. value must lie within mask, or the comparison can never be true.
		if ((xiic_rd_unlocked(ch, reg) & mask & 0xff) == value)
			return 0;
		if (time_after(jiffies, timeout))
			return -ETIMEDOUT;
		cond_resched();
	}
}

// Address in the upper seven bits, direction in bit 0: 0x50 becomes 0xa0 for a write and 0xa1 for
// a read.
static u8 xiic_addr_byte(const struct i2c_msg *msg)
{
	return ((msg->addr << 1) | !!(msg->flags & I2C_M_RD)) & 0xff;
}

static bool xiic_is_write(const struct i2c_msg *msg)
{
	return !(msg->flags & I2C_M_RD);
}

/* Moves the transfer on by one step; lock held. */
static int xiic_advance(struct fpgalogic_i2c *ch)
{
	struct i2c_msg *msg = ch->msg;
	bool finished = false;
	u8 b;

	if (ch->state == STATE_START) {
		if (!xiic_is_write(msg)) {
			ch->state = STATE_READ;
			// For a read this word carries the number of bytes wanted, not data, together with the
			// stop flag. The bytes are then collected in STATE_READ.
			xiic_wr(ch, XIIC_TX_FIFO, msg->len | XIIC_TX_STOP);
			return 0;
		}
		ch->state = STATE_WRITE;
	}
	if (ch->state == STATE_WRITE) {
		// The last byte of the last message carries the stop flag. Writing 0x10, 0x20 sends 0x010
		// on one pass and 0x220 on the next, and the state is then DONE.
		if (ch->pos == msg->len - 1 && ch->nmsgs == 1) {
			xiic_wr(ch, XIIC_TX_FIFO, msg->buf[ch->pos] | XIIC_TX_STOP);
			ch->pos = msg->len;
			ch->state = STATE_DONE;
			return 0;
		}
		// An empty message writes no data: pos and len are both 0, so it counts as finished at
		// once.
		if (ch->pos < msg->len)
			xiic_wr(ch, XIIC_TX_FIFO, msg->buf[ch->pos++]);
		finished = ch->pos == msg->len;
	} else if (ch->state == STATE_READ) {
		b = xiic_rd(ch, XIIC_RX_FIFO);
		if (msg->flags & I2C_M_RECV_LEN) {
			/* the first byte counts the rest */
			if (!b || b > I2C_SMBUS_BLOCK_MAX)
				return -EPROTO;
			msg->flags &= ~I2C_M_RECV_LEN;
			msg->len = b + 1;
		}
		msg->buf[ch->pos++] = b;
		finished = ch->pos == msg->len;
	}
	if (!finished)
		return 0;
	ch->nmsgs--;
	ch->pos = 0;
	if (!ch->nmsgs) {
		ch->state = STATE_DONE;
		return 0;
	}
	ch->msg = ++msg;
	// Such a message continues the previous one, so no new start and address are sent and its data
	// follows directly.
	if (msg->flags & I2C_M_NOSTART) {
		ch->state = xiic_is_write(msg) ? STATE_WRITE : STATE_READ;
		return 0;
	}
	ch->state = STATE_START;
	xiic_wr(ch, XIIC_TX_FIFO, xiic_addr_byte(msg) | XIIC_TX_START);
	return 0;
}

/* The wait of the current state. */
static int xiic_wait(struct fpgalogic_i2c *ch)
{
	int ret;

	switch (ch->state) {
	case STATE_DONE:
		return poll_wait(ch, XIIC_SR, XIIC_SR_BUS_BUSY, 0);
	case STATE_START:
	case STATE_WRITE:
		// With data to send, room in the TX FIFO is enough. An empty message waits for the AAS bit
		// to clear instead.
		if (ch->msg->len)
			return poll_wait(ch, XIIC_SR, XIIC_SR_TX_FULL, 0);
		return poll_wait(ch, XIIC_SR, XIIC_SR_AAS, 0);
	case STATE_READ:
		// Needs TX empty set and RX empty clear together: status 0x80 passes, while 0xc0 means no
		// byte has arrived yet.
		ret = poll_wait(ch, XIIC_SR, XIIC_SR_TX_EMPTY | XIIC_SR_RX_EMPTY,
				XIIC_SR_TX_EMPTY);
		return ret ?: poll_wait(ch, XIIC_SR, XIIC_SR_RX_EMPTY, 0);
	}
	return 0;
}

/* Arbitration loss or a transmit error: reset and fail the attempt. */
static int xiic_status_error(struct fpgalogic_i2c *ch, u32 isr)
{
	u32 sr, cr;

	mutex_lock(&ch->lock);
	if (isr & XIIC_ISR_ARB_LOST) {
		xiic_wr(ch, XIIC_CR, xiic_rd(ch, XIIC_CR) & ~XIIC_CR_MSMS);
		xiic_wr(ch, XIIC_ISR, XIIC_ISR_ARB_LOST);
		pzmf_err(TAG, "%s: TRANSFER STATUS ERROR, ISR: bit 0x%x happens\n",
			 __func__, 0x1);
	} else {
		sr = xiic_rd(ch, XIIC_SR);
		cr = xiic_rd(ch, XIIC_CR);
		xiic_wr(ch, XIIC_ISR, XIIC_ISR_TX_ERROR);
		pzmf_err(TAG, "%s: TRANSFER STATUS ERROR, ISR: bit 0x%x happens; SR: bit 0x%x; CR: bit 0x%x\n",
			 __func__, 0x2, sr, cr);
	}
	xiic_wr(ch, XIIC_SOFTR, XIIC_RESET);
	xiic_reinit(ch);
	mutex_unlock(&ch->lock);
	ch->state = STATE_ERROR;
	return -EIO;
}

// Runs the whole message list once. It resets the controller, queues the first address, then
// alternates between waiting without the lock and one xiic_advance step under it. Returns num on
// success.
static int xiic_attempt(struct fpgalogic_i2c *ch, struct i2c_msg *msgs, int num)
{
	bool quick = num == 1 && xiic_is_write(&msgs[0]) && !msgs[0].len;
	u32 isr;
	int ret;

	mutex_lock(&ch->lock);
	xiic_wr(ch, XIIC_SOFTR, XIIC_RESET);
	xiic_wr(ch, XIIC_RX_FIFO_PIRQ, 0xf);
	xiic_wr(ch, XIIC_CR, 0x02);
	xiic_wr(ch, XIIC_CR, 0x01);
	// A timeout here is -ETIMEDOUT, not -EIO, so the transfer is not tried again.
	ret = xiic_clear_rx_fifo(ch);
	if (ret) {
		mutex_unlock(&ch->lock);
		return ret;
	}
	ch->msg = msgs;
	ch->pos = 0;
	ch->nmsgs = num;
	ch->state = STATE_START;
	// A lone empty message has no data byte to carry the stop flag, so the address word carries
	// start and stop together.
	if (num == 1 && !msgs[0].len) {
		xiic_wr(ch, XIIC_ISR, xiic_rd(ch, XIIC_ISR) & 0xff);
		xiic_wr(ch, XIIC_TX_FIFO, xiic_addr_byte(msgs) | XIIC_TX_START |
		       XIIC_TX_STOP);
	} else {
		xiic_wr(ch, XIIC_TX_FIFO, xiic_addr_byte(msgs) | XIIC_TX_START);
	}
	mutex_unlock(&ch->lock);

	for (;;) {
		// Only the first pass of a lone empty write waits on the interrupt status. Later passes
		// use the ordinary waits.
		if (quick && ch->state == STATE_START) {
			ret = poll_wait(ch, XIIC_ISR, XIIC_ISR_TX_ERROR,
					XIIC_ISR_TX_ERROR);
			if (ret) {
				pzmf_err(TAG, "%s: STATUS timeout, bit 0x%x did not clear in 50ms\n",
					 "xiic_poll_wait",
					 xiic_rd_unlocked(ch, XIIC_SR) & 0xff);
				ch->state = STATE_ERROR;
				return -EIO;
			}
		} else {
			ret = xiic_wait(ch);
			isr = xiic_rd_unlocked(ch, XIIC_ISR);
			// The interrupt status is examined before the wait result, so a bus error is reported
			// as such even if the wait timed out too. For writes, bit 1 counts as an error only
			// while bit 3 is clear: 0x02 fails, 0x0a does not.
			if ((isr & XIIC_ISR_ARB_LOST) ||
			    (xiic_is_write(ch->msg) &&
			     (isr & 0x0a) == XIIC_ISR_TX_ERROR))
				return xiic_status_error(ch, isr);
			if (ret) {
				pzmf_err(TAG, "%s: STATUS timeout, bit 0x%x did not clear in 50ms\n",
					 "xiic_poll_wait", (u32)(isr & 0xff));
				ch->state = STATE_ERROR;
				return -EIO;
			}
		}
		// Tested after the wait, so success is reported only once the bus is no longer busy.
		if (ch->state == STATE_DONE)
			return num;
		mutex_lock(&ch->lock);
		ret = xiic_advance(ch);
		mutex_unlock(&ch->lock);
		if (ret) {
			ch->state = STATE_ERROR;
			return ret;
		}
	}
}

static int fpga_axi_iic_access(struct i2c_adapter *adap, struct i2c_msg *msgs,
			       int num)
{
	struct fpgalogic_i2c *ch = i2c_get_adapdata(adap);
	int attempts = XIIC_ATTEMPTS, i, ret = -EIO;

	/* an adapter added without a channel has no controller behind it */
	if (!ch)
		return -ENODEV;
	// An empty write or a one-byte read is what a bus scan sends, where no answer is a normal
	// result. One attempt keeps that quick.
	if (num == 1 && ((xiic_is_write(msgs) && !msgs->len) ||
			 (!xiic_is_write(msgs) && msgs->len == 1)))
		attempts = 1;
	for (i = 0; i < attempts; i++) {
		ret = xiic_attempt(ch, msgs, num);
		// Only -EIO leads to another attempt. Success and every other error end the loop.
		if (ret != -EIO)
			break;
	}
	return ret;
}

// SMBus calls are emulated by the I2C core, which turns them into messages for
// fpga_axi_iic_access.
static u32 fpga_axi_iic_func(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm axi_iic_algorithm = {
	.master_xfer = fpga_axi_iic_access,
	.functionality = fpga_axi_iic_func,
};

/* The window on the core's PCI device, set up once per device. */
static int pzmf_k04_regs(struct fpgapci_devdata *dd)
{
	int ret = 0;

	mutex_lock(&fpga_regs_lock);
	// All channels of one device share the window, so only the first channel added sets it up. The
	// pointer is cleared before the setup and restored only on success, so a half-made window is
	// never used.
	if (fpga_regs_dev != dd->pci_dev) {
		fpga_regs_dev = NULL;
		ret = pzmf_fpga_regs_init(&dd->pci_dev->dev, &fpga_regs,
					  &pzmf_k04_desc, fpga_ctl_addr,
					  dd->bar_length);
		if (!ret)
			fpga_regs_dev = dd->pci_dev;
	}
	mutex_unlock(&fpga_regs_lock);
	return ret;
}

// Records the adapters added with this module's algorithm, so that the unload can wait for them.
static struct pzmf_hold adap_hold;

// Prepares the channel at index and adds the adapter. When the channel cannot be prepared the
// adapter is added all the same, and its transfers then fail with -ENODEV.
static int pzmf_i2c_pci_add_numbered_bus_default(struct i2c_adapter *adap,
						 int index)
{
	struct fpgapci_devdata *dd = dev_get_drvdata(adap->dev.parent);
	struct fpgalogic_i2c *ch;
	int ret;

	// Cleared first, so that every jump to add leaves an adapter without a channel.
	i2c_set_adapdata(adap, NULL);
	if (!dd) {
		pzmf_err(TAG, "[%s]: ERROR pci_privdata is 0\n", "adap_data_init");
		goto add;
	}
	pzmf_info(TAG, "[%s] index: [%d] fpga_data__base_addr:0x%0x8lx fpgapci_bar_len:0x%08lx fpga_i2c_ch_base_addr:0x%08lx ch_size=0x%x supported_i2c_ch=%d",
		  __func__, index, (u32)dd->fpga_data_base_addr, dd->bar_length,
		  dd->fpga_i2c_ch_base_addr, dd->fpga_i2c_ch_size,
		  dd->max_fpga_i2c_ch);
	if (dd->max_fpga_i2c_ch > FPGALOGIC_MAX_CH || index < 0 ||
	    index >= dd->max_fpga_i2c_ch) {
		pzmf_err(TAG, "[%s]: ERROR i2c_ch_index=%d max_ch_index=%d out of range: %d\n",
			 __func__, index, dd->max_fpga_i2c_ch, FPGALOGIC_MAX_CH);
		goto add;
	}
	if (!fpga_ctl_addr || pzmf_k04_regs(dd)) {
		pzmf_err(TAG, "[%s]: ERROR no FPGA window\n", __func__);
		goto add;
	}
	ch = &fpgalogic_i2c[index];
	memset(ch, 0, sizeof(*ch));
	mutex_init(&ch->lock);
	ch->base.regs = &fpga_regs;
	// Offset of the channel inside the window, not an address. If the channels start 0x1000 into
	// the mapping and are 0x200 apart, index 2 gives 0x1400.
	ch->base.base = dd->fpga_i2c_ch_base_addr - (unsigned long)fpga_ctl_addr +
			index * dd->fpga_i2c_ch_size;
	ch->base.lock = &ch->lock;
	mutex_lock(&ch->lock);
	// A failure is only logged. The channel is still attached, and each attempt of a transfer
	// resets the controller again.
	if (xiic_reinit(ch))
		pzmf_err(TAG, "Cannot xiic_reinit\n");
	mutex_unlock(&ch->lock);
	i2c_set_adapdata(adap, ch);
	adap->algo_data = ch;
add:
	adap->algo = &axi_iic_algorithm;
	ret = i2c_add_numbered_adapter(adap);
	// An adapter that cannot be recorded would escape the wait at unload, so it is removed again.
	if (!ret && pzmf_hold_add(&adap_hold, &adap->dev)) {
		i2c_del_adapter(adap);
		ret = -ENOMEM;
	}
	return ret;
}

static int __init pzmf_k04_init(void)
{
	// Must precede the hooks: once they are set the core may add an adapter, which uses adap_hold.
	int ret = pzmf_hold_start(&adap_hold, NULL);

	if (ret)
		return ret;
	pzmf_info(TAG, "[%s]\n", "pzmf_k04_init");
	pzmf_i2c_pci_add_numbered_bus = pzmf_i2c_pci_add_numbered_bus_default;
	ptr_fpgapci_read = board_i2c_fpgapci_read;
	ptr_fpgapci_write = board_i2c_fpgapci_write;
	return 0;
}

static void __exit pzmf_k04_exit(void)
{
	pzmf_info(TAG, "[%s]\n", "pzmf_k04_exit");
	// The hooks are cleared before the wait, so that no new adapter is added while the existing
	// ones are being waited for.
	pzmf_i2c_pci_add_numbered_bus = NULL;
	ptr_fpgapci_read = NULL;
	ptr_fpgapci_write = NULL;
	pzmf_hold_stop(&adap_hold);
}

module_init(pzmf_k04_init);
module_exit(pzmf_k04_exit);

MODULE_DESCRIPTION("PZMF FPGA AXI IIC bus algorithm");
MODULE_LICENSE("GPL");
