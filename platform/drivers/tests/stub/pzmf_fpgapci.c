// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_fpgapci_driver: test stand-in of the PZMF core's FPGA PCI driver.
 * pzmf_fpgapci_register takes an FPGA description and registers a PCI
 * driver for its ids; the probe maps BAR 0 into fpga_ctl_addr and adds one
 * adapter per I2C channel (numbers from virt_bus), each through the
 * exported routine pzmf_i2c_pci_add_numbered_bus, with the PCI device as
 * parent and its fpgapci_devdata as driver data.  Never part of a
 * deliverable.
 *
 * debugfs (pzmf_fpgapci/):
 *   reg      "r <off>" or "w <off> <val>" (hex) calls ptr_fpgapci_read or
 *            _write; a read gives "0x%08x" of the value or the result, or
 *            "none" when the pointer is empty
 *   ptrs     "add read write", 1 for a pointer set, 0 for an empty one
 *   add_bus  "<nr> <index>" adds an adapter of the bound FPGA through the
 *            routine; "<nr> orphan" one whose parent has no driver data
 *   desc     the registered description
 *
 * The board modules reach the registers through the core's mapping alone,
 * so the register model of BAR 0 is given to them as the map "mmio" their
 * register frame looks for: on the PCI device at probe, and on the board
 * module's platform device "fpga_sysfs" as it binds.
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/slab.h>

#include "pzmf_core.h"
#include "regmodel.h"

#define PZFP_MAX_BUSES 40

void __iomem *fpga_ctl_addr;
EXPORT_SYMBOL(fpga_ctl_addr);
int (*pzmf_i2c_pci_add_numbered_bus)(struct i2c_adapter *adap, int index);
EXPORT_SYMBOL(pzmf_i2c_pci_add_numbered_bus);
u32 (*ptr_fpgapci_read)(u32 offset);
EXPORT_SYMBOL(ptr_fpgapci_read);
int (*ptr_fpgapci_write)(u32 offset, u32 value);
EXPORT_SYMBOL(ptr_fpgapci_write);

static DEFINE_MUTEX(pzfp_lock);	/* registration, buses, the call result */
static FPGA_OPS_DATA pzfp_desc;
static bool pzfp_registered;
static struct pci_device_id pzfp_ids[2];
static struct pci_dev *pzfp_pdev;
static struct i2c_adapter *pzfp_buses[PZFP_MAX_BUSES];
static struct platform_device *pzfp_orphan;
static struct dentry *pzfp_dir;
static char pzfp_result[24] = "none";

/* Adds adapter @nr for channel @index of @parent; pzfp_lock held. */
static int pzfp_add_bus(struct device *parent, int nr, int index)
{
	struct i2c_adapter *adap;
	int slot, ret;

	if (!pzmf_i2c_pci_add_numbered_bus) {
		pr_info("pzmf_fpgapci: no routine adds channel %d\n", index);
		return -ENODEV;
	}
	for (slot = 0; slot < PZFP_MAX_BUSES && pzfp_buses[slot]; slot++)
		;
	if (slot == PZFP_MAX_BUSES)
		return -ENOSPC;
	adap = kzalloc(sizeof(*adap), GFP_KERNEL);
	if (!adap)
		return -ENOMEM;
	adap->owner = THIS_MODULE;
	adap->class = I2C_CLASS_HWMON;
	adap->nr = nr;
	adap->dev.parent = parent;
	snprintf(adap->name, sizeof(adap->name), "pzmf-fpga-i2c-%d", index);
	ret = pzmf_i2c_pci_add_numbered_bus(adap, index);
	if (ret) {
		pr_info("pzmf_fpgapci: channel %d not added (%d)\n", index, ret);
		kfree(adap);
		return ret;
	}
	pzfp_buses[slot] = adap;
	return 0;
}

static void pzfp_del_buses(void)
{
	int i;

	for (i = 0; i < PZFP_MAX_BUSES; i++)
		if (pzfp_buses[i]) {
			i2c_del_adapter(pzfp_buses[i]);
			kfree(pzfp_buses[i]);
			pzfp_buses[i] = NULL;
		}
}

static int pzfp_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct fpgapci_devdata *dd;
	void __iomem *base;
	u32 i;
	int ret;

	ret = pcim_enable_device(pdev);
	if (ret)
		return ret;
	ret = pcim_iomap_regions(pdev, BIT(0), "pzmf_fpgapci");
	if (ret)
		return ret;
	base = pcim_iomap_table(pdev)[0];
	dd = devm_kzalloc(&pdev->dev, sizeof(*dd), GFP_KERNEL);
	if (!dd)
		return -ENOMEM;
	dd->pci_dev = pdev;
	dd->fpga_data_base_addr = (unsigned long)base + pzfp_desc.data_base_offset;
	dd->fpga_i2c_ch_base_addr = (unsigned long)base + pzfp_desc.i2c_ch_base_offset;
	dd->fpga_i2c_ch_size = pzfp_desc.i2c_ch_size;
	dd->max_fpga_i2c_ch = pzfp_desc.virt_i2c_ch;
	dd->bar_length = pci_resource_len(pdev, 0);
	pci_set_drvdata(pdev, dd);
	regmodel_attach_map(&pdev->dev, "mmio", CPLD_SPACE_MMIO,
			    pci_resource_start(pdev, 0));
	mutex_lock(&pzfp_lock);
	fpga_ctl_addr = base;
	pzfp_pdev = pdev;
	for (i = 0; i < pzfp_desc.virt_i2c_ch && i < PZFP_MAX_BUSES; i++)
		pzfp_add_bus(&pdev->dev, pzfp_desc.virt_bus + i, i);
	mutex_unlock(&pzfp_lock);
	dev_info(&pdev->dev, "pzmf_fpgapci: bound %04x:%04x\n", pdev->vendor,
		 pdev->device);
	return 0;
}

static void pzfp_remove(struct pci_dev *pdev)
{
	mutex_lock(&pzfp_lock);
	pzfp_del_buses();
	fpga_ctl_addr = NULL;
	pzfp_pdev = NULL;
	mutex_unlock(&pzfp_lock);
}

static int pzfp_platform_notify(struct notifier_block *nb,
				unsigned long action, void *data)
{
	struct device *dev = data;

	if (action != BUS_NOTIFY_BIND_DRIVER || strcmp(dev_name(dev), "fpga_sysfs"))
		return NOTIFY_DONE;
	mutex_lock(&pzfp_lock);
	if (pzfp_pdev)
		regmodel_attach_map(dev, "mmio", CPLD_SPACE_MMIO,
				    pci_resource_start(pzfp_pdev, 0));
	mutex_unlock(&pzfp_lock);
	return NOTIFY_DONE;
}

static struct notifier_block pzfp_platform_nb = {
	.notifier_call = pzfp_platform_notify,
};

static struct pci_driver pzfp_driver = {
	.name = "pzmf_fpgapci",
	.id_table = pzfp_ids,
	.probe = pzfp_probe,
	.remove = pzfp_remove,
};

int pzmf_fpgapci_register(FPGA_OPS_DATA *data)
{
	int ret;

	mutex_lock(&pzfp_lock);
	if (pzfp_registered) {
		mutex_unlock(&pzfp_lock);
		return -EBUSY;
	}
	pzfp_desc = *data;
	pzfp_ids[0] = (struct pci_device_id) { PCI_DEVICE(data->vendor_id,
							  data->device_id) };
	pzfp_registered = true;
	mutex_unlock(&pzfp_lock);
	pr_info("pzmf_fpgapci: registered %04x:%04x\n", data->vendor_id,
		data->device_id);
	ret = pci_register_driver(&pzfp_driver);
	if (ret) {
		mutex_lock(&pzfp_lock);
		pzfp_registered = false;
		mutex_unlock(&pzfp_lock);
	}
	return ret;
}
EXPORT_SYMBOL(pzmf_fpgapci_register);

static ssize_t pzfp_write_cmd(const char __user *ubuf, size_t len, char *buf,
			      size_t size)
{
	if (len >= size)
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	return 0;
}

static ssize_t pzfp_reg_write(struct file *f, const char __user *ubuf,
			      size_t len, loff_t *ppos)
{
	char buf[48], op;
	u32 off, val;
	int n, ret;

	ret = pzfp_write_cmd(ubuf, len, buf, sizeof(buf));
	if (ret)
		return ret;
	n = sscanf(buf, "%c %x %x", &op, &off, &val);
	mutex_lock(&pzfp_lock);
	if (op == 'r' && n == 2) {
		if (ptr_fpgapci_read)
			snprintf(pzfp_result, sizeof(pzfp_result), "0x%08x",
				 ptr_fpgapci_read(off));
		else
			strscpy(pzfp_result, "none", sizeof(pzfp_result));
	} else if (op == 'w' && n == 3) {
		if (ptr_fpgapci_write)
			snprintf(pzfp_result, sizeof(pzfp_result), "%d",
				 ptr_fpgapci_write(off, val));
		else
			strscpy(pzfp_result, "none", sizeof(pzfp_result));
	} else {
		len = -EINVAL;
	}
	mutex_unlock(&pzfp_lock);
	return len;
}

static ssize_t pzfp_reg_read(struct file *f, char __user *ubuf, size_t len,
			     loff_t *ppos)
{
	char buf[32];
	int n;

	mutex_lock(&pzfp_lock);
	n = scnprintf(buf, sizeof(buf), "%s\n", pzfp_result);
	mutex_unlock(&pzfp_lock);
	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations pzfp_reg_fops = {
	.write = pzfp_reg_write,
	.read = pzfp_reg_read,
};

static int pzfp_ptrs_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%d %d %d\n", !!pzmf_i2c_pci_add_numbered_bus,
		   !!ptr_fpgapci_read, !!ptr_fpgapci_write);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(pzfp_ptrs);

static int pzfp_desc_show(struct seq_file *m, void *v)
{
	mutex_lock(&pzfp_lock);
	if (pzfp_registered)
		seq_printf(m, "%04x:%04x bus %u ch %u data %x+%x i2c %x+%x\n",
			   pzfp_desc.vendor_id, pzfp_desc.device_id,
			   pzfp_desc.virt_bus, pzfp_desc.virt_i2c_ch,
			   pzfp_desc.data_base_offset, pzfp_desc.data_size,
			   pzfp_desc.i2c_ch_base_offset, pzfp_desc.i2c_ch_size);
	mutex_unlock(&pzfp_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(pzfp_desc);

static ssize_t pzfp_add_bus_write(struct file *f, const char __user *ubuf,
				  size_t len, loff_t *ppos)
{
	char buf[32], what[12];
	int nr, index, ret;

	ret = pzfp_write_cmd(ubuf, len, buf, sizeof(buf));
	if (ret)
		return ret;
	if (sscanf(buf, "%d %11s", &nr, what) != 2)
		return -EINVAL;
	mutex_lock(&pzfp_lock);
	if (!strcmp(what, "orphan"))
		ret = pzfp_add_bus(&pzfp_orphan->dev, nr, 0);
	else if (kstrtoint(what, 10, &index))
		ret = -EINVAL;
	else if (!pzfp_pdev)
		ret = -ENODEV;
	else
		ret = pzfp_add_bus(&pzfp_pdev->dev, nr, index);
	mutex_unlock(&pzfp_lock);
	return ret ? ret : len;
}

static const struct file_operations pzfp_add_bus_fops = {
	.write = pzfp_add_bus_write,
};

static int __init pzfp_init(void)
{
	pzfp_orphan = platform_device_register_simple("pzmf_fpgapci_orphan", -1,
						      NULL, 0);
	if (IS_ERR(pzfp_orphan))
		return PTR_ERR(pzfp_orphan);
	pzfp_dir = debugfs_create_dir("pzmf_fpgapci", NULL);
	debugfs_create_file("reg", 0600, pzfp_dir, NULL, &pzfp_reg_fops);
	debugfs_create_file("ptrs", 0400, pzfp_dir, NULL, &pzfp_ptrs_fops);
	debugfs_create_file("desc", 0400, pzfp_dir, NULL, &pzfp_desc_fops);
	debugfs_create_file("add_bus", 0200, pzfp_dir, NULL, &pzfp_add_bus_fops);
	bus_register_notifier(&platform_bus_type, &pzfp_platform_nb);
	return 0;
}

static void __exit pzfp_exit(void)
{
	bus_unregister_notifier(&platform_bus_type, &pzfp_platform_nb);
	debugfs_remove_recursive(pzfp_dir);
	if (pzfp_registered)
		pci_unregister_driver(&pzfp_driver);
	mutex_lock(&pzfp_lock);
	pzfp_del_buses();
	mutex_unlock(&pzfp_lock);
	platform_device_unregister(pzfp_orphan);
}

module_init(pzfp_init);
module_exit(pzfp_exit);

MODULE_DESCRIPTION("Test stand-in of the PZMF core FPGA PCI driver");
MODULE_LICENSE("GPL");
