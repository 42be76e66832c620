// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-ins of maker G's outside register-device modules, built three
 * times from this source: zt_pcie_dev ("zt-pci-dev" platform devices,
 * /dev/<pci_dev_name> over an MMIO register model), zt_io_dev ("zt-io-dev"
 * platform devices, /dev/<io_dev_name> over an I/O-port model at io_base)
 * and zt_i2c_dev ("zt-i2c-dev" I2C clients, /dev/<i2c_name> over the
 * client's byte registers).  Each exports its accessor pair: the device
 * whose "/dev/" path is named, @count bytes from @offset; -ENODEV for a
 * path naming none of its devices, -EINVAL outside the register space,
 * the model's or the bus's error otherwise.  The model windows are named
 * after the devices, so a suite reads and faults them through regmodel.
 * Never part of a deliverable.
 */
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/uio.h>

#include <asm/unaligned.h>

#include "regmodel.h"
#include "zt_dev_data.h"

#define ZS_MAX 16
#define ZS_WINDOW 0x10000

struct zs_dev {
	struct miscdevice misc;
	char name[64];
	u32 len;
	struct regmodel_window *w;	/* MMIO and I/O ports */
	bool own_window;
	struct i2c_client *client;	/* I2C */
};

static struct zs_dev *zs_devs[ZS_MAX];
static DEFINE_MUTEX(zs_lock);	/* the device list; held across an access */

static int zs_xfer(struct zs_dev *d, bool write, u32 off, u8 *buf,
		   size_t count)
{
	size_t i, n;
	u32 v;
	int ret = 0;

	if (off > d->len || count > d->len - off)
		return -EINVAL;
	for (i = 0; i < count && !ret; i++) {
		if (d->client) {
			ret = write ? i2c_smbus_write_byte_data(d->client,
							off + i, buf[i]) :
				      i2c_smbus_read_byte_data(d->client, off + i);
			if (!write && ret >= 0) {
				buf[i] = ret;
				ret = 0;
			}
			continue;
		}
		/* whole aligned words where they fit, as a bus would move them */
		n = count - i >= 4 && !((off + i) & 3) ? 4 : 1;
		if (write) {
			ret = regmodel_write(d->w, off + i, n,
					     n == 4 ? get_unaligned_le32(buf + i) :
						      buf[i]);
		} else {
			ret = regmodel_read(d->w, off + i, n, &v);
			if (!ret && n == 4)
				put_unaligned_le32(v, buf + i);
			else if (!ret)
				buf[i] = v;
		}
		i += n - 1;
	}
	return ret < 0 ? ret : count;
}

static int zs_call(bool write, const char *path, u32 off, u8 *buf,
		   size_t count)
{
	char full[72];
	int i, ret = -ENODEV;

	if (!path || !buf)
		return -EINVAL;
	mutex_lock(&zs_lock);
	for (i = 0; i < ZS_MAX; i++) {
		if (!zs_devs[i])
			continue;
		snprintf(full, sizeof(full), "/dev/%s", zs_devs[i]->name);
		if (!strcmp(full, path)) {
			ret = zs_xfer(zs_devs[i], write, off, buf, count);
			break;
		}
	}
	mutex_unlock(&zs_lock);
	return ret;
}

#if defined(ZS_PCIE)
#define ZS_READ pcie_device_func_read
#define ZS_WRITE pcie_device_func_write
#elif defined(ZS_IO)
#define ZS_READ io_device_func_read
#define ZS_WRITE io_device_func_write
#else
#define ZS_READ i2c_device_func_read
#define ZS_WRITE i2c_device_func_write
#endif

int ZS_READ(const char *path, uint32_t offset, uint8_t *buf, size_t count);
int ZS_WRITE(const char *path, uint32_t offset, uint8_t *buf, size_t count);

int ZS_READ(const char *path, uint32_t offset, uint8_t *buf, size_t count)
{
	return zs_call(false, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(ZS_READ);

int ZS_WRITE(const char *path, uint32_t offset, uint8_t *buf, size_t count)
{
	return zs_call(true, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(ZS_WRITE);

/* The character device: bytes by file position, as the accessors move them. */
static struct zs_dev *zs_of(struct file *file)
{
	return container_of(file->private_data, struct zs_dev, misc);
}

static ssize_t zs_rw_iter(struct kiocb *iocb, struct iov_iter *it, bool write)
{
	struct zs_dev *d = zs_of(iocb->ki_filp);
	size_t count = min_t(size_t, iov_iter_count(it), 4096);
	u8 *buf;
	int ret;

	if (iocb->ki_pos < 0 || iocb->ki_pos > d->len)
		return -EINVAL;
	buf = kmalloc(count ?: 1, GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	if (write && copy_from_iter(buf, count, it) != count) {
		kfree(buf);
		return -EFAULT;
	}
	mutex_lock(&zs_lock);
	ret = zs_xfer(d, write, iocb->ki_pos, buf, count);
	mutex_unlock(&zs_lock);
	if (!write && ret > 0 && copy_to_iter(buf, ret, it) != ret)
		ret = -EFAULT;
	kfree(buf);
	if (ret > 0)
		iocb->ki_pos += ret;
	return ret;
}

static ssize_t zs_read_iter(struct kiocb *iocb, struct iov_iter *to)
{
	return zs_rw_iter(iocb, to, false);
}

static ssize_t zs_write_iter(struct kiocb *iocb, struct iov_iter *from)
{
	return zs_rw_iter(iocb, from, true);
}

static const struct file_operations zs_fops = {
	.owner = THIS_MODULE,
	.llseek = default_llseek,
	.read_iter = zs_read_iter,
	.write_iter = zs_write_iter,
	.fsync = noop_fsync,
};

static int zs_add(struct device *dev, struct zs_dev *d)
{
	int i, ret;

	d->misc.minor = MISC_DYNAMIC_MINOR;
	d->misc.name = d->name;
	d->misc.fops = &zs_fops;
	d->misc.mode = 0600;
	ret = misc_register(&d->misc);
	if (ret)
		return ret;
	mutex_lock(&zs_lock);
	for (i = 0; i < ZS_MAX && zs_devs[i]; i++)
		;
	if (i < ZS_MAX)
		zs_devs[i] = d;
	mutex_unlock(&zs_lock);
	if (i == ZS_MAX) {
		misc_deregister(&d->misc);
		return -ENOSPC;
	}
	dev_set_drvdata(dev, d);
	return 0;
}

static void zs_del(struct zs_dev *d)
{
	int i;

	mutex_lock(&zs_lock);
	for (i = 0; i < ZS_MAX; i++)
		if (zs_devs[i] == d)
			zs_devs[i] = NULL;
	mutex_unlock(&zs_lock);
	misc_deregister(&d->misc);
	if (d->own_window)
		regmodel_remove(d->w);
}

#ifdef ZS_I2C
static int zs_i2c_probe(struct i2c_client *client)
{
	const struct i2c_dev_device_s *p = dev_get_platdata(&client->dev);
	struct zs_dev *d;

	if (!p)
		return -ENXIO;
	d = devm_kzalloc(&client->dev, sizeof(*d), GFP_KERNEL);
	if (!d)
		return -ENOMEM;
	strscpy(d->name, p->i2c_name, sizeof(d->name));
	d->len = min_t(u32, p->i2c_len ?: 256, 256);
	d->client = client;
	return zs_add(&client->dev, d);
}

static void zs_i2c_remove(struct i2c_client *client)
{
	zs_del(i2c_get_clientdata(client));
}

static const struct i2c_device_id zs_i2c_ids[] = {
	{ "zt-i2c-dev", 0 },
	{}
};

static struct i2c_driver zs_driver = {
	.driver = { .name = "zt-i2c-dev" },
	.probe_new = zs_i2c_probe,
	.remove = zs_i2c_remove,
	.id_table = zs_i2c_ids,
};
module_i2c_driver(zs_driver);
MODULE_DESCRIPTION("stand-in: I2C register devices");
#else
static int zs_probe(struct platform_device *pdev)
{
	struct zs_dev *d;
	int space;
	u64 start;
	int ret;

	d = devm_kzalloc(&pdev->dev, sizeof(*d), GFP_KERNEL);
	if (!d)
		return -ENOMEM;
#ifdef ZS_PCIE
	{
		const struct pci_dev_device_s *p = dev_get_platdata(&pdev->dev);

		if (!p)
			return -ENXIO;
		strscpy(d->name, p->pci_dev_name, sizeof(d->name));
		d->len = ZS_WINDOW;
		space = CPLD_SPACE_MMIO;
		start = 0xfe000000ull + p->pci_bus * 0x100000ull;
	}
#else
	{
		const struct io_dev_device_s *p = dev_get_platdata(&pdev->dev);

		if (!p || p->io_len <= 0)
			return -ENXIO;
		strscpy(d->name, p->io_dev_name, sizeof(d->name));
		d->len = min(p->io_len, ZS_WINDOW);
		space = CPLD_SPACE_IOPORT;
		start = p->io_base;
	}
#endif
	/* a suite may have made the model first, with its faults */
	d->w = regmodel_by_name(d->name);
	if (!d->w) {
		d->w = regmodel_add(d->name, space, start, d->len);
		if (IS_ERR(d->w))
			return PTR_ERR(d->w);
		d->own_window = true;
	}
	d->len = min(d->len, d->w->size);
	ret = zs_add(&pdev->dev, d);
	if (ret && d->own_window)
		regmodel_remove(d->w);
	return ret;
}

static int zs_remove(struct platform_device *pdev)
{
	zs_del(platform_get_drvdata(pdev));
	return 0;
}

static struct platform_driver zs_driver = {
	.probe = zs_probe,
	.remove = zs_remove,
#ifdef ZS_PCIE
	.driver = { .name = "zt-pci-dev" },
#else
	.driver = { .name = "zt-io-dev" },
#endif
};
module_platform_driver(zs_driver);
MODULE_DESCRIPTION("stand-in: MMIO and I/O-port register devices");
#endif

MODULE_LICENSE("GPL");
