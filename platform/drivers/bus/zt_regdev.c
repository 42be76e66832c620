// SPDX-License-Identifier: GPL-2.0
/*
 * Register character devices: the minor table, open, seek, the 256-byte
 * transfers at the file position, pieces and word order.
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/uio.h>

#include "zt_regdev.h"

// Gives each register device a misc character device and files it in a shared table under its
// minor. An open finds the device by that minor and keeps it in the file, and reads, writes and
// seeks then work from there. File transfers pass a count check and a buffer on the stack before
// zt_regdev_do hands them to the descriptor's xfer. Kernel callers use zt_regdev_call instead,
// which looks the device up by path and holds the table lock during the transfer. Removal clears
// the slot, deregisters the device and waits for open files.
static struct zt_regdev *zt_regdev_table[ZT_REGDEV_MINORS];
static DEFINE_MUTEX(zt_regdev_lock);	/* the table, and lookups until put */

void zt_regdev_err(const char *func, int line, const char *fmt, ...)
{
	const struct zt_regdev_desc *d = &zt_regdev_desc;
	struct va_format vaf;
	va_list args;

	// Read at every call, so messages can be switched on and off while the driver runs.
	if (!READ_ONCE(*d->error))
		return;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	// %pV expands the caller's format and arguments inside this one message, so prefix and text
	// cannot be split by other output.
	pr_err("[%s][ERR][func:%s line:%d]%s%pV", d->tag, func, line, d->eol,
	       &vaf);
	va_end(args);
}

static int zt_regdev_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	struct zt_regdev *rd = NULL;

	if (minor >= ZT_REGDEV_MINORS) {
		ZT_RD_ERR("minor out of range, minor = %d.\n", minor);
		return -ENODEV;
	}
	/*
	 * Lockless: the misc core serialises open against deregistration,
	 * and a slot is cleared before its device is deregistered.  A lookup
	 * may hold the table lock while its access opens another device.
	 */
	rd = READ_ONCE(zt_regdev_table[minor]);
	if (!rd) {
		ZT_RD_ERR("%s is NULL, open failed, minor = %d\n",
			  zt_regdev_desc.what, minor);
		return -ENODEV;
	}
	// Counts this file as a user, which keeps zt_regdev_remove waiting until the matching release.
	refcount_inc(&rd->users);
	file->private_data = rd;
	return 0;
}

static int zt_regdev_release(struct inode *inode, struct file *file)
{
	struct zt_regdev *rd = file->private_data;

	file->private_data = NULL;
	// The count reaches 0 only after removal has dropped its own share, so the last close wakes
	// the waiting removal and an ordinary close does not.
	if (refcount_dec_and_test(&rd->users))
		complete(&rd->unused);
	return 0;
}

/* A position outside the register space is refused, the old one kept. */
static loff_t zt_regdev_llseek(struct file *file, loff_t offset, int whence)
{
	const struct zt_regdev_desc *d = &zt_regdev_desc;
	struct zt_regdev *rd = file->private_data;
	loff_t pos;

	if (!rd) {
		ZT_RD_ERR("%s is NULL, llseek failed.\n", d->what);
		return -EINVAL;
	}
	switch (whence) {
	case SEEK_SET:
		if (offset < 0) {
			ZT_RD_ERR("SEEK_SET, offset:%lld, invalid.\n", offset);
			return -EINVAL;
		}
		// The length itself is a valid position: with a length of 0x100, a seek to 0x100 passes
		// and 0x101 is refused.
		if (d->bounded && offset > rd->len) {
			ZT_RD_ERR("SEEK_SET out of range, offset:%lld, i2c_len:0x%x.\n",
				  offset, rd->len);
			return -EINVAL;
		}
		pos = offset;
		break;
	case SEEK_CUR:
		// Worked out in a local first, so a refused seek leaves f_pos alone. From 0x10, an offset
		// of -0x20 gives -0x10 and is refused.
		pos = file->f_pos + offset;
		if (pos < 0 || (d->bounded && pos > rd->len)) {
			ZT_RD_ERR("SEEK_CUR out of range, f_ops:%lld, offset:%lld.\n",
				  file->f_pos, offset);
			return -EINVAL;
		}
		break;
	default:
		ZT_RD_ERR("unsupport llseek type:%d.\n", whence);
		return -EINVAL;
	}
	file->f_pos = pos;
	return pos;
}

/* No ioctl: isatty() and friends must not take these for terminals. */
static long zt_regdev_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	return -ENOTTY;
}

/* Count check of a transfer: 1-256, or cut to 256. */
static int zt_regdev_count(bool write, size_t *count)
{
	const struct zt_regdev_desc *d = &zt_regdev_desc;

	if (!*count) {
		ZT_RD_ERR("Invalid params, %s count is 0.\n",
			  write ? "write" : "read");
		return -EINVAL;
	}
	if (*count <= ZT_REGDEV_MAX_XFER)
		return 0;
	// The descriptor picks what happens to large counts. With refuse_big a 300-byte request fails;
	// without it the count becomes 256 and the caller sees a short transfer, which it must
	// continue itself.
	if (d->refuse_big) {
		ZT_RD_ERR("%s conut %zu, beyond max:%d.\n",
			  write ? "write" : "read", *count, ZT_REGDEV_MAX_XFER);
		return -EINVAL;
	}
	ZT_RD_ERR("%s count %zu exceed max %d.\n", write ? "write" : "read",
		  *count, ZT_REGDEV_MAX_XFER);
	*count = ZT_REGDEV_MAX_XFER;
	return 0;
}

static ssize_t zt_regdev_do(struct zt_regdev *rd, bool write, loff_t *ppos,
			    u8 *buf, size_t count)
{
	const struct zt_regdev_desc *d = &zt_regdev_desc;
	ssize_t ret;

	if (!rd) {
		ZT_RD_ERR(write ? "get write private_data error.\n" :
				  "can't get read private_data.\n");
		return -EINVAL;
	}
	/* the register space is addressed by 32 bits */
	if (*ppos < 0 || *ppos > U32_MAX)
		return -EINVAL;
	// The position only moves by what xfer reports as done, and not at all on an error.
	ret = d->xfer(rd, write, *ppos, buf, count);
	if (ret < 0) {
		ZT_RD_ERR("%s %s failed, dev name:%s, offset:0x%llx, len:%zu.\n",
			  d->what, write ? "write" : "read", rd->name, *ppos,
			  count);
		return ret;
	}
	*ppos += ret;
	return ret;
}

static ssize_t zt_regdev_fread(struct file *file, char __user *ubuf, size_t count,
			loff_t *ppos)
{
	u8 buf[ZT_REGDEV_MAX_XFER];
	ssize_t ret;
	// A local copy, so that the file position stays put if the copy to user space fails and the
	// read can be repeated.
	loff_t pos = *ppos;

	ret = zt_regdev_count(false, &count);
	if (ret)
		return ret;
	ret = zt_regdev_do(file->private_data, false, &pos, buf, count);
	if (ret <= 0)
		return ret;
	// Copies ret bytes, not count: buf is never cleared, and the rest of it would expose old stack
	// contents.
	if (copy_to_user(ubuf, buf, ret)) {
		ZT_RD_ERR("copy_to_user failed.\n");
		return -EFAULT;
	}
	*ppos = pos;
	return ret;
}

static ssize_t zt_regdev_fwrite(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	u8 buf[ZT_REGDEV_MAX_XFER];
	ssize_t ret;

	ret = zt_regdev_count(true, &count);
	if (ret)
		return ret;
	// count has been limited to the size of buf by the check above, so the order of the two must
	// stay.
	if (copy_from_user(buf, ubuf, count)) {
		ZT_RD_ERR("copy_from_user failed.\n");
		return -EFAULT;
	}
	// Passes the real position, as nothing can fail after the transfer.
	return zt_regdev_do(file->private_data, true, ppos, buf, count);
}

static ssize_t zt_regdev_read_iter(struct kiocb *iocb, struct iov_iter *to)
{
	size_t count = iov_iter_count(to);
	u8 buf[ZT_REGDEV_MAX_XFER];
	loff_t pos = iocb->ki_pos;
	ssize_t ret;

	// The limit applies to the sum of all segments, so two segments of 200 bytes count as 400.
	ret = zt_regdev_count(false, &count);
	if (ret)
		return ret;
	ret = zt_regdev_do(iocb->ki_filp->private_data, false, &pos, buf,
			   count);
	if (ret <= 0)
		return ret;
	// A partial copy is treated as a failure, and ki_pos is left unchanged.
	if (copy_to_iter(buf, ret, to) != ret)
		return -EFAULT;
	iocb->ki_pos = pos;
	return ret;
}

static ssize_t zt_regdev_write_iter(struct kiocb *iocb, struct iov_iter *from)
{
	size_t count = iov_iter_count(from);
	u8 buf[ZT_REGDEV_MAX_XFER];
	ssize_t ret;

	ret = zt_regdev_count(true, &count);
	if (ret)
		return ret;
	if (copy_from_iter(buf, count, from) != count)
		return -EFAULT;
	return zt_regdev_do(iocb->ki_filp->private_data, true, &iocb->ki_pos,
			    buf, count);
}

/* THIS_MODULE is the linking module's: the frame is built into each. */
static const struct file_operations zt_regdev_fops = {
	.owner = THIS_MODULE,
	.llseek = zt_regdev_llseek,
	.read = zt_regdev_fread,
	.write = zt_regdev_fwrite,
	.unlocked_ioctl = zt_regdev_ioctl,
	.open = zt_regdev_open,
	.release = zt_regdev_release,
};

static const struct file_operations zt_regdev_fops_iter = {
	.owner = THIS_MODULE,
	.llseek = zt_regdev_llseek,
	.read = zt_regdev_fread,
	.write = zt_regdev_fwrite,
	.read_iter = zt_regdev_read_iter,
	.write_iter = zt_regdev_write_iter,
	.unlocked_ioctl = zt_regdev_ioctl,
	.open = zt_regdev_open,
	.release = zt_regdev_release,
};

static void zt_regdev_remove(void *arg)
{
	struct zt_regdev *rd = arg;

	// Taking the lock also waits for a caller between zt_regdev_get and zt_regdev_put, who may
	// still be using rd.
	mutex_lock(&zt_regdev_lock);
	if (rd->misc.minor < ZT_REGDEV_MINORS &&
	    zt_regdev_table[rd->misc.minor] == rd)
		WRITE_ONCE(zt_regdev_table[rd->misc.minor], NULL);
	mutex_unlock(&zt_regdev_lock);
	misc_deregister(&rd->misc);
	/*
	 * The device's memory goes with it: a file still open keeps the
	 * removal waiting until it is closed.
	 */
	if (!refcount_dec_and_test(&rd->users))
		wait_for_completion(&rd->unused);
}

int zt_regdev_add(struct device *dev, struct zt_regdev *rd)
{
	int ret;

	rd->dev = dev;
	rd->misc.minor = MISC_DYNAMIC_MINOR;
	rd->misc.name = rd->name;
	rd->misc.fops = zt_regdev_desc.iter ? &zt_regdev_fops_iter :
						&zt_regdev_fops;
	rd->misc.mode = 0600;
	// The first count belongs to the registration and is dropped in zt_regdev_remove. With one
	// file open the count is 2; removal makes it 1 and waits, and the close makes it 0.
	refcount_set(&rd->users, 1);
	init_completion(&rd->unused);
	ret = misc_register(&rd->misc);
	if (ret) {
		dev_err(dev, "register %s faild.\n", rd->name);
		return -ENXIO;
	}
	// The minor is the table index, so a device beyond the table cannot be kept and is
	// deregistered again.
	if (rd->misc.minor >= ZT_REGDEV_MINORS) {
		dev_err(dev, "minor number beyond the limit! is %d.\n",
			rd->misc.minor);
		misc_deregister(&rd->misc);
		return -ENXIO;
	}
	// The device can be opened as soon as misc_register returns; an open that comes before the
	// slot is filled gets -ENODEV.
	mutex_lock(&zt_regdev_lock);
	WRITE_ONCE(zt_regdev_table[rd->misc.minor], rd);
	mutex_unlock(&zt_regdev_lock);
	// If the action cannot be added, zt_regdev_remove runs at once, so an error leaves nothing
	// registered. Otherwise it runs at detach, in reverse order, before devm memory that was
	// allocated earlier is freed.
	return devm_add_action_or_reset(dev, zt_regdev_remove, rd);
}

// On success this returns with the table lock held, and the caller must end its use of the device
// with zt_regdev_put. When it returns NULL the lock is already released and no put may follow.
struct zt_regdev *zt_regdev_get(const char *path)
{
	/* "/dev/" and the whole name: a cut name could match another device */
	char full[ZT_REGDEV_NAME_LEN + 8];
	unsigned int i;

	mutex_lock(&zt_regdev_lock);
	for (i = 0; i < ZT_REGDEV_MINORS; i++) {
		struct zt_regdev *rd = zt_regdev_table[i];

		if (!rd)
			continue;
		snprintf(full, sizeof(full), "/dev/%s", rd->name);
		if (!strcmp(full, path))
			return rd;
	}
	mutex_unlock(&zt_regdev_lock);
	return NULL;
}

void zt_regdev_put(void)
{
	mutex_unlock(&zt_regdev_lock);
}

int zt_regdev_call(bool write, const char *path, u32 offset, u8 *buf,
		   size_t count)
{
	const struct zt_regdev_desc *d = &zt_regdev_desc;
	const char *big = write ? d->big_write : d->big_read;
	struct zt_regdev *rd;
	ssize_t ret;

	if (!path) {
		ZT_RD_ERR("path NULL\n");
		return -EINVAL;
	}
	if (!buf) {
		ZT_RD_ERR("buf NULL\n");
		return -EINVAL;
	}
	// The limit only applies if the descriptor has a message for this direction; with a NULL
	// message larger counts go on to xfer.
	if (big && count > ZT_REGDEV_MAX_XFER) {
		ZT_RD_ERR(big, (unsigned long)count, ZT_REGDEV_MAX_XFER);
		return -EINVAL;
	}
	rd = zt_regdev_get(path);
	if (!rd) {
		ZT_RD_ERR(write ? d->match_write : d->match_read, path);
		return -EINVAL;
	}
	// The lock taken by the lookup is still held, so the device cannot be removed during the
	// transfer.
	ret = d->xfer(rd, write, offset, buf, count);
	if (ret < 0)
		ZT_RD_ERR(write ? d->fail_write : d->fail_read, rd->name, offset,
			  (unsigned long)count, (int)ret);
	zt_regdev_put();
	// With call_count, callers see only -EINVAL or the full count they asked for; otherwise they
	// get what xfer returned.
	if (d->call_count)
		return ret < 0 ? -EINVAL : count;
	return ret;
}

// Splits a long transfer into calls of at most piece bytes: len 10 with piece 4 gives 4, 4 and 2
// at offsets 0, 4 and 8. piece must be above 0, or the loop would not advance. A failing piece
// stops the run, but the earlier ones have already been carried out. Success is 0, not a byte
// count.
int zt_regdev_pieces(struct zt_regdev *rd, bool write, u32 off, u8 *buf,
		     size_t len, u32 piece, zt_regdev_piece_fn fn)
{
	size_t pos, n;
	int ret;

	for (pos = 0; pos < len; pos += n) {
		n = min_t(size_t, piece, len - pos);
		ret = fn(rd, write, off + pos, buf + pos, n);
		if (ret < 0)
			return ret;
	}
	return 0;
}

// Reverses the bytes of each word in place: 11 22 33 44 becomes 44 33 22 11 with width 4, and 22
// 11 44 33 with width 2.
void zt_regdev_swap_words(u8 *buf, size_t len, unsigned int width)
{
	size_t i;
	unsigned int k;

	// Widths 0 and 1 have nothing to swap, and a width of 0 would keep the loop below from ending.
	if (width < 2)
		return;
	// Only whole words are touched: with len 6 and width 4, the last two bytes stay as they are.
	for (i = 0; i + width <= len; i += width)
		for (k = 0; k < width / 2; k++)
			swap(buf[i + k], buf[i + width - 1 - k]);
}
