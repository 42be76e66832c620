// SPDX-License-Identifier: GPL-2.0
/*
 * tvk_export: test-only caller of tvk01's exported CPLD access.
 *
 * debugfs tvk_export/cmd: write "r <addr> <reg>" or "w <addr> <reg> <val>"
 * (numbers in any base kstrto accepts); reading it gives "<result> <ms>\n",
 * the call's return value and how long it took.  Never part of a
 * deliverable.
 */
#include <linux/debugfs.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#include "tvk01.h"

static struct dentry *dir;
static DEFINE_MUTEX(lock);
static int result;
static s64 took_ms;

static ssize_t cmd_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	unsigned int addr, reg, val = 0;
	char buf[64], op;
	ktime_t t0;
	int n;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	n = sscanf(buf, "%c %i %i %i", &op, &addr, &reg, &val);
	if (!((op == 'r' && n == 3) || (op == 'w' && n == 4)) ||
	    addr > 0x7f || reg > 0xff || val > 0xff)
		return -EINVAL;

	mutex_lock(&lock);
	t0 = ktime_get();
	if (op == 'r')
		result = kp3250_32d_cpld_read(addr, reg);
	else
		result = kp3250_32d_cpld_write(addr, reg, val);
	took_ms = ktime_ms_delta(ktime_get(), t0);
	mutex_unlock(&lock);
	return count;
}

static ssize_t cmd_read(struct file *file, char __user *ubuf, size_t count,
			loff_t *ppos)
{
	char buf[48];
	int len;

	mutex_lock(&lock);
	len = scnprintf(buf, sizeof(buf), "%d %lld\n", result, took_ms);
	mutex_unlock(&lock);
	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations cmd_fops = {
	.owner = THIS_MODULE,
	.read = cmd_read,
	.write = cmd_write,
};

static int __init tvk_export_init(void)
{
	dir = debugfs_create_dir("tvk_export", NULL);
	debugfs_create_file("cmd", 0600, dir, NULL, &cmd_fops);
	return 0;
}

static void __exit tvk_export_exit(void)
{
	debugfs_remove_recursive(dir);
}

module_init(tvk_export_init);
module_exit(tvk_export_exit);
MODULE_DESCRIPTION("Test caller of the KP3250-32D CPLD export");
MODULE_LICENSE("GPL");
