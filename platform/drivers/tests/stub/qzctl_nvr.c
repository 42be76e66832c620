// SPDX-License-Identifier: GPL-2.0
/*
 * The PCONs' event-log memories behind qzctl_sim's PCON chip selects: a
 * 128 KiB serial memory each, shared between the PCON and the host.
 *
 * Commands (first byte of a message, the chip select held for the whole
 * message): READ 0x03 and WRITE 0x02 with a 24-bit address, WRITE wrapping
 * inside its 256-byte page; WREN 0x06, WRDI 0x04; RDSR 0x05 gives WIP
 * (bit 0), WEL (bit 1) and BP0-1 (bits 2-3) on every byte after the
 * command; WRSR 0x01 sets BP0-1 and needs WEL.  A write or WRSR takes
 * effect when the chip select rises, clears WEL and keeps WIP set for the
 * write time; while WIP is set only RDSR is answered.  BP 1, 2 and 3
 * protect the upper quarter, the upper half and the whole memory.
 *
 * The host reaches the memory only while its PCON's spi_select_reg has
 * bits 0-1 set; otherwise the memory belongs to the PCON: the host sees
 * 0xff, its writes are dropped and the message counts as a violation.
 *
 * debugfs qzctl_sim/eventlog/: pconN (the image, read and written at any
 * offset) and status ("pconN wel=W bp=B violations=V writes=N" per PCON).
 * ctl commands, N the PCON's sysfs index:
 *   nvr_write_us N US     WIP time after a write (default 0)
 *   nvr_busy N 0|1        the write engine hangs: WIP stays set and WREN,
 *                         WRITE and WRSR are ignored (reads still work)
 *   nvr_bp N 0..3         preset the protect bits
 *   nvr_fail_read N 0|1   READ messages fail with -EIO
 */
#include <linux/ktime.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include "qzctl_sim.h"

#define NVR_SIZE (128 * 1024)
#define NVR_MASK (NVR_SIZE - 1)

enum { NVR_WRSR = 0x01, NVR_WRITE = 0x02, NVR_READ = 0x03, NVR_WRDI = 0x04,
       NVR_RDSR = 0x05, NVR_WREN = 0x06 };

struct qs_nvr {
	u8 *mem;
	const struct qs_pcon_desc *desc;
	struct qs_file *select;
	bool wel, stuck, fail_read;
	u8 bp;
	unsigned int write_us;
	ktime_t busy_until;
	unsigned int violations, writes;
	/* the page buffer of the message being shifted in */
	u8 page[256];
	DECLARE_BITMAP(touched, 256);
	struct qs_blob image;
};

static struct qs_nvr qs_nvrs[QS_MAX_PCONS];
static struct dentry *qs_nvr_dir;

static struct qs_nvr *qs_nvr_at(unsigned int bus, unsigned int cs)
{
	int i;

	for (i = 0; qs_card && i < qs_card->count; i++)
		if (qs_nvrs[i].mem && qs_nvrs[i].desc->bus == bus && qs_nvrs[i].desc->cs == cs)
			return &qs_nvrs[i];
	return NULL;
}

static struct qs_nvr *qs_nvr_of(const char *index)
{
	unsigned int n;
	int i;

	if (kstrtouint(index, 10, &n))
		return NULL;
	for (i = 0; qs_card && i < qs_card->count; i++)
		if (qs_nvrs[i].mem && qs_nvrs[i].desc->index == n)
			return &qs_nvrs[i];
	return NULL;
}

static bool qs_nvr_writing(const struct qs_nvr *m)
{
	return ktime_before(ktime_get(), m->busy_until);
}

static bool qs_nvr_protected(const struct qs_nvr *m, u32 address)
{
	static const u32 from[] = { NVR_SIZE, NVR_SIZE / 4 * 3, NVR_SIZE / 2, 0 };

	return (address & NVR_MASK) >= from[m->bp & 3];
}

static void qs_nvr_start_write(struct qs_nvr *m)
{
	m->wel = false;
	m->writes++;
	m->busy_until = ktime_add_us(ktime_get(), m->write_us);
}

/* The chip select rises: a complete write or status write takes effect. */
static void qs_nvr_finish(struct qs_nvr *m, u8 cmd, unsigned int len, u32 address, u8 sr)
{
	u32 page = address & NVR_MASK & ~0xffu;
	unsigned int i;

	switch (cmd) {
	case NVR_WREN:
		m->wel = true;
		break;
	case NVR_WRDI:
		m->wel = false;
		break;
	case NVR_WRSR:
		if (m->wel && len >= 2) {
			m->bp = (sr >> 2) & 3;
			qs_nvr_start_write(m);
		}
		break;
	case NVR_WRITE:
		if (!m->wel || len < 5)
			break;
		if (qs_nvr_protected(m, address)) {
			m->wel = false;
			break;
		}
		for_each_set_bit(i, m->touched, 256)
			m->mem[page | i] = m->page[i];
		qs_nvr_start_write(m);
		break;
	}
}

/* One message as the memory shifts it */
struct qs_nvr_msg {
	struct qs_nvr *m;
	bool selected, busy;
	u32 address;
	u8 cmd, sr;
};

static u8 qs_nvr_byte(void *ctx, unsigned int pos, u8 in)
{
	struct qs_nvr_msg *s = ctx;
	struct qs_nvr *m = s->m;
	u8 at;

	if (!s->selected)
		return 0xff;
	if (pos == 0) {
		s->cmd = in;
	} else if (s->cmd == NVR_RDSR) {
		return (m->stuck || qs_nvr_writing(m) ? 1 : 0) | (m->wel ? 2 : 0) | (m->bp << 2);
	} else if (s->busy) {
		/* a busy memory answers nothing else */
	} else if ((s->cmd == NVR_READ || s->cmd == NVR_WRITE) && pos <= 3) {
		s->address = (s->address << 8) | in;
	} else if (s->cmd == NVR_READ) {
		return m->mem[(s->address + pos - 4) & NVR_MASK];
	} else if (s->cmd == NVR_WRITE) {
		at = (s->address + pos - 4) & 0xff;
		m->page[at] = in;
		set_bit(at, m->touched);
	} else if (s->cmd == NVR_WRSR && pos == 1) {
		s->sr = in;
	}
	return 0xff;
}

bool qs_nvr_transfer(unsigned int bus, unsigned int cs, struct spi_message *msg, int *status)
{
	struct qs_nvr_msg s = { .m = qs_nvr_at(bus, cs) };
	struct qs_nvr *m = s.m;
	unsigned int len;

	if (!m)
		return false;
	s.selected = (m->select->value & 3) == 3;
	s.busy = qs_nvr_writing(m);
	bitmap_zero(m->touched, 256);
	len = qs_spi_shift(msg, qs_nvr_byte, &s);
	*status = 0;
	if (!s.selected) {
		m->violations++;
		return true;
	}
	if (s.cmd == NVR_READ && m->fail_read)
		*status = -EIO;
	else if (!s.busy && !m->stuck && len)
		qs_nvr_finish(m, s.cmd, len, s.address, s.sr);
	return true;
}

int qs_nvr_command(const char *cmd, const char *target, char *args)
{
	struct qs_nvr *m = qs_nvr_of(target);
	unsigned int v;

	if (!m || !args || kstrtouint(args, 10, &v))
		return -EINVAL;
	if (!strcmp(cmd, "nvr_write_us"))
		m->write_us = v;
	else if (!strcmp(cmd, "nvr_busy") && v <= 1)
		m->stuck = v;
	else if (!strcmp(cmd, "nvr_bp") && v <= 3)
		m->bp = v;
	else if (!strcmp(cmd, "nvr_fail_read") && v <= 1)
		m->fail_read = v;
	else
		return -EINVAL;
	return 0;
}

static int qs_nvr_status_show(struct seq_file *s, void *unused)
{
	int i;

	mutex_lock(&qs_lock);
	for (i = 0; i < qs_card->count; i++) {
		struct qs_nvr *m = &qs_nvrs[i];

		seq_printf(s, "pcon%u wel=%u bp=%u violations=%u writes=%u\n", m->desc->index,
			   m->wel, m->bp, m->violations, m->writes);
	}
	mutex_unlock(&qs_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(qs_nvr_status);

int qs_nvr_init(void)
{
	char name[32];
	int i;

	qs_nvr_dir = debugfs_create_dir("eventlog", qs_debugfs);
	for (i = 0; i < qs_card->count; i++) {
		struct qs_nvr *m = &qs_nvrs[i];

		m->desc = &qs_card->pcons[i];
		snprintf(name, sizeof(name), "pcon%u/spi_select_reg", m->desc->index);
		m->select = qs_find(name);
		if (!m->select)
			return -ENOENT;
		m->mem = vmalloc(NVR_SIZE);
		if (!m->mem)
			return -ENOMEM;
		memset(m->mem, 0xff, NVR_SIZE);
		snprintf(name, sizeof(name), "pcon%u", m->desc->index);
		m->image.data = m->mem;
		m->image.size = NVR_SIZE;
		debugfs_create_file_size(name, 0600, qs_nvr_dir, &m->image, &qs_blob_fops, NVR_SIZE);
	}
	debugfs_create_file("status", 0400, qs_nvr_dir, NULL, &qs_nvr_status_fops);
	return 0;
}

void qs_nvr_exit(void)
{
	int i;

	for (i = 0; i < QS_MAX_PCONS; i++) {
		vfree(qs_nvrs[i].mem);
		qs_nvrs[i].mem = NULL;
	}
}
