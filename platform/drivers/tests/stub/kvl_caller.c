// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only callers of the Kelvaro register exports, which no module of the
 * system imports.  Built twice: kvl_caller_n1506 calls n1506_cpld_read and
 * n1506_cpld_write (kvl03 and kvl04 export both, so it is loaded with insmod
 * after either), kvl_caller_psu calls n1205_54xs_cpld_psu_mux_sel (kvl10).
 *
 * debugfs kvl_caller/call: write "read IDX REG", "write IDX REG VAL" or
 * "psu SEL"; reading gives "%d\n" of the last call's return value.  A call
 * this build does not make fails with -EINVAL.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/uaccess.h>

#ifdef CALL_N1506
int n1506_cpld_read(u8 cpld_idx, u8 reg);
int n1506_cpld_write(u8 cpld_idx, u8 reg, u8 value);
#else
int n1205_54xs_cpld_psu_mux_sel(u8 mux_sel);
#endif

static struct dentry *caller_dir;
static int caller_result;

static int caller_run(const char *cmd)
{
	int ret;
#ifdef CALL_N1506
	unsigned int a, b, c;

	if (sscanf(cmd, "read %u %u", &a, &b) == 2)
		ret = n1506_cpld_read(a, b);
	else if (sscanf(cmd, "write %u %u %u", &a, &b, &c) == 3)
		ret = n1506_cpld_write(a, b, c);
	else
		return -EINVAL;
#else
	unsigned int a;

	if (sscanf(cmd, "psu %u", &a) != 1)
		return -EINVAL;
	ret = n1205_54xs_cpld_psu_mux_sel(a);
#endif
	caller_result = ret;
	return 0;
}

static ssize_t caller_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char cmd[64];
	int ret;

	if (count >= sizeof(cmd))
		return -EINVAL;
	if (copy_from_user(cmd, ubuf, count))
		return -EFAULT;
	cmd[count] = '\0';
	ret = caller_run(cmd);
	return ret ? ret : count;
}

static ssize_t caller_read(struct file *file, char __user *ubuf, size_t count,
			   loff_t *ppos)
{
	char text[16];
	int len = scnprintf(text, sizeof(text), "%d\n", caller_result);

	return simple_read_from_buffer(ubuf, count, ppos, text, len);
}

static const struct file_operations caller_fops = {
	.owner = THIS_MODULE,
	.read = caller_read,
	.write = caller_write,
	.llseek = default_llseek,
};

static int __init caller_init(void)
{
	caller_dir = debugfs_create_dir("kvl_caller", NULL);
	debugfs_create_file("call", 0600, caller_dir, NULL, &caller_fops);
	return 0;
}

static void __exit caller_exit(void)
{
	debugfs_remove_recursive(caller_dir);
}

module_init(caller_init);
module_exit(caller_exit);
MODULE_DESCRIPTION("Test-only caller of the Kelvaro register exports");
MODULE_LICENSE("GPL");
