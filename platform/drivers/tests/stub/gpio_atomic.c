// SPDX-License-Identifier: GPL-2.0
/*
 * gpio_atomic: test-only caller that drives a GPIO line by its global
 * number with the calls a driver makes where it may not sleep, under a
 * spin lock with interrupts off.  Never part of a deliverable.
 *
 * debugfs (gpio_atomic/value): writing "<gpio> <0|1>" sets the line's
 * level; writing "<gpio>" picks the line that a read shows ("%d\n" of its
 * level, or the error).
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/gpio/consumer.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

static DEFINE_SPINLOCK(ga_lock);
static unsigned int ga_line;
static struct dentry *ga_dir;

static ssize_t ga_write(struct file *file, const char __user *ubuf,
			size_t count, loff_t *ppos)
{
	struct gpio_desc *desc;
	unsigned int nr, val;
	unsigned long flags;
	char buf[32];
	int n;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	n = sscanf(buf, "%u %u", &nr, &val);
	if (n < 1)
		return -EINVAL;
	desc = gpio_to_desc(nr);
	if (!desc)
		return -ENODEV;
	if (n == 1) {
		WRITE_ONCE(ga_line, nr);
		return count;
	}
	spin_lock_irqsave(&ga_lock, flags);
	gpiod_set_value(desc, val);
	spin_unlock_irqrestore(&ga_lock, flags);
	return count;
}

static ssize_t ga_read(struct file *file, char __user *ubuf, size_t count,
		       loff_t *ppos)
{
	struct gpio_desc *desc = gpio_to_desc(READ_ONCE(ga_line));
	unsigned long flags;
	char buf[16];
	int v, len;

	if (!desc)
		return -ENODEV;
	spin_lock_irqsave(&ga_lock, flags);
	v = gpiod_get_value(desc);
	spin_unlock_irqrestore(&ga_lock, flags);
	len = scnprintf(buf, sizeof(buf), "%d\n", v);
	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations ga_fops = {
	.owner = THIS_MODULE,
	.read = ga_read,
	.write = ga_write,
	.llseek = default_llseek,
};

static int __init ga_init(void)
{
	ga_dir = debugfs_create_dir("gpio_atomic", NULL);
	debugfs_create_file("value", 0600, ga_dir, NULL, &ga_fops);
	return 0;
}

static void __exit ga_exit(void)
{
	debugfs_remove_recursive(ga_dir);
}

module_init(ga_init);
module_exit(ga_exit);

MODULE_DESCRIPTION("GPIO calls of a caller that may not sleep (test only)");
MODULE_LICENSE("GPL");
