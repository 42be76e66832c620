// SPDX-License-Identifier: GPL-2.0
/*
 * cpld_stub: test-only I2C adapters with register chips.
 *
 * Stands in for the chips of a board where the kernel's i2c-stub falls
 * short: per-register fault injection with a count, a log of every transfer
 * with its time, a delay held inside reads to widen race windows, every
 * SMBus transfer kind and plain I2C messages, PEC, a PMBus-style PAGE
 * register, an EEPROM-style address counter, and chips behind a
 * PCA954x-like switch or behind a channel that a chip register selects.
 * Never part of a deliverable.
 *
 * Parameters: chips (7-bit addresses), chip_bus (adapter index per chip),
 * chan (switch channel per chip, -1 none), nr (adapter numbers, -1 any),
 * names (adapter names), funcs (functionality masks, 0 for the default;
 * I2C_FUNC_I2C alone makes a plain I2C adapter that the core emulates
 * SMBus on), mux (address of the switch on adapter 0), sel_addr/sel_reg
 * (instead of the switch: the chip register holding the channel number,
 * which sel_base offsets; with sel_regs, per adapter: the register of chip
 * sel_addr on adapter 0 that selects the channel of that adapter's chips,
 * -1 for an adapter behind the switch),
 * paged (addresses of chips with a PAGE register at 0x00 and four pages),
 * page_reg and pages (per paged chip, in its order: the PAGE register's
 * number and the page count, up to 16), flash (chips with a flash window:
 * a word read of WDATA 0x32 returns the configuration word flash_cfg while
 * the address word WADDR 0x30 holds 0xe186), pmbus (chips whose commands
 * each hold their own word: a two-byte access of a command is its word
 * register, not the bytes at the command and the next),
 * addr16 (EEPROMs with a two-byte address, high byte first: plain I2C
 * writes and byte-data writes carry it, byte-data reads read on from the
 * counter; the map holds the low 256 bytes).
 *
 * A register chip is a 256-byte map per page: byte data at the command,
 * words as two bytes (low first), blocks as block_len bytes from the
 * command; a byte-data access or a send byte sets the address counter that
 * receive byte and plain I2C reads continue from.
 *
 * debugfs (cpld_stub/):
 *   <dir>/<rr>        register rr of page 0 (dir is the address in hex, with
 *                     "-c<n>" for a chip behind channel n); not logged
 *   <dir>/p<n>/<rr>   register rr of page n of a paged chip
 *   <dir>/page        the selected page of a paged chip
 *   <dir>/w<rr>, <dir>/p<n>/w<rr>  word register rr of a pmbus chip
 *   <dir>/pec         nonzero: plain I2C messages carry PEC; a write whose
 *                     last byte is not the checksum is refused with
 *                     -EBADMSG and stores nothing, a read ends with it
 *   <dir>/flash_cfg   configuration word of a flash-window chip
 *   <dir>/fail_read   register whose reads fail with -EIO; 256 fails every
 *   <dir>/fail_write  register, anything above 256 (default) fails none
 *   <dir>/fail_count  failures before the fault clears itself, 0 never
 *   <dir>/ignore_write register whose writes are acknowledged and dropped
 *   <dir>/pec_bad     nonzero: PEC transfers fail with -EBADMSG
 *   <dir>/block_len   bytes of an SMBus block read (1-32, default 4)
 *   <dir>/delay_us    time each read of the chip holds the bus
 *   log               "<ms> R|W <aa> <rr> <vv>|ERR <kind>[ ch<n>][ pec]"
 *                     per transfer (kind b byte data, w word, B block,
 *                     I I2C block, s send/receive byte, x plain I2C), ms
 *                     since the last clear; writing anything clears it
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/vmalloc.h>

#include <asm/unaligned.h>

#define STUB_MAX_CHIPS 16
#define STUB_MAX_ADAPTERS 4
#define STUB_PAGES 16
#define STUB_DEF_PAGES 4
#define STUB_LOG_LEN 8192
#define STUB_NONE 0xffffffffu
#define STUB_ALL 256
#define STUB_DEFAULT_FUNC (I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE |		\
			   I2C_FUNC_SMBUS_BYTE_DATA |			\
			   I2C_FUNC_SMBUS_WORD_DATA |			\
			   I2C_FUNC_SMBUS_BLOCK_DATA |			\
			   I2C_FUNC_SMBUS_I2C_BLOCK | I2C_FUNC_SMBUS_PEC)

static unsigned short chips[STUB_MAX_CHIPS];
static int nr_chips;
module_param_array(chips, ushort, &nr_chips, 0444);
MODULE_PARM_DESC(chips, "7-bit addresses of the stand-in chips");
static int chip_bus[STUB_MAX_CHIPS];
module_param_array(chip_bus, int, NULL, 0444);
MODULE_PARM_DESC(chip_bus, "adapter index of each chip (default 0)");
static int chan[STUB_MAX_CHIPS] = { [0 ... STUB_MAX_CHIPS - 1] = -1 };
module_param_array(chan, int, NULL, 0444);
MODULE_PARM_DESC(chan, "switch channel of each chip, -1 for none");
static int nr[STUB_MAX_ADAPTERS] = { [0 ... STUB_MAX_ADAPTERS - 1] = -1 };
static int nr_count;
module_param_array(nr, int, &nr_count, 0444);
MODULE_PARM_DESC(nr, "adapter numbers, -1 for any");
static char *names[STUB_MAX_ADAPTERS];
static int names_count;
module_param_array(names, charp, &names_count, 0444);
MODULE_PARM_DESC(names, "adapter names (default cpld-stub, cpld-stub-<i>)");
static unsigned int funcs[STUB_MAX_ADAPTERS];
static int funcs_count;
module_param_array(funcs, uint, &funcs_count, 0444);
MODULE_PARM_DESC(funcs, "functionality masks, 0 for the default");
static unsigned short mux;
module_param(mux, ushort, 0444);
MODULE_PARM_DESC(mux, "address of a PCA954x-like switch on adapter 0");
static unsigned short sel_addr;
module_param(sel_addr, ushort, 0444);
MODULE_PARM_DESC(sel_addr, "chip whose register sel_reg selects the channel");
static unsigned short sel_reg;
module_param(sel_reg, ushort, 0444);
static unsigned short sel_base;
module_param(sel_base, ushort, 0444);
MODULE_PARM_DESC(sel_base, "value of sel_reg that opens channel 0 (default 0)");
static int sel_regs[STUB_MAX_ADAPTERS] = { [0 ... STUB_MAX_ADAPTERS - 1] = -1 };
static int sel_regs_count;
module_param_array(sel_regs, int, &sel_regs_count, 0444);
MODULE_PARM_DESC(sel_regs, "per adapter: register of chip sel_addr on adapter 0 selecting its channel, -1 none");
static unsigned short paged[STUB_MAX_CHIPS];
static int nr_paged;
module_param_array(paged, ushort, &nr_paged, 0444);
MODULE_PARM_DESC(paged, "chips with a PAGE register at 0x00");
static unsigned short page_reg[STUB_MAX_CHIPS];
module_param_array(page_reg, ushort, NULL, 0444);
MODULE_PARM_DESC(page_reg, "PAGE register of each paged chip (default 0x00)");
static unsigned short pages[STUB_MAX_CHIPS];
module_param_array(pages, ushort, NULL, 0444);
MODULE_PARM_DESC(pages, "page count of each paged chip (default 4)");
static unsigned short flash[STUB_MAX_CHIPS];
static int nr_flash;
module_param_array(flash, ushort, &nr_flash, 0444);
MODULE_PARM_DESC(flash, "chips with a flash window at 0x2e-0x33");
static unsigned short pmbus[STUB_MAX_CHIPS];
static int nr_pmbus;
module_param_array(pmbus, ushort, &nr_pmbus, 0444);
MODULE_PARM_DESC(pmbus, "chips with a word register per command");

#define STUB_WADDR 0x30
#define STUB_WDATA 0x32
#define STUB_FLASH_CFG 0xe186

static unsigned short addr16[STUB_MAX_CHIPS];
static int nr_addr16;
module_param_array(addr16, ushort, &nr_addr16, 0444);
MODULE_PARM_DESC(addr16, "EEPROMs with a two-byte address");

struct stub_chip {
	u16 addr;
	int bus;
	int chan;
	bool paged;
	bool addr16;
	u8 page;
	u8 page_reg;
	u8 npages;
	bool flash;
	u16 flash_cfg;
	bool pmbus;
	u16 wregs[STUB_PAGES][256];
	u8 pec;
	u8 ptr;		/* address counter */
	u8 regs[STUB_PAGES][256];
	u32 fail_read;
	u32 fail_write;
	u32 fail_count;
	u32 ignore_write;
	u32 delay_us;
	u8 pec_bad;
	u8 block_len;
};

struct stub_log_entry {
	u64 ms;
	u16 addr;
	u8 reg;
	bool write;
	char kind;
	s8 chan;
	bool pec;
	int err;
	u8 len;
	u8 val[I2C_SMBUS_BLOCK_MAX];
};

struct stub_adapter {
	struct i2c_adapter adap;
	u32 func;
	bool added;
};

static struct stub_chip stub_chips[STUB_MAX_CHIPS];
static struct stub_adapter stub_adapters[STUB_MAX_ADAPTERS];
static int nr_adapters;
static u8 stub_mux_ctl;		/* channels the switch has open */
static DEFINE_MUTEX(stub_lock);	/* chip state; the log has its own */
static struct stub_log_entry *stub_log;
static unsigned int stub_log_count;
static bool stub_log_overflow;
static u64 stub_log_epoch;
static DEFINE_MUTEX(stub_log_lock);
static struct dentry *stub_dir;

static void stub_log_add(struct stub_chip *c, u8 reg, bool write, char kind,
			 bool pec, int err, const u8 *val, unsigned int len)
{
	mutex_lock(&stub_log_lock);
	if (stub_log_count < STUB_LOG_LEN) {
		struct stub_log_entry *e = &stub_log[stub_log_count++];

		e->ms = ktime_to_ms(ktime_get()) - stub_log_epoch;
		e->addr = c->addr;
		e->reg = reg;
		e->write = write;
		e->kind = kind;
		e->chan = c->chan;
		e->pec = pec;
		e->err = err;
		e->len = min_t(unsigned int, len, sizeof(e->val));
		if (!err && val)
			memcpy(e->val, val, e->len);
	} else {
		stub_log_overflow = true;
	}
	mutex_unlock(&stub_log_lock);
}

/* Register @reg of the selector chip on adapter @bus, or -1. */
static int stub_sel_reg(int bus, int reg)
{
	unsigned int i;

	for (i = 0; i < nr_chips; i++)
		if (stub_chips[i].addr == sel_addr && stub_chips[i].chan < 0 &&
		    stub_chips[i].bus == bus)
			return stub_chips[i].regs[0][reg & 0xff];
	return -1;
}

/* Whether the chips of adapter @bus sit behind a chip-register selector. */
static bool stub_by_reg(int bus)
{
	if (sel_regs_count)
		return sel_regs[bus] >= 0;
	return sel_addr;
}

/* Channel the chip-register selector of adapter @bus has open, or -1. */
static int stub_selected(int bus)
{
	if (sel_regs_count)
		return stub_sel_reg(0, sel_regs[bus]);
	return stub_sel_reg(bus, sel_reg);
}

/* The chip that answers @addr on adapter @bus now; the caller holds stub_lock. */
static struct stub_chip *stub_find(int bus, u16 addr)
{
	bool by_reg = stub_by_reg(bus);
	int sel = by_reg ? stub_selected(bus) : -1;
	unsigned int i;

	for (i = 0; i < nr_chips; i++) {
		struct stub_chip *c = &stub_chips[i];

		if (c->addr != addr || c->bus != bus)
			continue;
		if (c->chan < 0)
			return c;
		if (by_reg ? sel == c->chan + sel_base :
			     stub_mux_ctl & BIT(c->chan))
			return c;
	}
	return NULL;
}

static bool stub_fails(struct stub_chip *c, u32 *which, u8 reg)
{
	u32 f = READ_ONCE(*which);

	if (f != STUB_ALL && f != reg)
		return false;
	if (c->fail_count && --c->fail_count == 0)
		WRITE_ONCE(*which, STUB_NONE);
	return true;
}

/* Register @reg of the current page; the PAGE register is shared. */
static u8 *stub_reg(struct stub_chip *c, u8 reg)
{
	if (c->paged && reg == c->page_reg)
		return &c->page;
	return &c->regs[c->paged ? c->page : 0][reg];
}

/* The word register of a pmbus chip that a @len-byte access reaches. */
static u16 *stub_wreg(struct stub_chip *c, u8 reg, unsigned int len)
{
	if (!c->pmbus || len != 2)
		return NULL;
	return &c->wregs[c->paged ? c->page : 0][reg];
}

static int stub_put(struct stub_chip *c, u8 reg, const u8 *buf,
		    unsigned int len)
{
	u16 *w = stub_wreg(c, reg, len);
	unsigned int i;

	if (c->ignore_write == reg)
		return 0;
	if (w) {
		*w = get_unaligned_le16(buf);
		return 0;
	}

	if (c->paged && reg == c->page_reg && len && buf[0] >= c->npages)
		return -EIO;	/* a PMBus device NACKs a page it lacks */
	for (i = 0; i < len; i++)
		*stub_reg(c, (u8)(reg + i)) = buf[i];
	return 0;
}

static void stub_get(struct stub_chip *c, u8 reg, u8 *buf, unsigned int len)
{
	u16 *w = stub_wreg(c, reg, len);
	unsigned int i;

	if (w) {
		put_unaligned_le16(*w, buf);
		return;
	}

	for (i = 0; i < len; i++)
		buf[i] = *stub_reg(c, (u8)(reg + i));
	if (c->flash && reg == STUB_WDATA && len == 2 &&
	    (*stub_reg(c, STUB_WADDR) | *stub_reg(c, STUB_WADDR + 1) << 8) ==
	    STUB_FLASH_CFG)
		put_unaligned_le16(c->flash_cfg, buf);
}

/* SMBus packet error code: CRC-8, polynomial x^8 + x^2 + x + 1. */
static u8 stub_pec(u8 crc, const u8 *p, unsigned int len)
{
	unsigned int i, b;

	for (i = 0; i < len; i++) {
		crc ^= p[i];
		for (b = 0; b < 8; b++)
			crc = crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1;
	}
	return crc;
}

/* PEC of message @m, continuing from @crc. */
static u8 stub_msg_pec(u8 crc, const struct i2c_msg *m, unsigned int len)
{
	u8 a = m->addr << 1 | !!(m->flags & I2C_M_RD);

	return stub_pec(stub_pec(crc, &a, 1), m->buf, len);
}

/* The switch itself: one control byte, written and read as a byte. */
static int stub_mux_xfer(char read_write, u8 *byte)
{
	if (read_write == I2C_SMBUS_READ)
		*byte = stub_mux_ctl;
	else
		stub_mux_ctl = *byte;
	return 0;
}

/* The functionality bit a hardware SMBus controller needs for a request. */
static u32 stub_size_func(int size, bool rd)
{
	switch (size) {
	case I2C_SMBUS_QUICK:
		return I2C_FUNC_SMBUS_QUICK;
	case I2C_SMBUS_BYTE:
		return rd ? I2C_FUNC_SMBUS_READ_BYTE : I2C_FUNC_SMBUS_WRITE_BYTE;
	case I2C_SMBUS_BYTE_DATA:
		return rd ? I2C_FUNC_SMBUS_READ_BYTE_DATA :
			    I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
	case I2C_SMBUS_WORD_DATA:
		return rd ? I2C_FUNC_SMBUS_READ_WORD_DATA :
			    I2C_FUNC_SMBUS_WRITE_WORD_DATA;
	case I2C_SMBUS_BLOCK_DATA:
		return rd ? I2C_FUNC_SMBUS_READ_BLOCK_DATA :
			    I2C_FUNC_SMBUS_WRITE_BLOCK_DATA;
	case I2C_SMBUS_I2C_BLOCK_DATA:
		return rd ? I2C_FUNC_SMBUS_READ_I2C_BLOCK :
			    I2C_FUNC_SMBUS_WRITE_I2C_BLOCK;
	case I2C_SMBUS_PROC_CALL:
		return I2C_FUNC_SMBUS_PROC_CALL;
	case I2C_SMBUS_BLOCK_PROC_CALL:
		return I2C_FUNC_SMBUS_BLOCK_PROC_CALL;
	}
	return 0;
}

static s32 stub_smbus(struct i2c_adapter *adap, u16 addr, unsigned short flags,
		      char read_write, u8 command, int size,
		      union i2c_smbus_data *data)
{
	struct stub_adapter *sa = container_of(adap, struct stub_adapter, adap);
	int bus = sa - stub_adapters;
	bool rd = read_write == I2C_SMBUS_READ;
	bool pec = flags & I2C_CLIENT_PEC;
	struct stub_chip *c;
	u8 buf[I2C_SMBUS_BLOCK_MAX], reg = command;
	unsigned int len;
	char kind;
	int ret = 0;
	u32 need = stub_size_func(size, rd) | (pec ? I2C_FUNC_SMBUS_PEC : 0);

	/*
	 * A controller does only what its mask advertises; the core then
	 * emulates over plain messages where the adapter has them.
	 */
	if (!need || (sa->func & need) != need)
		return -EOPNOTSUPP;
	mutex_lock(&stub_lock);
	if (bus == 0 && mux && addr == mux &&
	    (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA)) {
		u8 b = size == I2C_SMBUS_BYTE && !rd ? command : data->byte;

		stub_mux_xfer(read_write, &b);
		if (rd)
			data->byte = b;
		mutex_unlock(&stub_lock);
		return 0;
	}
	c = stub_find(bus, addr);
	if (!c) {
		mutex_unlock(&stub_lock);
		return -ENXIO;	/* nobody acknowledges the address */
	}

	switch (size) {
	case I2C_SMBUS_BYTE:
		kind = 's';
		len = rd;
		if (!rd) {
			reg = command;
			c->ptr = command;
		} else {
			reg = c->ptr;
		}
		break;
	case I2C_SMBUS_BYTE_DATA:
		kind = 'b';
		len = 1;
		/* one address byte is no address: read on from the counter */
		if (c->addr16 && rd)
			reg = c->ptr;
		break;
	case I2C_SMBUS_WORD_DATA:
		kind = 'w';
		len = 2;
		break;
	case I2C_SMBUS_BLOCK_DATA:
		kind = 'B';
		len = rd ? clamp_t(u8, c->block_len, 1, I2C_SMBUS_BLOCK_MAX) :
			   data->block[0];
		if (!len || len > I2C_SMBUS_BLOCK_MAX) {
			ret = -EINVAL;
			goto exit;
		}
		break;
	case I2C_SMBUS_I2C_BLOCK_DATA:
		kind = 'I';
		len = data->block[0];
		if (!len || len > I2C_SMBUS_BLOCK_MAX) {
			ret = -EINVAL;
			goto exit;
		}
		break;
	default:
		ret = -EOPNOTSUPP;
		goto exit;
	}

	if (rd && c->delay_us) {
		mutex_unlock(&stub_lock);
		usleep_range(c->delay_us, c->delay_us + 10);
		mutex_lock(&stub_lock);
	}
	if (pec && c->pec_bad) {
		ret = -EBADMSG;
	} else if (stub_fails(c, rd ? &c->fail_read : &c->fail_write, reg)) {
		ret = -EIO;
	} else if (rd) {
		stub_get(c, reg, buf, len);
		if (size == I2C_SMBUS_BYTE)
			c->ptr++;
		else if (size == I2C_SMBUS_BYTE_DATA)
			c->ptr = reg + 1;
	} else {
		if (size == I2C_SMBUS_BYTE_DATA)
			buf[0] = data->byte;
		else if (size == I2C_SMBUS_WORD_DATA)
			put_unaligned_le16(data->word, buf);
		else if (len)
			memcpy(buf, &data->block[1], len);
		if (c->addr16 && size == I2C_SMBUS_BYTE_DATA) {
			/* command and byte are the address, nothing is written */
			c->ptr = data->byte;
		} else {
			ret = stub_put(c, reg, buf, len);
			if (size == I2C_SMBUS_BYTE_DATA)
				c->ptr = reg + 1;
		}
	}
	if (!ret && rd) {
		if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA) {
			data->byte = buf[0];
		} else if (size == I2C_SMBUS_WORD_DATA) {
			data->word = get_unaligned_le16(buf);
		} else {
			data->block[0] = len;
			memcpy(&data->block[1], buf, len);
		}
	}
	stub_log_add(c, reg, !rd, kind, pec, ret, buf, len);
exit:
	mutex_unlock(&stub_lock);
	return ret;
}

/*
 * Plain I2C: a write message sets the address counter from its first byte
 * and writes the rest; a read message reads on from the counter.  On a PEC
 * chip a write that ends a transfer carries the checksum as its last byte,
 * and a read ends with the checksum of the transfer up to it.
 */
static int stub_i2c(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	struct stub_adapter *sa = container_of(adap, struct stub_adapter, adap);
	int bus = sa - stub_adapters;
	struct stub_chip *c;
	int i, ret = 0;

	mutex_lock(&stub_lock);
	for (i = 0; i < num && !ret; i++) {
		struct i2c_msg *m = &msgs[i];
		bool rd = m->flags & I2C_M_RD;
		bool pec;
		u16 alen, dlen;
		u8 reg, crc = 0;

		if (bus == 0 && mux && m->addr == mux && m->len == 1) {
			stub_mux_xfer(rd ? I2C_SMBUS_READ : I2C_SMBUS_WRITE,
				      m->buf);
			continue;
		}
		c = stub_find(bus, m->addr);
		if (!c) {
			ret = -ENXIO;
			break;
		}
		alen = c->addr16 ? 2 : 1;
		pec = c->pec && m->len &&
		      (rd || i + 1 == num || !(msgs[i + 1].flags & I2C_M_RD));
		dlen = m->len - pec;
		if (!rd && dlen >= alen)
			c->ptr = m->buf[alen - 1];
		reg = c->ptr;
		if (pec && !rd && stub_msg_pec(0, m, dlen) != m->buf[dlen]) {
			ret = -EBADMSG;
		} else if (stub_fails(c, rd ? &c->fail_read : &c->fail_write,
				      reg)) {
			ret = -EIO;
		} else if (rd) {
			stub_get(c, reg, m->buf, dlen);
			c->ptr += dlen;
			if (pec) {
				if (i && !(msgs[i - 1].flags & I2C_M_RD))
					crc = stub_msg_pec(0, &msgs[i - 1],
							   msgs[i - 1].len);
				m->buf[dlen] = stub_msg_pec(crc, m, dlen);
			}
		} else if (dlen > alen) {
			ret = stub_put(c, reg, m->buf + alen, dlen - alen);
			c->ptr += dlen - alen;
		}
		stub_log_add(c, reg, !rd, 'x', pec, ret,
			     rd ? m->buf : m->buf + min_t(u16, dlen, alen),
			     rd ? dlen : dlen - min_t(u16, dlen, alen));
	}
	mutex_unlock(&stub_lock);
	return ret ? ret : num;
}

static u32 stub_func(struct i2c_adapter *adap)
{
	return container_of(adap, struct stub_adapter, adap)->func;
}

static const struct i2c_algorithm stub_algorithm = {
	.smbus_xfer = stub_smbus,
	.master_xfer = stub_i2c,
	.functionality = stub_func,
};

/* An SMBus-only controller: no plain I2C messages at all. */
static const struct i2c_algorithm stub_smbus_algorithm = {
	.smbus_xfer = stub_smbus,
	.functionality = stub_func,
};

/* Without smbus_xfer the core emulates SMBus over plain messages. */
static const struct i2c_algorithm stub_i2c_algorithm = {
	.master_xfer = stub_i2c,
	.functionality = stub_func,
};

static int stub_log_show(struct seq_file *m, void *v)
{
	unsigned int i, j;

	mutex_lock(&stub_log_lock);
	for (i = 0; i < stub_log_count; i++) {
		const struct stub_log_entry *e = &stub_log[i];

		seq_printf(m, "%llu %c %02x %02x ", e->ms, e->write ? 'W' : 'R',
			   e->addr, e->reg);
		if (e->err) {
			seq_puts(m, "ERR");
		} else if (e->kind == 'w') {
			seq_printf(m, "%04x", e->val[0] | e->val[1] << 8);
		} else if (!e->len) {
			seq_puts(m, "-");
		} else {
			for (j = 0; j < e->len; j++)
				seq_printf(m, "%02x", e->val[j]);
		}
		seq_printf(m, " %c", e->kind);
		if (e->chan >= 0)
			seq_printf(m, " ch%d", e->chan);
		if (e->pec)
			seq_puts(m, " pec");
		seq_putc(m, '\n');
	}
	if (stub_log_overflow)
		seq_puts(m, "OVERFLOW\n");
	mutex_unlock(&stub_log_lock);
	return 0;
}

static int stub_log_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, stub_log_show, NULL,
				STUB_LOG_LEN * 100 + PAGE_SIZE);
}

static ssize_t stub_log_write(struct file *file, const char __user *buf,
			      size_t count, loff_t *ppos)
{
	mutex_lock(&stub_log_lock);
	stub_log_count = 0;
	stub_log_overflow = false;
	stub_log_epoch = ktime_to_ms(ktime_get());
	mutex_unlock(&stub_log_lock);
	return count;
}

static const struct file_operations stub_log_fops = {
	.owner = THIS_MODULE,
	.open = stub_log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = stub_log_write,
};

static void stub_chip_files(struct stub_chip *c)
{
	struct dentry *dir, *pdir;
	char name[12];
	int p, r;

	if (c->chan >= 0)
		snprintf(name, sizeof(name), "%02x-c%d", c->addr, c->chan);
	else
		snprintf(name, sizeof(name), "%02x", c->addr);
	dir = debugfs_create_dir(name, stub_dir);
	for (p = 0; p < (c->paged ? c->npages : 1); p++) {
		pdir = dir;
		if (p) {
			snprintf(name, sizeof(name), "p%d", p);
			pdir = debugfs_create_dir(name, dir);
		}
		for (r = 0; r < 256; r++) {
			snprintf(name, sizeof(name), "%02x", r);
			debugfs_create_x8(name, 0600, pdir, &c->regs[p][r]);
			if (!c->pmbus)
				continue;
			snprintf(name, sizeof(name), "w%02x", r);
			debugfs_create_x16(name, 0600, pdir, &c->wregs[p][r]);
		}
	}
	debugfs_create_u32("fail_read", 0600, dir, &c->fail_read);
	debugfs_create_u32("fail_write", 0600, dir, &c->fail_write);
	debugfs_create_u32("fail_count", 0600, dir, &c->fail_count);
	debugfs_create_u32("ignore_write", 0600, dir, &c->ignore_write);
	debugfs_create_u32("delay_us", 0600, dir, &c->delay_us);
	debugfs_create_u8("pec_bad", 0600, dir, &c->pec_bad);
	debugfs_create_u8("block_len", 0600, dir, &c->block_len);
	debugfs_create_u8("pec", 0600, dir, &c->pec);
	if (c->paged)
		debugfs_create_u8("page", 0600, dir, &c->page);
	if (c->flash)
		debugfs_create_x16("flash_cfg", 0600, dir, &c->flash_cfg);
}

static void stub_del_adapters(void)
{
	int i;

	for (i = 0; i < nr_adapters; i++)
		if (stub_adapters[i].added)
			i2c_del_adapter(&stub_adapters[i].adap);
}

static int __init stub_init(void)
{
	int i, j, ret;

	if (nr_chips == 0)
		return -EINVAL;
	nr_adapters = max3(1, nr_count, max(names_count, funcs_count));
	for (i = 0; i < nr_chips; i++) {
		if (chips[i] < 0x03 || chips[i] > 0x77 || chip_bus[i] < 0 ||
		    chip_bus[i] >= STUB_MAX_ADAPTERS || chan[i] < -1 ||
		    chan[i] > 7)
			return -EINVAL;
		nr_adapters = max(nr_adapters, chip_bus[i] + 1);
	}
	for (j = 0; j < nr_paged; j++)
		if (page_reg[j] > 0xff || pages[j] > STUB_PAGES)
			return -EINVAL;

	stub_log = vmalloc(array_size(STUB_LOG_LEN, sizeof(*stub_log)));
	if (!stub_log)
		return -ENOMEM;
	stub_log_epoch = ktime_to_ms(ktime_get());

	stub_dir = debugfs_create_dir("cpld_stub", NULL);
	debugfs_create_file("log", 0600, stub_dir, NULL, &stub_log_fops);
	for (i = 0; i < nr_chips; i++) {
		struct stub_chip *c = &stub_chips[i];

		c->addr = chips[i];
		c->bus = chip_bus[i];
		c->chan = chan[i];
		c->fail_read = STUB_NONE;
		c->fail_write = STUB_NONE;
		c->ignore_write = STUB_NONE;
		c->block_len = 4;
		for (j = 0; j < nr_paged; j++) {
			if (paged[j] != c->addr)
				continue;
			c->paged = true;
			c->page_reg = page_reg[j];
			c->npages = pages[j] ? pages[j] : STUB_DEF_PAGES;
		}
		for (j = 0; j < nr_flash; j++)
			if (flash[j] == c->addr)
				c->flash = true;
		for (j = 0; j < nr_pmbus; j++)
			if (pmbus[j] == c->addr)
				c->pmbus = true;
		for (j = 0; j < nr_addr16; j++)
			if (addr16[j] == c->addr)
				c->addr16 = true;
		stub_chip_files(c);
	}

	for (i = 0; i < nr_adapters; i++) {
		struct stub_adapter *sa = &stub_adapters[i];
		struct i2c_adapter *a = &sa->adap;

		sa->func = funcs[i] ? funcs[i] : STUB_DEFAULT_FUNC;
		a->owner = THIS_MODULE;
		a->algo = &stub_algorithm;
		if (!(sa->func & I2C_FUNC_I2C))
			a->algo = &stub_smbus_algorithm;
		if (sa->func == I2C_FUNC_I2C) {
			a->algo = &stub_i2c_algorithm;
			sa->func |= I2C_FUNC_SMBUS_EMUL;
		}
		if (i < names_count && names[i])
			strscpy(a->name, names[i], sizeof(a->name));
		else if (i)
			snprintf(a->name, sizeof(a->name), "cpld-stub-%d", i);
		else
			strscpy(a->name, "cpld-stub", sizeof(a->name));
		a->nr = nr[i];
		ret = a->nr >= 0 ? i2c_add_numbered_adapter(a) : i2c_add_adapter(a);
		if (ret) {
			stub_del_adapters();
			debugfs_remove_recursive(stub_dir);
			vfree(stub_log);
			return ret;
		}
		sa->added = true;
	}
	return 0;
}

static void __exit stub_exit(void)
{
	stub_del_adapters();
	debugfs_remove_recursive(stub_dir);
	vfree(stub_log);
}

module_init(stub_init);
module_exit(stub_exit);
MODULE_DESCRIPTION("Test-only stand-in I2C chips with fault injection");
MODULE_LICENSE("GPL");
