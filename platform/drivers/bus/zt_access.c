// SPDX-License-Identifier: GPL-2.0
/*
 * Register access of maker G's drivers: the dispatch by mode over the
 * module's own table, and file mode.
 */
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/uio.h>

#include "zt_access.h"

// Moves register bytes through an accessor pair chosen by mode number, and serves the pair that
// works on a plain file. zt_read and zt_write look the mode up with zt_access_pair in the table
// the linking module defines, then pass the call on. The two file accessors share zt_file_xfer,
// which opens the path, moves the bytes and closes it again on each call, so no file stays open
// between accesses.
#define ZT_FILE_MAX 0x7ffff000

// The pointed-to switch is read on each call, and %pV puts prefix and message into a single log
// record.
void zt_access_err(const char *func, int line, const char *fmt, ...)
{
	const struct zt_access *acc = &zt_access_desc;
	struct va_format vaf;
	va_list args;

	if (!READ_ONCE(*acc->error))
		return;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	pr_err("[%s][ERR][func:%s line:%d]%s%pV", acc->tag, func, line,
	       acc->eol, &vaf);
	va_end(args);
}

static void zt_file_failed(bool write, const char *path, u32 offset,
			   size_t count, ssize_t ret)
{
	const char *what = write ? "vfs_iter_write" : "vfs_iter_read";

	if (zt_access_desc.addr_dec)
		ZT_ACC_ERR("%s failed, path=%s, addr=%d, size=%ld, ret=%d\n",
			   what, path, offset, (long)count, (int)ret);
	else
		ZT_ACC_ERR("%s failed, path=%s, addr=0x%x, size=%ld, ret=%d\n",
			   what, path, offset, (long)count, (int)ret);
}

static int zt_file_xfer(bool write, const char *path, u32 offset, u8 *buf,
			size_t count)
{
	// A longer request is cut to ZT_FILE_MAX, which shows only in the returned count.
	struct kvec kv = { .iov_base = buf, .iov_len = min_t(size_t, count,
							     ZT_FILE_MAX) };
	struct iov_iter iter;
	struct file *filp;
	loff_t pos = offset;
	ssize_t ret;

	// Without O_CREAT a missing file is an error and is not created.
	filp = filp_open(path, write ? O_RDWR : O_RDONLY, 0);
	if (IS_ERR(filp)) {
		ZT_ACC_ERR("%s open failed errno = %ld\n",
			   write ? "write" : "read", -PTR_ERR(filp));
		return -1;
	}
	iov_iter_kvec(&iter, write ? WRITE : READ, &kv, 1, kv.iov_len);
	if (write) {
		ret = vfs_iter_write(filp, &iter, &pos, 0);
		if (ret >= 0)
			vfs_fsync(filp, 1);
	} else {
		ret = vfs_iter_read(filp, &iter, &pos, 0);
	}
	if (ret < 0) {
		zt_file_failed(write, path, offset, kv.iov_len, ret);
		filp_close(filp, NULL);
		return -1;
	}
	filp_close(filp, NULL);
	return ret;
}

int zt_file_read(const char *path, uint32_t offset, uint8_t *buf,
		 size_t count)
{
	return zt_file_xfer(false, path, offset, buf, count);
}

int zt_file_write(const char *path, uint32_t offset, uint8_t *buf,
		  size_t count)
{
	return zt_file_xfer(true, path, offset, buf, count);
}

// An entry the table skips still yields a non-null pair with null members, so callers test the
// member as well.
const struct zt_func_pair *zt_access_pair(u32 mode)
{
	const struct zt_access *acc = &zt_access_desc;

	return mode < acc->nmodes ? &acc->modes[mode] : NULL;
}

int zt_read(u32 mode, const char *path, u32 offset, u8 *buf, size_t count)
{
	const struct zt_func_pair *p = zt_access_pair(mode);

	if (!p || !p->read) {
		ZT_ACC_ERR(zt_access_desc.bad_read, mode);
		return -EINVAL;
	}
	return p->read(path, offset, buf, count);
}

int zt_write(u32 mode, const char *path, u32 offset, u8 *buf, size_t count)
{
	const struct zt_func_pair *p = zt_access_pair(mode);

	if (!p || !p->write) {
		ZT_ACC_ERR(zt_access_desc.bad_write, mode);
		return -EINVAL;
	}
	return p->write(path, offset, buf, count);
}
