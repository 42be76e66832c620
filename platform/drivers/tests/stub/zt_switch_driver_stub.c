// SPDX-License-Identifier: GPL-2.0
/*
 * zt_switch_driver stand-in: the board back-end's table of 208 operations,
 * each recording its name and arguments and returning a scripted result.
 * Test-only, never part of a deliverable.
 *
 * Parameter no_table=1: s3ip_switch_driver_get() returns NULL.
 * debugfs (zt_switch_driver/):
 *   log   one line per call: the member name, then its arguments in order
 *         (an output buffer by its size, text as written, the int behind a
 *         pointer); a write clears it
 *   ret   the result every member returns
 *   null  a member name empties that member; "-" refills every member
 * Members with an output buffer write their own name into it; the
 * transceiver and system getters with an int pointer add one to the int.
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include "switch_driver.h"

#define LOG_LEN 8192

static bool no_table;
module_param(no_table, bool, 0444);
MODULE_PARM_DESC(no_table, "offer no operation table");

static DEFINE_MUTEX(stub_lock);
static char stub_log[LOG_LEN];
static size_t stub_log_len;
static int stub_ret;
static const char *cur;	/* name of the member being called */
static struct dentry *stub_dir;

static __printf(1, 2) void rec(const char *fmt, ...)
{
	va_list ap;

	mutex_lock(&stub_lock);
	va_start(ap, fmt);
	stub_log_len += vscnprintf(stub_log + stub_log_len,
				   LOG_LEN - stub_log_len, fmt, ap);
	va_end(ap);
	stub_log_len += scnprintf(stub_log + stub_log_len,
				  LOG_LEN - stub_log_len, "\n");
	mutex_unlock(&stub_lock);
}

static void fill(const char *name, char *buf, size_t count)
{
	if (buf && count)
		strscpy(buf, name, count);
}

static int text_len(const char *buf, size_t count)
{
	return buf ? strnlen(buf, count) : 0;
}

/* One recorder per shape, named after it. */
static int rec_A(void)
{
	rec("%s", cur);
	return stub_ret;
}

static int rec_B(unsigned int index)
{
	rec("%s %u", cur, index);
	return stub_ret;
}

static ssize_t rec_C(unsigned int index, char *buf,
		     size_t count)
{
	rec("%s %u %zu", cur, index, count);
	fill(cur, buf, count);
	return stub_ret;
}

static ssize_t rec_D(unsigned int index,
		     unsigned int sub_index, char *buf, size_t count)
{
	rec("%s %u %u %zu", cur, index, sub_index, count);
	fill(cur, buf, count);
	return stub_ret;
}

static int rec_E(unsigned int index, int value)
{
	rec("%s %u %d", cur, index, value);
	return stub_ret;
}

static int rec_F(unsigned int index, unsigned int sub_index,
		 const char *buf, size_t count)
{
	rec("%s %u %u %.*s %zu", cur, index, sub_index, text_len(buf, count),
	    buf, count);
	return stub_ret;
}

static int rec_G(unsigned int index, const char *buf,
		 size_t count)
{
	rec("%s %u %.*s %zu", cur, index, text_len(buf, count), buf, count);
	return stub_ret;
}

static int rec_H(unsigned int index, unsigned int sub_index,
		 unsigned int value)
{
	rec("%s %u %u %u", cur, index, sub_index, value);
	return stub_ret;
}

static int rec_I(unsigned int index, unsigned int value)
{
	rec("%s %u %u", cur, index, value);
	return stub_ret;
}

static ssize_t rec_J(char *buf, size_t count)
{
	rec("%s %zu", cur, count);
	fill(cur, buf, count);
	return stub_ret;
}

static int rec_K(int value)
{
	rec("%s %d", cur, value);
	return stub_ret;
}

static ssize_t rec_L(unsigned int index, char *buf,
		     loff_t offset, size_t count)
{
	rec("%s %u %lld %zu", cur, index, offset, count);
	fill(cur, buf, count);
	return stub_ret;
}

static ssize_t rec_M(char *buf, loff_t offset, size_t count)
{
	rec("%s %lld %zu", cur, offset, count);
	fill(cur, buf, count);
	return stub_ret;
}

static ssize_t rec_N(unsigned int index, int *value,
		     char *buf, size_t count)
{
	rec("%s %u %d %zu", cur, index, value ? *value : 0, count);
	if (value)
		(*value)++;
	fill(cur, buf, count);
	return stub_ret;
}

static ssize_t rec_O(unsigned int index, int value)
{
	rec("%s %u %d", cur, index, value);
	return stub_ret;
}

static int rec_Oi(unsigned int index, int value)
{
	return rec_O(index, value);
}

static int rec_P(unsigned int index, uint8_t value)
{
	rec("%s %u %u", cur, index, value);
	return stub_ret;
}

#define STUB_OP(name, shape)						\
	static s3ip_##shape##_ret_t stub_##name S3IP_PARAMS_##shape		\
	{								\
		cur = #name;						\
		return rec_##shape S3IP_ARGS_##shape;			\
	}

#define S3IP_OP STUB_OP
#define S3IP_NONE STUB_OP
#include "switch_ops.h"
#undef S3IP_OP
#undef S3IP_NONE
#define S3IP_OP(name, shape) .name = stub_##name,
#define S3IP_NONE S3IP_OP

static const struct switch_drivers_s stub_full = {
#include "switch_ops.h"
};

#undef S3IP_OP

static struct switch_drivers_s stub_drv;

struct switch_drivers_s *s3ip_switch_driver_get(void)
{
	return no_table ? NULL : &stub_drv;
}
EXPORT_SYMBOL_GPL(s3ip_switch_driver_get);

#define S3IP_OP(name, shape) { #name, offsetof(struct switch_drivers_s, name) },

static const struct {
	const char *name;
	size_t off;
} stub_rows[] = {
#include "switch_ops.h"
};

#undef S3IP_OP
#undef S3IP_NONE

/* Empties the member called NAME; false when there is none. */
static bool stub_null(const char *name)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(stub_rows); i++) {
		if (!strcmp(stub_rows[i].name, name)) {
			memset((char *)&stub_drv + stub_rows[i].off, 0,
			       sizeof(s3ip_A_fn_t));
			return true;
		}
	}
	return false;
}

static int log_show(struct seq_file *m, void *v)
{
	mutex_lock(&stub_lock);
	seq_write(m, stub_log, stub_log_len);
	mutex_unlock(&stub_lock);
	return 0;
}

static ssize_t log_write(struct file *f, const char __user *ubuf,
			 size_t len, loff_t *off)
{
	mutex_lock(&stub_lock);
	stub_log_len = 0;
	stub_log[0] = 0;
	mutex_unlock(&stub_lock);
	return len;
}

static int log_open(struct inode *inode, struct file *f)
{
	return single_open(f, log_show, NULL);
}

static const struct file_operations log_fops = {
	.owner = THIS_MODULE,
	.open = log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = log_write,
};

static ssize_t null_write(struct file *f, const char __user *ubuf,
			  size_t len, loff_t *off)
{
	char *name;
	bool ok = true;

	if (len > 64)
		return -EINVAL;
	name = memdup_user_nul(ubuf, len);
	if (IS_ERR(name))
		return PTR_ERR(name);
	strim(name);
	mutex_lock(&stub_lock);
	if (!strcmp(name, "-"))
		stub_drv = stub_full;
	else
		ok = stub_null(name);
	mutex_unlock(&stub_lock);
	kfree(name);
	return ok ? len : -EINVAL;
}

static const struct file_operations null_fops = {
	.owner = THIS_MODULE,
	.write = null_write,
};

static int __init stub_init(void)
{
	stub_drv = stub_full;
	stub_dir = debugfs_create_dir("zt_switch_driver", NULL);
	debugfs_create_file("log", 0644, stub_dir, NULL, &log_fops);
	debugfs_create_file("null", 0200, stub_dir, NULL, &null_fops);
	debugfs_create_u32("ret", 0644, stub_dir, (u32 *)&stub_ret);
	return 0;
}

static void __exit stub_exit(void)
{
	debugfs_remove_recursive(stub_dir);
}

module_init(stub_init);
module_exit(stub_exit);
MODULE_DESCRIPTION("Board back-end stand-in of the S3IP adapters (test only)");
MODULE_LICENSE("GPL");
