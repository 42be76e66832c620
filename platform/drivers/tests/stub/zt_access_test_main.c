// SPDX-License-Identifier: GPL-2.0
/*
 * zt_access_test: carrier of maker G's access dispatch with every mode in
 * its table, so a suite drives each mode and file mode as the drivers do.
 * Never part of a deliverable.
 *
 * debugfs zt_access_test/call: write "r MODE PATH OFF LEN" or "w MODE PATH
 * OFF HEX" (a byte string through the mode's pair), or "R MODE PATH OFF" /
 * "W MODE PATH OFF VALUE" (a 32-bit register through the attribute
 * frame's by-path back-end); read the answer "ret N[ data HEX]", the
 * value as "ret 0 value 0x%08x".  "P PATH OFF LEN" reads through zt_k05's
 * exported accessor, which no driver of the family calls.
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "zt_access.h"
#include "zt_regdev_data.h"

static int g_access_test_error = 1;
module_param(g_access_test_error, int, 0644);
MODULE_PARM_DESC(g_access_test_error, "error lines");

static const struct zt_func_pair zt_access_test_modes[] = {
	[ZT_MODE_I2C] = { i2c_device_func_read, i2c_device_func_write },
	[ZT_MODE_FILE] = { zt_file_read, zt_file_write },
	[ZT_MODE_PCIE] = { pcie_device_func_read, pcie_device_func_write },
	[ZT_MODE_IO] = { io_device_func_read, io_device_func_write },
	[ZT_MODE_SPI] = { spi_device_func_read, spi_device_func_write },
	[ZT_MODE_INDIRECT] = { indirect_device_func_read,
			       indirect_device_func_write },
};

const struct zt_access zt_access_desc = {
	.modes = zt_access_test_modes,
	.nmodes = ARRAY_SIZE(zt_access_test_modes),
	.bad_read = "err func_mode %d, read failed.\n",
	.bad_write = "err func_mode %d, write failed.\n",
	.tag = "ACCESS_TEST",
	.eol = "\n",
	.error = &g_access_test_error,
};

static const struct cpld_desc at_desc = {
	.priv_size = sizeof(struct cpld_data),
};

static DEFINE_MUTEX(at_lock);	/* the answer and the buffer */
static u8 big[512];
static char at_answer[700];
static struct device *at_dev;

static int at_reg(bool write, u32 mode, const char *path, u32 off, u32 *val)
{
	struct cpld_data data = {};
	struct cpld_bus bus;
	int ret;

	ret = zt_access_bus(mode, path, &bus);
	if (ret)
		return ret;
	ret = cpld_bus_init(at_dev, &data, &at_desc, &bus);
	if (ret)
		return ret;
	mutex_lock(&data.update_lock);
	ret = write ? cpld_write_locked(&data, off, 4, *val) :
		      cpld_read_locked(&data, off, 4, val);
	mutex_unlock(&data.update_lock);
	return ret;
}

static ssize_t at_call_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	char *cmd, op, path[72], arg[520];
	u8 buf[256];
	unsigned int mode, off, len = 0, i, n;
	u32 val = 0;
	int ret;

	cmd = memdup_user_nul(ubuf, count);
	if (IS_ERR(cmd))
		return PTR_ERR(cmd);
	if (cmd[0] == 'P') {
		mode = 0;
		n = sscanf(cmd, "%c %71s %x %519s", &op, path, &off, arg) + 1;
	} else {
		n = sscanf(cmd, "%c %u %71s %x %519s", &op, &mode, path, &off,
			   arg);
	}
	kfree(cmd);
	if (n < 4)
		return -EINVAL;
	mutex_lock(&at_lock);
	switch (op) {
	case 'r':
	case 'P':
		if (n != 5 || kstrtouint(arg, 0, &len) || len > 512) {
			ret = -EINVAL;
			break;
		}
		/* a count the buffer cannot hold must be refused unread */
		ret = op == 'P' ? platform_i2c_device_func_read(path, off, big,
								len) :
		      len > sizeof(buf) ? -EINVAL :
		      zt_read(mode, path, off, buf, len);
		if (op == 'P' && ret >= 0)
			memcpy(buf, big, min_t(size_t, len, sizeof(buf)));
		len = min_t(size_t, len, sizeof(buf));
		n = scnprintf(at_answer, sizeof(at_answer), "ret %d", ret);
		if (ret >= 0) {
			n += scnprintf(at_answer + n, sizeof(at_answer) - n,
				       " data ");
			for (i = 0; i < len; i++)
				n += scnprintf(at_answer + n,
					       sizeof(at_answer) - n, "%02x",
					       buf[i]);
		}
		ret = 0;
		break;
	case 'w':
		len = n == 5 ? strlen(arg) / 2 : 0;
		if (len > sizeof(buf) || hex2bin(buf, arg, len)) {
			ret = -EINVAL;
			break;
		}
		ret = zt_write(mode, path, off, buf, len);
		scnprintf(at_answer, sizeof(at_answer), "ret %d", ret);
		ret = 0;
		break;
	case 'R':
	case 'W':
		if (op == 'W' && (n != 5 || kstrtou32(arg, 0, &val))) {
			ret = -EINVAL;
			break;
		}
		ret = at_reg(op == 'W', mode, path, off, &val);
		if (op == 'R' && !ret)
			scnprintf(at_answer, sizeof(at_answer),
				  "ret 0 value 0x%08x", val);
		else
			scnprintf(at_answer, sizeof(at_answer), "ret %d", ret);
		ret = 0;
		break;
	default:
		ret = -EINVAL;
	}
	mutex_unlock(&at_lock);
	return ret ? ret : count;
}

static ssize_t at_call_read(struct file *file, char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char out[sizeof(at_answer) + 1];
	size_t n;

	mutex_lock(&at_lock);
	n = scnprintf(out, sizeof(out), "%s\n", at_answer);
	mutex_unlock(&at_lock);
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

static const struct file_operations at_call_fops = {
	.owner = THIS_MODULE,
	.read = at_call_read,
	.write = at_call_write,
};

static struct dentry *at_dir;
static struct platform_device *at_pdev;

static int __init at_init(void)
{
	at_pdev = platform_device_register_simple("zt_access_test", -1, NULL, 0);
	if (IS_ERR(at_pdev))
		return PTR_ERR(at_pdev);
	at_dev = &at_pdev->dev;
	at_dir = debugfs_create_dir("zt_access_test", NULL);
	debugfs_create_file("call", 0600, at_dir, NULL, &at_call_fops);
	return 0;
}

static void __exit at_exit(void)
{
	debugfs_remove_recursive(at_dir);
	platform_device_unregister(at_pdev);
}

module_init(at_init);
module_exit(at_exit);
MODULE_DESCRIPTION("carrier of the register access dispatch");
MODULE_LICENSE("GPL");
