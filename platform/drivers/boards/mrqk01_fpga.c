// SPDX-License-Identifier: GPL-2.0
/*
 * mrqk01: the switchboard FPGA of the Morvant 56-port board (PCI
 * 10EE:7021).  The PCI driver maps BAR 0 and offers "fwupgrade", a
 * character device whose ioctls read and write any 32-bit FPGA register;
 * the "haldrun2" platform device then builds the FPGA register files and
 * the CPLD register files, the port-LED test switches, the I2C adapters of
 * the bus map and one device per transceiver cage with its status and
 * control bits and its module EEPROM client.  Every register access runs
 * through the attribute frame's MMIO back-end.
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/sysfs.h>
#include <linux/uaccess.h>

#include "cpld_frame.h"
#include "mrqk01.h"

// Binds the FPGA's PCI function, maps its registers and builds the user-visible tree on top of
// them. The PCI probe fills fpga_dev and two register records, then creates the character device
// and the class that the tree's devices also join. The platform probe adds directories, adapters
// and cages, recording each success in merrow2_fpga_data so that one teardown serves both failure
// and removal. fpga_guard covers the life of the mapping and is taken before the register lock.
// The tree has to be released before the class and the mapping it uses.
#define DRIVER_NAME "haldrun2"
#define PCI_DRIVER_NAME "haldrun2_fpga_pci"
#define CLASS_NAME "haldrun2_fpga"
#define DEVICE_NAME "fwupgrade"

#define FPGA_VERSION 0x00
#define FPGA_SCRATCH 0x04
#define FPGA_READY 0x0c
#define FPGA_PORT_BASE 0x4000
#define FPGA_PORT_STEP 0x10
#define FPGA_DUMP_LEN 4096
/* The register map ends with the port block's dump window. */
#define FPGA_BAR_MIN (FPGA_PORT_BASE + FPGA_DUMP_LEN)
// Cages are rows 0 to 55 of the bus map, so a row index plus 1 is the port number.
#define FPGA_PORTS 56

// The ioctl compares cmd with these bare numbers; they are not _IO-style encoded commands.
#define READREG 0
#define WRITEREG 1

// The ioctl argument, copied whole in both directions; its layout is part of the user interface.
struct fpga_reg_data {
	u32 addr;
	u32 value;
};

// Filled by the PCI probe and zeroed on removal. A length of 0 makes fpga_off_ok refuse every
// offset.
struct fpga_device {
	void __iomem *data_base_addr;
	resource_size_t data_mmio_start;
	unsigned long data_mmio_len;
};

// Driver data of one cage device. portid counts from 1, and the structure must outlive the
// device's files, which read it on each access.
struct sff_device_data {
	int portid;
	enum PORT_TYPE port_type;
};

// State of one bound tree, allocated zeroed. A NULL pointer or false flag means that the piece was
// not made, and the teardown skips it; the arrays are indexed by bus-map row.
struct merrow2_fpga_data {
	struct device *sff_devices[FPGA_PORTS];
	struct i2c_client *sff_i2c_clients[FPGA_PORTS];
	struct i2c_adapter *i2c_adapter[FPGA_I2C_BUSES];
	struct kobject *fpga_kobj, *cpld1_kobj, *cpld2_kobj;
	bool fpga_group, cpld1_group, cpld2_group, sff_group;
	struct device *sff_dev;
	bool sff_link;
	u32 fpga_read_addr;	/* BAR offset the FPGA getreg shows */
};

static struct fpga_device fpga_dev;
// Global because the FPGA directory's handlers receive a bare kobject, not the platform device.
static struct merrow2_fpga_data *fpga_data;
/* Register record of BAR 0; its update_lock is the FPGA lock. */
static struct cpld_data fpga_regs;
/* The same window for the I2C masters, which have locks of their own. */
static struct cpld_data fpga_i2c_window;
// Tells an ioctl on a file that is still open whether the registers can be reached.
static bool fpga_mapped;
/*
 * Held while the register window is set up or torn down and by each
 * fwupgrade ioctl, whose open files outlive an unbound FPGA; and while the
 * platform tree is registered or bound because of the window.
 */
static DEFINE_MUTEX(fpga_guard);
static bool haldrun2_registered;	/* the tree may be bound */

static int major;
// Also the class of the "sff_device" and the cages. NULL means the character device setup failed,
// and the platform probe then gives up.
static struct class *fpgafwclass;
static struct device *fpgafwdev;
static bool fpgafw_cdev_added;
static struct cdev fpgafw_cdev;

static const struct cpld_desc mrqk01_desc = {
	.read_msg = "FPGA read of 0x%04x failed (%d)\n",
	.write_msg = "FPGA write of 0x%04x failed (%d)\n",
	.priv_size = sizeof(struct cpld_data),
};

/* An access of @width bytes at @off lies inside BAR 0 and is aligned. */
static bool fpga_off_ok(u32 off, unsigned int width)
{
	// The width is subtracted from the length, not added to the offset, so that an offset such as
	// 0xfffffffc cannot wrap past the test; the first comparison keeps the subtraction from going
	// below 0. With a length of 0x5000 and a width of 4, 0x4ffc is the last offset accepted, and
	// 0x4ffa fails on alignment.
	return fpga_dev.data_mmio_len >= width &&
	       off <= fpga_dev.data_mmio_len - width && !(off % width);
}

// Takes update_lock itself, so a caller must not hold it already: the mutex does not nest. Code
// that keeps the lock over several steps calls cpld_read_locked directly.
static int fpga_read(u32 off, unsigned int width, u32 *val)
{
	int ret;

	mutex_lock(&fpga_regs.update_lock);
	ret = cpld_read_locked(&fpga_regs, off, width, val);
	mutex_unlock(&fpga_regs.update_lock);
	return ret;
}

static int fpga_write(u32 off, unsigned int width, u32 val)
{
	int ret;

	mutex_lock(&fpga_regs.update_lock);
	ret = cpld_write_locked(&fpga_regs, off, width, val);
	mutex_unlock(&fpga_regs.update_lock);
	return ret;
}

/* --- FPGA register files ------------------------------------------------ */

/* A register file of the FPGA directory: its row on BAR 0. */
struct fpga_reg_attr {
	// The handler is given a pointer to this member and steps back to the enclosing structure with
	// container_of to find the row.
	struct kobj_attribute attr;
	struct cpld_attr row;
};

#define FPGA_WORD(_name, _reg)						\
	{ .name = (_name), .mode = 0444, .width = 4, .reg = (_reg),	\
	  .mask = U32_MAX, .fmt = "0x%8.8x\n" }

static ssize_t fpga_reg_show(struct kobject *kobj, struct kobj_attribute *attr,
			     char *buf)
{
	const struct fpga_reg_attr *r = container_of(attr, struct fpga_reg_attr,
						     attr);

	return cpld_row_show(&fpga_regs, &r->row, buf);
}

/* the word at the offset last stored */
static ssize_t fpga_getreg_show(struct kobject *kobj,
				struct kobj_attribute *attr, char *buf)
{
	// The row is built anew for each read because its register is whatever offset was stored last.
	struct cpld_attr row = FPGA_WORD("getreg", fpga_data->fpga_read_addr);

	return cpld_row_show(&fpga_regs, &row, buf);
}

static ssize_t fpga_getreg_store(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	u32 off;
	int ret = parse_hex(buf, &off);

	if (ret)
		return ret;
	// Checking at store time keeps fpga_read_addr inside the BAR and aligned, so the show needs no
	// check of its own.
	if (!fpga_off_ok(off, 4))
		return -EINVAL;
	fpga_data->fpga_read_addr = off;
	return count;
}

static ssize_t fpga_scratch_store(struct kobject *kobj,
				  struct kobj_attribute *attr, const char *buf,
				  size_t count)
{
	u32 v;
	int ret = parse_hex(buf, &v);

	if (!ret)
		ret = fpga_write(FPGA_SCRATCH, 4, v);
	return ret ? ret : count;
}

/* "<offset> <value> [8|32]": offset and value hexadecimal, width decimal. */
static ssize_t fpga_setreg_store(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	u32 off, val;
	// sscanf leaves width at 32 when the third number is absent. "4000 1" writes four bytes at
	// 0x4000, and "4000 1 8" writes the single byte 0x01 there.
	int width = 32, n, ret;

	n = sscanf(buf, "%x %x %d", &off, &val, &width);
	if (n < 2 || (width != 8 && width != 32))
		return -EINVAL;
	// The width goes in as bytes, so a 32-bit write needs an offset divisible by 4 while an 8-bit
	// write takes any offset inside the BAR.
	if (!fpga_off_ok(off, width / 8))
		return -EINVAL;
	ret = fpga_write(off, width / 8, val);
	return ret ? ret : count;
}

static ssize_t fpga_dump_read(struct file *filp, struct kobject *kobj,
			      struct bin_attribute *attr, char *buf,
			      loff_t off, size_t count)
{
	size_t i;
	u32 v;
	int ret = 0;

	// Reading exactly at the end is end-of-file, which lets a sequential reader stop normally.
	if (off == FPGA_DUMP_LEN)
		return 0;
	// A request that crosses the end is refused whole: offset 4000 with count 200 would reach
	// 4200, beyond 4096.
	if (off < 0 || off + count > FPGA_DUMP_LEN)
		return -EINVAL;
	// The lock is held across the whole copy, so no other access made under it falls between two
	// bytes of one dump. The first failing byte ends the loop, and the error replaces the count.
	mutex_lock(&fpga_regs.update_lock);
	for (i = 0; i < count && !ret; i++) {
		ret = cpld_read_locked(&fpga_regs, FPGA_PORT_BASE + off + i, 1,
				       &v);
		buf[i] = v;
	}
	mutex_unlock(&fpga_regs.update_lock);
	return ret ? ret : count;
}

static struct kobj_attribute fpga_getreg_attr =
	__ATTR(getreg, 0600, fpga_getreg_show, fpga_getreg_store);
static struct fpga_reg_attr fpga_scratch_attr = {
	.attr = __ATTR(scratch, 0600, fpga_reg_show, fpga_scratch_store),
	.row = FPGA_WORD("scratch", FPGA_SCRATCH),
};
static struct kobj_attribute fpga_setreg_attr =
	__ATTR(setreg, 0200, NULL, fpga_setreg_store);
static struct fpga_reg_attr fpga_ready_attr = {
	.attr = __ATTR(ready, 0444, fpga_reg_show, NULL),
	.row = CPLD_FIELD_RO("ready", FPGA_READY, 0, 1, "%d\n"),
};

/*
 * No size: sysfs would cut a read short at the end, where a read past the
 * window is refused instead.
 */
static struct bin_attribute fpga_dump_attr = {
	.attr = { .name = "dump", .mode = 0444 },
	.read = fpga_dump_read,
};

static struct attribute *fpga_attrs[] = {
	&fpga_getreg_attr.attr,
	&fpga_scratch_attr.attr.attr,
	&fpga_setreg_attr.attr,
	&fpga_ready_attr.attr.attr,
	NULL,
};

static struct bin_attribute *fpga_bin_attrs[] = {
	&fpga_dump_attr,
	NULL,
};

static const struct attribute_group fpga_group = {
	.attrs = fpga_attrs,
	.bin_attrs = fpga_bin_attrs,
};

/* --- port devices ------------------------------------------------------- */

/* A cage bit: its row at the start of port 1's block. */
struct port_bit_attr {
	// Embedded for container_of, as in fpga_reg_attr; the row beside it is a template shared by
	// all the cages.
	struct device_attribute dev_attr;
	struct cpld_attr row;
};

/* The row of @pa in the block of the port of @dev. */
static void port_row(struct device *dev, const struct port_bit_attr *pa,
		     struct cpld_attr *row)
{
	struct sff_device_data *d = dev_get_drvdata(dev);

	*row = pa->row;
	// The offset is added to a copy, since the template serves every port. For port 3, a status
	// row at 4 becomes 4 + 0x4000 + 2 * 0x10 = 0x4024, and a control row at 0 becomes 0x4020.
	row->reg += FPGA_PORT_BASE + (d->portid - 1) * FPGA_PORT_STEP;
}

static ssize_t port_bit_show(struct device *dev, struct device_attribute *a,
			     char *buf)
{
	struct port_bit_attr *pa = container_of(a, struct port_bit_attr,
						dev_attr);
	struct cpld_attr row;

	port_row(dev, pa, &row);
	return cpld_row_show(&fpga_regs, &row, buf);
}

/* Any number other than 0 sets the bit. */
static ssize_t port_bit_store(struct device *dev, struct device_attribute *a,
			      const char *buf, size_t count)
{
	struct port_bit_attr *pa = container_of(a, struct port_bit_attr,
						dev_attr);
	struct cpld_attr row;
	long set;
	int ret = kstrtol(buf, 0, &set);

	if (ret)
		return ret;
	port_row(dev, pa, &row);
	// The three control bits share one word, so the store names a field by its shift and mask
	// instead of writing the whole register.
	ret = cpld_field_update(&fpga_regs, &row, set != 0);
	return ret ? ret : count;
}

/* status bits at 4, control bits at 0 */
#define PORT_RO(_name, _bit)						\
	struct port_bit_attr port_##_name = {				\
		__ATTR(_name, 0444, port_bit_show, NULL),		\
		{ .name = #_name, .mode = 0444, .width = 4, .reg = 4,	\
		  .shift = (_bit), .mask = 1, .fmt = "%d\n" } }
#define PORT_RW(_name, _bit)						\
	struct port_bit_attr port_##_name = {				\
		__ATTR(_name, 0644, port_bit_show, port_bit_store),	\
		{ .name = #_name, .mode = 0644, .width = 4, .reg = 0,	\
		  .shift = (_bit), .mask = 1, .fmt = "%d\n",		\
		  .store = CPLD_STORE_FIELD, .max = 1 } }

static PORT_RO(qsfp_modirq, 5);
static PORT_RO(qsfp_modprs, 4);
static PORT_RO(sfp_txfault, 2);
static PORT_RO(sfp_rxlos, 1);
static PORT_RO(sfp_modabs, 0);
static PORT_RW(qsfp_lpmode, 6);
static PORT_RW(qsfp_reset, 4);
static PORT_RW(sfp_txdisable, 0);

// Each cage gets all eight files whatever its port_type, so an SFP cage shows the qsfp_ files too.
static struct attribute *sff_attrs[] = {
	&port_qsfp_modirq.dev_attr.attr,
	&port_qsfp_modprs.dev_attr.attr,
	&port_sfp_txfault.dev_attr.attr,
	&port_sfp_rxlos.dev_attr.attr,
	&port_sfp_modabs.dev_attr.attr,
	&port_qsfp_lpmode.dev_attr.attr,
	&port_qsfp_reset.dev_attr.attr,
	&port_sfp_txdisable.dev_attr.attr,
	NULL,
};
// Defines sff_groups, which ports_create passes to the device creation.
ATTRIBUTE_GROUPS(sff);

// Undoes ports_create and copes with gaps, since a cage may lack its client or be missing
// altogether. It must run while the adapters still exist, because the clients sit on them.
static void ports_remove(struct merrow2_fpga_data *data)
{
	int i;

	for (i = 0; i < FPGA_PORTS; i++) {
		struct device *dev = data->sff_devices[i];
		void *d;

		if (data->sff_i2c_clients[i]) {
			if (dev)
				sysfs_remove_link(&dev->kobj, "i2c");
			i2c_unregister_device(data->sff_i2c_clients[i]);
			data->sff_i2c_clients[i] = NULL;
		}
		if (!dev)
			continue;
		// The data is fetched first because the unregister may free the device, and freed last
		// because running file handlers still use it until the unregister returns.
		d = dev_get_drvdata(dev);
		device_unregister(dev);
		kfree(d);
		data->sff_devices[i] = NULL;
	}
}

/* One device per cage whose adapter exists, with its EEPROM client. */
static void ports_create(struct merrow2_fpga_data *data)
{
	int i;

	for (i = 0; i < FPGA_PORTS; i++) {
		const struct i2c_switch *s = &fpga_i2c_bus_dev[i];
		// The type given here is the one for SFP cages; QSFP cages replace it below. Both kinds
		// use address 0x50.
		struct i2c_board_info info = { I2C_BOARD_INFO("sfpee2", 0x50) };
		struct sff_device_data *d;
		struct i2c_client *client;
		struct device *dev;

		// A failure at one cage costs that cage alone: the loop goes on, and the slot stays NULL
		// for ports_remove.
		if (!data->i2c_adapter[i])
			continue;
		d = kzalloc(sizeof(*d), GFP_KERNEL);
		if (!d) {
			pr_err("Cannot alloc sff device data @port%d", i);
			continue;
		}
		d->portid = i + 1;
		d->port_type = s->port_type;
		// The data and the groups go in with the creation, so the files have their driver data
		// from the moment they appear. Device number 0:0 means no node under /dev.
		dev = device_create_with_groups(fpgafwclass, data->sff_dev,
						MKDEV(0, 0), d, sff_groups,
						"%s", s->calling_name);
		if (IS_ERR(dev)) {
			pr_err("Cannot create sff device @port%d", i);
			kfree(d);
			continue;
		}
		data->sff_devices[i] = dev;
		if (s->port_type == QSFP)
			strscpy(info.type, "sfpee1", sizeof(info.type));
		client = i2c_new_client_device(data->i2c_adapter[i], &info);
		// The cage keeps its status and control files even without an EEPROM client; it then has
		// no "i2c" link.
		if (IS_ERR(client))
			continue;
		data->sff_i2c_clients[i] = client;
		if (sysfs_create_link(&dev->kobj, &client->dev.kobj, "i2c"))
			pr_err("Cannot create i2c link @port%d", i);
	}
}

static void adapters_remove(struct merrow2_fpga_data *data)
{
	int i;

	for (i = 0; i < FPGA_I2C_BUSES; i++) {
		if (data->i2c_adapter[i])
			fpga_i2c_adapter_del(data->i2c_adapter[i]);
		data->i2c_adapter[i] = NULL;
	}
}

/* --- platform device ---------------------------------------------------- */

/* The files go before the adapters their CPLD accesses run on. */
static void fpga_data_teardown(struct platform_device *pdev,
			       struct merrow2_fpga_data *data)
{
	// The cages are children of sff_dev and their clients sit on the adapters, so they go before
	// both.
	ports_remove(data);
	if (data->sff_link)
		sysfs_remove_link(&pdev->dev.kobj, "SFF");
	if (data->sff_group)
		sysfs_remove_group(&data->sff_dev->kobj, &mrqk01_sff_led_group);
	if (data->cpld2_group)
		sysfs_remove_group(data->cpld2_kobj, &mrqk01_cpld_group);
	kobject_put(data->cpld2_kobj);
	if (data->cpld1_group)
		sysfs_remove_group(data->cpld1_kobj, &mrqk01_cpld_group);
	kobject_put(data->cpld1_kobj);
	// With the CPLD and LED files gone, the adapter pointer is dropped before the adapter itself
	// is deleted.
	mrqk01_cpld_init(NULL, NULL);
	adapters_remove(data);
	if (data->sff_dev)
		device_unregister(data->sff_dev);
	if (data->fpga_group)
		sysfs_remove_group(data->fpga_kobj, &fpga_group);
	kobject_put(data->fpga_kobj);
}

// Creates a directory under the platform device and fills it with a group. If the group fails,
// *kobj stays set and *made is false, so the teardown drops the directory without removing a group
// that was not added.
static int dir_create(struct platform_device *pdev, const char *name,
		      const struct attribute_group *group,
		      struct kobject **kobj, bool *made)
{
	int ret;

	*kobj = kobject_create_and_add(name, &pdev->dev.kobj);
	if (!*kobj)
		return -ENOMEM;
	ret = sysfs_create_group(*kobj, group);
	if (ret)
		pr_err("Cannot create %s sysfs attributes\n", name);
	*made = !ret;
	return ret;
}

static int haldrun2_drv_probe(struct platform_device *pdev)
{
	struct merrow2_fpga_data *data;
	struct resource *res;
	int i, ret;

	// The class comes from the PCI probe; without it neither the "sff_device" nor the cages could
	// be created.
	if (!fpgafwclass)
		return -ENODEV;
	// The cage rows and the dump use fixed offsets below 0x5000 and are not checked one by one, so
	// a shorter BAR is refused here.
	if (fpga_dev.data_mmio_len < FPGA_BAR_MIN) {
		dev_err(&pdev->dev, "BAR 0 of %lu bytes cannot hold the registers\n",
			fpga_dev.data_mmio_len);
		return -ENODEV;
	}
	data = devm_kzalloc(&pdev->dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	// The resource is tested for presence and not used further; the registers are reached through
	// the PCI mapping.
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		pr_err("Specified Resource Not Available...\n");
		return -EPERM;
	}
	// This has to come before the adapters and the CPLD accesses, which take the masters' locks.
	fpga_i2c_init(&fpga_i2c_window);
	ret = dir_create(pdev, "FPGA", &fpga_group, &data->fpga_kobj,
			 &data->fpga_group);
	if (!ret)
		ret = dir_create(pdev, "CPLD1", &mrqk01_cpld_group, &data->cpld1_kobj,
				 &data->cpld1_group);
	if (!ret)
		ret = dir_create(pdev, "CPLD2", &mrqk01_cpld_group, &data->cpld2_kobj,
				 &data->cpld2_group);
	if (ret)
		goto fail;
	data->sff_dev = device_create(fpgafwclass, NULL, MKDEV(0, 0), NULL,
				      "sff_device");
	if (IS_ERR(data->sff_dev)) {
		pr_err("Failed to create sff device\n");
		ret = PTR_ERR(data->sff_dev);
		// The teardown tests for NULL and would otherwise unregister an error pointer.
		data->sff_dev = NULL;
		goto fail;
	}
	ret = sysfs_create_group(&data->sff_dev->kobj, &mrqk01_sff_led_group);
	if (ret) {
		pr_err("Cannot create SFF attributes\n");
		goto fail;
	}
	data->sff_group = true;
	ret = sysfs_create_link(&pdev->dev.kobj, &data->sff_dev->kobj, "SFF");
	if (ret)
		goto fail;
	data->sff_link = true;
	fpga_data = data;
	// A row whose adapter fails is left NULL and does not fail the probe; ports_create then skips
	// that cage.
	for (i = 0; i < FPGA_I2C_BUSES; i++)
		data->i2c_adapter[i] = fpga_i2c_adapter_add(&pdev->dev, i);
	ports_create(data);
	pr_info("Virtual I2C buses created\n");
	// The CPLD files exist already but return -ENODEV until this call. If row 56 failed, the
	// adapter is NULL and they go on doing so.
	mrqk01_cpld_init(data->i2c_adapter[FPGA_I2C_CPLD_PORT],
			 data->cpld1_kobj);
	if (data->i2c_adapter[FPGA_I2C_CPLD_PORT]) {
		// The mask cuts a negative error to its low byte, so a failed read prints as a number too:
		// -6 appears as fa.
		pr_info("CPLD1 VERSON: %2.2x\n",
			mrqk01_cpld_read(CPLD1_ADDR, CPLD_REG_VERSION) & 0xff);
		pr_info("CPLD2 VERSON: %2.2x\n",
			mrqk01_cpld_read(CPLD2_ADDR, CPLD_REG_VERSION) & 0xff);
	}
	// Transfers made while adapters and clients were being registered can leave a channel
	// selected; this closes the switches again once the tree is complete.
	fpga_i2c_close_all();
	platform_set_drvdata(pdev, data);
	return 0;

fail:
	fpga_data_teardown(pdev, data);
	fpga_data = NULL;
	return ret;
}

static int haldrun2_drv_remove(struct platform_device *pdev)
{
	fpga_data_teardown(pdev, platform_get_drvdata(pdev));
	fpga_data = NULL;
	return 0;
}

static struct resource haldrun2_resources[] = {
	{
		.start = 0x10000000,
		.end = 0x10001000,
		.flags = IORESOURCE_MEM,
	},
};

// Empty because haldrun2_dev is static and there is nothing to free; the driver core warns about a
// device that has no release function.
static void haldrun2_dev_release(struct device *dev)
{
}

static struct platform_device haldrun2_dev = {
	.name = DRIVER_NAME,
	.id = -1,
	.num_resources = ARRAY_SIZE(haldrun2_resources),
	.resource = haldrun2_resources,
	.dev = {
		.release = haldrun2_dev_release,
	},
};

static struct platform_driver haldrun2_drv = {
	.probe = haldrun2_drv_probe,
	.remove = haldrun2_drv_remove,
	.driver = {
		.name = DRIVER_NAME,
	},
};

/* --- fwupgrade character device ----------------------------------------- */

static long fpgafw_unlocked_ioctl(struct file *file, unsigned int cmd,
				  unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct fpga_reg_data r;
	long ret;

	if (cmd != READREG && cmd != WRITEREG)
		return -EINVAL;
	if (copy_from_user(&r, uarg, sizeof(r)))
		return -EFAULT;
	// Held until the register access and the copy back are done, so the PCI remove cannot unmap
	// the window in between. update_lock nests inside it.
	mutex_lock(&fpga_guard);
	// An open file survives an unbind, so the mapping is tested on every call.
	if (!fpga_mapped) {
		ret = -ENODEV;
		goto out;
	}
	if (!fpga_off_ok(r.addr, 4)) {
		ret = -EINVAL;
		goto out;
	}
	mutex_lock(&fpga_regs.update_lock);
	if (cmd == READREG)
		ret = cpld_read_locked(&fpga_regs, r.addr, 4, &r.value);
	else
		ret = cpld_write_locked(&fpga_regs, r.addr, 4, r.value);
	mutex_unlock(&fpga_regs.update_lock);
	if (!ret && cmd == READREG && copy_to_user(uarg, &r, sizeof(r)))
		ret = -EFAULT;
out:
	mutex_unlock(&fpga_guard);
	return ret;
}

static const struct file_operations fpgafw_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = fpgafw_unlocked_ioctl,
};

// Takes down whatever part of fpgafw_init succeeded, in reverse order. Each handle is cleared
// afterwards, so a later call, such as the PCI remove after a failed setup, finds nothing left to
// do.
static void fpgafw_exit(void)
{
	if (fpgafwdev)
		device_destroy(fpgafwclass, MKDEV(major, 0));
	fpgafwdev = NULL;
	if (fpgafwclass)
		class_destroy(fpgafwclass);
	fpgafwclass = NULL;
	if (fpgafw_cdev_added)
		cdev_del(&fpgafw_cdev);
	fpgafw_cdev_added = false;
	if (major)
		unregister_chrdev_region(MKDEV(major, 0), 256);
	major = 0;
}

// Returns nothing: a failure is logged and rolled back, and the PCI probe continues. What remains
// is a NULL fpgafwclass, which stops the platform probe.
static void fpgafw_init(void)
{
	dev_t devt;

	if (alloc_chrdev_region(&devt, 0, 256, DEVICE_NAME)) {
		pr_alert("Failed to register a major number\n");
		return;
	}
	major = MAJOR(devt);
	cdev_init(&fpgafw_cdev, &fpgafw_fops);
	// fpgafw_cdev_added is still false here, so the rollback releases the number region without
	// deleting a cdev that was not added.
	if (cdev_add(&fpgafw_cdev, devt, 256)) {
		pr_alert("Failed to register a major number\n");
		fpgafw_exit();
		return;
	}
	fpgafw_cdev_added = true;
	pr_info("Device registered correctly with major number %d\n", major);
	fpgafwclass = class_create(THIS_MODULE, CLASS_NAME);
	if (IS_ERR(fpgafwclass)) {
		pr_alert("Failed to register device class\n");
		// An error pointer would pass the NULL tests in fpgafw_exit and in the platform probe.
		fpgafwclass = NULL;
		fpgafw_exit();
		return;
	}
	pr_info("Device class registered correctly\n");
	fpgafwdev = device_create(fpgafwclass, NULL, devt, NULL, DEVICE_NAME);
	if (IS_ERR(fpgafwdev)) {
		pr_alert("Failed to create the FW upgrade device node\n");
		fpgafwdev = NULL;
		fpgafw_exit();
		return;
	}
	pr_info("FPGA fw upgrade device node created correctly\n");
}

/* --- PCI device --------------------------------------------------------- */

static int fpga_pci_probe(struct pci_dev *pdev,
			  const struct pci_device_id *id)
{
	struct cpld_bus bus = { .ops = &cpld_access_mmio };
	u32 version = 0;
	int ret;

	mutex_lock(&fpga_guard);
	if (fpga_mapped) {
		/* one register window and one sysfs tree per module */
		dev_err(&pdev->dev, "an FPGA is already bound\n");
		ret = -EBUSY;
		goto out_unlock;
	}
	ret = pci_enable_device(pdev);
	if (ret) {
		dev_err(&pdev->dev, "pci_enable_device probe error %d for device %s\n",
			ret, pci_name(pdev));
		goto out_unlock;
	}
	ret = pci_request_regions(pdev, PCI_DRIVER_NAME);
	if (ret) {
		dev_err(&pdev->dev, "pci_request_regions error %d\n", ret);
		goto out_disable;
	}
	fpga_dev.data_mmio_start = pci_resource_start(pdev, 0);
	fpga_dev.data_mmio_len = pci_resource_len(pdev, 0);
	// A maximum length of 0 maps the whole BAR.
	fpga_dev.data_base_addr = pci_iomap(pdev, 0, 0);
	if (!fpga_dev.data_base_addr) {
		dev_err(&pdev->dev, "cannot iomap region of size %lu\n",
			fpga_dev.data_mmio_len);
		ret = -EBUSY;
		goto out_release;
	}
	bus.mmio = fpga_dev.data_base_addr;
	bus.phys = fpga_dev.data_mmio_start;
	bus.size = fpga_dev.data_mmio_len;
	// Two records describe the same window, so an I2C transfer waiting on its master does not hold
	// up the accesses that take the FPGA lock.
	ret = cpld_bus_init(&pdev->dev, &fpga_regs, &mrqk01_desc, &bus);
	if (!ret)
		ret = cpld_bus_init(&pdev->dev, &fpga_i2c_window, &mrqk01_desc,
				    &bus);
	if (ret)
		goto out_unmap;
	dev_info(&pdev->dev, "data_mmio iomap base = 0x%lx \n",
		 (unsigned long)fpga_dev.data_base_addr);
	dev_info(&pdev->dev, "data_mmio_start = 0x%lx data_mmio_len = %lu\n",
		 (unsigned long)fpga_dev.data_mmio_start,
		 fpga_dev.data_mmio_len);
	dev_info(&pdev->dev, "FPGA PCIe driver probe OK.\n");
	dev_info(&pdev->dev, "FPGA ioremap registers of size %lu\n",
		 fpga_dev.data_mmio_len);
	dev_info(&pdev->dev, "FPGA Virtual BAR %d at %8.8lx - %8.8lx\n", 0,
		 (unsigned long)fpga_dev.data_base_addr,
		 (unsigned long)fpga_dev.data_base_addr +
			 fpga_dev.data_mmio_len);
	// The result is not checked; version starts at 0, so a failed read normally logs zeros and
	// does not stop the probe.
	fpga_read(FPGA_VERSION, 4, &version);
	dev_info(&pdev->dev, "FPGA VERSION : %8.8x\n", version);
	dev_info(&pdev->dev, "Initializing the switchboard driver\n");
	fpgafw_init();
	// The node may already be open by now, but its ioctls wait on fpga_guard and so see the flag
	// set.
	fpga_mapped = true;
	/* an FPGA bound again after an unbind gets its tree back */
	if (haldrun2_registered && device_attach(&haldrun2_dev.dev) < 0)
		dev_err(&pdev->dev, "cannot rebuild the switchboard tree\n");
	mutex_unlock(&fpga_guard);
	return 0;

// The labels fall through, each undoing one step more, in reverse order of the setup.
out_unmap:
	pci_iounmap(pdev, fpga_dev.data_base_addr);
out_release:
	pci_release_regions(pdev);
out_disable:
	pci_disable_device(pdev);
	memset(&fpga_dev, 0, sizeof(fpga_dev));
out_unlock:
	mutex_unlock(&fpga_guard);
	return ret;
}

static void fpga_pci_remove(struct pci_dev *pdev)
{
	mutex_lock(&fpga_guard);
	/*
	 * The tree's files, adapters and cages reach the window and live in
	 * the node's class: they go first, while the registers are mapped.
	 */
	if (haldrun2_registered)
		device_release_driver(&haldrun2_dev.dev);
	// The class is destroyed here, so the cages and the "sff_device" must have left it by now.
	fpgafw_exit();
	pr_info("Goodbye!\n");
	pci_iounmap(pdev, fpga_dev.data_base_addr);
	pci_release_regions(pdev);
	pci_disable_device(pdev);
	memset(&fpga_dev, 0, sizeof(fpga_dev));
	fpga_mapped = false;
	mutex_unlock(&fpga_guard);
	pr_info("FPGA PCIe driver remove OK.\n");
}

static const struct pci_device_id fpga_id_table[] = {
	{ PCI_DEVICE(0x10ee, 0x7021) },
	{ PCI_DEVICE(0x1af4, 0x1110) },
	{ }
};
MODULE_DEVICE_TABLE(pci, fpga_id_table);

static struct pci_driver pci_dev_ops = {
	.name = PCI_DRIVER_NAME,
	.probe = fpga_pci_probe,
	.remove = fpga_pci_remove,
	.id_table = fpga_id_table,
};

/* Every row of the module's files, checked at load. */
static const struct cpld_attr *const mrqk01_rows[] = {
	&fpga_scratch_attr.row, &fpga_ready_attr.row,
	&port_qsfp_modirq.row, &port_qsfp_modprs.row, &port_sfp_txfault.row,
	&port_sfp_rxlos.row, &port_sfp_modabs.row, &port_qsfp_lpmode.row,
	&port_qsfp_reset.row, &port_sfp_txdisable.row,
};

// Checks the rows before touching hardware, then registers the PCI driver, and last the platform
// device and driver. Each failure undoes the steps already taken.
static int __init haldrun2_init(void)
{
	unsigned int i;
	int ret;

	for (i = 0; i < ARRAY_SIZE(mrqk01_rows); i++) {
		ret = cpld_check_row(&mrqk01_desc, mrqk01_rows[i]);
		if (ret)
			return ret;
	}
	ret = pci_register_driver(&pci_dev_ops);
	if (ret)
		return ret;
	// Registering a PCI driver succeeds even when no device matches or the probe fails, so the
	// flag set by the probe is what tells whether there is an FPGA.
	if (!fpga_mapped) {
		pr_alert("FPGA PCIe device not found!\n");
		pci_unregister_driver(&pci_dev_ops);
		return -ENODEV;
	}
	/* an unbind of the FPGA meanwhile waits for the tree */
	mutex_lock(&fpga_guard);
	ret = platform_device_register(&haldrun2_dev);
	if (!ret) {
		// The device is already registered, so this call runs haldrun2_drv_probe while fpga_guard
		// is held; the probe must not take that mutex.
		ret = platform_driver_register(&haldrun2_drv);
		if (ret)
			platform_device_unregister(&haldrun2_dev);
	}
	haldrun2_registered = !ret;
	mutex_unlock(&fpga_guard);
	// Comes after the unlock because it runs fpga_pci_remove, which takes fpga_guard itself.
	if (ret)
		pci_unregister_driver(&pci_dev_ops);
	return ret;
}

static void __exit haldrun2_exit(void)
{
	mutex_lock(&fpga_guard);
	// Cleared first, so that the PCI remove below does not try to release a platform device that
	// is already unregistered.
	haldrun2_registered = false;
	platform_driver_unregister(&haldrun2_drv);
	platform_device_unregister(&haldrun2_dev);
	mutex_unlock(&fpga_guard);
	pci_unregister_driver(&pci_dev_ops);
}

module_init(haldrun2_init);
module_exit(haldrun2_exit);
MODULE_DESCRIPTION("Morvant switchboard FPGA driver");
MODULE_LICENSE("GPL");
MODULE_VERSION("2.0.0");
