// SPDX-License-Identifier: GPL-2.0
/*
 * The card's ClockMatrix timing chip behind qzctl_sim's bus 0 chip select 1.
 *
 * Register space by the driver's addresses with bit 15 ignored (32 KiB).
 * Messages (the chip select held for the whole message):
 *   [0x80 | addr 8-14, addr 0-7] then reads: registers from addr onward;
 *   [addr 8-14, addr 0-7, data...] (3 bytes or more): a burst from addr;
 *   [addr 0-6, value] (2 bytes): a one-byte-address write, the upper
 *   address bits from the page register 0x7c-0x7f (0x7c-0x7f themselves
 *   always reach the page register).
 * Bursts starting below 0x4000 fill the chip's code RAM: logged, not kept.
 *
 * EEPROM engine: writing 0xcf6d (the command's high byte) starts the
 * command in 0xcf6c (0xee01 read, 0xee02 write) on the block whose I2C
 * address 0xcf68 holds (0x51 block 0, 0x55 block 1), with count 0xcf69 and
 * offset 0xcf6a (little-endian) and the 128-byte buffer at 0xcf80.  The
 * status 0xc01c/0xc01d reads 0 until the set number of status reads, then
 * gives 0x8000 or the error: 0x8001 unknown command, 0x8002 count 0 or over
 * 128, 0x8003 past the block, 0x8004/0x8005 no EEPROM at the address, or
 * the status set for the command's offset.
 *
 * debugfs qzctl_sim/clock/: log ("<us> w ADDR LEN CRC32" per burst, "<us>
 * w1 ADDR VALUE" per one-byte write, "<us> r ADDR VALUE" per register read;
 * a write clears it), eeprom_log ("<us> cmd=C i2c=I offset=O count=N
 * status=S" per command; a write clears it), eeprom (the 128 KiB image).
 * ctl commands:
 *   clk_set ADDR HEX         preset a register (both hex)
 *   clk_polls N              status reads before an answer (default 2;
 *                            0: the engine never answers)
 *   clk_status OFFSET HEX    commands at this EEPROM offset (hex, 0-1ffff)
 *                            answer HEX; 0 clears every such fault
 */
#include <linux/crc32.h>
#include <linux/ktime.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include "qzctl_sim.h"

#define CLK_BUS 0
#define CLK_CS 1
#define CLK_REGS 0x8000
#define CLK_EEPROM (128 * 1024)
#define CLK_SCRATCH (64 * 1024)
#define CLK_FAULTS 8

#define EE_STATUS 0x401c
#define EE_I2C 0x4f68
#define EE_COUNT 0x4f69
#define EE_OFFSET 0x4f6a
#define EE_COMMAND 0x4f6c
#define EE_BUFFER 0x4f80

struct qs_clock {
	u8 *regs;
	u8 *eeprom;
	u8 *scratch;	/* the message being shifted in */
	unsigned int polls, polls_left;
	bool busy;
	u16 pending;
	struct { u32 offset; u16 status; } faults[CLK_FAULTS];
	unsigned int nfaults;
	struct qs_log log, eelog;
	struct qs_blob image;
};

static struct qs_clock qs_clk;
static struct dentry *qs_clk_dir;

static u64 qs_clk_us(void)
{
	return ktime_get_ns() / 1000;
}

static u16 qs_clk_reg16(u16 at)
{
	return qs_clk.regs[at] | (qs_clk.regs[at + 1] << 8);
}

static void qs_clk_command(void)
{
	struct qs_clock *c = &qs_clk;
	u16 command = qs_clk_reg16(EE_COMMAND);
	u8 i2c = c->regs[EE_I2C] & 0x7f;
	u32 count = c->regs[EE_COUNT], offset = qs_clk_reg16(EE_OFFSET);
	u32 block = i2c == 0x55 ? 1 : 0, at = block * 0x10000 + offset;
	u16 status = 0x8000;
	unsigned int i;

	if (i2c != 0x51 && i2c != 0x55)
		status = command == 0xee01 ? 0x8004 : 0x8005;
	else if (count == 0 || count > 128)
		status = 0x8002;
	else if (offset + count > 0x10000)
		status = 0x8003;
	else if (command != 0xee01 && command != 0xee02)
		status = 0x8001;
	for (i = 0; i < c->nfaults; i++)
		if (c->faults[i].offset == at)
			status = c->faults[i].status;
	if (status == 0x8000) {
		if (command == 0xee01)
			memcpy(c->regs + EE_BUFFER, c->eeprom + at, count);
		else
			memcpy(c->eeprom + at, c->regs + EE_BUFFER, count);
	}
	qs_log_add(&c->eelog, "%llu cmd=%04x i2c=%02x offset=%05x count=%u status=%04x\n",
		   qs_clk_us(), command, i2c, at, count, status);
	c->regs[EE_STATUS] = 0;
	c->regs[EE_STATUS + 1] = 0;
	c->busy = true;
	c->polls_left = c->polls;
	c->pending = status;
}

static void qs_clk_status_read(void)
{
	struct qs_clock *c = &qs_clk;

	if (!c->busy || !c->polls || --c->polls_left)
		return;
	c->busy = false;
	c->regs[EE_STATUS] = c->pending & 0xff;
	c->regs[EE_STATUS + 1] = c->pending >> 8;
}

static void qs_clk_write(u16 address, const u8 *data, unsigned int len)
{
	bool command = false;
	unsigned int i;

	qs_log_add(&qs_clk.log, "%llu w %04x %u %08x\n", qs_clk_us(), address, len,
		   ~crc32_le(~0, data, len));
	if (address < 0x4000)
		return;
	for (i = 0; i < len; i++) {
		u16 at = (address + i) & (CLK_REGS - 1);

		qs_clk.regs[at] = data[i];
		command |= at == EE_COMMAND + 1;
	}
	if (command)
		qs_clk_command();
}

static void qs_clk_write1(u8 low, u8 value)
{
	u16 at;

	if (low >= 0x7c) {
		at = low;
	} else {
		at = ((qs_clk.regs[0x7d] << 8) | qs_clk.regs[0x7c]) & 0x7f80;
		at |= low;
	}
	qs_log_add(&qs_clk.log, "%llu w1 %04x %02x\n", qs_clk_us(), at, value);
	qs_clk.regs[at] = value;
	if (at == EE_COMMAND + 1)
		qs_clk_command();
}

/* One message as the chip shifts it */
struct qs_clk_msg {
	u16 address;
	bool read;
};

static u8 qs_clk_byte(void *ctx, unsigned int pos, u8 in)
{
	struct qs_clk_msg *s = ctx;
	u16 at;
	u8 out;

	if (pos < CLK_SCRATCH)
		qs_clk.scratch[pos] = in;
	if (pos == 0)
		s->read = in & 0x80;
	if (pos < 2) {
		s->address = (s->address << 8) | in;
		return 0xff;
	}
	if (!s->read)
		return 0xff;
	at = (s->address + pos - 2) & (CLK_REGS - 1);
	if (at == EE_STATUS)
		qs_clk_status_read();
	out = qs_clk.regs[at];
	qs_log_add(&qs_clk.log, "%llu r %04x %02x\n", qs_clk_us(), at, out);
	return out;
}

bool qs_clock_transfer(unsigned int bus, unsigned int cs, struct spi_message *msg, int *status)
{
	struct qs_clk_msg s = { 0 };
	struct spi_transfer *t;
	unsigned int total = 0;

	if (bus != CLK_BUS || cs != CLK_CS || !qs_clk.regs)
		return false;
	list_for_each_entry(t, &msg->transfers, transfer_list)
		total += t->len;
	*status = 0;
	if (total > CLK_SCRATCH) {
		*status = -EMSGSIZE;
		return true;
	}
	qs_spi_shift(msg, qs_clk_byte, &s);
	if (s.read || total < 2)
		return true;
	if (total == 2)
		qs_clk_write1(qs_clk.scratch[0], qs_clk.scratch[1]);
	else
		qs_clk_write(s.address & (CLK_REGS - 1), qs_clk.scratch + 2, total - 2);
	return true;
}

int qs_clock_command(const char *cmd, const char *target, char *args)
{
	unsigned int a, v;

	if (kstrtouint(target, !strcmp(cmd, "clk_polls") ? 10 : 16, &a))
		return -EINVAL;
	if (!strcmp(cmd, "clk_polls")) {
		qs_clk.polls = a;
		return 0;
	}
	if (!args || kstrtouint(args, 16, &v))
		return -EINVAL;
	if (!strcmp(cmd, "clk_set") && v <= 0xff) {
		qs_clk.regs[a & (CLK_REGS - 1)] = v;
		return 0;
	}
	if (!strcmp(cmd, "clk_status") && a < CLK_EEPROM && v <= 0xffff) {
		if (!v) {
			qs_clk.nfaults = 0;
			return 0;
		}
		if (qs_clk.nfaults >= CLK_FAULTS)
			return -ENOSPC;
		qs_clk.faults[qs_clk.nfaults].offset = a;
		qs_clk.faults[qs_clk.nfaults++].status = v;
		return 0;
	}
	return -EINVAL;
}

int qs_clock_init(void)
{
	static const struct { u16 at; u8 value; } presets[] = {
		{ 0x4024, (4 << 1) | 1 }, { 0x4025, 9 }, { 0x4026, 7 },	/* Product 4.9.7 */
		{ 0x4032, 0x03 }, { 0x4033, 0x50 },			/* product id */
		{ 0x403a, 0x00 },					/* status */
		{ 0x4f50, 0x02 }, { 0x4f51, 0x15 }, { 0x4f52, 0x34 }, { 0x4f53, 0x12 },
	};
	unsigned int i;

	qs_clk.regs = vzalloc(CLK_REGS);
	qs_clk.eeprom = vmalloc(CLK_EEPROM);
	qs_clk.scratch = vmalloc(CLK_SCRATCH);
	qs_clk.log.buf = vmalloc(QS_LOG_MAX);
	qs_clk.eelog.buf = vmalloc(QS_LOG_MAX);
	if (!qs_clk.regs || !qs_clk.eeprom || !qs_clk.scratch || !qs_clk.log.buf ||
	    !qs_clk.eelog.buf)
		return -ENOMEM;
	memset(qs_clk.eeprom, 0xff, CLK_EEPROM);
	for (i = 0; i < ARRAY_SIZE(presets); i++)
		qs_clk.regs[presets[i].at] = presets[i].value;
	qs_clk.polls = 2;
	qs_clk.image.data = qs_clk.eeprom;
	qs_clk.image.size = CLK_EEPROM;
	qs_clk_dir = debugfs_create_dir("clock", qs_debugfs);
	debugfs_create_file("log", 0600, qs_clk_dir, &qs_clk.log, &qs_log_fops);
	debugfs_create_file("eeprom_log", 0600, qs_clk_dir, &qs_clk.eelog, &qs_log_fops);
	debugfs_create_file_size("eeprom", 0600, qs_clk_dir, &qs_clk.image, &qs_blob_fops,
				 CLK_EEPROM);
	return 0;
}

void qs_clock_exit(void)
{
	vfree(qs_clk.regs);
	vfree(qs_clk.eeprom);
	vfree(qs_clk.scratch);
	vfree(qs_clk.log.buf);
	vfree(qs_clk.eelog.buf);
	memset(&qs_clk, 0, sizeof(qs_clk));
}
