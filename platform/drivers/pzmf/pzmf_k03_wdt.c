// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k03: hardware watchdog in a board CPLD at I/O ports 0xa100-0xa1f2,
 * started at load and offered as the classic watchdog character device.
 * Time-out and time left are 24-bit millisecond counts, most significant
 * byte first; every port access goes through the attribute frame's
 * I/O-port back-end under one lock.
 */
#include <linux/bitops.h>
#include <linux/fs.h>
#include <linux/ioport.h>
#include <linux/kref.h>
#include <linux/kernel.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/reboot.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/watchdog.h>

#include "cpld_frame.h"

#define DRV_NAME "cpld_wdt"
#define DRV_VERSION "1.0.0"

// The range is inclusive at both ends, so it spans 0xa1f2 - 0xa100 + 1 = 0xf3 ports. The register
// numbers below are offsets from WDT_BASE: the time-out occupies ports 0xa161 to 0xa163.
#define WDT_BASE 0xa100
#define WDT_END 0xa1f2
#define VERSION_REG 0x00
#define REASON_REG 0x05
#define TIMEOUT_REG 0x61	/* three bytes */
#define TIMELEFT_REG 0x64	/* three bytes */
#define ENABLE_REG 0x67
#define KEEPALIVE_REG 0x68
#define ENABLE_ACK_REG 0x69

// Largest count three bytes can hold: 16777215 ms, or 16777 whole seconds.
#define TIMEOUT_MAX_MS 0xffffff

struct wdt_data {
	// Bit 0 stays set while a file is open, which limits the device to one opener at a time.
	unsigned long opened;
	struct mutex *lock;	/* the frame record's update_lock */
	// True when the last byte of the latest write was 'V'. Release stops the watchdog only if this
	// is set.
	bool expect_close;
	// Filled in probe before the device is registered, then copied whole to user space by
	// WDIOC_GETSUPPORT.
	struct watchdog_info ident;
	int timeout;
	int timer_val;
};

/*
 * Kept until the last close: an open file may outlive the device.  ops_lock
 * orders every file operation against the unbind that sets gone.
 */
struct cpld_wdt_private {
	// The bound device holds one reference and an open file another. Whichever is dropped last
	// frees the record.
	struct kref ref;
	struct mutex ops_lock;
	// Written and tested under ops_lock. Once true, no file operation may touch the ports.
	bool gone;
	struct platform_device *pdev;
	struct miscdevice mdev;
	struct wdt_data wdat;
	struct cpld_data cpld;
	struct notifier_block reboot_nb;
};

// Writable at run time and read afresh by open, write and release, so a change also affects a file
// that is already open.
static bool nowayout;
module_param(nowayout, bool, 0644);
MODULE_PARM_DESC(nowayout, "Disable watchdog shutdown on close");

// In milliseconds, 180000 being three minutes. Permission 0 keeps it out of sysfs, so it is fixed
// at load. Probe refuses zero, negative values and anything above TIMEOUT_MAX_MS.
static int timeout = 180000;
module_param(timeout, int, 0);
MODULE_PARM_DESC(timeout,
		 "Start watchdog timer on module load with given initial timeout(unit: ms). Zero (default) disables this feature.");

// The driver registers its own sysfs group, so this list holds nothing but its terminator.
static const struct cpld_attr *const wdt_no_tables[] = { NULL };

static const struct cpld_desc wdt_desc = {
	.tables = wdt_no_tables,
	.priv_size = sizeof(struct cpld_data),
	.read_msg = "pzmf_k03: port offset 0x%x read failed (%d)\n",
	.write_msg = "pzmf_k03: port offset 0x%x write failed (%d)\n",
};

/* With the lock held: a byte, or the negative errno. */
static int wdt_inb(struct cpld_wdt_private *p, u32 reg)
{
	u32 v;
	int ret = cpld_read_locked(&p->cpld, reg, 1, &v);

	// A byte lies in 0 to 255, so callers can tell it from an errno by the sign alone.
	return ret < 0 ? ret : v;
}

// The caller holds the lock, which lets several writes form one uninterrupted sequence.
static int wdt_outb(struct cpld_wdt_private *p, u32 reg, u8 v)
{
	return cpld_write_locked(&p->cpld, reg, 1, v);
}

// Takes the lock itself, so it must not be called with the lock held: a kernel mutex is not
// recursive.
static int wdt_read_byte(struct cpld_wdt_private *p, u32 reg)
{
	int v;

	mutex_lock(p->wdat.lock);
	v = wdt_inb(p, reg);
	mutex_unlock(p->wdat.lock);
	return v;
}

static int wdt_write_byte(struct cpld_wdt_private *p, u32 reg, u8 v)
{
	int ret;

	mutex_lock(p->wdat.lock);
	ret = wdt_outb(p, reg, v);
	mutex_unlock(p->wdat.lock);
	return ret;
}

/* Three ports from @reg, most significant first, in one locked section. */
static int wdt_read24(struct cpld_wdt_private *p, u32 reg)
{
	int i, b, v = 0;

	mutex_lock(p->wdat.lock);
	for (i = 0; i < 3; i++) {
		b = wdt_inb(p, reg + i);
		if (b < 0) {
			// The error replaces the partly assembled count, so a caller sees either all three
			// bytes or a negative errno.
			v = b;
			break;
		}
		// Bytes 0x02, 0xbf, 0x20 build up as 0x02, 0x02bf, 0x02bf20, which is 180000. Three bytes
		// never reach the sign bit, so a good result is not negative.
		v = v << 8 | b;
	}
	mutex_unlock(p->wdat.lock);
	return v;
}

// Writes the low 24 bits of v, the top byte to the lowest port. For 180000 (0x02bf20) the shifts
// 16, 8 and 0 give 0x02, 0xbf and 0x20, as the u8 parameter drops the higher bits.
static int wdt_write24(struct cpld_wdt_private *p, u32 reg, u32 v)
{
	int i, ret = 0;

	mutex_lock(p->wdat.lock);
	// Stops at the first failed port. Bytes written before it stay in the hardware, so after an
	// error the count may be a mix of old and new.
	for (i = 0; i < 3 && !ret; i++)
		ret = wdt_outb(p, reg + i, v >> (16 - 8 * i));
	mutex_unlock(p->wdat.lock);
	return ret;
}

/* Each ping toggles bit 0 of the keep-alive port. */
static int wdt_keepalive(struct cpld_wdt_private *p)
{
	int v, ret;

	mutex_lock(p->wdat.lock);
	v = wdt_inb(p, KEEPALIVE_REG);
	// The port is read back so that the new value always differs in bit 0: 0x00 leads to a write
	// of 1, 0x01 to a write of 0. Both accesses share one locked section, otherwise two pings
	// could write the same value.
	ret = v < 0 ? v : wdt_outb(p, KEEPALIVE_REG, ~v & 0x01);
	mutex_unlock(p->wdat.lock);
	return ret;
}

// Writes 1 to the enable port and then 0 to the acknowledge port, with no other port access in
// between. The second write is skipped if the first fails.
static int wdt_enable(struct cpld_wdt_private *p)
{
	int ret;

	mutex_lock(p->wdat.lock);
	ret = wdt_outb(p, ENABLE_REG, 1);
	if (!ret)
		ret = wdt_outb(p, ENABLE_ACK_REG, 0);
	mutex_unlock(p->wdat.lock);
	return ret;
}

static int wdt_set_timeout(struct cpld_wdt_private *p, int ms)
{
	int ret = wdt_write24(p, TIMEOUT_REG, ms);

	// The cached values change only after all three bytes were accepted.
	if (!ret) {
		p->wdat.timeout = ms;
		p->wdat.timer_val = ms;
	}
	return ret;
}

// The misc core stores the miscdevice in private_data before calling open. It is embedded in the
// private record, so container_of leads back to the whole.
static struct cpld_wdt_private *wdt_of(struct file *file)
{
	return container_of(file->private_data, struct cpld_wdt_private, mdev);
}

static void wdt_free(struct kref *ref)
{
	kfree(container_of(ref, struct cpld_wdt_private, ref));
}

/* misc_open holds the misc lock, which the unbind takes before gone is set */
static int wdt_open(struct inode *inode, struct file *file)
{
	struct cpld_wdt_private *p = wdt_of(file);

	// The atomic test-and-set picks one winner among concurrent opens. A loser leaves before
	// taking any reference, so it has nothing to undo.
	if (test_and_set_bit(0, &p->wdat.opened))
		return -EBUSY;
	kref_get(&p->ref);
	// Release does not give this reference back, so after one open with nowayout set the module
	// can no longer be unloaded.
	if (nowayout)
		__module_get(THIS_MODULE);
	// A 'V' written through an earlier file must not count for this one.
	p->wdat.expect_close = false;
	return stream_open(inode, file);
}

static int wdt_release(struct inode *inode, struct file *file)
{
	struct cpld_wdt_private *p = wdt_of(file);

	// Keeps the unbind from setting gone between the test and the port write below.
	mutex_lock(&p->ops_lock);
	clear_bit(0, &p->wdat.opened);
	// Without a final 'V', or with nowayout set, the watchdog keeps running after the close. After
	// an unbind the ports are left alone.
	if (!p->gone && p->wdat.expect_close && !nowayout)
		wdt_write_byte(p, ENABLE_REG, 0);
	p->wdat.expect_close = false;
	mutex_unlock(&p->ops_lock);
	// Comes after the unlock because it may free the record that contains ops_lock.
	kref_put(&p->ref, wdt_free);
	return 0;
}

// The caller holds ops_lock and has checked gone. An empty write neither pings nor changes
// expect_close.
static ssize_t __wdt_write(struct cpld_wdt_private *p, const char __user *buf,
			   size_t count)
{
	size_t i;
	char c;
	int ret;

	if (!count)
		return 0;
	if (!nowayout) {
		// Reads the whole buffer but keeps only the last byte. A bad address returns before the
		// ping and leaves expect_close as it was.
		for (i = 0; i < count; i++) {
			if (get_user(c, buf + i))
				return -EFAULT;
		}
		// Only the final byte decides: "V" arms the stop on close, while "V" followed by a newline
		// does not. A later write ending in another byte disarms it again.
		p->wdat.expect_close = c == 'V';
	}
	ret = wdt_keepalive(p);
	return ret ? ret : count;
}

// Runs under ops_lock with the device still bound. Times cross this interface in whole seconds,
// while the ports count milliseconds.
static long __wdt_ioctl(struct cpld_wdt_private *p, unsigned int cmd,
			unsigned long arg)
{
	int __user *argp = (int __user *)arg;
	int v, ret;

	switch (cmd) {
	case WDIOC_GETSUPPORT:
		return copy_to_user(argp, &p->wdat.ident,
				    sizeof(p->wdat.ident)) ? -EFAULT : 0;
	case WDIOC_GETSTATUS:
		v = wdt_read_byte(p, ENABLE_REG);
		if (v < 0)
			return v;
		return put_user(v ? 1 : 0, argp);
	case WDIOC_GETBOOTSTATUS:
		return put_user(0, argp);
	case WDIOC_SETOPTIONS:
		if (get_user(v, argp))
			return -EFAULT;
		// Disable is tested first, so it wins when both bits are set. With neither bit set the
		// call succeeds and does nothing.
		if (v & WDIOS_DISABLECARD)
			return wdt_write_byte(p, ENABLE_REG, 0);
		if (v & WDIOS_ENABLECARD)
			return wdt_enable(p);
		return 0;
	case WDIOC_KEEPALIVE:
		return wdt_keepalive(p);
	case WDIOC_SETTIMEOUT:
		if (get_user(v, argp))
			return -EFAULT;
		/* seconds; the count holds 24 bits of milliseconds */
		if (v < 1 || v > TIMEOUT_MAX_MS / 1000) {
			pr_info("pzmf_k03: watchdog timeout out of range\n");
			return -EINVAL;
		}
		// v is at most 16777 here, so the product is at most 16777000, which fits both an int and
		// the 24-bit count.
		ret = wdt_set_timeout(p, v * 1000);
		if (ret)
			return ret;
		// Read back so that the caller learns the time-out the hardware now holds, not the one it
		// asked for.
		v = wdt_read24(p, TIMEOUT_REG);
		if (v < 0)
			return v;
		return put_user(v / 1000, argp);
	case WDIOC_GETTIMEOUT:
		v = wdt_read24(p, TIMEOUT_REG);
		return v < 0 ? v : put_user(v / 1000, argp);
	case WDIOC_GETTIMELEFT:
		// The division rounds down: with 999 ms left the caller gets 0.
		v = wdt_read24(p, TIMELEFT_REG);
		return v < 0 ? v : put_user(v / 1000, argp);
	default:
		return -ENOTTY;
	}
}

static ssize_t wdt_write(struct file *file, const char __user *buf,
			 size_t count, loff_t *ppos)
{
	struct cpld_wdt_private *p = wdt_of(file);
	// This is the answer once the device is unbound, even though the file is still open.
	ssize_t ret = -ENODEV;

	mutex_lock(&p->ops_lock);
	if (!p->gone)
		ret = __wdt_write(p, buf, count);
	mutex_unlock(&p->ops_lock);
	return ret;
}

static long wdt_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct cpld_wdt_private *p = wdt_of(file);
	long ret = -ENODEV;

	mutex_lock(&p->ops_lock);
	if (!p->gone)
		ret = __wdt_ioctl(p, cmd, arg);
	mutex_unlock(&p->ops_lock);
	return ret;
}

// The owner field keeps the module loaded while a file is open, so these functions cannot vanish
// under it.
static const struct file_operations wdt_fops = {
	.owner = THIS_MODULE,
	.llseek = no_llseek,
	.open = wdt_open,
	.release = wdt_release,
	.write = wdt_write,
	.unlocked_ioctl = wdt_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
};

// Null until probe has finished and again during removal, so the show functions test it before
// use.
static struct cpld_wdt_private *wdt_dev(struct device *dev)
{
	return dev_get_drvdata(dev);
}

static ssize_t state_show(struct device *dev, struct device_attribute *da,
			  char *buf)
{
	struct cpld_wdt_private *p = wdt_dev(dev);
	int v;

	if (!p)
		return sysfs_emit(buf, "inactive\n");
	v = wdt_read_byte(p, ENABLE_REG);
	if (v < 0)
		return v;
	return sysfs_emit(buf, v ? "active\n" : "inactive\n");
}

static ssize_t identity_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct cpld_wdt_private *p = wdt_dev(dev);

	if (!p)
		return -EINVAL;
	return sysfs_emit(buf, "%s\n", p->wdat.ident.identity);
}

static ssize_t status_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	if (!wdt_dev(dev))
		return -EINVAL;
	return sysfs_emit(buf, "0x%x\n", 0);
}

static ssize_t reason_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	struct cpld_wdt_private *p = wdt_dev(dev);
	int v;

	if (!p)
		return -EINVAL;
	v = wdt_read_byte(p, REASON_REG);
	return v < 0 ? v : sysfs_emit(buf, "0x%02x\n", v);
}

// Shared by timeleft and timeout: reads the 24-bit count at reg and prints it in seconds, rounded
// down. 180000 prints as 180.
static ssize_t wdt_seconds(struct device *dev, char *buf, u32 reg)
{
	struct cpld_wdt_private *p = wdt_dev(dev);
	int v;

	if (!p)
		return -EINVAL;
	v = wdt_read24(p, reg);
	return v < 0 ? v : sysfs_emit(buf, "%u\n", v / 1000);
}

static ssize_t timeleft_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	return wdt_seconds(dev, buf, TIMELEFT_REG);
}

static ssize_t timeout_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	return wdt_seconds(dev, buf, TIMEOUT_REG);
}

static DEVICE_ATTR_RO(state);
static DEVICE_ATTR_RO(identity);
static DEVICE_ATTR_RO(status);
static DEVICE_ATTR_RO(reason);
static DEVICE_ATTR_RO(timeleft);
static DEVICE_ATTR_RO(timeout);

static struct attribute *wdt_attrs[] = {
	&dev_attr_state.attr,
	&dev_attr_identity.attr,
	&dev_attr_status.attr,
	&dev_attr_reason.attr,
	&dev_attr_timeleft.attr,
	&dev_attr_timeout.attr,
	NULL
};

static const struct attribute_group wdt_group = {
	.attrs = wdt_attrs,
};

/* Restart and halt leave the watchdog running: say so. */
static int wdt_reboot(struct notifier_block *nb, unsigned long code,
		      void *unused)
{
	// Other codes, such as power-off, pass without a message.
	if (code == SYS_DOWN || code == SYS_HALT)
		pr_err("pzmf_k03: CPLD Watchdog did not Stop!\n");
	return NOTIFY_DONE;
}

// Sets up the port access first, then the time-out, the reboot notifier, the character device and
// the sysfs group. An error unwinds the steps already registered in reverse order.
static int wdt_probe(struct platform_device *pdev)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_ioport,
		.port = WDT_BASE,
		.size = WDT_END - WDT_BASE + 1,
	};
	struct cpld_wdt_private *p;
	int v, ret;

	p = kzalloc(sizeof(*p), GFP_KERNEL);
	if (!p)
		return -ENOMEM;
	kref_init(&p->ref);
	mutex_init(&p->ops_lock);
	p->pdev = pdev;
	ret = cpld_bus_init(&pdev->dev, &p->cpld, &wdt_desc, &bus);
	if (ret)
		goto out_free;
	// Every port helper locks through this pointer, so it has to be set before the first access
	// below.
	p->wdat.lock = &p->cpld.update_lock;
	p->wdat.ident.options = WDIOF_KEEPALIVEPING | WDIOF_SETTIMEOUT |
				WDIOF_MAGICCLOSE;
	strscpy(p->wdat.ident.identity, DRV_NAME,
		sizeof(p->wdat.ident.identity));

	v = wdt_read_byte(p, VERSION_REG);
	// A failed version read is not fatal: it is logged as 0x00 and probe goes on.
	pr_info("pzmf_k03: Watchdog CPLD Version:0x%02x\n", v < 0 ? 0 : v);

	if (!timeout) {
		pr_err("pzmf_k03: watchdog timeout out of range\n");
		ret = -EINVAL;
		goto out_free;
	}
	if (timeout < 1 || timeout > TIMEOUT_MAX_MS) {
		pr_err("pzmf_k03: starting timeout out of range\n");
		ret = -EINVAL;
		goto out_free;
	}
	ret = wdt_set_timeout(p, timeout);
	if (ret)
		goto out_free;
	if (nowayout)
		__module_get(THIS_MODULE);
	pr_info("pzmf_k03: watchdog started with initial timeout of %u Second(s)\n",
		timeout / 1000);

	p->reboot_nb.notifier_call = wdt_reboot;
	ret = register_reboot_notifier(&p->reboot_nb);
	if (ret)
		goto out_free;
	p->mdev.minor = 0;
	p->mdev.name = DRV_NAME;
	p->mdev.fops = &wdt_fops;
	p->mdev.parent = &pdev->dev;
	ret = misc_register(&p->mdev);
	if (ret) {
		pr_err("pzmf_k03: cannot register miscdev on minor=%d\n", 0);
		goto out_reboot;
	}
	ret = sysfs_create_group(&pdev->dev.kobj, &wdt_group);
	if (ret) {
		pr_err("Cannot create sysfs for cpld_wdt.\n");
		goto out_misc;
	}
	// The attribute files already exist at this point. A read that comes earlier finds no data and
	// takes the null path.
	platform_set_drvdata(pdev, p);
	pr_info("pzmf_k03: initialized.  sec (nowayout=%d)\n", nowayout);
	return 0;

out_misc:
	misc_deregister(&p->mdev);
out_reboot:
	unregister_reboot_notifier(&p->reboot_nb);
out_free:
	kfree(p);
	return ret;
}

// Closes the ways in before dropping the device's reference: first the attributes, then new opens,
// then operations on a file that is already open.
static int wdt_remove(struct platform_device *pdev)
{
	struct cpld_wdt_private *p = platform_get_drvdata(pdev);

	sysfs_remove_group(&pdev->dev.kobj, &wdt_group);
	platform_set_drvdata(pdev, NULL);
	misc_deregister(&p->mdev);
	unregister_reboot_notifier(&p->reboot_nb);
	/* the bus record is the device's: an open file no longer reaches it */
	mutex_lock(&p->ops_lock);
	p->gone = true;
	mutex_unlock(&p->ops_lock);
	// Frees the record at once if no file is open, otherwise the last release does.
	kref_put(&p->ref, wdt_free);
	return 0;
}

static struct resource wdt_resources[] = {
	{
		.start = WDT_BASE,
		.end = WDT_END,
		.flags = IORESOURCE_IO,
	},
};

// The device is static, so there is nothing to free, but the driver core warns when a device has
// no release function.
static void wdt_dev_release(struct device *dev)
{
}

static struct platform_device wdt_pdev = {
	.name = DRV_NAME,
	.id = PLATFORM_DEVID_NONE,
	.num_resources = ARRAY_SIZE(wdt_resources),
	.resource = wdt_resources,
	.dev = {
		.release = wdt_dev_release,
	},
};

static struct platform_driver wdt_driver = {
	.probe = wdt_probe,
	.remove = wdt_remove,
	.driver = {
		.name = DRV_NAME,
	},
};

/*
 * The ports are claimed before the device is registered, so a driver that
 * holds an enclosing range (the base-board CPLD's) makes the load fail
 * instead of having the kernel nest the resources across modules.
 */
static int __init wdt_init(void)
{
	// -EBUSY stands unless the ports are claimed. The driver is registered only if dev_ret is 0,
	// so at most one of the two values is nonzero and their sum is the error to return.
	int dev_ret = -EBUSY, drv_ret = 0;
	bool claimed;

	pr_info("pzmf_k03: CPLD WatchDog Timer Driver v%s\n", DRV_VERSION);
	claimed = request_region(WDT_BASE, WDT_END - WDT_BASE + 1, DRV_NAME);
	if (claimed)
		dev_ret = platform_device_register(&wdt_pdev);
	// A failing probe is not reported here: the registration still succeeds and the module stays
	// loaded.
	if (!dev_ret)
		drv_ret = platform_driver_register(&wdt_driver);
	if (dev_ret + drv_ret >= 0)
		return 0;
	pr_err("pzmf_k03: Platform Device/Driver Register Failed. err:%d\n",
	       dev_ret + drv_ret);
	// A registered device is unregistered. One whose registration failed only has its reference
	// dropped, as the driver core requires, and one never tried is left alone.
	if (!dev_ret)
		platform_device_unregister(&wdt_pdev);
	else if (claimed)
		platform_device_put(&wdt_pdev);
	if (claimed)
		release_region(WDT_BASE, WDT_END - WDT_BASE + 1);
	return dev_ret + drv_ret;
}

static void __exit wdt_exit(void)
{
	// Must come first: it runs wdt_remove, after which no attribute or open file reaches the ports
	// and the region can be released.
	platform_driver_unregister(&wdt_driver);
	release_region(WDT_BASE, WDT_END - WDT_BASE + 1);
	platform_device_unregister(&wdt_pdev);
	pr_info("pzmf_k03: Watchdog Module Unloaded\n");
}

module_init(wdt_init);
module_exit(wdt_exit);

MODULE_DESCRIPTION("LPC CPLD watchdog");
MODULE_VERSION(DRV_VERSION);
MODULE_LICENSE("GPL");
