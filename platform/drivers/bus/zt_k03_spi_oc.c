// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k03: an SPI controller for the SPI master block of an FPGA, on the
 * kernel's SPI bit-bang framework (its transfer hooks only).  The block's
 * registers are reached through the access layer; it moves at most eight
 * bytes per command and shows a busy bit while it runs.  Any failed
 * register access ends the transfer with -EIO.
 */
#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/spi/spi.h>
#include <linux/spi/spi_bitbang.h>

#include "zt_access.h"
#include "zt_log.h"
#include "zt_spi_oc.h"

// Carries out SPI transfers by cutting each buffer into short commands, either polled or driven by
// interrupts. spioc_spi_txrx_bufs records the buffers and length in struct spioc, which the other
// steps share. For each command spioc_load fills the data and count registers,
// spioc_transfer_start sets the start bit, and spioc_unload collects received bytes and moves the
// position on. In polled mode the caller loops over these steps; in interrupt mode the handler
// unloads, starts the next command and wakes the caller at the end. The chip select hook returns
// nothing, so it leaves its failure in transfer_busy_flag for the transfer hook.
ZT_LOG_SWITCHES(g_spi_oc_debug, g_spi_oc_error);

#define OC_TAG "OC_SPI_BUS"
#define OC_ERR(fmt, ...) ZT_LOG(g_spi_oc_error, KERN_ERR, OC_TAG, "ERR", "\r\n", \
				fmt, ##__VA_ARGS__)
#define OC_VER(fmt, ...) ZT_LOG(g_spi_oc_debug, KERN_INFO, OC_TAG, "VER", "\r\n", \
				fmt, ##__VA_ARGS__)

// The index is the access mode number, so a number between the listed ones, if there is one, is
// left with NULL pointers by the initialiser.
static const struct zt_func_pair zt_k03_modes[] = {
	[ZT_MODE_I2C] = { i2c_device_func_read, i2c_device_func_write },
	[ZT_MODE_FILE] = { zt_file_read, zt_file_write },
	[ZT_MODE_PCIE] = { pcie_device_func_read, pcie_device_func_write },
	[ZT_MODE_IO] = { io_device_func_read, io_device_func_write },
};

const struct zt_access zt_access_desc = {
	.modes = zt_k03_modes,
	.nmodes = ARRAY_SIZE(zt_k03_modes),
	.bad_read = "err func_mode, read failed.\n",
	.bad_write = "err func_mode, write failed.\n",
	.tag = OC_TAG,
	.eol = "\r\n",
	.error = &g_spi_oc_error,
	.addr_dec = true,
};

#define OC_CTRL 0
#define OC_STATUS 1
#define OC_COUNT 2
#define OC_CMD 3
#define OC_DATA 4
#define OC_CTRL_LSB BIT(0)
#define OC_CTRL_CPOL0 BIT(1)
#define OC_CTRL_NOIRQ BIT(2)
#define OC_STATUS_BUSY BIT(1)
#define OC_CMD_START BIT(1)
#define OC_CMD_CS BIT(0)
#define OC_MAX_DIV 14
#define OC_WAIT_JIFFIES 25

enum oc_kind { OC_TX, OC_RX, OC_TXRX };

struct spioc {
	struct spi_bitbang bitbang;	/* first: the framework's devdata */
	int irq;
	struct completion done;
	// Bytes not yet finished, counting the running command, which holds cur_len bytes starting at
	// cur_pos.
	u32 reamin_len;
	u32 cur_pos;
	u32 cur_len;
	const u8 *txp;
	u8 *rxp;
	u8 chip_select;
	u32 bus_num;
	char dev_name[64];
	u32 reg_access_mode;
	u32 base_addr;
	u32 reg_shift;
	u32 reg_io_width;
	u32 num_chipselect;
	u32 freq;
	u32 big_endian;
	u32 irq_flag;
	struct device *dev;
	int transfer_busy_flag;	/* the chip select's failure: -EBUSY, -EIO */
	enum oc_kind kind;	/* interrupt mode: the command kind running */
	int irq_ret;		/* interrupt mode: first failure */
};

static u32 oc_addr(struct spioc *sp, int reg)
{
	// Registers lie 1 << reg_shift bytes apart: with a shift of 2, OC_CMD (3) is at base_addr +
	// 12.
	return sp->base_addr + (reg << sp->reg_shift);
}

static int oc_put(struct spioc *sp, int reg, const u8 *b, size_t n)
{
	int ret = zt_write(sp->reg_access_mode, sp->dev_name, oc_addr(sp, reg),
			   (u8 *)b, n);

	// Every negative result becomes -EIO, here and in oc_get. This keeps -ETIMEDOUT for the busy
	// poll alone: spioc_chipselect turns that code into -EBUSY, and an accessor's own timeout must
	// not be mistaken for it.
	if (ret < 0) {
		OC_ERR("write reg %d failed, ret:%d\n", reg, ret);
		return -EIO;
	}
	return 0;
}

static int oc_get(struct spioc *sp, int reg, u8 *b, size_t n)
{
	int ret = zt_read(sp->reg_access_mode, sp->dev_name, oc_addr(sp, reg),
			  b, n);

	if (ret < 0) {
		OC_ERR("read reg %d failed, ret:%d\n", reg, ret);
		return -EIO;
	}
	return 0;
}

/* Byte @i of a register in the bus's order: reg_io_width bytes, 1, 2 or 4. */
static unsigned int oc_byte(struct spioc *sp, unsigned int i)
{
	return sp->big_endian ? sp->reg_io_width - 1 - i : i;
}

static int oc_setreg(struct spioc *sp, int reg, u32 val)
{
	u8 b[4];
	unsigned int i;

	// With a width of 4, the value 0x12 goes out as 00 00 00 12 when big_endian is set and as 12
	// 00 00 00 otherwise. The width must not exceed the four bytes of b; probe enforces that.
	for (i = 0; i < sp->reg_io_width; i++)
		b[oc_byte(sp, i)] = val >> (8 * i);
	return oc_put(sp, reg, b, sp->reg_io_width);
}

static int oc_getreg(struct spioc *sp, int reg, u32 *val)
{
	// Zeroed so that *val is still defined when the read fails, since it is assembled before ret
	// is returned.
	u8 b[4] = {};
	unsigned int i;
	int ret = oc_get(sp, reg, b, sp->reg_io_width);

	*val = 0;
	for (i = 0; i < sp->reg_io_width; i++)
		*val |= (u32)b[oc_byte(sp, i)] << (8 * i);
	return ret;
}

/* Polls the busy bit every 5-6 us for at most 25 jiffies. */
static int spioc_wait_trans(struct spioc *sp)
{
	// The limit scales with the tick rate: 25 jiffies are 100 ms at HZ=250 and 250 ms at HZ=100.
	unsigned long end = jiffies + OC_WAIT_JIFFIES;
	u32 status;
	int ret;

	for (;;) {
		ret = oc_getreg(sp, OC_STATUS, &status);
		if (ret)
			return ret;
		if (!(status & OC_STATUS_BUSY))
			return 0;
		// The deadline is tested after the status read, so a late wake-up from the sleep still
		// gets one more look at the busy bit before the wait gives up.
		if (time_after(jiffies, end))
			return -ETIMEDOUT;
		usleep_range(5, 6);
	}
}

static int spioc_spi_setup(struct spi_device *spi)
{
	struct spioc *sp = spi_master_get_devdata(spi->master);

	// spioc_setup_transfer encodes bit order, polarity and divider but no clock phase, so a device
	// asking for phase 0 has to be refused here.
	if (!(spi->mode & SPI_CPHA)) {
		OC_ERR("Unsupport spi device mde:0x%x, SPI_CPHA must be 1.\n",
		       spi->mode);
		return -EINVAL;
	}
	if (spi->chip_select >= sp->num_chipselect) {
		OC_ERR("Spi device chipselect:%u, more than max chipselect:%u.\n",
		       spi->chip_select, sp->num_chipselect);
		return -EINVAL;
	}
	return 0;
}

static int spioc_get_clkdiv(struct spioc *sp, u32 speed, u32 *div)
{
	u32 d;

	// Above a quarter of the input clock the divider is pinned to 0. This also protects the
	// formula below: for speed <= freq / 4 the quotient is at least 2, so the unsigned subtraction
	// cannot wrap.
	if (speed > sp->freq / 4) {
		*div = 0;
		return 0;
	}
	// With freq at 100 MHz, 10 MHz gives 100 / 20 - 2 = 3. The division truncates, so 9 MHz gives
	// 3 as well. The slowest speeds accepted give 14; 3 MHz still does (16 - 2), while 2 MHz gives
	// 23 and is refused.
	d = sp->freq / (2 * speed) - 2;
	if (d > OC_MAX_DIV) {
		OC_ERR("Unsupport spi device speed, div:%u.\n", d);
		return -EINVAL;
	}
	*div = d;
	return 0;
}

static int spioc_setup_transfer(struct spi_device *spi, struct spi_transfer *t)
{
	struct spioc *sp = spi_master_get_devdata(spi->master);
	// A missing transfer or one without its own speed falls back to the device's maximum.
	u32 speed = t && t->speed_hz ? t->speed_hz : spi->max_speed_hz;
	u32 ctrl = 0, div;

	// Zero would pass the range test in spioc_get_clkdiv and then divide by zero.
	if (!speed) {
		OC_ERR("Unsupport zero speed.\n");
		return -EINVAL;
	}
	if (spioc_get_clkdiv(sp, speed, &div)) {
		OC_ERR("get div error, div:%d.\n", (int)div);
		return -EINVAL;
	}
	if (spi->mode & SPI_LSB_FIRST)
		ctrl |= OC_CTRL_LSB;
	if (!(spi->mode & SPI_CPOL))
		ctrl |= OC_CTRL_CPOL0;
	if (sp->irq < 0)
		ctrl |= OC_CTRL_NOIRQ;
	// The divider is at most 14 and so stays within bits 4 to 7. Divider 3 with CPOL clear, most
	// significant bit first and no interrupt gives 0x30 | 0x02 | 0x04 = 0x36.
	ctrl |= div << 4;
	return oc_setreg(sp, OC_CTRL, ctrl);
}

static void spioc_chipselect(struct spi_device *spi, int is_active)
{
	struct spioc *sp = spi_master_get_devdata(spi->master);
	int ret;

	// Cleared on each chip select change, so a failure recorded below refuses the transfers that
	// follow until the next change.
	sp->transfer_busy_flag = 0;
	ret = spioc_wait_trans(sp);
	if (ret == -ETIMEDOUT) {
		OC_ERR("spi transfer is busy, ret=%d.\n", ret);
		sp->transfer_busy_flag = -EBUSY;
		return;
	}
	/* a failed status read fails the transfer it opens, as any access */
	if (ret) {
		sp->transfer_busy_flag = -EIO;
		return;
	}
	sp->chip_select = spi->chip_select;
	// Writes the whole register with the start bit clear: select 2, active, gives (2 << 5) | 1 =
	// 0x41.
	oc_setreg(sp, OC_CMD, (spi->chip_select << 5) |
				(is_active ? OC_CMD_CS : 0));
}

/* Starts the command in the count register and waits for its end. */
static int spioc_transfer_start(struct spioc *sp)
{
	u32 cmd;
	int ret;

	// The command register is read back so that adding the start bit keeps the select number and
	// level written by spioc_chipselect.
	ret = oc_getreg(sp, OC_CMD, &cmd);
	if (!ret)
		ret = oc_setreg(sp, OC_CMD, cmd | OC_CMD_START);
	// In interrupt mode the command is left running, and spioc_spi_irq takes over when it ends.
	if (ret || sp->irq >= 0)
		return ret;
	return spioc_wait_trans(sp);
}

/* Loads the next command of @kind; its length in cur_len. */
static int spioc_load(struct spioc *sp, enum oc_kind kind)
{
	// The count byte has two four-bit halves. Sending puts n in both (8 gives 0x88), receiving
	// only in the upper (0x80), and doing both puts n in the lower and 2n in the upper (7 gives
	// 0xe7). In that last case 8 would give 0x108 and spill out of the byte, hence the limit of 7.
	u32 n = min_t(u32, sp->reamin_len, kind == OC_TXRX ? 7 : 8), i;
	u32 count = kind == OC_TX ? n * 0x11 : kind == OC_RX ? n << 4 : n * 0x21;
	int ret = 0;

	sp->cur_len = n;
	// Each byte takes a data register of its own, whatever the register width. The count is
	// written only after all of them succeed.
	for (i = 0; kind != OC_RX && i < n && !ret; i++)
		ret = oc_setreg(sp, OC_DATA + i, sp->txp[sp->cur_pos + i]);
	return ret ?: oc_setreg(sp, OC_COUNT, count);
}

/* After a command: the bytes clocked in, and the position. */
static int spioc_unload(struct spioc *sp, enum oc_kind kind)
{
	u32 i, v;
	int ret = 0;

	for (i = 0; kind != OC_TX && i < sp->cur_len && !ret; i++) {
		ret = oc_getreg(sp, OC_DATA + i, &v);
		sp->rxp[sp->cur_pos + i] = v;
	}
	// The running command's bytes are taken off even if reading them failed; callers stop on the
	// error and do not use the remainder. After the last command cur_pos stays where it is, and
	// the next transfer resets it.
	sp->reamin_len -= sp->cur_len;
	if (sp->reamin_len)
		sp->cur_pos += sp->cur_len;
	return ret;
}

static int spioc_one(struct spioc *sp, enum oc_kind kind)
{
	int ret = spioc_load(sp, kind);

	if (!ret)
		ret = spioc_transfer_start(sp);
	// With an interrupt the data is not there yet, so the handler does the unloading.
	if (!ret && sp->irq < 0)
		ret = spioc_unload(sp, kind);
	return ret;
}

static irqreturn_t spioc_spi_irq(int irq, void *dev_id)
{
	struct spioc *sp = dev_id;
	int ret;

	// Runs once per finished command: collects its bytes, then either starts the next one and
	// returns without waking anybody, or completes the transfer. A failure in unloading, loading
	// or starting also completes it, so the waiter gets the error at once instead of running into
	// its timeout.
	ret = spioc_unload(sp, sp->kind);
	if (!ret && sp->reamin_len) {
		ret = spioc_one(sp, sp->kind);
		if (!ret)
			return IRQ_HANDLED;
	}
	sp->irq_ret = ret;
	complete(&sp->done);
	return IRQ_HANDLED;
}

static int spioc_spi_txrx_bufs(struct spi_device *spi, struct spi_transfer *t)
{
	struct spioc *sp = spi_master_get_devdata(spi->master);
	enum oc_kind kind;
	int ret = 0;

	// The framework expects the transfer length back, so for a non-zero length without buffers
	// this 0 counts as a short transfer, not as success.
	if (!t->len || (!t->tx_buf && !t->rx_buf)) {
		OC_ERR("params error, tx_buf and rx_buf may both NULL, transfer len:0x%x.\n",
		       t->len);
		return 0;
	}
	if (sp->transfer_busy_flag)
		return sp->transfer_busy_flag;
	sp->txp = t->tx_buf;
	sp->rxp = t->rx_buf;
	sp->cur_pos = 0;
	sp->reamin_len = t->len;
	kind = !t->rx_buf ? OC_TX : !t->tx_buf ? OC_RX : OC_TXRX;

	if (sp->irq >= 0) {
		// All state the handler uses must be in place before spioc_one starts the first command.
		// Resetting the completion after that could erase a wake-up already given and leave the
		// wait to time out.
		sp->kind = kind;
		sp->irq_ret = 0;
		reinit_completion(&sp->done);
		ret = spioc_one(sp, kind);
		// One second covers the whole transfer, not each command.
		if (!ret && !wait_for_completion_timeout(&sp->done, HZ))
			ret = -ETIMEDOUT;
		ret = ret ?: sp->irq_ret;
	} else {
		// Twenty bytes go as 8, 8 and 4 in one direction, and as 7, 7 and 6 when sending and
		// receiving together.
		while (sp->reamin_len && !ret)
			ret = spioc_one(sp, kind);
	}
	if (ret) {
		OC_VER("transfer of %u bytes failed, ret %d\n", t->len, ret);
		return ret == -ETIMEDOUT ? ret : -EIO;
	}
	return t->len;
}

static int ocores_spi_config_init(struct spioc *sp, struct device *dev)
{
	const struct spi_ocores_device_s *p = dev_get_platdata(dev);
	struct device_node *np = dev->of_node;
	const char *name;
	int ret;

	if (np) {
		// The ret ?: chain skips the remaining lookups after the first failure, so the code logged
		// is that of the first missing or malformed property.
		ret = of_property_read_string(np, "dev_name", &name);
		ret = ret ?: of_property_read_u32(np, "dev_base", &sp->base_addr);
		ret = ret ?: of_property_read_u32(np, "reg_shift", &sp->reg_shift);
		ret = ret ?: of_property_read_u32(np, "reg_io_width",
						  &sp->reg_io_width);
		ret = ret ?: of_property_read_u32(np, "clock-frequency", &sp->freq);
		ret = ret ?: of_property_read_u32(np, "reg_access_mode",
						  &sp->reg_access_mode);
		ret = ret ?: of_property_read_u32(np, "num_chipselect",
						  &sp->num_chipselect);
		if (ret) {
			dev_err(dev, "dts config error, ret:%d.\n", ret);
			return -ENXIO;
		}
		strscpy(sp->dev_name, name, sizeof(sp->dev_name));
		// The interrupt flag and byte order are optional and default to polled and little-endian.
		if (of_property_read_u32(np, "irq_flag", &sp->irq_flag))
			sp->irq_flag = 0;
		if (of_property_read_u32(np, "big_endian", &sp->big_endian))
			sp->big_endian = 0;
		return 0;
	}
	if (!p) {
		dev_err(dev, "platform data config error.\n");
		return -ENXIO;
	}
	sp->bus_num = p->bus_num;
	sp->big_endian = p->big_endian;
	strscpy(sp->dev_name, p->dev_name, sizeof(sp->dev_name));
	sp->reg_access_mode = p->reg_access_mode;
	sp->base_addr = p->dev_base;
	sp->reg_shift = p->reg_shift;
	sp->reg_io_width = p->reg_io_width;
	sp->freq = p->clock_frequency;
	sp->num_chipselect = p->num_chipselect;
	sp->irq_flag = p->irq_flag;
	return 0;
}

static int spioc_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct spi_master *master;
	struct spioc *sp;
	int ret;

	master = spi_alloc_master(dev, sizeof(*sp));
	if (!master) {
		dev_err(dev, "Failed to alloc spi master.\n");
		return -1;
	}
	sp = spi_master_get_devdata(master);
	sp->dev = dev;
	platform_set_drvdata(pdev, master);
	ret = ocores_spi_config_init(sp, dev);
	if (ret) {
		dev_err(dev, "Failed to get ocores spi dts config.\n");
		ret = -ENXIO;
		goto free;
	}
	// Zero stands for unset and means one byte. The check after it protects the four-byte buffers
	// in oc_setreg and oc_getreg.
	if (!sp->reg_io_width)
		sp->reg_io_width = 1;
	if (sp->reg_io_width != 1 && sp->reg_io_width != 2 &&
	    sp->reg_io_width != 4) {
		dev_err(dev, "Unsupported I/O width (%d)\n", sp->reg_io_width);
		ret = -EINVAL;
		goto free;
	}
	// Only platform data carries a bus number; with a device tree node the numbering is left to
	// the SPI core.
	if (dev->of_node)
		master->dev.of_node = dev->of_node;
	else
		master->bus_num = sp->bus_num;
	master->num_chipselect = sp->num_chipselect;
	master->mode_bits = SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_LSB_FIRST;
	master->setup = spioc_spi_setup;

	// The sign of irq selects the mode throughout. The allocation is zeroed, and 0 would read as
	// interrupt mode.
	sp->irq = -1;
	if (sp->irq_flag == 1) {
		sp->irq = platform_get_irq(pdev, 0);
		if (sp->irq < 0) {
			dev_err(dev, "Failed to get irq, ret: %d.\n", sp->irq);
			ret = sp->irq;
			goto free;
		}
		// Has to precede the request below, because the handler may run as soon as it is
		// registered.
		init_completion(&sp->done);
		/* every register access may sleep: the continuation is threaded */
		ret = devm_request_threaded_irq(dev, sp->irq, NULL, spioc_spi_irq,
						IRQF_ONESHOT, dev_name(dev), sp);
		if (ret) {
			dev_err(dev, "Failed to request irq:%d.\n", sp->irq);
			goto free;
		}
	}

	sp->bitbang.master = master;
	sp->bitbang.setup_transfer = spioc_setup_transfer;
	sp->bitbang.chipselect = spioc_chipselect;
	sp->bitbang.txrx_bufs = spioc_spi_txrx_bufs;
	ret = spi_bitbang_start(&sp->bitbang);
	if (ret) {
		dev_err(dev, "Failed to start spi bitbang, ret:%d.\n", ret);
		goto free;
	}
	dev_info(dev, "registered spi-%d for %s with base address:0x%x success.\n",
		 master->bus_num, sp->dev_name, sp->base_addr);
	return 0;
free:
	platform_set_drvdata(pdev, NULL);
	// Drops the reference from spi_alloc_master; sp lives in the same allocation as master.
	spi_master_put(master);
	return ret;
}

static int spioc_remove(struct platform_device *pdev)
{
	struct spi_master *master = platform_get_drvdata(pdev);
	struct spioc *sp = spi_master_get_devdata(master);

	// Unregisters the controller while sp still exists. spi_bitbang_start took a reference of its
	// own, so the put below balances the allocation in probe.
	spi_bitbang_stop(&sp->bitbang);
	platform_set_drvdata(pdev, NULL);
	spi_master_put(master);
	return 0;
}

static const struct of_device_id spioc_match[] = {
	{ .compatible = "zt-spi-oc" },
	{}
};
MODULE_DEVICE_TABLE(of, spioc_match);

static struct platform_driver spioc_driver = {
	.probe = spioc_probe,
	.remove = spioc_remove,
	.driver = {
		.name = "zt-spioc",
		.of_match_table = spioc_match,
	},
};
module_platform_driver(spioc_driver);

MODULE_DESCRIPTION("spi open core adapter driver");
MODULE_LICENSE("GPL");
