// SPDX-License-Identifier: GPL-2.0
/*
 * qzctl_sim: test-only stand-in for maker A's qzctl FPGA driver and the SPI
 * buses behind it, so the board-support library runs against the kernel's
 * real sysfs and spidev interfaces.  Never part of a deliverable.
 *
 * Load with card=27, 32 or 60.  Register files, one sysfs file each, under
 * /sys/devices/qzctl_sim/: cpctl/ and ioctl/ (vrl_avs, 32 bits) and pconN/
 * (the seven device registers and channelM/ with the channel registers, 16
 * bits each).  Reads give "0x%x\n"; writes take decimal only, no wider than
 * the register (else -EINVAL).  A set-point code
 * takes effect when its inverted partner holds its complement in bits 0-9;
 * the measured code follows the applied target code.
 *
 * SPI: controllers for buses 0 and 1 with the card's PCON chip selects and
 * bus 0 chip select 1, bound to spidev by driver_override.  Each PCON chip
 * select carries its event-log memory (qzctl_nvr.c), bus 0 chip select 1
 * the timing chip (qzctl_clock.c); a chip select without
 * a device model, or every one with raw_spi=1, reads
 * (0x40 * bus + 0x10 * cs + 3 + i) & 0xff at byte i of a transfer.
 *
 * debugfs (qzctl_sim/):
 *   ctl        commands, one per write, PATH relative to the sysfs dir:
 *                set PATH HEX            preset a register (as wide as it)
 *                fail_read PATH 0|1      reads fail with -EIO
 *                fail_write PATH 0|1     writes fail with -EIO
 *                absent PATH 0|1         the file is removed / restored
 *                samples PATH HEX...     successive reads cycle over these
 *                spi_fail BUS N          the next N messages fail with -EIO
 *                nvr_...                 the event-log memories' faults
 *                clk_...                 the timing chip's presets and faults
 *   write_log  "<us> PATH=<value>" per accepted register write; a write
 *              clears it
 *   spi_log    "<bus>.<cs> tx=<hex> rx=<len> cs_change=<0|1>" per transfer
 *              and "<bus>.<cs> end <status>" per message; a write clears it
 */
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/kobject.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "qzctl_sim.h"

#define QS_MAX_SAMPLES 16
#define QS_CODE_MASK 0x3ff

static int card;
module_param(card, int, 0444);
MODULE_PARM_DESC(card, "card type: 27, 32 or 60");
static bool raw_spi;
module_param(raw_spi, bool, 0444);
MODULE_PARM_DESC(raw_spi, "every chip select answers with the byte pattern, no device models");

static const struct qs_card qs_cards[] = {
	{ 27, 4, { { 0, 1, 1, 16 }, { 1, 1, 2, 16 }, { 2, 1, 3, 16 }, { 3, 0, 2, 16 } } },
	{ 32, 3, { { 0, 1, 1, 16 }, { 1, 0, 2, 16 }, { 2, 1, 4, 16 } } },
	{ 60, 3, { { 0, 1, 1, 35 }, { 1, 1, 2, 31 }, { 2, 0, 2, 7 } } },
};

static const char * const qs_device_regs[] = {
	"version_id_reg", "imb_volt_value_reg", "imb_error_reg", "channel_select_reg",
	"spi_select_reg", "up_timer_lsw", "up_timer_msw",
};

/* The first six form the three set-point pairs: inverted, then code. */
static const char * const qs_channel_regs[] = {
	"volt_set_inv_reg", "volt_set_reg", "under_volt_set_inv_reg", "under_volt_set_reg",
	"over_volt_set_inv_reg", "over_volt_set_reg", "measured_volt_reg",
	"measured_current_reg", "current_multiplier_reg", "start_time_reg", "volt_ramp_reg",
	"max_current_reg", "phase_offset_reg", "volt_trim_allowance_reg", "b0_coeff_reg",
	"b1_coeff_reg", "b2_coeff_reg", "a1_coeff_reg", "a2_coeff_reg", "misc_reg",
};

#define QS_CH_REGS ARRAY_SIZE(qs_channel_regs)
#define QS_MEASURED_VOLT 6
#define QS_MEASURED_CURRENT 7

DEFINE_MUTEX(qs_lock);
static struct device *qs_root;
static struct kobject *qs_dirs[2 + QS_MAX_PCONS + QS_MAX_PCONS * 42];
static unsigned int qs_ndirs;
static struct qs_file *qs_files;
static unsigned int qs_nfiles, qs_maxfiles;
static struct qs_log qs_write_log;
struct qs_log qs_spi_log;
static struct spi_controller *qs_ctlr[2];
static unsigned int qs_spi_fail[2];
struct dentry *qs_debugfs;
const struct qs_card *qs_card;

void qs_log_add(struct qs_log *log, const char *fmt, ...)
{
	va_list args;
	int n;

	if (!log->buf || log->len >= QS_LOG_MAX - 256)
		return;
	va_start(args, fmt);
	n = vscnprintf(log->buf + log->len, QS_LOG_MAX - log->len, fmt, args);
	va_end(args);
	log->len += n;
}

static struct qs_file *qs_file_of(struct kobj_attribute *attr)
{
	return container_of(attr, struct qs_file, attr);
}

static ssize_t qs_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	struct qs_file *f = qs_file_of(attr);
	ssize_t rc;

	mutex_lock(&qs_lock);
	if (f->fail_read) {
		rc = -EIO;
	} else {
		if (f->nsamples) {
			f->value = f->samples[f->next_sample];
			f->next_sample = (f->next_sample + 1) % f->nsamples;
		}
		rc = sysfs_emit(buf, "0x%x\n", f->value);
	}
	mutex_unlock(&qs_lock);
	return rc;
}

/* A set-point pair takes effect when the inverted register complements it. */
static void qs_apply(struct qs_file *f)
{
	int pair = f->reg / 2;
	struct qs_file *inv, *code;

	if (f->reg < 0 || f->reg >= 6)
		return;
	inv = f->channel[pair * 2];
	code = f->channel[pair * 2 + 1];
	if (((inv->value ^ code->value) & QS_CODE_MASK) != QS_CODE_MASK)
		return;
	if (pair == 0)
		f->channel[QS_MEASURED_VOLT]->value = code->value & QS_CODE_MASK;
}

static ssize_t qs_store(struct kobject *kobj, struct kobj_attribute *attr, const char *buf,
			size_t count)
{
	struct qs_file *f = qs_file_of(attr);
	u32 value;
	ssize_t rc = count;

	if (kstrtou32(buf, 10, &value) || value > f->max)
		return -EINVAL;
	mutex_lock(&qs_lock);
	if (f->fail_write) {
		rc = -EIO;
	} else {
		f->value = value;
		f->nsamples = 0;
		qs_log_add(&qs_write_log, "%llu %s=%u\n", ktime_get_ns() / 1000, f->path, value);
		qs_apply(f);
	}
	mutex_unlock(&qs_lock);
	return rc;
}

static struct kobject *qs_dir(struct kobject *parent, const char *name)
{
	struct kobject *kobj;

	if (qs_ndirs >= ARRAY_SIZE(qs_dirs))
		return NULL;
	kobj = kobject_create_and_add(name, parent);
	if (kobj)
		qs_dirs[qs_ndirs++] = kobj;
	return kobj;
}

static struct qs_file *qs_file(struct kobject *kobj, const char *dir, const char *name, u32 max,
			       u32 value)
{
	struct qs_file *f;

	if (!kobj || qs_nfiles >= qs_maxfiles)
		return NULL;
	f = &qs_files[qs_nfiles];
	snprintf(f->path, sizeof(f->path), "%s/%s", dir, name);
	f->attr.attr.name = name;
	f->attr.attr.mode = 0644;
	sysfs_attr_init(&f->attr.attr);
	f->attr.show = qs_show;
	f->attr.store = qs_store;
	f->kobj = kobj;
	f->value = value;
	f->max = max;
	f->reg = -1;
	if (sysfs_create_file(kobj, &f->attr.attr))
		return NULL;
	qs_nfiles++;
	return f;
}

struct qs_file *qs_find(const char *path)
{
	unsigned int i;

	for (i = 0; i < qs_nfiles; i++)
		if (!strcmp(qs_files[i].path, path))
			return &qs_files[i];
	return NULL;
}

static int qs_build_pcon(const struct qs_pcon_desc *d)
{
	static const u16 dev_presets[] = { 0x100, 0x300, 0, 0, 0, 0x2345, 0x1 };
	char dir[24], chdir[40];
	struct kobject *pk, *ck;
	struct qs_file **chan;
	unsigned int i, ch;

	snprintf(dir, sizeof(dir), "pcon%u", d->index);
	pk = qs_dir(&qs_root->kobj, dir);
	if (!pk)
		return -ENOMEM;
	for (i = 0; i < ARRAY_SIZE(qs_device_regs); i++) {
		u16 v = dev_presets[i] + (i < 2 ? d->index : 0);

		if (!qs_file(pk, dir, qs_device_regs[i], U16_MAX, v))
			return -ENOMEM;
	}
	for (ch = 0; ch < d->channels; ch++) {
		snprintf(chdir, sizeof(chdir), "channel%u", ch);
		ck = qs_dir(pk, chdir);
		if (!ck)
			return -ENOMEM;
		snprintf(chdir, sizeof(chdir), "%s/channel%u", dir, ch);
		chan = kcalloc(QS_CH_REGS, sizeof(*chan), GFP_KERNEL);
		if (!chan)
			return -ENOMEM;
		for (i = 0; i < QS_CH_REGS; i++) {
			chan[i] = qs_file(ck, chdir, qs_channel_regs[i], U16_MAX, 0);
			if (!chan[i])
				return -ENOMEM;
			chan[i]->channel = chan;
			chan[i]->reg = i;
		}
		chan[13]->value = 0x20;		/* trim allowance */
		chan[8]->value = 0x0140;	/* multiplier 1, divisor 64 */
		chan[QS_MEASURED_CURRENT]->value = 500 + ch;
		chan[19]->value = 0x3;		/* enabled master */
		chan[0]->value = QS_CODE_MASK;	/* code 0, complemented */
	}
	return 0;
}

static int qs_transfer(struct spi_controller *ctlr, struct spi_message *msg)
{
	struct spi_device *spi = msg->spi;
	unsigned int bus = ctlr->bus_num, cs = spi->chip_select;
	struct spi_transfer *t;
	int status = 0;

	mutex_lock(&qs_lock);
	if (qs_spi_fail[bus]) {
		qs_spi_fail[bus]--;
		status = -EIO;
	}
	list_for_each_entry(t, &msg->transfers, transfer_list) {
		const u8 *tx = t->tx_buf;
		char hex[2 * 32 + 4];
		unsigned int i, n = 0;

		hex[0] = '\0';
		for (i = 0; tx && i < t->len && i < 32; i++)
			n += scnprintf(hex + n, sizeof(hex) - n, "%02x", tx[i]);
		if (tx && t->len > 32)
			scnprintf(hex + n, sizeof(hex) - n, "..");
		qs_log_add(&qs_spi_log, "%u.%u tx=%s rx=%u cs_change=%u\n", bus, cs, hex,
			   t->rx_buf ? t->len : 0, t->cs_change);
	}
	/* a failed message never reaches the chip */
	if (!status && (raw_spi || !(qs_nvr_transfer(bus, cs, msg, &status) ||
				      qs_clock_transfer(bus, cs, msg, &status)))) {
		list_for_each_entry(t, &msg->transfers, transfer_list) {
			u8 *rx = t->rx_buf;
			unsigned int i;

			for (i = 0; rx && i < t->len; i++)
				rx[i] = (0x40 * bus + 0x10 * cs + 3 + i) & 0xff;
		}
	}
	if (!status)
		list_for_each_entry(t, &msg->transfers, transfer_list)
			msg->actual_length += t->len;
	qs_log_add(&qs_spi_log, "%u.%u end %d\n", bus, cs, status);
	mutex_unlock(&qs_lock);
	msg->status = status;
	spi_finalize_current_message(ctlr);
	return 0;
}

static int qs_add_spidev(struct spi_controller *ctlr, u8 cs)
{
	struct spi_device *spi = spi_alloc_device(ctlr);
	int rc;

	if (!spi)
		return -ENOMEM;
	spi->chip_select = cs;
	spi->max_speed_hz = 1000000;
	strscpy(spi->modalias, "qzctl-sim-dev", sizeof(spi->modalias));
	rc = driver_set_override(&spi->dev, &spi->driver_override, "spidev", strlen("spidev"));
	if (!rc)
		rc = spi_add_device(spi);
	if (rc)
		spi_dev_put(spi);
	return rc;
}

static int qs_build_spi(void)
{
	unsigned int bus;
	int i, rc;

	for (bus = 0; bus < 2; bus++) {
		struct spi_controller *ctlr = spi_alloc_master(qs_root, 0);

		if (!ctlr)
			return -ENOMEM;
		ctlr->bus_num = bus;
		ctlr->num_chipselect = 32;
		ctlr->mode_bits = SPI_CPOL | SPI_CPHA | SPI_CS_HIGH | SPI_LSB_FIRST;
		ctlr->transfer_one_message = qs_transfer;
		rc = spi_register_controller(ctlr);
		if (rc) {
			spi_controller_put(ctlr);
			return rc;
		}
		qs_ctlr[bus] = ctlr;
	}
	/* the timing chip's place on bus 0 */
	rc = qs_add_spidev(qs_ctlr[0], 1);
	for (i = 0; !rc && i < qs_card->count; i++)
		rc = qs_add_spidev(qs_ctlr[qs_card->pcons[i].bus], qs_card->pcons[i].cs);
	return rc;
}

unsigned int qs_spi_shift(struct spi_message *msg, u8 (*byte)(void *ctx, unsigned int pos, u8 in),
			  void *ctx)
{
	struct spi_transfer *t;
	unsigned int pos = 0, i;

	list_for_each_entry(t, &msg->transfers, transfer_list) {
		const u8 *tx = t->tx_buf;
		u8 *rx = t->rx_buf;

		for (i = 0; i < t->len; i++, pos++) {
			u8 out = byte(ctx, pos, tx ? tx[i] : 0);

			if (rx)
				rx[i] = out;
		}
	}
	return pos;
}

static ssize_t qs_locked_read(char __user *ubuf, size_t count, loff_t *ppos, const void *data,
			      size_t size)
{
	ssize_t rc;

	mutex_lock(&qs_lock);
	rc = simple_read_from_buffer(ubuf, count, ppos, data, size);
	mutex_unlock(&qs_lock);
	return rc;
}

static ssize_t qs_log_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos)
{
	struct qs_log *log = file->private_data;

	return qs_locked_read(ubuf, count, ppos, log->buf, log->len);
}

static ssize_t qs_log_clear(struct file *file, const char __user *ubuf, size_t count,
			    loff_t *ppos)
{
	struct qs_log *log = file->private_data;

	mutex_lock(&qs_lock);
	log->len = 0;
	mutex_unlock(&qs_lock);
	return count;
}

const struct file_operations qs_log_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = qs_log_read,
	.write = qs_log_clear,
	.llseek = default_llseek,
};

static ssize_t qs_blob_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos)
{
	struct qs_blob *blob = file->private_data;

	return qs_locked_read(ubuf, count, ppos, blob->data, blob->size);
}

static ssize_t qs_blob_write(struct file *file, const char __user *ubuf, size_t count,
			     loff_t *ppos)
{
	struct qs_blob *blob = file->private_data;
	ssize_t rc;

	mutex_lock(&qs_lock);
	rc = simple_write_to_buffer(blob->data, blob->size, ppos, ubuf, count);
	mutex_unlock(&qs_lock);
	return rc;
}

const struct file_operations qs_blob_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = qs_blob_read,
	.write = qs_blob_write,
	.llseek = default_llseek,
};

static int qs_command(char *line)
{
	char *cmd = strsep(&line, " "), *path = strsep(&line, " "), *arg;
	struct qs_file *f;
	unsigned int flag, bus;
	u32 v;

	if (!cmd || !path)
		return -EINVAL;
	if (!strncmp(cmd, "nvr_", 4))
		return qs_nvr_command(cmd, path, line);
	if (!strncmp(cmd, "clk_", 4))
		return qs_clock_command(cmd, path, line);
	if (!strcmp(cmd, "spi_fail")) {
		if (kstrtouint(path, 10, &bus) || bus > 1 || !line || kstrtouint(line, 10, &flag))
			return -EINVAL;
		qs_spi_fail[bus] = flag;
		return 0;
	}
	f = qs_find(path);
	if (!f || !line)
		return -EINVAL;
	if (!strcmp(cmd, "set")) {
		if (kstrtou32(line, 16, &v) || v > f->max)
			return -EINVAL;
		f->value = v;
		f->nsamples = 0;
		return 0;
	}
	if (!strcmp(cmd, "samples")) {
		f->nsamples = 0;
		f->next_sample = 0;
		while ((arg = strsep(&line, " ")) && f->nsamples < QS_MAX_SAMPLES) {
			if (!*arg)
				continue;
			if (kstrtou32(arg, 16, &v) || v > f->max)
				return -EINVAL;
			f->samples[f->nsamples++] = v;
		}
		return 0;
	}
	if (kstrtouint(line, 10, &flag) || flag > 1)
		return -EINVAL;
	if (!strcmp(cmd, "fail_read")) {
		f->fail_read = flag;
	} else if (!strcmp(cmd, "fail_write")) {
		f->fail_write = flag;
	} else if (!strcmp(cmd, "absent")) {
		if (flag && !f->absent)
			sysfs_remove_file(f->kobj, &f->attr.attr);
		else if (!flag && f->absent && sysfs_create_file(f->kobj, &f->attr.attr))
			return -EIO;
		f->absent = flag;
	} else {
		return -EINVAL;
	}
	return 0;
}

static ssize_t qs_ctl_write(struct file *file, const char __user *ubuf, size_t count,
			    loff_t *ppos)
{
	char *line;
	int rc;

	if (count > 512)
		return -EINVAL;
	line = memdup_user_nul(ubuf, count);
	if (IS_ERR(line))
		return PTR_ERR(line);
	strim(line);
	mutex_lock(&qs_lock);
	rc = qs_command(line);
	mutex_unlock(&qs_lock);
	kfree(line);
	return rc ? rc : count;
}

static const struct file_operations qs_ctl_fops = {
	.owner = THIS_MODULE,
	.write = qs_ctl_write,
};

static void qs_teardown(void)
{
	unsigned int i;

	debugfs_remove_recursive(qs_debugfs);
	for (i = 0; i < 2; i++)
		if (qs_ctlr[i])
			spi_unregister_controller(qs_ctlr[i]);
	qs_nvr_exit();
	qs_clock_exit();
	for (i = 0; i < qs_nfiles; i++) {
		struct qs_file *f = &qs_files[i];

		if (!f->absent)
			sysfs_remove_file(f->kobj, &f->attr.attr);
		if (f->reg == 0)
			kfree(f->channel);
	}
	while (qs_ndirs)
		kobject_put(qs_dirs[--qs_ndirs]);
	if (qs_root)
		root_device_unregister(qs_root);
	vfree(qs_files);
	vfree(qs_write_log.buf);
	vfree(qs_spi_log.buf);
}

static int __init qs_init(void)
{
	unsigned int i;
	int rc;

	for (i = 0; i < ARRAY_SIZE(qs_cards); i++)
		if (qs_cards[i].type == card)
			qs_card = &qs_cards[i];
	if (!qs_card)
		return -EINVAL;

	qs_maxfiles = 2 + QS_MAX_PCONS * (ARRAY_SIZE(qs_device_regs) + 42 * QS_CH_REGS);
	qs_files = vzalloc(array_size(qs_maxfiles, sizeof(*qs_files)));
	qs_write_log.buf = vmalloc(QS_LOG_MAX);
	qs_spi_log.buf = vmalloc(QS_LOG_MAX);
	if (!qs_files || !qs_write_log.buf || !qs_spi_log.buf) {
		rc = -ENOMEM;
		goto fail;
	}
	qs_root = root_device_register("qzctl_sim");
	if (IS_ERR(qs_root)) {
		rc = PTR_ERR(qs_root);
		qs_root = NULL;
		goto fail;
	}
	rc = -ENOMEM;
	if (!qs_file(qs_dir(&qs_root->kobj, "cpctl"), "cpctl", "vrl_avs", U32_MAX, 0) ||
	    !qs_file(qs_dir(&qs_root->kobj, "ioctl"), "ioctl", "vrl_avs", U32_MAX, 0))
		goto fail;
	for (i = 0; i < qs_card->count; i++) {
		rc = qs_build_pcon(&qs_card->pcons[i]);
		if (rc)
			goto fail;
	}
	rc = qs_build_spi();
	if (rc)
		goto fail;

	qs_debugfs = debugfs_create_dir("qzctl_sim", NULL);
	debugfs_create_file("ctl", 0200, qs_debugfs, NULL, &qs_ctl_fops);
	debugfs_create_file("write_log", 0600, qs_debugfs, &qs_write_log, &qs_log_fops);
	debugfs_create_file("spi_log", 0600, qs_debugfs, &qs_spi_log, &qs_log_fops);
	rc = qs_nvr_init();
	if (!rc)
		rc = qs_clock_init();
	if (rc)
		goto fail;
	return 0;
fail:
	qs_teardown();
	return rc;
}

static void __exit qs_exit(void)
{
	qs_teardown();
}

module_init(qs_init);
module_exit(qs_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test-only qzctl FPGA register files and SPI buses of maker A's cards");
