// SPDX-License-Identifier: GPL-2.0
/*
 * fake_pci: test-only PCI root bus in a domain of its own, whose devices
 * are config-space models with any ids, subsystem, class, BAR sizes and
 * config dwords.  Each BAR is served by a register-model window (regmodel)
 * named "p<slot>b<bar>", registered at the address the PCI core assigned,
 * so enable, regions, pci_iomap, bind and remove run the kernel's own code.
 * A memory BAR above 64 KiB gets no window: a family model attaches the
 * sparse registers it serves (regmodel_attach).
 * Never part of a deliverable.
 *
 * debugfs (fake_pci/):
 *   add     "<slot> <vid>:<did> <svid>:<sdid> <class> [m<size>|i<size>]..."
 *           (hex) adds a device at <slot>.0 with up to six 32-bit BARs and
 *           scans it; drivers bind as on a real bus
 *   remove  "<slot>" stops and removes the device and its windows
 *   <slot>/<off>  config dwords 0x40-0xfc of the device
 */
#include <linux/debugfs.h>
#include <linux/ioport.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/slab.h>

#include "regmodel.h"

// Answers the kernel's config-space accesses from an in-memory table, so that devices written to
// debugfs are discovered, sized and bound by the PCI core itself. An add fills a slot's table,
// marks it present, lets the core scan it and assign addresses, attaches register windows there,
// and only then allows drivers to bind. Removal runs the other way: driver first, then windows,
// then the slot. The slot array is shared: fpci_lock serialises add and remove, while
// fpci_cfg_lock covers the config accessors and the present flag.
#define FPCI_DOMAIN 0x7e
#define FPCI_SLOTS 32
#define FPCI_MEM_BASE 0x40000000ULL
#define FPCI_MEM_SIZE 0x08000000ULL
#define FPCI_WIN_MAX 65536
#define FPCI_IO_BASE 0x1e00
#define FPCI_IO_SIZE 0x100

// One slot's state. The accessors see the slot only while present is true. A bar_size of 0 means
// the BAR does not exist, and win stays NULL for such a BAR and for one too large to get a window.
struct fpci_dev {
	bool present;
	u32 cfg[64];
	u32 bar_size[PCI_STD_NUM_BARS];
	bool bar_io[PCI_STD_NUM_BARS];
	struct regmodel_window *win[PCI_STD_NUM_BARS];
	struct dentry *dir;
};

static struct fpci_dev fpci_devs[FPCI_SLOTS];
static DEFINE_SPINLOCK(fpci_cfg_lock);	/* config space of every device */
// Outermost lock: the PCI rescan-remove lock and fpci_cfg_lock are both taken inside it.
static DEFINE_MUTEX(fpci_lock);		/* add and remove */
static struct platform_device *fpci_host;
static struct pci_bus *fpci_bus;
static struct pci_sysdata fpci_sysdata = {
	.domain = FPCI_DOMAIN,
	.node = NUMA_NO_NODE,
};
// Start and end are both 0, so the root bus has a single bus number and no room for buses behind
// bridges.
static struct resource fpci_busn = {
	.name = "fake_pci bus",
	.start = 0,
	.end = 0,
	.flags = IORESOURCE_BUS,
};
static struct resource fpci_mem = {
	.name = "fake_pci mem",
	.start = FPCI_MEM_BASE,
	.end = FPCI_MEM_BASE + FPCI_MEM_SIZE - 1,
	.flags = IORESOURCE_MEM,
};
static struct resource fpci_io = {
	.name = "fake_pci io",
	.start = FPCI_IO_BASE,
	.end = FPCI_IO_BASE + FPCI_IO_SIZE - 1,
	.flags = IORESOURCE_IO,
};
static struct dentry *fpci_dir;

// Returns NULL for any bus but 0, any function but 0 and any empty slot. Callers hold
// fpci_cfg_lock, so present cannot change while they use the result.
static struct fpci_dev *fpci_dev_of(struct pci_bus *bus, unsigned int devfn)
{
	if (bus->number || PCI_FUNC(devfn))
		return NULL;
	if (!fpci_devs[PCI_SLOT(devfn)].present)
		return NULL;
	return &fpci_devs[PCI_SLOT(devfn)];
}

static int fpci_read(struct pci_bus *bus, unsigned int devfn, int where,
		     int size, u32 *val)
{
	struct fpci_dev *d;
	unsigned long flags;
	u32 dw;

	spin_lock_irqsave(&fpci_cfg_lock, flags);
	d = fpci_dev_of(bus, devfn);
	// All ones is what a real bus returns when nothing answers, and the scan takes it for an empty
	// slot.
	if (!d) {
		spin_unlock_irqrestore(&fpci_cfg_lock, flags);
		*val = ~0u;
		return PCIBIOS_DEVICE_NOT_FOUND;
	}
	// Shifts the addressed byte down to bit 0. A 2-byte read at 0x2e takes dword 11, shifts it by
	// 16 and masks with 0xffff, giving the subsystem device id.
	dw = d->cfg[where / 4] >> (8 * (where & 3));
	spin_unlock_irqrestore(&fpci_cfg_lock, flags);
	*val = size == 4 ? dw : dw & (BIT(8 * size) - 1);
	return PCIBIOS_SUCCESSFUL;
}

/* Ids, class, header type and subsystem are read-only; BARs decode sizes. */
static int fpci_write(struct pci_bus *bus, unsigned int devfn, int where,
		      int size, u32 val)
{
	unsigned int n = where / 4, shift = 8 * (where & 3);
	// Selects the bytes this write covers, so the rest of the dword survives. A 2-byte write at
	// 0x06 gives n = 1, shift = 16 and mask 0xffff0000.
	u32 mask = (size == 4 ? ~0u : BIT(8 * size) - 1) << shift;
	struct fpci_dev *d;
	unsigned long flags;
	u32 dw;

	spin_lock_irqsave(&fpci_cfg_lock, flags);
	d = fpci_dev_of(bus, devfn);
	if (!d) {
		spin_unlock_irqrestore(&fpci_cfg_lock, flags);
		return PCIBIOS_DEVICE_NOT_FOUND;
	}
	// Writes that start in a read-only range are dropped but report success, as hardware ignores
	// them silently.
	if (where < PCI_COMMAND ||
	    (where >= PCI_REVISION_ID && where < PCI_CACHE_LINE_SIZE) ||
	    where == PCI_HEADER_TYPE ||
	    (where >= PCI_SUBSYSTEM_VENDOR_ID && where < PCI_ROM_ADDRESS)) {
		spin_unlock_irqrestore(&fpci_cfg_lock, flags);
		return PCIBIOS_SUCCESSFUL;
	}
	dw = (d->cfg[n] & ~mask) | ((val << shift) & mask);
	if (n >= PCI_BASE_ADDRESS_0 / 4 &&
	    n < PCI_BASE_ADDRESS_0 / 4 + PCI_STD_NUM_BARS) {
		unsigned int bar = n - PCI_BASE_ADDRESS_0 / 4;
		u32 sz = d->bar_size[bar];

		// The address bits below the size stay zero, which is how the core measures a BAR. Writing
		// all ones to a 64 KiB memory BAR reads back 0xffff0000, and to a 0x20-byte I/O BAR
		// 0xffffffe1. An absent BAR reads back 0.
		if (!sz)
			dw = 0;
		else if (d->bar_io[bar])
			dw = (dw & ~(sz - 1)) | PCI_BASE_ADDRESS_SPACE_IO;
		else
			dw = dw & ~(sz - 1);
	}
	d->cfg[n] = dw;
	spin_unlock_irqrestore(&fpci_cfg_lock, flags);
	return PCIBIOS_SUCCESSFUL;
}

static struct pci_ops fpci_ops = {
	.read = fpci_read,
	.write = fpci_write,
};

// Clearing each pointer makes a second call harmless; BARs without a window are skipped.
static void fpci_drop_windows(struct fpci_dev *d)
{
	unsigned int i;

	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		if (d->win[i])
			regmodel_remove(d->win[i]);
		d->win[i] = NULL;
	}
}

/* Removes the device at @slot; the caller holds fpci_lock. */
static void fpci_remove_slot(unsigned int slot)
{
	struct fpci_dev *d = &fpci_devs[slot];
	struct pci_dev *pdev;

	if (!d->present)
		return;
	pdev = pci_get_slot(fpci_bus, PCI_DEVFN(slot, 0));
	// The device goes first, while its windows and config space still answer, because a driver's
	// remove may access both. If the PCI core no longer has the device, the slot's own state is
	// still cleaned up. The _locked call takes the rescan-remove lock, so the caller must not hold
	// it.
	if (pdev) {
		pci_stop_and_remove_bus_device_locked(pdev);
		pci_dev_put(pdev);
	}
	fpci_drop_windows(d);
	debugfs_remove_recursive(d->dir);
	spin_lock_irq(&fpci_cfg_lock);
	d->present = false;
	spin_unlock_irq(&fpci_cfg_lock);
}

// Fills BARs in token order without gaps: "m10000 i20" makes BAR 0 64 KiB of memory and BAR 1 32
// I/O ports, with config dwords 4 and 5 starting as 0 and 1. The string is cut up in place. An
// error may leave earlier BARs filled in, which the memset of the next add clears.
static int fpci_parse_bars(struct fpci_dev *d, char *bars)
{
	unsigned int i = 0;
	char *tok;
	u32 sz;

	while ((tok = strsep(&bars, " \n")) != NULL) {
		if (!*tok)
			continue;
		if (i == PCI_STD_NUM_BARS || (tok[0] != 'm' && tok[0] != 'i'))
			return -EINVAL;
		// Sizes must be powers of two because fpci_write masks with size - 1; zero fails that test
		// too. Memory BARs range from 16 bytes to 64 MiB. An I/O size that parses may still exceed
		// the bus's 256 ports, and then fails at assignment.
		if (kstrtou32(tok + 1, 16, &sz) || !is_power_of_2(sz) ||
		    sz > (tok[0] == 'm' ? FPCI_MEM_SIZE / 2 : FPCI_WIN_MAX) ||
		    sz < (tok[0] == 'm' ? 16 : 4))
			return -EINVAL;
		d->bar_size[i] = sz;
		d->bar_io[i] = tok[0] == 'i';
		d->cfg[PCI_BASE_ADDRESS_0 / 4 + i] =
			d->bar_io[i] ? PCI_BASE_ADDRESS_SPACE_IO : 0;
		i++;
	}
	return 0;
}

static int fpci_add(char *buf)
{
	unsigned int slot, vid, did, svid, sdid, class, i;
	struct fpci_dev *d;
	struct pci_dev *pdev;
	char name[16];
	int n, ret;

	// %n is not counted in the return value, hence 6. It stores the offset of the first BAR token,
	// where fpci_parse_bars starts.
	if (sscanf(buf, "%x %x:%x %x:%x %x %n", &slot, &vid, &did, &svid,
		   &sdid, &class, &n) != 6 || slot >= FPCI_SLOTS)
		return -EINVAL;

	mutex_lock(&fpci_lock);
	d = &fpci_devs[slot];
	if (d->present) {
		ret = -EEXIST;
		goto exit;
	}
	memset(d, 0, sizeof(*d));
	// Ids are packed low half first: ffee:0001 becomes 0x0001ffee. The class sits above a fixed
	// revision of 1, so class 020000 becomes 0x02000001.
	d->cfg[0] = vid | did << 16;
	d->cfg[PCI_CLASS_REVISION / 4] = class << 8 | 1;
	d->cfg[PCI_SUBSYSTEM_VENDOR_ID / 4] = svid | sdid << 16;
	ret = fpci_parse_bars(d, buf + n);
	if (ret)
		goto exit;

	snprintf(name, sizeof(name), "%02x", slot);
	d->dir = debugfs_create_dir(name, fpci_dir);
	for (i = 0x40; i < 0x100; i += 4) {
		snprintf(name, sizeof(name), "%02x", i);
		debugfs_create_x32(name, 0600, d->dir, &d->cfg[i / 4]);
	}
	// The slot must answer config reads before the scan below, and its contents must be complete
	// by then.
	spin_lock_irq(&fpci_cfg_lock);
	d->present = true;
	spin_unlock_irq(&fpci_cfg_lock);

	pci_lock_rescan_remove();
	pdev = pci_scan_single_device(fpci_bus, PCI_DEVFN(slot, 0));
	if (!pdev) {
		pci_unlock_rescan_remove();
		ret = -ENODEV;
		goto undo;
	}
	// Assigns the BAR addresses, which the windows need; no driver is bound yet.
	pci_assign_unassigned_bus_resources(fpci_bus);
	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		struct resource *r = &pdev->resource[i];

		if (!d->bar_size[i])
			continue;
		// A resource without a parent was never placed in the bus's ranges.
		if (!r->parent) {
			ret = -EBUSY;	/* no room for the BAR */
			break;
		}
		if (d->bar_size[i] > FPCI_WIN_MAX)
			continue;
		snprintf(name, sizeof(name), "p%02xb%u", slot, i);
		d->win[i] = regmodel_add(name, d->bar_io[i] ? CPLD_SPACE_IOPORT :
					 CPLD_SPACE_MMIO, r->start,
					 d->bar_size[i]);
		if (IS_ERR(d->win[i])) {
			ret = PTR_ERR(d->win[i]);
			// Keeps the error pointer away from fpci_drop_windows, which would pass any non-NULL
			// entry to regmodel_remove.
			d->win[i] = NULL;
			break;
		}
	}
	if (ret) {
		// The variant without locking, since the rescan-remove lock is already held here.
		pci_stop_and_remove_bus_device(pdev);
		pci_unlock_rescan_remove();
		goto undo;
	}
	// Drivers bind here, after every window is in place, so a probe finds its registers.
	pci_bus_add_devices(fpci_bus);
	pci_unlock_rescan_remove();
	goto exit;
undo:
	fpci_drop_windows(d);
	debugfs_remove_recursive(d->dir);
	spin_lock_irq(&fpci_cfg_lock);
	d->present = false;
	spin_unlock_irq(&fpci_cfg_lock);
exit:
	mutex_unlock(&fpci_lock);
	return ret;
}

static ssize_t fpci_add_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char buf[128];
	int ret;

	// Leaves room for the terminating NUL: at most 127 bytes are accepted.
	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	ret = fpci_add(buf);
	return ret ? ret : count;
}

static ssize_t fpci_remove_write(struct file *file, const char __user *ubuf,
				 size_t count, loff_t *ppos)
{
	unsigned int slot;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 16, &slot);
	if (ret)
		return ret;
	if (slot >= FPCI_SLOTS)
		return -EINVAL;
	mutex_lock(&fpci_lock);
	// Decided under the lock, before the removal clears present. An empty slot makes the next call
	// do nothing and the write fail with -ENODEV.
	ret = fpci_devs[slot].present ? 0 : -ENODEV;
	fpci_remove_slot(slot);
	mutex_unlock(&fpci_lock);
	return ret ? ret : count;
}

static const struct file_operations fpci_add_fops = {
	.owner = THIS_MODULE,
	.write = fpci_add_write,
};

static const struct file_operations fpci_remove_fops = {
	.owner = THIS_MODULE,
	.write = fpci_remove_write,
};

static int __init fpci_init(void)
{
	LIST_HEAD(resources);
	int ret;

	// Both ranges enter the global resource trees before the bus exists, so that BARs assigned
	// from them have a place there.
	ret = insert_resource(&iomem_resource, &fpci_mem);
	if (ret)
		return ret;
	ret = insert_resource(&ioport_resource, &fpci_io);
	if (ret)
		goto out_mem;
	fpci_host = platform_device_register_simple("fake_pci", -1, NULL, 0);
	if (IS_ERR(fpci_host)) {
		ret = PTR_ERR(fpci_host);
		goto out_io;
	}

	pci_add_resource(&resources, &fpci_busn);
	pci_add_resource(&resources, &fpci_mem);
	pci_add_resource(&resources, &fpci_io);
	fpci_bus = pci_create_root_bus(&fpci_host->dev, 0, &fpci_ops,
				       &fpci_sysdata, &resources);
	// On failure the list entries are still this function's to free.
	if (!fpci_bus) {
		pci_free_resource_list(&resources);
		ret = -ENODEV;
		goto out_host;
	}
	pci_bus_add_devices(fpci_bus);

	// Created last, because a write to add needs fpci_bus.
	fpci_dir = debugfs_create_dir("fake_pci", NULL);
	debugfs_create_file("add", 0200, fpci_dir, NULL, &fpci_add_fops);
	debugfs_create_file("remove", 0200, fpci_dir, NULL, &fpci_remove_fops);
	return 0;

out_host:
	platform_device_unregister(fpci_host);
out_io:
	release_resource(&fpci_io);
out_mem:
	release_resource(&fpci_mem);
	return ret;
}

// Devices go before the root bus they sit on, and the address ranges are released last, once no
// BAR lies inside them.
static void __exit fpci_exit(void)
{
	unsigned int slot;

	mutex_lock(&fpci_lock);
	for (slot = 0; slot < FPCI_SLOTS; slot++)
		fpci_remove_slot(slot);
	mutex_unlock(&fpci_lock);
	debugfs_remove_recursive(fpci_dir);
	pci_lock_rescan_remove();
	pci_stop_root_bus(fpci_bus);
	pci_remove_root_bus(fpci_bus);
	pci_unlock_rescan_remove();
	platform_device_unregister(fpci_host);
	release_resource(&fpci_io);
	release_resource(&fpci_mem);
}

module_init(fpci_init);
module_exit(fpci_exit);
MODULE_DESCRIPTION("Test-only PCI bus of config-space and BAR models");
MODULE_LICENSE("GPL");
